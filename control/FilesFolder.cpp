/*
 * Turns a requested file name into a full path and refuses it unless the result lies below the
 * given folder. The name is first checked as text, then resolved on disk and compared with the
 * folder.
 */
#include "control/FilesFolder.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "control/ValueText.h"

namespace orvane::control {

std::optional<std::string> FileInFolder(const std::string& folder, std::string_view name,
                                        std::string& error) {
    namespace fs = std::filesystem;
    const fs::path relative(name);
    // The root name test catches Windows names such as "C:data.csv", which are not absolute yet
    // still pick their own drive.
    if (name.empty() || relative.is_absolute() || relative.has_root_name()) {
        error = Quoted(name) + ": name a file inside the --http-files folder, not an absolute path";
        return std::nullopt;
    }
    // Whole path parts are compared, so "a..b" passes while "a/../b" is refused, even though it
    // would stay inside.
    if (std::any_of(relative.begin(), relative.end(),
                    [](const fs::path& part) { return part == ".."; })) {
        error = Quoted(name) + ": \"..\" is not taken; name a file inside the --http-files folder";
        return std::nullopt;
    }
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(folder, ec);
    // Both paths are resolved through symbolic links before they are compared. The file itself
    // need not exist, as weakly_canonical accepts a missing tail.
    const fs::path full = ec ? fs::path() : fs::weakly_canonical(root / relative, ec);
    const auto [rootEnd, fullAt] =
        std::mismatch(root.begin(), root.end(), full.begin(), full.end());
    if (ec || rootEnd != root.end() || fullAt == full.end()) {
        error = Quoted(name) + ": leads out of the --http-files folder";
        return std::nullopt;
    }
    return full.string();
}

}  // namespace orvane::control

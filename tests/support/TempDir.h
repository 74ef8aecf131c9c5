#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace orvane::test {

// A folder of its own for one test's files, removed with everything in it at
// the end.
class TempDir {
  public:
    TempDir() {
        char name[] = "/tmp/orvane-test-XXXXXX";
        m_path = ::mkdtemp(name);
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    // The path of a file in it, made or not.
    std::string Path(const std::string& name) const {
        return (std::filesystem::path(m_path) / name).string();
    }
    // Writes text to the file name (its folders made) and returns its path.
    std::string Write(const std::string& name, const std::string& text) const {
        const std::filesystem::path path = std::filesystem::path(m_path) / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
        return path.string();
    }

  private:
    std::string m_path;
};

}  // namespace orvane::test

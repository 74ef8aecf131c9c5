#pragma once

#include <cstddef>
#include <string_view>

namespace orvane::web {

// One file of the web page, built into the program.
struct WebFile {
    std::string_view path;  // as a URL names it, "/app.js"
    std::string_view contentType;
    std::string_view bytes;
};

// The file a GET of path serves ("/" is the page itself); null for a path
// that names none, the API's routes included.
const WebFile* FindWebFile(std::string_view path);

}  // namespace orvane::web

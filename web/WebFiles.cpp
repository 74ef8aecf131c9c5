/*
 * Looks up a built-in file by exact path in a linear scan, after mapping "/" to "/index.html";
 * callers get a pointer into the table itself.
 */
#include "web/WebFiles.h"

namespace orvane::web {

// The generated table (WebFileTable.cpp).
extern const WebFile kWebFiles[];
extern const std::size_t kWebFileCount;

const WebFile* FindWebFile(std::string_view path) {
    if (path == "/") {
        path = "/index.html";
    }
    for (std::size_t i = 0; i < kWebFileCount; ++i) {
        if (kWebFiles[i].path == path) {
            return &kWebFiles[i];
        }
    }
    return nullptr;
}

}  // namespace orvane::web

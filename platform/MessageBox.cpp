#include "platform/MessageBox.h"

#include <iostream>
#include <mutex>
#include <utility>

namespace orvane {

namespace {

// Guards g_handler. The handler itself runs outside the lock: a modal box runs
// an event loop in which another message may be shown.
std::mutex g_handlerLock;
MessageBoxHandler g_handler;

}  // namespace

void AfxMessageBox(const std::string& text) {
    AfxMessageBox(text, {});
}

void AfxMessageBox(const std::string& text, const std::string& detail) {
    MessageBoxHandler handler;
    {
        std::lock_guard lock(g_handlerLock);
        handler = g_handler;
    }
    if (handler) {
        handler(text, detail);
    } else {
        std::cerr << text << '\n';
        if (!detail.empty()) {
            std::cerr << detail << '\n';
        }
    }
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard lock(g_handlerLock);
    return std::exchange(g_handler, std::move(handler));
}

}  // namespace orvane

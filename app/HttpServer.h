#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orvane {

struct HttpRequest {
    std::string method;  // "GET", "POST", ...
    std::string path;    // the target without its query
    std::string query;   // after '?', undecoded; empty when none
    std::string authorization;
    std::string body;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Hands a request's response to its connection; callable once, from any
// thread, also after the server has stopped (then it does nothing).
using HttpRespond = std::function<void(HttpResponse)>;

// Called on the server's thread for each request read whole; must not block:
// it answers at once or hands respond to whoever will.
using HttpHandler = std::function<void(HttpRequest&&, HttpRespond)>;

// The limits that keep a client from holding up the server or its host.
struct HttpLimits {
    std::size_t maxBody = 64 * 1024;    // larger: 413
    std::size_t maxHeader = 8 * 1024;   // larger: 431
    std::size_t maxConnections = 1024;  // one more is answered 503 and closed
    // From the moment a connection waits for a request until the request is
    // read whole: a client that sends nothing or sends slowly gets 408.
    std::chrono::milliseconds readTimeout{5000};
    std::chrono::milliseconds writeTimeout{5000};
    // A handler that has not answered by then: 503.
    std::chrono::milliseconds answerTimeout{5000};
};

// An HTTP/1.1 server on one thread of its own, asynchronous: an idle or slow
// connection costs a socket and a timer, never a thread, so it holds up no
// other client.
class HttpServer {
  public:
    HttpServer();
    ~HttpServer();  // stops
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on address:port (port 0: a free one) and serves; false with
    // the reason when it cannot listen there.
    bool Start(const std::string& address, std::uint16_t port, const HttpLimits& limits,
               HttpHandler handler, std::string& error);
    // Closes every connection; an answer handed over later goes nowhere.
    void Stop();
    std::uint16_t Port() const { return m_port; }

    struct Core;

  private:
    std::shared_ptr<Core> m_core;
    std::thread m_thread;
    std::uint16_t m_port = 0;
};

}  // namespace orvane

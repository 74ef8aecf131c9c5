#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "app/HttpServer.h"
#include "control/Controller.h"
#include "platform/NotificationLoop.h"

namespace orvane {

struct HttpSettings {
    std::string address;  // dotted IPv4
    std::uint16_t port = 0;
    std::string token;  // empty: no token asked for (loopback only)
    std::string files;  // the folder requests may name files in; empty: none
};

// The HTTP API beside the streams: the live commands as JSON routes
// (/api/v1/<command> and /api/v1/streams/<k>/<command>), /metrics in the
// Prometheus text format, and the probes /healthz and /readyz. Requests are
// read on the server's own thread; each command is handed to the loop
// thread, which carries it out with the same controller as the standard
// input, so that nothing is done twice and no frame waits on a client.
class HttpApi {
  public:
    HttpApi(INotificationLoop& loop, control::Controller& controller);
    ~HttpApi();  // stops
    HttpApi(const HttpApi&) = delete;
    HttpApi& operator=(const HttpApi&) = delete;

    // Binds and starts serving; false with the reason when the address cannot
    // be bound.
    bool Start(const HttpSettings& settings, std::string& error);
    void Stop();
    std::uint16_t Port() const { return m_server.Port(); }

  private:
    using Job = std::function<void(control::Controller&)>;

    void Handle(HttpRequest&& request, HttpRespond respond);  // server thread
    bool Post(Job job);                                       // false while stopping
    void RunJobs();                                           // loop thread

    control::Controller& m_controller;
    INotificationLoop& m_loop;
    WakeNotice m_wake;
    std::mutex m_csJobs;
    std::deque<Job> m_jobs;
    bool m_bStopping = false;  // guarded by m_csJobs
    std::string m_token;
    HttpServer m_server;
};

// Compares two strings in a time that does not depend on where they differ.
bool SameToken(const std::string& a, const std::string& b);

}  // namespace orvane

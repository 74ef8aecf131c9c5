#include "app/HttpApi.h"

#include <httplib.h>

#include <chrono>
#include <future>
#include <optional>
#include <regex>

#include "control/ValueText.h"
#include "control/WebForms.h"
#include "web/WebFiles.h"

namespace orvane {
namespace {

constexpr auto kJobWait = std::chrono::seconds(5);
// A request whose body is larger is refused (413) before it is read whole.
constexpr std::size_t kMaxBody = 64 * 1024;
// Threads that read requests: a client that sends slowly holds one of them
// until the read times out, never a stream.
constexpr std::size_t kServerThreads = 8;
constexpr time_t kReadTimeoutSeconds = 2;
constexpr time_t kWriteTimeoutSeconds = 2;

const char* kJson = "application/json";

void SendError(httplib::Response& res, int status, const std::string& message) {
    control::Reply reply;
    reply.ok = false;
    reply.text = message;
    res.status = status;
    res.set_content(control::ReplyJson(reply), kJson);
}

// Whether a command only reports: those are GET routes, the others POST.
bool Reports(std::string_view word) {
    return word == "status" || word == "stats" || word == "values" || word == "help";
}

}  // namespace

bool SameToken(const std::string& a, const std::string& b) {
    // Every byte of the longer is looked at, whatever the lengths.
    const std::size_t n = std::max(a.size(), b.size());
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff = static_cast<unsigned char>(diff | (x ^ y));
    }
    return diff == 0;
}

struct HttpApi::Server {
    httplib::Server http;
};

HttpApi::HttpApi(INotificationLoop& loop, control::Controller& controller)
    : m_controller(controller), m_loop(loop) {}

HttpApi::~HttpApi() {
    Stop();
}

bool HttpApi::Post(Job job) {
    {
        std::lock_guard lock(m_csJobs);
        if (m_bStopping) {
            return false;
        }
        m_jobs.push_back(std::move(job));
    }
    m_wake.Raise();
    return true;
}

template <typename T>
std::optional<T> HttpApi::Ask(std::function<T(control::Controller&)> ask) {
    auto answer = std::make_shared<std::promise<T>>();
    std::future<T> future = answer->get_future();
    if (!Post([ask = std::move(ask), answer](control::Controller& c) {
            answer->set_value(ask(c));
        })) {
        return std::nullopt;
    }
    if (future.wait_for(kJobWait) != std::future_status::ready) {
        return std::nullopt;
    }
    return future.get();
}

void HttpApi::RunJobs() {
    std::deque<Job> jobs;
    {
        std::lock_guard lock(m_csJobs);
        jobs.swap(m_jobs);
    }
    for (const Job& job : jobs) {
        job(m_controller);
    }
}

bool HttpApi::Start(const HttpSettings& settings, std::string& error) {
    m_server = std::make_unique<Server>();
    httplib::Server& http = m_server->http;
    http.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
    http.set_payload_max_length(kMaxBody);
    http.set_read_timeout(kReadTimeoutSeconds, 0);
    http.set_write_timeout(kWriteTimeoutSeconds, 0);
    http.set_keep_alive_timeout(kReadTimeoutSeconds);

    const std::string token = settings.token;
    // The probes say only that the process serves; every other route needs
    // the token when one is set.
    http.set_pre_routing_handler([token](const httplib::Request& req, httplib::Response& res) {
        // The page's files hold no figures: the page loads, then asks for the token.
        if (token.empty() || req.path == "/healthz" || req.path == "/readyz" ||
            (req.method == "GET" && web::FindWebFile(req.path) != nullptr)) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        const std::string header = req.get_header_value("Authorization");
        const std::string prefix = "Bearer ";
        if (header.rfind(prefix, 0) != 0 || !SameToken(header.substr(prefix.size()), token)) {
            res.set_header("WWW-Authenticate", "Bearer");
            SendError(res, 401, "this request needs the bearer token (--http-token-file)");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    http.Get("/healthz", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"ok\":true}", kJson);
    });
    http.Get("/readyz", [this](const httplib::Request&, httplib::Response& res) {
        const std::optional<std::size_t> streams =
            Ask<std::size_t>([](control::Controller& c) { return c.Target().StreamCount(); });
        if (!streams) {
            SendError(res, 503, "the simulator does not answer");
            return;
        }
        res.set_content("{\"ok\":true,\"streams\":" + std::to_string(*streams) + "}", kJson);
    });
    http.Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
        const std::optional<std::string> text = Ask<std::string>(
            [](control::Controller& c) { return control::MetricsText(c.Target()); });
        if (!text) {
            SendError(res, 503, "the simulator does not answer");
            return;
        }
        res.set_content(*text, "text/plain; version=0.0.4");
    });

    // /api/v1/<command> and /api/v1/streams/<k>/<command>.
    const auto command = [this](const httplib::Request& req, httplib::Response& res) {
        const std::string word = req.matches[req.matches.size() - 1];
        std::optional<std::int64_t> stream;
        if (req.matches.size() == 3) {
            stream = ParseWholeNumber(req.matches[1].str());
            if (!stream) {
                SendError(res, 404, Quoted(req.matches[1].str()) + " is not a stream number");
                return;
            }
        }
        if (!control::IsCommandWord(word)) {
            SendError(res, 404, "no such route: " + Quoted(req.path));
            return;
        }
        if ((req.method == "GET") != Reports(word)) {
            res.set_header("Allow", Reports(word) ? "GET" : "POST");
            SendError(res, 405, word + " takes " + (Reports(word) ? "GET" : "POST"));
            return;
        }
        const control::ParsedLine parsed = control::ParseCommandJson(word, stream, req.body);
        if (!parsed.command) {
            SendError(res, 400, parsed.error);
            return;
        }
        const std::optional<control::Reply> reply = Ask<control::Reply>(
            [command = *parsed.command](control::Controller& c) { return c.Carry(command); });
        if (!reply) {
            SendError(res, 503, "the simulator does not answer");
            return;
        }
        res.status = reply->ok                                             ? 200
                     : reply->error == control::Reply::Error::NoSuchStream ? 404
                                                                           : 409;
        res.set_content(control::ReplyJson(*reply), kJson);
    };
    for (const char* pattern : {R"(/api/v1/([a-z-]+))", R"(/api/v1/streams/([^/]+)/([a-z-]+))"}) {
        http.Get(pattern, command);
        http.Post(pattern, command);
    }
    // Last: every other GET is a file of the web page, or no route at all.
    http.Get(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
        const web::WebFile* file = web::FindWebFile(req.path);
        if (file == nullptr) {
            SendError(res, 404, "no such route: " + Quoted(req.path));
            return;
        }
        res.set_content(file->bytes.data(), file->bytes.size(), std::string(file->contentType));
    });
    http.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        if (res.body.empty()) {
            SendError(res, res.status,
                      res.status == 404 ? "no such route: " + Quoted(req.path)
                      : res.status == 413
                          ? "the body is larger than " + std::to_string(kMaxBody) + " bytes"
                          : "the request was refused");
        }
    });

    {
        std::lock_guard lock(m_csJobs);
        m_bStopping = false;
    }
    m_wake.Arm(&m_loop, [this] { RunJobs(); });
    const int port =
        settings.port == 0
            ? http.bind_to_any_port(settings.address)
            : (http.bind_to_port(settings.address, settings.port) ? settings.port : -1);
    if (port <= 0) {
        error = "--http " + settings.address + ":" + std::to_string(settings.port) +
                ": cannot listen there (in use, or not an address of this machine)";
        m_wake.Disarm();
        m_server.reset();
        return false;
    }
    m_port = static_cast<std::uint16_t>(port);
    m_thread = std::thread([this] { m_server->http.listen_after_bind(); });
    return true;
}

void HttpApi::Stop() {
    // Requests waiting for the loop get their answers now; later ones get
    // none, so that stopping the server never waits on a request.
    {
        std::lock_guard lock(m_csJobs);
        m_bStopping = true;
    }
    RunJobs();
    if (m_server) {
        m_server->http.stop();
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_wake.Disarm();
    m_server.reset();
}

}  // namespace orvane

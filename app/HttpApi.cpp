/*
 * Answers HTTP requests, passing those that need the controller to the notification loop as jobs.
 * Handle checks the token first, replies at once to the plain health probe, page files and bad
 * routes, and queues the rest through Post. Post raises m_wake, whose callback RunJobs runs the
 * queued jobs against m_controller; each job carries its own respond and sends its answer from
 * there. The queue and the stopping flag are shared under m_csJobs.
 */
#include "app/HttpApi.h"

#include <optional>
#include <string_view>
#include <vector>

#include "control/ValueText.h"
#include "control/WebForms.h"
#include "web/WebFiles.h"

namespace orvane {
namespace {

// Builds the body as a failed command reply, so a client reads routing errors and command errors
// in the same JSON shape.
HttpResponse Error(int status, const std::string& message) {
    control::Reply reply;
    reply.ok = false;
    reply.text = message;
    HttpResponse response;
    response.status = status;
    response.body = control::ReplyJson(reply);
    return response;
}

HttpResponse Json(int status, std::string body) {
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

// Drops empty parts, so "/api//v1/x/" gives "api", "v1", "x". The views point into the caller's
// text, which must outlive them.
std::vector<std::string_view> PathParts(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        if (slash != 0) {
            parts.push_back(path.substr(0, slash));
        }
        if (slash == std::string_view::npos) {
            break;
        }
        path.remove_prefix(slash + 1);
    }
    return parts;
}

// The command that a request to /api/v1/<word> or
// /api/v1/streams/<k>/<word> asks for, or the error response.
struct Routed {
    // When this is empty, error holds the response to send; otherwise error is unused.
    std::optional<control::Command> command;
    HttpResponse error;
};

// Checks run from path to method to body: 404 for an unknown path, then 405 for the wrong method,
// then 400 for a command that does not parse.
Routed RouteCommand(const HttpRequest& request) {
    const std::vector<std::string_view> parts = PathParts(request.path);
    const auto noRoute = [&] {
        return Routed{std::nullopt, Error(404, "no such route: " + Quoted(request.path))};
    };
    if (parts.size() < 3 || parts[0] != "api" || parts[1] != "v1") {
        return noRoute();
    }
    std::optional<std::int64_t> stream;
    std::string_view word = parts[2];
    std::string body = request.body;
    if (parts.size() == 6 && parts[2] == "streams" && parts[4] == "pdcs") {
        // /api/v1/streams/<k>/pdcs/<n>: the pdc command.
        stream = ParseWholeNumber(parts[3]);
        const std::optional<std::int64_t> n = ParseWholeNumber(parts[5]);
        if (!stream || !n) {
            return {std::nullopt,
                    Error(404, Quoted(!stream ? parts[3] : parts[5]) + " is not a number")};
        }
        word = "pdc";
        // Replaces whatever body the client sent: /api/v1/streams/2/pdcs/5 becomes stream 2 with
        // the body {"pdc":5}.
        body = "{\"pdc\":" + std::to_string(*n) + "}";
    } else if (parts.size() == 5 && parts[2] == "streams") {
        stream = ParseWholeNumber(parts[3]);
        if (!stream) {
            return {std::nullopt, Error(404, Quoted(parts[3]) + " is not a stream number")};
        }
        word = parts[4];
    } else if (parts.size() != 3) {
        return noRoute();
    }
    if (!control::IsCommandWord(word)) {
        return noRoute();
    }
    const bool get = request.method == "GET";
    // Report words need GET and all other command words need POST, so the two booleans must agree.
    // Any other method, such as PUT, fails the first test and falls through to the 405.
    if ((get || request.method == "POST") && get == control::IsReportWord(word)) {
        const control::ParsedLine parsed =
            control::ParseCommandJson(std::string(word), stream, body);
        if (!parsed.command) {
            return {std::nullopt, Error(400, parsed.error)};
        }
        return {parsed.command, {}};
    }
    const char* wants = control::IsReportWord(word) ? "GET" : "POST";
    Routed routed{std::nullopt, Error(405, std::string(word) + " takes " + wants)};
    routed.error.headers.emplace_back("Allow", wants);
    return routed;
}

// The error of a request that needs the token and lacks it; nothing when the
// request may go on.
std::optional<HttpResponse> Unauthorized(const HttpRequest& request, const std::string& token) {
    // The probes say only that the process serves; the page's files hold no
    // figures: the page loads, then asks for the token.
    if (token.empty() || request.path == "/healthz" || request.path == "/readyz" ||
        (request.method == "GET" && web::FindWebFile(request.path) != nullptr)) {
        return std::nullopt;
    }
    const std::string prefix = "Bearer ";
    // rfind with position 0 matches only at the start, so it is a prefix test.
    if (request.authorization.rfind(prefix, 0) == 0 &&
        SameToken(request.authorization.substr(prefix.size()), token)) {
        return std::nullopt;
    }
    HttpResponse response = Error(401, "this request needs the bearer token (--http-token-file)");
    response.headers.emplace_back("WWW-Authenticate", "Bearer");
    return response;
}

}  // namespace

bool SameToken(const std::string& a, const std::string& b) {
    // Every byte of the longer is looked at, whatever the lengths.
    const std::size_t n = std::max(a.size(), b.size());
    // Starts at 1 for unequal lengths because the shorter text is padded with zeros below: without
    // it, "ab" would equal "ab" followed by a zero byte.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        // Differences are gathered instead of returned early, so the time taken does not tell
        // where the first mismatch lies.
        diff = static_cast<unsigned char>(diff | (x ^ y));
    }
    return diff == 0;
}

HttpApi::HttpApi(INotificationLoop& loop, control::Controller& controller)
    : m_controller(controller), m_loop(loop) {}

HttpApi::~HttpApi() {
    Stop();
}

// False means the job was not queued and will never run, so the caller must answer the request
// itself.
bool HttpApi::Post(Job job) {
    {
        std::lock_guard lock(m_csJobs);
        // Tested under the same lock as the push: a job is either queued before Stop sets the
        // flag, and drained there, or refused.
        if (m_bStopping) {
            return false;
        }
        m_jobs.push_back(std::move(job));
    }
    m_wake.Raise();
    return true;
}

void HttpApi::RunJobs() {
    std::deque<Job> jobs;
    {
        std::lock_guard lock(m_csJobs);
        // Takes the whole queue so that jobs run without the lock and Post is not held up by a
        // slow one. If one wake takes several jobs, a later one may find the queue empty, which is
        // harmless.
        jobs.swap(m_jobs);
    }
    for (const Job& job : jobs) {
        job(m_controller);
    }
}

void HttpApi::Handle(HttpRequest&& request, HttpRespond respond) {
    if (const std::optional<HttpResponse> refused = Unauthorized(request, m_token)) {
        respond(*refused);
        return;
    }
    Job job;
    // Answered without the loop, so it works even while the loop is busy; /readyz goes through a
    // job and so also shows that jobs are being run.
    if (request.path == "/healthz") {
        respond(Json(200, "{\"ok\":true}"));
        return;
    }
    if (request.path == "/readyz") {
        job = [respond](control::Controller& c) {
            respond(Json(
                200, "{\"ok\":true,\"streams\":" + std::to_string(c.Target().StreamCount()) + "}"));
        };
    } else if (request.path == "/metrics") {
        job = [respond](control::Controller& c) {
            HttpResponse response;
            response.contentType = "text/plain; version=0.0.4";
            response.body = control::MetricsText(c.Target());
            respond(std::move(response));
        };
    } else if (const web::WebFile* file = web::FindWebFile(request.path);
               file != nullptr && request.method == "GET") {
        HttpResponse response;
        response.contentType = std::string(file->contentType);
        response.body.assign(file->bytes.begin(), file->bytes.end());
        respond(std::move(response));
        return;
    } else {
        Routed routed = RouteCommand(request);
        if (!routed.command) {
            respond(std::move(routed.error));
            return;
        }
        // The command is copied into the job because routed is gone once Handle returns, possibly
        // before the job runs.
        job = [respond, command = *routed.command](control::Controller& c) {
            const control::Reply reply = c.Carry(command);
            // A command that parsed but was not carried out gives 409, except for a missing
            // stream, which gives 404.
            respond(Json(reply.ok                                             ? 200
                         : reply.error == control::Reply::Error::NoSuchStream ? 404
                                                                              : 409,
                         control::ReplyJson(reply)));
        };
    }
    // The jobs captured copies of respond, so this one can still be used after the job is moved
    // away.
    if (!Post(std::move(job))) {
        respond(Error(503, "the simulator is stopping"));
    }
}

bool HttpApi::Start(const HttpSettings& settings, std::string& error) {
    // Set before the server starts, since Handle reads it without a lock.
    m_token = settings.token;
    {
        // Lets the object start again after a Stop.
        std::lock_guard lock(m_csJobs);
        m_bStopping = false;
    }
    // Armed before the server listens, so that the first request's Raise already has a callback to
    // reach.
    m_wake.Arm(&m_loop, [this] { RunJobs(); });
    std::string reason;
    if (!m_server.Start(
            settings.address, settings.port, HttpLimits{},
            [this](HttpRequest&& request, HttpRespond respond) {
                Handle(std::move(request), std::move(respond));
            },
            reason)) {
        error = "--http " + settings.address + ":" + std::to_string(settings.port) +
                ": cannot listen there: " + reason;
        m_wake.Disarm();
        return false;
    }
    return true;
}

void HttpApi::Stop() {
    // Requests waiting for the loop get their answers now; later ones get
    // none, so that stopping the server never waits on a request.
    {
        std::lock_guard lock(m_csJobs);
        m_bStopping = true;
    }
    // Runs the jobs on the calling thread, so Stop belongs on the thread that runs the loop;
    // elsewhere they could use the controller alongside it. The flag must already be set, or a job
    // could be queued after this drain.
    RunJobs();
    m_server.Stop();
    m_wake.Disarm();
}

}  // namespace orvane

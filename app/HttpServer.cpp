/*
 * Serves HTTP/1.1 with Boost.Beast on one thread: Start binds the port and runs the io_context,
 * Accept turns a new connection into a Session, and Stop closes the sessions and joins the thread.
 * A session goes through Read, OnRead, the handler, Answer, Write and OnWrite, and back to Read
 * while the connection is kept alive; an error goes through Fail, Write and Drain to Close. Once
 * the thread runs, the sessions and the stopped flag are touched on it alone and need no lock. An
 * answer may come from another thread, so it is posted to the io_context first.
 */
#include "app/HttpServer.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <optional>
#include <set>

namespace orvane {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// After an error answer the connection closes; what the client still sends
// is read and dropped for this long, so that its unread bytes do not make
// the kernel reset the connection before the client has read the answer.
constexpr auto kDrainTime = std::chrono::seconds(1);
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

// Puts a backslash before each quote and backslash, so a"b becomes a\"b. Nothing else is escaped:
// a message must hold no control characters, such as a line break, for the result to be valid
// JSON.
std::string ErrorJson(const std::string& message) {
    std::string json = "{\"ok\":false,\"error\":\"";
    for (const char c : message) {
        if (c == '"' || c == '\\') {
            json += '\\';
        }
        json += c;
    }
    return json + "\"}";
}

HttpResponse ErrorResponse(int status, const std::string& message) {
    HttpResponse response;
    response.status = status;
    response.body = ErrorJson(message);
    return response;
}

}  // namespace

class Session;

// Shared by the HttpServer, the sessions and the pending accept handlers, so it lasts until the
// last of them is gone. io comes first because the acceptor and the timer are built on it and must
// be destroyed before it.
struct HttpServer::Core {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    asio::steady_timer acceptPause{io};
    HttpLimits limits;
    HttpHandler handler;
    bool stopped = false;                         // server thread
    std::set<std::shared_ptr<Session>> sessions;  // server thread
};

// One client connection, driven on the server's thread.
class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(std::shared_ptr<HttpServer::Core> core, tcp::socket socket)
        : m_core(std::move(core)), m_stream(std::move(socket)), m_wait(m_core->io) {}

    void Serve() { Read(); }

    // Too many connections: one answer, then close.
    void Refuse() {
        Fail(503, "too many connections: " + std::to_string(m_core->limits.maxConnections) +
                      " are open");
    }

    // May run twice for one session: closing the stream ends a pending read or write with an
    // error, and its handler can call Close again. The second pass ignores the socket's error and
    // erases nothing. The caller must hold a shared pointer, since the erase may drop the last
    // other one.
    void Close() {
        beast::error_code ignored;
        m_wait.cancel();
        m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        m_stream.close();
        m_core->sessions.erase(shared_from_this());
    }

    // Server thread: the handler's answer to request number serial.
    void Answer(std::uint64_t serial, HttpResponse response) {
        // Drops what comes too late. If request 1 got 503 at the time limit and the client has
        // since sent request 2, m_serial is 2, and the late answer with serial 1 does not go out
        // as the answer to request 2. m_answered stops a second answer to the same request.
        if (serial != m_serial || m_answered || m_core->stopped) {
            return;
        }
        m_answered = true;
        ++m_phase;
        m_wait.cancel();
        Write(std::move(response));
    }

  private:
    void Read() {
        // A parser reads a single message, so each request gets a new one. m_buffer stays, as it
        // may already hold the first bytes of the next request.
        m_parser.emplace();
        m_parser->header_limit(static_cast<std::uint32_t>(m_core->limits.maxHeader));
        m_parser->body_limit(m_core->limits.maxBody);
        // The stream's own expiry would close the socket, leaving no way to
        // say 408: this timer only cancels the read.
        m_timedOut = false;
        const std::uint64_t phase = ++m_phase;
        m_wait.expires_after(m_core->limits.readTimeout);
        m_wait.async_wait([self = shared_from_this(), phase](beast::error_code ec) {
            if (!ec && phase == self->m_phase) {
                self->m_timedOut = true;
                beast::error_code ignored;
                self->m_stream.socket().cancel(ignored);
            }
        });
        http::async_read(
            m_stream, m_buffer, *m_parser,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
    }

    void OnRead(beast::error_code ec) {
        if (m_core->stopped) {
            return;
        }
        ++m_phase;
        m_wait.cancel();
        // Looked at before ec: the cancelled read reports operation_aborted, which further down
        // would close the connection without a 408.
        if (m_timedOut) {
            // A connection kept open after an answer may go quietly; one
            // that has not finished its request is told why it is closed.
            if (m_first || m_parser->got_some()) {
                Fail(408, "the request did not arrive whole within " +
                              std::to_string(m_core->limits.readTimeout.count()) + " ms");
            } else {
                Close();
            }
            return;
        }
        if (ec == http::error::body_limit) {
            Fail(413,
                 "the body is larger than " + std::to_string(m_core->limits.maxBody) + " bytes");
            return;
        }
        if (ec == http::error::header_limit) {
            Fail(431, "the header is larger than " + std::to_string(m_core->limits.maxHeader) +
                          " bytes");
            return;
        }
        if (ec == http::error::end_of_stream || ec == asio::error::eof ||
            ec == asio::error::connection_reset || ec == asio::error::operation_aborted) {
            Close();
            return;
        }
        if (ec) {
            Fail(400, "not an HTTP/1.1 request: " + ec.message());
            return;
        }
        const http::request<http::string_body>& message = m_parser->get();
        m_keepAlive = message.keep_alive();
        HttpRequest request;
        const auto method = message.method_string();
        request.method.assign(method.data(), method.size());
        const std::string_view target(message.target().data(), message.target().size());
        // Splits at the first '?': /a?b=1?c gives the path /a and the query b=1?c. Without one,
        // find returns npos and the whole target is the path.
        const std::size_t question = target.find('?');
        request.path = std::string(target.substr(0, question));
        if (question != std::string_view::npos) {
            request.query = std::string(target.substr(question + 1));
        }
        if (const auto field = message.find(http::field::authorization); field != message.end()) {
            request.authorization.assign(field->value().data(), field->value().size());
        }
        request.body = std::move(m_parser->get().body());

        const std::uint64_t serial = ++m_serial;
        m_answered = false;
        // This wait has a number of its own, since m_phase was raised above. Answer raises it
        // again, so a timer that had already fired by then does nothing.
        const std::uint64_t phase = m_phase;
        m_wait.expires_after(m_core->limits.answerTimeout);
        m_wait.async_wait([self = shared_from_this(), serial, phase](beast::error_code waitEc) {
            if (!waitEc && phase == self->m_phase) {
                self->Answer(serial, ErrorResponse(503, "the simulator did not answer in time"));
            }
        });
        std::weak_ptr<Session> weak = shared_from_this();
        std::weak_ptr<HttpServer::Core> core = m_core;
        // The callback holds weak pointers, so keeping it for long keeps neither the connection
        // nor the server alive. Posting brings the answer to the server's thread; even when the
        // handler answers at once, Answer runs only after OnRead has returned.
        m_core->handler(std::move(request), [weak, core, serial](HttpResponse response) {
            // The session may be gone, and the server with it: then the
            // answer has nowhere to go.
            if (const auto live = core.lock()) {
                asio::post(live->io, [weak, serial, response = std::move(response)]() mutable {
                    if (const auto self = weak.lock()) {
                        self->Answer(serial, std::move(response));
                    }
                });
            }
        });
    }

    void Write(HttpResponse response) {
        // async_write works on the message in place, so it must stay in the session until OnWrite.
        // Clearing it first drops the header fields of the previous answer.
        m_response = {};
        m_response.version(11);
        m_response.result(static_cast<unsigned>(response.status));
        m_response.set(http::field::server, "orvane");
        m_response.set(http::field::content_type, response.contentType);
        m_response.set(http::field::cache_control, "no-store");
        // Set after the fixed fields, so that a header from the handler replaces one of the same
        // name, such as Cache-Control.
        for (const auto& [name, value] : response.headers) {
            m_response.set(name, value);
        }
        m_response.keep_alive(m_keepAlive);
        m_response.body() = std::move(response.body);
        m_response.prepare_payload();
        m_stream.expires_after(m_core->limits.writeTimeout);
        http::async_write(
            m_stream, m_response,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnWrite(ec); });
    }

    void OnWrite(beast::error_code ec) {
        if (m_core->stopped) {
            return;
        }
        if (ec) {
            Close();
            return;
        }
        if (!m_keepAlive) {
            Drain();
            return;
        }
        m_first = false;
        Read();
    }

    // Answers an error and closes: no further request is read on a
    // connection whose request could not be read.
    void Fail(int status, const std::string& message) {
        m_keepAlive = false;
        m_answered = true;
        Write(ErrorResponse(status, message));
    }

    void Drain() {
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        // One deadline for the whole drain: DrainSome does not renew it, so a client that keeps
        // sending is cut off after kDrainTime, when the read fails and Close follows.
        m_stream.expires_after(kDrainTime);
        DrainSome();
    }

    void DrainSome() {
        m_stream.async_read_some(asio::buffer(m_discard),
                                 [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                     if (self->m_core->stopped) {
                                         return;
                                     }
                                     if (ec) {
                                         self->Close();
                                     } else {
                                         self->DrainSome();
                                     }
                                 });
    }

    // Declared first, so that it outlives the stream and timer that use its
    // io_context.
    std::shared_ptr<HttpServer::Core> m_core;
    beast::tcp_stream m_stream;
    asio::steady_timer m_wait;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    http::response<http::string_body> m_response;
    std::array<char, 4096> m_discard{};
    std::uint64_t m_serial = 0;
    // Counts the waits of m_wait, so that one that fired as it was cancelled
    // is known as stale.
    std::uint64_t m_phase = 0;
    bool m_timedOut = false;
    // True while no request waits for an answer, so Answer does nothing before the first request
    // has been read.
    bool m_answered = true;
    bool m_keepAlive = true;
    bool m_first = true;
};

namespace {

void Accept(const std::shared_ptr<HttpServer::Core>& core) {
    core->acceptor.async_accept([core](beast::error_code ec, tcp::socket socket) {
        if (core->stopped) {
            return;
        }
        if (ec) {
            // Out of descriptors, most likely: accepting again at once would
            // spin on the same error.
            core->acceptPause.expires_after(kAcceptPause);
            core->acceptPause.async_wait([core](beast::error_code waitEc) {
                if (!waitEc && !core->stopped) {
                    Accept(core);
                }
            });
            return;
        }
        auto session = std::make_shared<Session>(core, std::move(socket));
        // Measured before the insert, so the new connection does not count itself: with a limit of
        // 1024, the 1024th finds 1023 and is served, and the next is refused. A refused one joins
        // the set too, so that Stop can close it, and takes up a place until it is closed.
        const bool room = core->sessions.size() < core->limits.maxConnections;
        core->sessions.insert(session);
        if (room) {
            session->Serve();
        } else {
            session->Refuse();
        }
        Accept(core);
    });
}

}  // namespace

HttpServer::HttpServer() = default;

HttpServer::~HttpServer() {
    Stop();
}

// Each step runs only if those before it succeeded, so error tells the first failure, and m_core
// is then left as it was. Must not be called while the server runs: assigning to a thread that is
// still joinable ends the program.
bool HttpServer::Start(const std::string& address, std::uint16_t port, const HttpLimits& limits,
                       HttpHandler handler, std::string& error) {
    auto core = std::make_shared<Core>();
    core->limits = limits;
    core->handler = std::move(handler);
    beast::error_code ec;
    const asio::ip::address ip = asio::ip::make_address(address, ec);
    const tcp::endpoint endpoint(ip, port);
    if (!ec) {
        core->acceptor.open(endpoint.protocol(), ec);
    }
    if (!ec) {
        core->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    }
    if (!ec) {
        core->acceptor.bind(endpoint, ec);
    }
    if (!ec) {
        core->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        error = ec.message();
        return false;
    }
    m_port = core->acceptor.local_endpoint().port();
    m_core = core;
    // Comes before run, which would return at once with nothing pending. From here on, an accept
    // or the pause after a failed one is pending until Stop.
    Accept(core);
    m_thread = std::thread([core] { core->io.run(); });
    return true;
}

// Does nothing when the server is not running. Must not be called on the server's thread, which
// would then join itself. The closing is posted so that it happens on the thread that uses the
// sessions; run returns, and the join with it, once the cancelled operations have finished.
void HttpServer::Stop() {
    if (!m_core) {
        return;
    }
    asio::post(m_core->io, [core = m_core] {
        core->stopped = true;
        beast::error_code ignored;
        core->acceptor.close(ignored);
        core->acceptPause.cancel();
        // Close takes each session out of the set.
        std::set<std::shared_ptr<Session>> sessions;
        sessions.swap(core->sessions);
        for (const auto& session : sessions) {
            session->Close();
        }
    });
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_core.reset();
}

}  // namespace orvane

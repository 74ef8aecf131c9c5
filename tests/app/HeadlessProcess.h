#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace orvane::test {

// The real orvane program, run with its standard input, output and error on
// pipes held by the test.
class HeadlessProcess {
  public:
    // ignored: signals that the program inherits as ignored, as a shell
    // starts a background job with SIGINT ignored; unset: environment
    // variables that the program does not get.
    explicit HeadlessProcess(const std::vector<std::string>& args,
                             const std::vector<int>& ignored = {},
                             const std::vector<std::string>& unset = {}) {
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
            ::pipe2(err, O_CLOEXEC) != 0) {
            return;
        }
        std::vector<std::string> all{ORVANE_BINARY};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<struct sigaction> kept(ignored.size());
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        for (std::size_t i = 0; i < ignored.size(); ++i) {
            ::sigaction(ignored[i], &ignore, &kept[i]);
        }
        std::vector<char*> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string_view entry = *e;
            bool keep = true;
            for (const std::string& name : unset) {
                keep = keep && entry.substr(0, entry.find('=')) != name;
            }
            if (keep) {
                env.push_back(*e);
            }
        }
        env.push_back(nullptr);
        if (::posix_spawn(&m_pid, ORVANE_BINARY, &actions, nullptr, argv.data(), env.data()) != 0) {
            m_pid = -1;
        }
        for (std::size_t i = 0; i < ignored.size(); ++i) {
            ::sigaction(ignored[i], &kept[i], nullptr);
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        m_in = in[1];
        m_out = out[0];
        m_err = err[0];
        ::fcntl(m_out, F_SETFL, O_NONBLOCK);
    }
    ~HeadlessProcess() {
        if (m_pid > 0 && !m_status) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        for (int fd : {m_in, m_out, m_err}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    HeadlessProcess(const HeadlessProcess&) = delete;
    HeadlessProcess& operator=(const HeadlessProcess&) = delete;

    bool Spawned() const { return m_pid > 0; }

    bool WriteLine(const std::string& line) {
        const std::string text = line + "\n";
        return ::write(m_in, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    void CloseInput() {
        ::close(m_in);
        m_in = -1;
    }
    bool Signal(int sig) { return ::kill(m_pid, sig) == 0; }
    pid_t Pid() const { return m_pid; }

    // Waits for the next line of standard output that matches; every line read
    // stays in Lines().
    std::optional<std::string> WaitForLine(const std::function<bool(const std::string&)>& matches,
                                           int timeoutMs = 10000) {
        const auto deadline = Deadline(timeoutMs);
        while (true) {
            while (m_next < m_lines.size()) {
                const std::string& line = m_lines[m_next++];
                if (matches(line)) {
                    return line;
                }
            }
            const int left = MsUntil(deadline);
            if (left <= 0) {
                return std::nullopt;
            }
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, left) > 0 && !ReadOutput()) {
                return std::nullopt;  // the output has ended
            }
        }
    }
    std::optional<std::string> WaitForLine(const std::string& exact, int timeoutMs = 10000) {
        return WaitForLine([&](const std::string& line) { return line == exact; }, timeoutMs);
    }

    // Waits until the program's standard output pipe is full: nothing reads it
    // from now on.
    bool WaitOutputFull(int timeoutMs = 10000) {
        const int capacity = ::fcntl(m_out, F_GETPIPE_SZ);
        const auto deadline = Deadline(timeoutMs);
        int queued = 0;
        while (::ioctl(m_out, FIONREAD, &queued) == 0 && queued + 512 < capacity) {
            if (MsUntil(deadline) <= 0) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // The wait status once the process has ended within timeoutMs; its output
    // is read on the way unless readOutput is false, so that a full pipe
    // cannot hold it up.
    std::optional<int> WaitExit(int timeoutMs = 10000, bool readOutput = true) {
        const auto deadline = Deadline(timeoutMs);
        while (!m_status && MsUntil(deadline) > 0) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_status = status;
                break;
            }
            pollfd p{m_out, POLLIN, 0};
            if (!readOutput) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            } else if (::poll(&p, 1, 10) > 0) {
                ReadOutput();
            }
        }
        if (m_status) {
            while (ReadOutput()) {
            }
        }
        return m_status;
    }

    const std::vector<std::string>& Lines() const { return m_lines; }

    // Everything written on standard error; call after the process has ended.
    std::string ErrorText() {
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(m_err, buffer, sizeof buffer)) > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }

  private:
    using Clock = std::chrono::steady_clock;
    static Clock::time_point Deadline(int ms) {
        return Clock::now() + std::chrono::milliseconds(ms);
    }
    static int MsUntil(Clock::time_point deadline) {
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    }

    // Reads what is there; false once the output has ended or nothing is ready.
    bool ReadOutput() {
        char buffer[4096];
        const ssize_t n = ::read(m_out, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n') {
                m_lines.push_back(m_partial);
                m_partial.clear();
            } else {
                m_partial.push_back(buffer[i]);
            }
        }
        return true;
    }

    pid_t m_pid = -1;
    int m_in = -1, m_out = -1, m_err = -1;
    std::optional<int> m_status;
    std::vector<std::string> m_lines;
    std::size_t m_next = 0;
    std::string m_partial;
};

// The line the program prints once it has started, naming the port it opened.
inline constexpr std::string_view kListening = "listening on TCP port ";

// That port, or 0 when the line does not come.
inline std::uint16_t WaitForPort(HeadlessProcess& process) {
    const std::optional<std::string> line =
        process.WaitForLine([](const std::string& l) { return l.rfind(kListening, 0) == 0; });
    return line ? static_cast<std::uint16_t>(std::atoi(line->c_str() + kListening.size())) : 0;
}

}  // namespace orvane::test

#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace orvane::test {

// Wireshark's dumpcap and tshark as independent checkers of what the
// simulator really puts on the wire. Capturing needs root.
inline bool TsharkAvailable() {
    return ::geteuid() == 0 && ::access("/usr/bin/tshark", X_OK) == 0 &&
           ::access("/usr/bin/dumpcap", X_OK) == 0;
}

inline long FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// A dumpcap capture on the loopback interface, running until Stop.
class LoopbackCapture {
  public:
    explicit LoopbackCapture(const std::string& filter) {
        char path[] = "/tmp/orvane-capture-XXXXXX";
        const int fd = ::mkstemp(path);
        ::close(fd);
        ::unlink(path);
        m_path = std::string(path) + ".pcapng";
        std::vector<std::string> args{"dumpcap", "-q", "-i", "lo", "-f", filter, "-w", m_path};
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (::posix_spawn(&m_pid, "/usr/bin/dumpcap", &actions, nullptr, argv.data(), environ) !=
            0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // dumpcap writes the file header once the interface is open.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_pid > 0 && FileSize(m_path) <= 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~LoopbackCapture() {
        Stop();
        ::unlink(m_path.c_str());
    }
    bool Running() const { return m_pid > 0 && FileSize(m_path) > 0; }
    // The file being written, which a reader may read while it grows.
    const std::string& Path() const { return m_path; }

    // Waits until at least bytes have been written (or a deadline), then ends
    // the capture; returns the file.
    const std::string& Stop(long bytes = 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (m_pid > 0 && FileSize(m_path) < bytes &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (m_pid > 0) {
            ::kill(m_pid, SIGINT);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
        return m_path;
    }

  private:
    pid_t m_pid = -1;
    std::string m_path;
};

// Runs tshark over a capture and returns one row of tab-separated field
// values per dissected synphasor frame.
inline std::vector<std::vector<std::string>> TsharkFields(const std::string& path,
                                                          const std::string& decodeAs,
                                                          const std::vector<std::string>& fields) {
    std::string cmd = "tshark -r '" + path + "' -d '" + decodeAs + "' -Y synphasor -T fields";
    for (const auto& f : fields) {
        cmd += " -e " + f;
    }
    cmd += " -E occurrence=f 2>/dev/null";
    std::vector<std::vector<std::string>> rows;
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (pipe == nullptr) {
        return rows;
    }
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        std::vector<std::string> row;
        std::stringstream ss(text);
        std::string cell;
        while (std::getline(ss, cell, '\t')) {
            row.push_back(cell);
        }
        row.resize(fields.size());
        rows.push_back(row);
    }
    ::pclose(pipe);
    return rows;
}

// As TsharkFields, but every occurrence of a field in a frame, joined by '|'.
inline std::vector<std::vector<std::string>> TsharkAllFields(
    const std::string& path, const std::string& decodeAs, const std::vector<std::string>& fields) {
    std::string cmd = "tshark -r '" + path + "' -d '" + decodeAs + "' -Y synphasor -T fields";
    for (const auto& f : fields) {
        cmd += " -e " + f;
    }
    cmd += " -E occurrence=a -E aggregator='|' 2>/dev/null";
    std::vector<std::vector<std::string>> rows;
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (pipe == nullptr) {
        return rows;
    }
    std::string text;
    int c;
    while ((c = std::fgetc(pipe)) != EOF) {
        if (c != '\n') {
            text += static_cast<char>(c);
            continue;
        }
        std::vector<std::string> row;
        std::size_t start = 0;
        for (std::size_t tab; (tab = text.find('\t', start)) != std::string::npos;
             start = tab + 1) {
            row.push_back(text.substr(start, tab - start));
        }
        row.push_back(text.substr(start));
        row.resize(fields.size());
        rows.push_back(row);
        text.clear();
    }
    ::pclose(pipe);
    return rows;
}

// tshark's full text view of each dissected synphasor frame, one string per
// frame: what the field view leaves out (phasor values live only in its labels).
inline std::vector<std::string> TsharkVerbose(const std::string& path,
                                              const std::string& decodeAs) {
    const std::string cmd =
        "tshark -r '" + path + "' -d '" + decodeAs + "' -Y synphasor -V -O synphasor 2>/dev/null";
    std::vector<std::string> frames;
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (pipe == nullptr) {
        return frames;
    }
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        if (std::string_view(line).starts_with("Frame ") || frames.empty()) {
            frames.emplace_back();
        }
        frames.back() += line;
    }
    ::pclose(pipe);
    return frames;
}

// One TCP segment that carried data, as the capture saw it.
struct TcpSegment {
    double time = 0.0;  // seconds, from the capture's time stamp
    std::size_t length = 0;
};

// The segments with data from port `from` to port `to` on the loopback, in
// capture order, as tshark reads them (tcp.len and the frame's time stamp).
inline std::vector<TcpSegment> TcpSegments(const std::string& path, std::uint16_t from,
                                           std::uint16_t to) {
    const std::string cmd = "tshark -r '" + path + "' -Y 'tcp.srcport==" + std::to_string(from) +
                            " && tcp.dstport==" + std::to_string(to) +
                            " && tcp.len > 0' -T fields -e frame.time_epoch -e tcp.len 2>/dev/null";
    std::vector<TcpSegment> segments;
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (pipe == nullptr) {
        return segments;
    }
    char line[256];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::stringstream ss(line);
        TcpSegment segment;
        if (ss >> segment.time >> segment.length) {
            segments.push_back(segment);
        }
    }
    ::pclose(pipe);
    return segments;
}

}  // namespace orvane::test

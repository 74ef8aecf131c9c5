#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane {

// One PMU of one report: the truth and what the frame carries.
struct TruthPmu {
    std::uint16_t idCode = 0;
    std::uint32_t number = 0;  // 1 for the stream's first PMU
    double freq = 0.0;
    double rocof = 0.0;
    double sentFreq = 0.0;
    double sentRocof = 0.0;
    // Per phasor: true magnitude, true angle, sent magnitude, sent angle (rad).
    std::vector<std::array<double, 4>> phasors;
};

struct TruthFrame {
    std::uint32_t soc = 0;
    std::uint32_t fraction = 0;
    double t = 0.0;  // seconds since the grid's start
    std::int64_t stream = 0;
    std::vector<TruthPmu> pmus;
};

// The header of the truth CSV for PMUs of up to maxPhasors phasors.
std::string TruthHeader(std::size_t maxPhasors);
// The frame's lines, one per PMU, each ending in a newline.
std::string TruthLines(const TruthFrame& frame, std::size_t maxPhasors);

// Writes the truth of every report to a CSV file on a thread of its own, so
// that the streams never wait on the disk: Push hands a frame over without
// blocking, and a frame that finds the queue full is dropped whole, its lines
// counted.
class TruthRecorder {
  public:
    TruthRecorder(std::size_t maxPhasors, std::size_t queueFrames = 4096);
    ~TruthRecorder();
    TruthRecorder(const TruthRecorder&) = delete;
    TruthRecorder& operator=(const TruthRecorder&) = delete;

    // Creates the file, writes the header and starts the writer; false with
    // the reason in error.
    bool Open(const std::string& path, std::string& error);
    // Any thread; never waits for the writer.
    void Push(TruthFrame&& frame);
    // Writes what is queued and closes the file.
    void Close();

    std::uint64_t LinesWritten() const { return m_written.load(std::memory_order_relaxed); }
    std::uint64_t LinesDropped() const { return m_dropped.load(std::memory_order_relaxed); }
    // " truth-lines=N truth-dropped=M", for a stats line.
    std::string StatsText() const;

  private:
    void Run();

    const std::size_t m_maxPhasors;
    const std::size_t m_queueLimit;
    std::FILE* m_file = nullptr;
    std::thread m_thread;
    // Guards the queue and the stop flag; held for a move, never across a write.
    std::mutex m_csQueue;
    std::condition_variable m_wake;
    std::deque<TruthFrame> m_queue;
    bool m_bOpen = false;
    bool m_bStop = false;
    std::atomic<std::uint64_t> m_written{0};
    std::atomic<std::uint64_t> m_dropped{0};
};

}  // namespace orvane

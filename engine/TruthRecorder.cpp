/*
 * Turns reports into CSV lines and writes them from a background thread. Open writes the header
 * and then starts Run. Push queues frames under the mutex and wakes Run, which swaps the whole
 * queue out and formats and writes it with the lock released. After Open the file belongs to Run
 * until Close has joined the thread, so the file handle itself needs no lock. The destructor calls
 * Close, so queued frames are written even without an explicit call.
 */
#include "engine/TruthRecorder.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstring>

#include "log/EventLog.h"

namespace orvane {

std::string TruthHeader(std::size_t maxPhasors) {
    std::string header =
        "soc,fracsec,time_s,stream,pmu,idcode,true_freq,true_rocof,sent_freq,sent_rocof";
    // Ten fixed columns, then four per phasor numbered from 1: maxPhasors 2 gives 10 + 2 x 4 = 18
    // columns. TruthLines must keep the same order and count.
    for (std::size_t p = 1; p <= maxPhasors; ++p) {
        const std::string n = "ph" + std::to_string(p);
        header += "," + n + "_true_mag," + n + "_true_ang," + n + "_sent_mag," + n + "_sent_ang";
    }
    return header + "\n";
}

std::string TruthLines(const TruthFrame& frame, std::size_t maxPhasors) {
    std::string lines;
    char text[96];
    for (const TruthPmu& pmu : frame.pmus) {
        // The truth in full double precision; what was sent as the frame's
        // single-precision values, which %.9g gives back exactly.
        std::snprintf(text, sizeof text, "%u,%u,%.9f,%lld,%u,%u,", frame.soc, frame.fraction,
                      frame.t, static_cast<long long>(frame.stream), pmu.number, pmu.idCode);
        lines += text;
        std::snprintf(text, sizeof text, "%.17g,%.17g,%.9g,%.9g", pmu.freq, pmu.rocof, pmu.sentFreq,
                      pmu.sentRocof);
        lines += text;
        for (std::size_t p = 0; p < maxPhasors; ++p) {
            if (p < pmu.phasors.size()) {
                const auto& v = pmu.phasors[p];
                // At most 84 characters (two fields of 25 and two of 17, commas included), so the
                // text fits the buffer.
                std::snprintf(text, sizeof text, ",%.17g,%.17g,%.9g,%.9g", v[0], v[1], v[2], v[3]);
                lines += text;
            } else {
                // A PMU with fewer phasors gets empty fields, which keeps its line as wide as the
                // header; phasors beyond maxPhasors are left out.
                lines += ",,,,";
            }
        }
        lines += '\n';
    }
    return lines;
}

TruthRecorder::TruthRecorder(std::size_t maxPhasors, std::size_t queueFrames)
    : m_maxPhasors(maxPhasors), m_queueLimit(queueFrames) {}

TruthRecorder::~TruthRecorder() {
    Close();
}

bool TruthRecorder::Open(const std::string& path, std::string& error) {
    m_file = std::fopen(path.c_str(), "w");
    if (m_file == nullptr) {
        error = "--truth " + path + ": cannot be written: " + std::strerror(errno);
        return false;
    }
    const std::string header = TruthHeader(m_maxPhasors);
    std::fwrite(header.data(), 1, header.size(), m_file);
    {
        std::lock_guard lock(m_csQueue);
        m_bOpen = true;
    }
    // The writer takes no signal: a stop signal is for the thread that
    // watches for it, whenever this recorder was opened.
    sigset_t all, kept;
    sigfillset(&all);
    // A new thread inherits its creator's signal mask, so everything is blocked just around the
    // creation and the caller's own mask is restored after it.
    pthread_sigmask(SIG_SETMASK, &all, &kept);
    m_thread = std::thread([this] { Run(); });
    pthread_sigmask(SIG_SETMASK, &kept, nullptr);
    return true;
}

void TruthRecorder::Push(TruthFrame&& frame) {
    {
        std::lock_guard lock(m_csQueue);
        if (m_bOpen && !m_bStop && m_queue.size() < m_queueLimit) {
            m_queue.push_back(std::move(frame));
            m_wake.notify_one();
            return;
        }
    }
    // Reached with the lock released, also for a frame pushed before Open or after Close. The
    // count is in lines, so a frame of 3 PMUs adds 3.
    const std::uint64_t before = m_dropped.fetch_add(frame.pmus.size(), std::memory_order_relaxed);
    if (before == 0) {
        WriteLog("Truth file: the writer fell behind; lines are dropped (see stats)");
    }
}

void TruthRecorder::Run() {
    std::deque<TruthFrame> batch;
    std::string text;
    while (true) {
        {
            std::unique_lock lock(m_csQueue);
            m_wake.wait(lock, [this] { return m_bStop || !m_queue.empty(); });
            // Stopping waits for an empty queue; Push refuses frames once m_bStop is set, so the
            // queue cannot grow again.
            if (m_queue.empty() && m_bStop) {
                return;
            }
            batch.swap(m_queue);
        }
        for (const TruthFrame& frame : batch) {
            text = TruthLines(frame, m_maxPhasors);
            std::fwrite(text.data(), 1, text.size(), m_file);
            m_written.fetch_add(frame.pmus.size(), std::memory_order_relaxed);
        }
        batch.clear();
    }
}

void TruthRecorder::Close() {
    {
        std::lock_guard lock(m_csQueue);
        m_bStop = true;
        m_wake.notify_one();
    }
    // The join must come before fclose, since Run may still be writing. A second Close finds no
    // thread and no file and does nothing more.
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
        WriteLog("Truth file closed: " + std::to_string(LinesWritten()) + " lines written, " +
                 std::to_string(LinesDropped()) + " dropped");
    }
}

std::string TruthRecorder::StatsText() const {
    return " truth-lines=" + std::to_string(LinesWritten()) +
           " truth-dropped=" + std::to_string(LinesDropped());
}

}  // namespace orvane

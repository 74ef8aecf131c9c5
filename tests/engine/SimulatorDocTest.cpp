/*
 * Follows a CSimulatorDoc from construction through OnNewDocument to destruction and checks what
 * each stage leaves behind: default values, one stream thread with its event, and the
 * g_pSimulatorDoc pointer. Threads are counted for the whole process, so a thread started
 * elsewhere during a test would upset the comparisons. Every test makes its own document, and its
 * unique_ptr ends the document's life at the latest when the test returns.
 */
#include "engine/SimulatorDoc.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <thread>

using namespace orvane;

namespace {

// Threads of this process, counted from /proc.
int ThreadCount() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(dir)) {
            // The comparison adds 0 for "." and ".." and 1 for each thread's own entry. If the
            // directory cannot be opened, the count stays 0.
            count += e->d_name[0] != '.';
        }
        closedir(dir);
    }
    return count;
}

}  // namespace

TEST(SimulatorDoc, ConstructionDefaults) {
    auto doc = std::make_unique<CSimulatorDoc>();
    EXPECT_EQ(doc->m_nDataRate, 30);
    EXPECT_EQ(doc->m_fRampRate, 3.0f);
    EXPECT_EQ(doc->m_fNoiseRate, 1.0f);
    EXPECT_EQ(doc->m_nTimeQuality, 0);
    EXPECT_EQ(doc->m_nDelayMs, 0);
    EXPECT_EQ(doc->m_nTimeBase, 1000000u);
    EXPECT_EQ(doc->m_nIdCode, 1);
    EXPECT_EQ(doc->m_nParseState, 0);
    EXPECT_EQ(doc->m_nRecvPos, 0);
    EXPECT_FALSE(doc->m_bRunning);
    EXPECT_FALSE(doc->m_bSendData);
    EXPECT_TRUE(doc->m_arrPMU.empty());
    EXPECT_TRUE(doc->m_strUdpAddress.empty());
    EXPECT_EQ(doc->m_hStreamEvent, nullptr);
    EXPECT_FALSE(doc->m_hStreamThread.joinable());  // no thread before OnNewDocument
    ASSERT_NE(doc->m_pTimerSetup, nullptr);
    EXPECT_EQ(doc->m_byDataFrame.size(), 131072u);
    EXPECT_EQ(doc->m_byConfigFrame.size(), 131072u);
    EXPECT_EQ(doc->m_byRecvBuffer.size(), 131072u);
    EXPECT_EQ(doc->m_byCommandFrame.size(), 131072u);
}

TEST(SimulatorDoc, SecondOnNewDocumentMakesNoSecondThreadOrEvent) {
    // A sanitizer's runtime starts a helper thread of its own at the first
    // thread it sees: let that happen before counting. The thread is counted
    // while it runs and awaited off the list, where a joined thread can stay
    // for a moment after the join returns.
    int whileRunning = 0;
    std::thread([&whileRunning] { whileRunning = ThreadCount(); }).join();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ThreadCount() >= whileRunning && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    const int before = ThreadCount();
    // The helper thread counted itself, so the baseline must be exactly one lower. If the five
    // seconds ran out with that thread still listed, the test stops here instead of blaming the
    // document.
    ASSERT_EQ(before, whileRunning - 1);
    auto doc = std::make_unique<CSimulatorDoc>();
    ASSERT_TRUE(doc->OnNewDocument());
    EXPECT_EQ(g_pSimulatorDoc, doc.get());
    const Event* event = doc->m_hStreamEvent.get();
    const auto threadId = doc->m_dwStreamThreadId;
    EXPECT_EQ(ThreadCount(), before + 1);

    // One PMU and a rate other than the default 30 are put in, so a second call that set the
    // document up afresh would show in the checks below.
    doc->m_arrPMU.push_back(std::make_unique<CPMU>());
    doc->m_nDataRate = 60;
    ASSERT_TRUE(doc->OnNewDocument());
    EXPECT_EQ(ThreadCount(), before + 1);
    EXPECT_EQ(doc->m_hStreamEvent.get(), event);
    EXPECT_EQ(doc->m_dwStreamThreadId, threadId);
    EXPECT_EQ(doc->m_arrPMU.size(), 1u);
    EXPECT_EQ(doc->m_nDataRate, 60);

    doc.reset();
    EXPECT_EQ(ThreadCount(), before);
    EXPECT_EQ(g_pSimulatorDoc, nullptr);
}

TEST(SimulatorDoc, IdleThreadSetsTheStreamEventEverySecond) {
    auto doc = std::make_unique<CSimulatorDoc>();
    doc->OnNewDocument();
    ASSERT_TRUE(doc->m_hStreamEvent->Wait(3000));
    // Cleared so that the next wait needs a new signal and cannot be met by the first one still
    // standing.
    doc->m_hStreamEvent->Reset();
    EXPECT_TRUE(doc->m_hStreamEvent->Wait(3000));  // set again at the next idle pass
}

TEST(SimulatorDoc, DestroyingAnIdleDocumentReturnsWithinASecond) {
    auto doc = std::make_unique<CSimulatorDoc>();
    doc->OnNewDocument();
    for (int i = 0; i < 3; ++i) {
        doc->m_arrPMU.push_back(std::make_unique<CPMU>());
        doc->m_arrPMU.back()->InitPMU("PMU", 1, 6, 3, 1);
    }
    const auto t0 = std::chrono::steady_clock::now();
    doc.reset();
    // The bound allows one full idle pass of a second plus 100 ms for joining the thread and
    // freeing the PMUs.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1100));
}

TEST(SimulatorDoc, DeleteAllPMUsEmptiesTheSet) {
    CSimulatorDoc* raw = new CSimulatorDoc;
    std::unique_ptr<CSimulatorDoc> doc(raw);
    doc->m_arrPMU.push_back(std::make_unique<CPMU>());
    doc->m_arrPMU.push_back(nullptr);  // null entries are skipped
    doc->DeleteAllPMUs();
    EXPECT_TRUE(doc->m_arrPMU.empty());
}

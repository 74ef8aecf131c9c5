/*
 * Checks the values the stream pane shows, from raw bytes to text, without any window. Frames are
 * built by BuildDataFrame from simulated PMUs and read back by DecodeDataFrame, which must return
 * the same values or refuse a damaged buffer. The other cases feed hand-made status words, sample
 * times and snapshots to DescribeStat, RateMeter and ConnectionText. Each case builds its own
 * data, so their order does not matter.
 */
#include <QTest>

#include <array>
#include <memory>
#include <vector>

#include "engine/DataFrame.h"
#include "engine/Frame.h"
#include "model/PMU.h"
#include "model/Stat.h"
#include "panel/FrameValues.h"
#include "panel/StreamSnapshot.h"

using namespace orvane;

namespace {

using namespace std::chrono_literals;

// Makes PMUs named PMU.001 onwards with id codes from 1, each with 6 phasors, 3 analogs and 1
// digital word. This has to match frame::kCreateShape, which the decoder is given.
std::vector<std::unique_ptr<CPMU>> MakePmus(int count) {
    std::vector<std::unique_ptr<CPMU>> pmus;
    for (int i = 1; i <= count; ++i) {
        auto pmu = std::make_unique<CPMU>();
        pmu->InitPMU(QString::asprintf("PMU.%03d", i).toLatin1().constData(),
                     static_cast<std::uint16_t>(i), 6, 3, 1);
        pmus.push_back(std::move(pmu));
    }
    return pmus;
}

}  // namespace

// No setup or shared members: cases are independent and can run alone.
class StreamValuesTest : public QObject {
    Q_OBJECT

  private slots:
    void decodingReadsBackWhatTheBuilderWrote();
    void decodingRefusesWhatIsNotOneWholeDataFrame_data();
    void decodingRefusesWhatIsNotOneWholeDataFrame();
    void statIsDescribedByName_data();
    void statIsDescribedByName();
    void rateComesFromTheCountOverRecentSeconds();
    void connectionTextSaysWhatTheStreamDoes_data();
    void connectionTextSaysWhatTheStreamDoes();
};

// Every value of every PMU block, as the builder stepped from, comes back.
void StreamValuesTest::decodingReadsBackWhatTheBuilderWrote() {
    auto pmus = MakePmus(3);
    // Only the middle PMU gets a status, so a decoder that mixes up blocks is caught. A flag and
    // low code bits are set together to cover both ends of the word.
    pmus[1]->m_wStat = stat::kDataError | 0x0025;
    // Copied before the frame is built, because building also steps the simulated phasors on; the
    // frame carries the values from before the step.
    std::vector<std::array<float, 12>> phasors;
    for (const auto& pmu : pmus) {
        std::array<float, 12> values{};
        for (std::size_t k = 0; k < 6; ++k) {
            // Magnitudes take the even places and angles the odd ones: phasor 2 is at 4 and 5.
            values[2 * k] = pmu->m_arrPhasors[k]->m_fMagnitude;
            values[2 * k + 1] = pmu->m_arrPhasors[k]->m_fAngle;
        }
        phasors.push_back(values);
    }
    std::vector<std::uint8_t> buffer(4096);
    RandomSource random;
    const std::size_t size = BuildDataFrame(buffer, pmus, 15, 500000, 1800000000,
                                            SimulationParams{3.0f, 1.0f, 30, 0}, random);
    QVERIFY(size > 0);
    // Only the bytes written are passed on, as the decoder refuses a buffer whose length differs
    // from the frame's size.
    const auto values = DecodeDataFrame(std::span(buffer).first(size), frame::kCreateShape);
    QVERIFY(values.has_value());
    QCOMPARE(values->soc, 1800000000u);
    QCOMPARE(values->fraction, 500000u);
    QCOMPARE(values->nTimeQuality, 15);
    QCOMPARE(values->pmus.size(), std::size_t{3});
    QCOMPARE(values->pmus[1].wStat, std::uint16_t(stat::kDataError | 0x0025));
    for (std::size_t i = 0; i < 3; ++i) {
        const PmuValues& pmu = values->pmus[i];
        QCOMPARE(pmu.phasors.size(), std::size_t{6});
        for (std::size_t k = 0; k < 6; ++k) {
            QCOMPARE(pmu.phasors[k].fMagnitude, phasors[i][2 * k]);
            QCOMPARE(pmu.phasors[k].fAngle, phasors[i][2 * k + 1]);
        }
        // The frequency carries random noise, so only a band around 60 can be checked here.
        QVERIFY(pmu.fFreq > 55 && pmu.fFreq < 65);
        QCOMPARE(pmu.analogs, std::vector<float>(3, 0.0f));
        QCOMPARE(pmu.digitals.size(), std::size_t{1});
    }
    // The frequency of a block sits right after its phasors.
    QCOMPARE(values->pmus[0].fFreq, frame::GetFloat(&buffer[frame::kHeaderSize + 2 + 6 * 8]));
}

void StreamValuesTest::decodingRefusesWhatIsNotOneWholeDataFrame_data() {
    QTest::addColumn<int>("cut");      // bytes removed from the end
    QTest::addColumn<int>("corrupt");  // offset of a byte to change, or -1
    QTest::newRow("cut short") << 1 << -1;
    // 88 - 74 leaves the 14 bytes of the header.
    QTest::newRow("header only") << 74 << -1;
    QTest::newRow("not a data frame") << 0 << 1;
    // Byte 3 is the low byte of the size: 88 is 0x58, and flipping 0x10 makes it 0x48, which is
    // 72.
    QTest::newRow("size field differs") << 0 << 3;
}

void StreamValuesTest::decodingRefusesWhatIsNotOneWholeDataFrame() {
    QFETCH(int, cut);
    QFETCH(int, corrupt);
    auto pmus = MakePmus(1);
    std::vector<std::uint8_t> buffer(4096);
    RandomSource random;
    const std::size_t size =
        BuildDataFrame(buffer, pmus, 0, 0, 1, SimulationParams{3.0f, 1.0f, 30, 0}, random);
    // 14 header bytes, a block of 72 and 2 check bytes. The cuts and offsets in the table depend
    // on this size.
    QCOMPARE(size, std::size_t{88});
    buffer.resize(size - static_cast<std::size_t>(cut));
    if (corrupt >= 0) {
        // XOR changes the byte whatever it held, so the row cannot pass on an unaltered frame.
        buffer[static_cast<std::size_t>(corrupt)] ^= 0x10;
    }
    QVERIFY(!DecodeDataFrame(buffer, frame::kCreateShape).has_value());
}

void StreamValuesTest::statIsDescribedByName_data() {
    QTest::addColumn<int>("stat");
    QTest::addColumn<QString>("text");
    QTest::newRow("clear") << 0 << "ok";
    QTest::newRow("data error") << 0x8000 << "data error";
    // The six highest bits, named from the top bit down.
    QTest::newRow("every flag")
        << 0xFC00
        << "data error, PMU error, sync error, data sorting, PMU trigger, configuration changed";
    // 0x27 is 10 0111 in binary: the upper two bits give unlocked time 2 and the lower four
    // trigger reason 7. Codes of 0 are left out, as the rows above show.
    QTest::newRow("codes") << 0x0027 << "unlocked time 2, trigger reason 7";
}

void StreamValuesTest::statIsDescribedByName() {
    QFETCH(int, stat);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(DescribeStat(static_cast<std::uint16_t>(stat))), text);
}

void StreamValuesTest::rateComesFromTheCountOverRecentSeconds() {
    RateMeter meter;
    // The meter takes its times from the caller, so 20 seconds of samples run without waiting.
    const RateMeter::Clock::time_point t0{};
    meter.Add(t0, 0);
    QCOMPARE(meter.PerSecond(), 0.0);
    meter.Add(t0 + 250ms, 8);
    QCOMPARE(meter.PerSecond(), 0.0);  // too short a span to tell
    for (int i = 2; i <= 40; ++i) {
        // 30 per second in quarter-second steps, rounded down: i = 3 gives 22 and i = 40 gives
        // 300. The rounding is why the check allows a deviation.
        meter.Add(t0 + i * 250ms, static_cast<std::uint64_t>(i) * 30 / 4);
    }
    QVERIFY(qAbs(meter.PerSecond() - 30.0) < 1.0);
    // The rate changes: the old seconds leave the window.
    std::uint64_t count = 300;
    // Goes on from 300 with 15 per quarter second, or 60 per second, up to 900. An average over
    // all 20 seconds would be 45, so reaching 60 proves that old samples are dropped.
    for (int i = 41; i <= 80; ++i) {
        count += 15;
        meter.Add(t0 + i * 250ms, count);
    }
    QVERIFY(qAbs(meter.PerSecond() - 60.0) < 1.0);
    // A new start counts from zero.
    meter.Add(t0 + 81 * 250ms, 0);
    // The count fell from 900 to 0; the meter must start over and not work out a rate across the
    // drop.
    QCOMPARE(meter.PerSecond(), 0.0);
}

void StreamValuesTest::connectionTextSaysWhatTheStreamDoes_data() {
    QTest::addColumn<bool>("started");
    QTest::addColumn<int>("pdcs");
    QTest::addColumn<QStringList>("udp");
    QTest::addColumn<double>("rate");
    QTest::addColumn<QString>("text");
    QTest::newRow("stopped") << false << 0 << QStringList() << 0.0 << "Stopped";
    // With a rate of 0 the text says it is listening, even though a UDP destination is set.
    QTest::newRow("waiting") << true << 0 << QStringList{"127.0.0.1:4713"} << 0.0
                             << "Listening \u00B7 no PDC \u00B7 UDP 127.0.0.1:4713";
    // The rate is rounded to a whole number, 29.6 to 30, and two sessions take the plural.
    QTest::newRow("two pdcs") << true << 2 << QStringList{"127.0.0.1:4713"} << 29.6
                              << "Streaming 30/s \u00B7 2 PDCs \u00B7 UDP 127.0.0.1:4713";
    // Without destinations the UDP part is left out altogether.
    QTest::newRow("one pdc over tcp")
        << true << 1 << QStringList() << 120.2 << "Streaming 120/s \u00B7 1 PDC";
}

void StreamValuesTest::connectionTextSaysWhatTheStreamDoes() {
    QFETCH(bool, started);
    QFETCH(int, pdcs);
    QFETCH(QStringList, udp);
    QFETCH(double, rate);
    QFETCH(QString, text);
    StreamPaneSnapshot snapshot;
    snapshot.bStarted = started;
    // Default sessions are enough, since the expected texts depend only on how many there are.
    snapshot.sessions.resize(static_cast<std::size_t>(pdcs));
    for (const QString& destination : udp) {
        snapshot.udpDestinations.push_back({destination.toStdString()});
    }
    QCOMPARE(QString::fromStdString(ConnectionText(snapshot, rate)), text);
}

// Runs without an application object, which is enough as no case uses widgets or an event loop.
QTEST_APPLESS_MAIN(StreamValuesTest)
#include "StreamValuesTest.moc"

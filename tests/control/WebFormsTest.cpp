// The lateness histogram: which bucket a frame lands in, and the Prometheus
// text that a scrape reads (cumulative buckets, +Inf, sum and count).

#include <gtest/gtest.h>

#include <string>

#include "control/WebForms.h"
#include "engine/Lateness.h"

namespace orvane::control {
namespace {

TEST(LatenessHistogram, EachFrameFallsInTheFirstBucketWhoseBoundHoldsIt) {
    struct Case {
        std::int64_t lateNs;
        // Index into Snapshot::counts. The twelve bounds take 0 to 11, and 12 holds the frames
        // later than the last bound: 1 s exactly is still 11, one nanosecond more is 12.
        std::size_t bucket;
    };
    // Bounds 0.1, 0.25, 0.5, 1, 2, 5, 10, 20, 50, 100, 250, 1000 ms; le is inclusive.
    for (const Case c : {Case{-5'000, 0}, Case{0, 0}, Case{100'000, 0}, Case{100'001, 1},
                         Case{1'500'000, 4}, Case{999'999'999, 11}, Case{1'000'000'000, 11},
                         Case{1'000'000'001, 12}, Case{60'000'000'000, 12}}) {
        // A new histogram for each case keeps earlier frames out of the count and the sum.
        LatenessHistogram histogram;
        histogram.Record(c.lateNs);
        const LatenessHistogram::Snapshot snapshot = histogram.Take();
        EXPECT_EQ(snapshot.count, 1u);
        EXPECT_EQ(snapshot.counts[c.bucket], 1u) << c.lateNs << " ns";
        // A frame ahead of its time is counted but adds nothing to the sum: -5000 ns lands in
        // bucket 0 and leaves sumNs at 0.
        EXPECT_EQ(snapshot.sumNs, std::max<std::int64_t>(c.lateNs, 0));
    }
}

// Of the four frames, 50 us is within 0.0001 s, the two of 300 us first fit 0.0005 s, and 3 s fits
// only +Inf. The cumulative counts are therefore 1, 1, 3, 3 and 4, and the sum is 3000650000 ns,
// printed in seconds as 3.00065.
TEST(LatenessMetric, BucketsCountEverythingAtOrBelowTheirBound) {
    LatenessHistogram histogram;
    for (const std::int64_t ns :
         std::initializer_list<std::int64_t>{50'000, 300'000, 300'000, 3'000'000'000}) {
        histogram.Record(ns);
    }
    const std::string text = LatenessMetric(histogram.Take());
    for (const char* line : {"# TYPE orvane_frame_lateness_seconds histogram\n",
                             "orvane_frame_lateness_seconds_bucket{le=\"0.0001\"} 1\n",
                             "orvane_frame_lateness_seconds_bucket{le=\"0.00025\"} 1\n",
                             "orvane_frame_lateness_seconds_bucket{le=\"0.0005\"} 3\n",
                             "orvane_frame_lateness_seconds_bucket{le=\"1\"} 3\n",
                             "orvane_frame_lateness_seconds_bucket{le=\"+Inf\"} 4\n",
                             "orvane_frame_lateness_seconds_sum 3.00065\n",
                             "orvane_frame_lateness_seconds_count 4\n"}) {
        // Looks for each line anywhere in the text, so the order of the lines is not checked.
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
    }
    histogram.Reset();
    EXPECT_EQ(histogram.Take().count, 0u);
}

}  // namespace
}  // namespace orvane::control

// The sweep's buckets: every sample counted, misses told from detections, memory bounded.
#include <gtest/gtest.h>

#include <vector>

#include "tools/core/analysis/sweep.h"

namespace tarnek::tool {
namespace {

TEST(Sweep, AccumulatorCountsMissesAndStaysBounded)
{
    SweepAccumulator sweep(10, 30000);
    const int near = 1010, far = 1500;
    sweep.add(3, 1000, &near);    // detected
    sweep.add(3, 1000, &far);     // reported, but outside the 250 mm band: a miss
    sweep.add(3, 1000, nullptr);  // nothing reported: a miss
    sweep.add(4, 2000, nullptr);
    for (int i = 0; i < 200000; ++i) {
        const int r = i % 29000;
        sweep.add(2, r, &r);
    }
    const std::vector<SweepSeries> s = sweep.series();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].generation, 2u);
    EXPECT_LE(s[0].buckets.size(), 3001u);  // bounded by the distance range, not by the samples
    ASSERT_EQ(s[1].buckets.size(), 1u);
    const SweepBucket &b = s[1].buckets[0];
    EXPECT_EQ(b.samples, 3u);
    EXPECT_EQ(b.reported, 2u);
    EXPECT_EQ(b.misses, 2u);
    EXPECT_DOUBLE_EQ(b.reported_min, 1010);
    EXPECT_DOUBLE_EQ(b.reported_max, 1500);
    EXPECT_EQ(s[2].buckets[0].misses, 1u);
}

}  // namespace
}  // namespace tarnek::tool

// End to end through the driver, one generation at a time, with a calibrated crosstalk compensated:
// the first pass sees the crosstalk as a near target and makes it the monitor, the second removes it.
#include <gtest/gtest.h>

#include <cstddef>

#include "arithmetic/hist_bounds.h"
#include "scene.h"

using namespace tarnek::testing;
using tarnek::kPhasePerBin;

namespace {

class EndToEnd : public ::testing::TestWithParam<uint8_t> {};

// The crosstalk lies in bin 0, before phase kPhasePerBin, the target in bins 8 to 10.

TEST_P(EndToEnd, CompensationRemovesTheCrosstalkThatTheMonitorKeeps)
{
    Request off = request_for_generation(GetParam(), 0);
    ASSERT_EQ(process(off), 0);
    ASSERT_EQ(off.results.entry_count, 2);
    const TARNEK_range_data &xtalk_target = off.results.entries[0];
    const TARNEK_range_data &target = off.results.entries[1];
    EXPECT_LT(xtalk_target.peak_phase, kPhasePerBin);
    EXPECT_GT(target.peak_phase, 8 * kPhasePerBin);
    EXPECT_LT(target.peak_phase, 11 * kPhasePerBin);
    EXPECT_TRUE(same_bytes(off.results.xtalk_monitor, xtalk_target));

    Request on = request_for_generation(GetParam(), 1);
    const TARNEK_histogram_bin_data hist_before = on.hist;
    const TARNEK_xtalk_bin_data shape_before = on.xtalk.shape;
    const TARNEK_range_results results_before = on.results;
    ASSERT_EQ(process(on), 0);
    EXPECT_EQ(on.config.xtalk_compensation_enable, 1);

    // The second pass finds the target alone, at the same peak and with the same signal.
    ASSERT_EQ(on.results.entry_count, 1);
    EXPECT_EQ(on.results.entries[0].target_index, 0);
    EXPECT_EQ(on.results.entries[0].peak_phase, target.peak_phase);
    EXPECT_EQ(on.results.entries[0].peak_range_mm, target.peak_range_mm);
    EXPECT_EQ(on.results.entries[0].signal_events, target.signal_events);
    // The first pass's second entry and its monitor choice stay.
    EXPECT_TRUE(same_bytes(on.results.entries[1], target));
    EXPECT_TRUE(same_bytes(on.results.xtalk_monitor, xtalk_target));
    EXPECT_TRUE(same_bytes(on.results.entries[2], results_before.entries[2]));
    EXPECT_TRUE(same_bytes(on.results.entries[3], results_before.entries[3]));
    EXPECT_TRUE(same_bytes(on.results.reserved_400, results_before.reserved_400));

    // The expected crosstalk behind the shape: the calibrated shape scaled back to the events measured.
    const TARNEK_histogram_bin_data &x = on.xtalk.histogram;
    EXPECT_EQ(x.bin_count, 12);
    EXPECT_EQ(x.bin_data[0], 600);
    EXPECT_EQ(x.bin_data[1], 300);
    for (int i = 2; i < 24; ++i) {
        EXPECT_EQ(x.bin_data[i], 0) << i;
    }
    EXPECT_EQ(x.vcsel_period, 0);
    EXPECT_EQ(x.zero_distance_phase, on.xtalk.shape.zero_distance_phase);
    EXPECT_TRUE(same_bytes(on.xtalk.shape, shape_before));
    EXPECT_TRUE(same_bytes(on.hist, hist_before));
}

INSTANTIATE_TEST_SUITE_P(Generations, EndToEnd, ::testing::Values(2, 3, 4),
                         [](const ::testing::TestParamInfo<uint8_t> &info) {
                             return "Generation" + std::to_string(info.param);
                         });

}  // namespace

// Rate and range steps: a worked target, the failing timing words, and the degenerate windows.
#include <gtest/gtest.h>

#include "support/records.h"

using tarnek::testing::differing_bytes;
using tarnek::testing::fill_bytes;

namespace {

// A 3-bin window with 360 signal and 30 ambient events, the rest of the entry stale.
TARNEK_range_data target_entry()
{
    TARNEK_range_data e;
    // The pattern stands in for stale contents, so the tests can see which bytes a step writes.
    fill_bytes(e, 0xA5);
    e.window_bins = 3;
    e.signal_events = 360;
    e.ambient_events = 30;
    return e;
}

constexpr uint16_t kFrequency = 48288;  // PLL period 22236

TEST(RateStep, WorkedTarget)
{
    TARNEK_range_data e = target_entry();
    // Snapshot for the byte comparison at the end of the test.
    const TARNEK_range_data before = e;
    ASSERT_EQ(TARNEK_FCTN_00011(48, kFrequency, 100, 10240, &e), 0);
    EXPECT_EQ(e.peak_width, 48);
    EXPECT_EQ(e.oscillator_frequency, kFrequency);
    EXPECT_EQ(e.period_count, 100u);
    EXPECT_EQ(e.spad_count, 10240);
    // (2048 * 22236 >> 12) * (101 * 48 >> 4) >> 12 = 11118 * 303 >> 12.
    EXPECT_EQ(e.peak_duration, 822u);
    EXPECT_EQ(e.window_duration, 822u);  // 16 * 3 sixteenths equal the 48 of the pulse
    // Adding half the divisor, 411 of 822, rounds to nearest: 46491 / 822 gives 56. The ambient
    // rate below works the same way, 4251 / 822 = 5.
    EXPECT_EQ(e.peak_signal_rate, (360 * 128 + 411) / 822);
    EXPECT_EQ(e.window_signal_rate, 56);
    EXPECT_EQ(e.ambient_rate, (30 * 128 + 411) / 822);
    // The sum of the two rates, 61, is scaled and divided by the SPAD count, again with half the
    // divisor added: 1004544 / 10240 = 98.
    EXPECT_EQ(e.total_rate_per_spad, ((56 + 5) * 256 * 64 + 5120) / 10240);
    EXPECT_EQ(e.signal_events_per_spad, 22423u);
    // Changes may fall only in these byte ranges, so the inputs and unrelated fields must survive.
    // A byte rewritten with its old value is not noticed.
    for (size_t offset : differing_bytes(before, e)) {
        EXPECT_TRUE((offset >= 14 && offset < 16) || (offset >= 18 && offset < 36) || (offset >= 48 && offset < 60))
            << offset;
    }
}

// Both durations are made of whole bins of 2048 phase units: a 24-bin window is 11118 x 2424 >> 12 = 6579
// (one unit less per bin would give 6576), and so is a pulse of 384 sixteenths.
TEST(RateStep, DurationsCountWholeBins)
{
    TARNEK_range_data e = target_entry();
    e.window_bins = 24;
    // 384 sixteenths are 24 bins of 16, the same width as the window, so both durations must
    // agree.
    ASSERT_EQ(TARNEK_FCTN_00011(384, kFrequency, 100, 10240, &e), 0);
    EXPECT_EQ(e.window_duration, 6579u);
    EXPECT_EQ(e.peak_duration, 6579u);
}

TEST(RateStep, ZeroTimingWordsOnlyCopyTheFourFields)
{
    // Each pair zeroes one timing word and keeps the other valid, so either zero alone must give
    // the error status.
    for (const auto &[frequency, periods] : {std::pair<uint16_t, uint32_t>{kFrequency, 0}, {0, 100}}) {
        TARNEK_range_data e = target_entry();
        TARNEK_range_data expected = e;
        EXPECT_EQ(TARNEK_FCTN_00011(48, frequency, periods, 10240, &e), TARNEK_STATUS_ZERO_DIVISOR);
        // The four arguments are stored even when the step fails; the durations and rates keep
        // their stale bytes.
        expected.peak_width = 48;
        expected.oscillator_frequency = frequency;
        expected.period_count = periods;
        expected.spad_count = 10240;
        EXPECT_TRUE(differing_bytes(expected, e).empty());
    }
}

TEST(RateStep, AZeroWidthWindowGivesTheClampedCountsAsRates)
{
    TARNEK_range_data e = target_entry();
    e.window_bins = 0;
    ASSERT_EQ(TARNEK_FCTN_00011(48, kFrequency, 100, 10240, &e), 0);
    EXPECT_EQ(e.window_duration, 0u);
    // With a duration of 0 there is no division and no factor of 128: the event counts themselves
    // become the rates, and the status stays 0.
    EXPECT_EQ(e.window_signal_rate, 360);
    EXPECT_EQ(e.ambient_rate, 30);
}

TEST(RateStep, NegativeSignalHasNoRate)
{
    TARNEK_range_data e = target_entry();
    // A negative count is valid input: the status is still 0 and both signal rates are held at 0
    // instead of wrapping to a large unsigned value.
    e.signal_events = -5;
    ASSERT_EQ(TARNEK_FCTN_00011(48, kFrequency, 100, 10240, &e), 0);
    EXPECT_EQ(e.peak_signal_rate, 0);
    EXPECT_EQ(e.window_signal_rate, 0);
}

TEST(RateStep, ThePeriodCountWrapsWhenOneIsAdded)
{
    TARNEK_range_data e = target_entry();
    // The count is not zero, so it passes the zero check, but adding one wraps it to 0 and the
    // pulse duration with it.
    ASSERT_EQ(TARNEK_FCTN_00011(48, kFrequency, 0xFFFFFFFFu, 10240, &e), 0);
    EXPECT_EQ(e.peak_duration, 0u);
}

TEST(RangeStep, WorkedPhasesWithANegativeOffset)
{
    TARNEK_range_data e;
    fill_bytes(e, 0xA5);
    e.oscillator_frequency = kFrequency;
    e.zero_distance_phase = 1024;
    e.low_phase = 1024;
    e.peak_phase = 19866;
    e.high_phase = 0;
    const TARNEK_range_data before = e;
    TARNEK_FCTN_00012(8192, -5, &e);
    // The division truncates towards zero: (-40960 + 1024) / 8192 = -4.875 becomes -4, not -5.
    EXPECT_EQ(e.low_range_mm, (-5 * 8192 + 1024) / 8192);  // a phase at zero distance is the offset
    EXPECT_EQ(e.peak_range_mm, 7303);
    // A phase of 0 lies 1024 below the zero distance phase, so the range is negative; the phase
    // difference has to be signed.
    EXPECT_EQ(e.high_range_mm, -401);
    // Bytes 68 to 73 are the three 16-bit ranges, the only fields the step may write.
    for (size_t offset : differing_bytes(before, e)) {
        EXPECT_TRUE(offset >= 68 && offset < 74) << offset;
    }
}

TEST(RangeStep, ZeroFrequencyLeavesOnlyTheScaledOffset)
{
    TARNEK_range_data e;
    fill_bytes(e, 0x5A);
    e.oscillator_frequency = 0;
    TARNEK_FCTN_00012(65535, 32767, &e);
    // The product plus 1024 is 2147386369, which still fits in 32 signed bits. Divided by 8192 it
    // is 262132, and the cast to 16 bits keeps -12.
    const int16_t expected = static_cast<int16_t>((32767 * 65535 + 1024) / 8192);
    EXPECT_EQ(e.low_range_mm, expected);
    EXPECT_EQ(e.peak_range_mm, expected);
    EXPECT_EQ(e.high_range_mm, expected);
}

}  // namespace

// Fixed-point conversions: the documented values and the edges where widths wrap or saturate.
#include <gtest/gtest.h>

#include <cstring>

#include "tarnek/tarnek_driver.h"

namespace {

TEST(PllPeriod, ZeroFrequencyGivesZeroAndOneGivesTheFullNumerator)
{
    EXPECT_EQ(TARNEK_calc_pll_period_us(0), 0u);
    EXPECT_EQ(TARNEK_calc_pll_period_us(1), 0x40000000u);
    EXPECT_EQ(TARNEK_calc_pll_period_us(48288), 0x40000000u / 48288u);
    EXPECT_EQ(TARNEK_calc_pll_period_mm(0), 0u);
}

TEST(PllPeriod, MillimetreScalingWrapsBeforeRounding)
{
    // Frequency 1: (0x40000000 >> 2) * 37463 wraps modulo 2^32 before + 0x8000.
    const uint32_t p = 0x40000000u >> 2;
    EXPECT_EQ(TARNEK_calc_pll_period_mm(1), (static_cast<uint32_t>(p * 37463u) + 0x8000u) >> 16);
    const uint32_t q = (0x40000000u / 48288u) >> 2;
    EXPECT_EQ(TARNEK_calc_pll_period_mm(48288), (q * 37463u + 0x8000u) >> 16);
}

TEST(Duration, SaturatesAtAllOnesAndNeverExceedsIt)
{
    EXPECT_EQ(TARNEK_duration_maths(0xFFFFFFFFu, 0xFFFFFFFFu, 1u << 20, 1), 0xFFFFFFFFu);
    // window * pll wraps in 32 bits before the shift.
    EXPECT_EQ(TARNEK_duration_maths(1u << 31, 16, 2, 1), 0u);
    // The DMAX bin duration of the worked example.
    EXPECT_EQ(TARNEK_duration_maths(TARNEK_calc_pll_period_us(48288), 16, 2048, 101), 274u);
    // Exactly 0xFFFFFFFF is also reported as 0xFFFFFFFF.
    EXPECT_LE(TARNEK_duration_maths(0x12345678u, 0xABCDEFu, 0xFFFFu, 0xFFFFu), 0xFFFFFFFFu);
}

struct RateCase {
    int32_t events;
    uint32_t duration;
    uint32_t expected;
};

class RateMaths : public ::testing::TestWithParam<RateCase> {};

TEST_P(RateMaths, MatchesTheFixedPointRule)
{
    const RateCase &c = GetParam();
    EXPECT_EQ(TARNEK_rate_maths(c.events, c.duration), c.expected) << c.events << " / " << c.duration;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RateMaths,
    ::testing::Values(RateCase{0, 100, 0}, RateCase{-5, 100, 0}, RateCase{100, 0, 100},
                      RateCase{70000, 0, 65535}, RateCase{-1, 0, 0},
                      RateCase{0x1000000, 0, 65535},          // 7-bit path, clamped count
                      RateCase{100, 128, 100},                // (100 << 7 + 64) / 128
                      RateCase{3, 7, (3u * 128u + 3u) / 7u},  // rounding
                      RateCase{0x1000000, 1u << 20, (0x1000000u * 128u + (1u << 19)) / (1u << 20)},
                      RateCase{0x1000001, 1u << 20, 0xFFFFu > (((0x1000001u << 3) + (1u << 19)) / (1u << 20)) << 4
                                                        ? (((0x1000001u << 3) + (1u << 19)) / (1u << 20)) << 4
                                                        : 0xFFFFu},
                      RateCase{0x7FFFFFFF, 0xFFFFFFFFu, ((0x1FFFFFFFu << 3) + 0x7FFFFFFFu) / 0xFFFFFFFFu << 4}));

TEST(RatePerSpad, ZeroSpadCountSkipsTheDivisionAndShiftsWrap)
{
    EXPECT_EQ(TARNEK_rate_per_spad_maths(6, 100, 0, 65535), 6400u);
    EXPECT_EQ(TARNEK_rate_per_spad_maths(6, 2000, 0, 65535), 65535u);
    EXPECT_EQ(TARNEK_rate_per_spad_maths(6, 100, 256, 65535), (((100u << 8) << 6) + 128u) / 256u);
    // A shift count of 32 is taken as 0.
    EXPECT_EQ(TARNEK_rate_per_spad_maths(32, 5, 0, 0xFFFFFFFFu), 5u);
}

TEST(EventsPerSpad, NegativeCountsBecomeLargeAndZeroDurationSkipsTheDivision)
{
    EXPECT_EQ(TARNEK_events_per_spad_maths(50, 10240, 274), 9343u);  // the DMAX example's ambient
    EXPECT_EQ(TARNEK_events_per_spad_maths(1, 0, 0), 0u);
    EXPECT_EQ(TARNEK_events_per_spad_maths(1, 1, 0), static_cast<uint32_t>(256000ull << 11));
    const uint64_t neg = static_cast<uint64_t>(int64_t{-1} * 256000) << 11;
    EXPECT_EQ(TARNEK_events_per_spad_maths(-1, 1, 0), static_cast<uint32_t>(neg));
}

TEST(RangeMaths, ZeroPhaseDifferenceAndTruncationTowardZero)
{
    EXPECT_EQ(TARNEK_range_maths(48288, 5000, 5000, 0, 2048, 0), 0);
    EXPECT_EQ(TARNEK_range_maths(48288, 5000, 5000, 0, 2048, 100), (100 * 2048 + 1024) / 8192);
    EXPECT_EQ(TARNEK_range_maths(0, 1, 0, 0, 3, -7), (-7 * 3 + 1024) / 8192);
    // Negative ranges round toward zero in every division.
    const int32_t near = TARNEK_range_maths(48288, 0, 2048, 0, 2048, 0);
    const int32_t far = TARNEK_range_maths(48288, 2048, 0, 0, 2048, 0);
    EXPECT_LE(near, 0);
    EXPECT_GT(far, 0);
    EXPECT_EQ(TARNEK_range_maths(48288, 2048, 0, 1, 2048, 0), [] {
        const int64_t t = int64_t{2048} * (0x40000000 / 48288) / 512 * 37463 / (int64_t{1} << 22);
        return static_cast<int32_t>((t * 2048 + 1024) / 4096);
    }());
}

TEST(Isqrt, DocumentedValues)
{
    EXPECT_EQ(TARNEK_isqrt(0), 0u);
    EXPECT_EQ(TARNEK_isqrt(15), 3u);
    EXPECT_EQ(TARNEK_isqrt(16), 4u);
    EXPECT_EQ(TARNEK_isqrt(0xFFFFFFFFu), 65535u);
    for (uint32_t v : {1u, 2u, 3u, 99u, 100u, 101u, 65535u * 65535u, 65535u * 65535u - 1, 4000u}) {
        const uint32_t r = TARNEK_isqrt(v);
        EXPECT_LE(uint64_t{r} * r, v);
        EXPECT_GT(uint64_t{r + 1} * (r + 1), v);
    }
}

TEST(Decoders, VcselPeriodAndRowColumn)
{
    EXPECT_EQ(TARNEK_decode_vcsel_period(127), 0);
    EXPECT_EQ(TARNEK_decode_vcsel_period(128), 2);
    EXPECT_EQ(TARNEK_decode_vcsel_period(5), 12);
    struct {
        uint8_t spad, row, col;
    } cases[] = {{0, 0, 15}, {127, 7, 0}, {128, 15, 0}, {255, 8, 15}, {199, 8, 8}};
    for (const auto &c : cases) {
        uint8_t row = 99, col = 99;
        TARNEK_decode_row_col(c.spad, &row, &col);
        EXPECT_EQ(row, c.row) << int(c.spad);
        EXPECT_EQ(col, c.col) << int(c.spad);
    }
}

TEST(ZeroDistancePhase, ReducesIntoThePeriodAndOnlyWritesItsField)
{
    TARNEK_histogram_bin_data h;
    std::memset(&h, 0xA5, sizeof h);
    h.vcsel_period = 5;  // 12 bins
    h.reference_phase = 30000;
    h.phase_start_bin = 3;
    h.reference_start_bin = 3;
    TARNEK_histogram_bin_data before = h;
    TARNEK_hist_calc_zero_distance_phase(&h);
    EXPECT_EQ(h.zero_distance_phase, 30000 % (12 * 2048));
    h.zero_distance_phase = before.zero_distance_phase;
    EXPECT_EQ(std::memcmp(&h, &before, sizeof h), 0);

    h.phase_start_bin = 0;
    h.reference_start_bin = 2;  // subtracts two bins
    h.reference_phase = 1000;
    TARNEK_hist_calc_zero_distance_phase(&h);
    EXPECT_EQ(h.zero_distance_phase, (24576 + 1000 - 4096) % 24576);

    h.vcsel_period = 127;  // decoded period 0: the low 16 bits of the sum
    h.reference_phase = 0xFFFF;
    h.phase_start_bin = 1;
    h.reference_start_bin = 0;
    TARNEK_hist_calc_zero_distance_phase(&h);
    EXPECT_EQ(h.zero_distance_phase, (0xFFFF + 2048) & 0xFFFF);
}

}  // namespace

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

// Every rounding point of the conversions at an exact half, which rounds up, and just below it, which
// rounds down; an odd divisor's truncated half rounds (d + 1) / 2 up and (d - 1) / 2 down. A rounding term
// off by one moves one case of each pair.
TEST(ConversionRounding, HalvesRoundUpAndLessRoundsDown)
{
    struct {
        const char *point;
        int64_t got;
        int64_t want;
    } const cases[] = {
        // Frequency 8192: (32768 * 37463) leaves exactly 0x8000 below the cut; no frequency leaves 0x7FFF.
        {"pll period in mm at a half", TARNEK_calc_pll_period_mm(8192), 18732},
        // One event on 64000 SPADs is 4 << 11 = 8192 before the division by the duration.
        {"events per SPAD, 8192 / 16384", TARNEK_events_per_spad_maths(1, 64000, 16384), 1},
        {"events per SPAD, 8192 / 16386", TARNEK_events_per_spad_maths(1, 64000, 16386), 0},
        {"events per SPAD, 8192 / 16385", TARNEK_events_per_spad_maths(1, 64000, 16385), 0},
        {"events per SPAD, 8192 / 16383", TARNEK_events_per_spad_maths(1, 64000, 16383), 1},
        // One event is 128 in the 7-bit path.
        {"rate, 128 / 256", TARNEK_rate_maths(1, 256), 1},
        {"rate, 128 / 258", TARNEK_rate_maths(1, 258), 0},
        {"rate, 128 / 257", TARNEK_rate_maths(1, 257), 0},
        {"rate, 128 / 255", TARNEK_rate_maths(1, 255), 1},
        // 0x1000001 events are 0x8000008 in the 3-bit path, scaled by 16 after the division.
        {"rate, 3-bit path at a half", TARNEK_rate_maths(0x1000001, 0x10000010), 16},
        {"rate, 3-bit path below a half", TARNEK_rate_maths(0x1000001, 0x10000012), 0},
        {"rate, 3-bit path, odd divisor", TARNEK_rate_maths(0x1000001, 0x10000011), 0},
        // 0x1000000 events still take the 7-bit path: 8.5 truncates to 8 (the 3-bit path would give 16).
        {"rate, last count of the 7-bit path", TARNEK_rate_maths(0x1000000, 1u << 28), 8},
        // A rate of 1 is 256 before the division by the SPAD count.
        {"rate per SPAD, 256 / 512", TARNEK_rate_per_spad_maths(0, 1, 512, 65535), 1},
        {"rate per SPAD, 256 / 514", TARNEK_rate_per_spad_maths(0, 1, 514, 65535), 0},
        {"rate per SPAD, 256 / 513", TARNEK_rate_per_spad_maths(0, 1, 513, 65535), 0},
        {"rate per SPAD, 256 / 511", TARNEK_rate_per_spad_maths(0, 1, 511, 65535), 1},
        // With the phase at zero distance the range is (offset x gain + 1024) / 8192, / 4096 or / 2048.
        {"range, 7168 + 1024 over 8192", TARNEK_range_maths(48288, 5, 5, 0, 1024, 7), 1},
        {"range, 7167 + 1024 over 8192", TARNEK_range_maths(48288, 5, 5, 0, 1, 7167), 0},
        {"range, 3072 + 1024 over 4096", TARNEK_range_maths(48288, 5, 5, 1, 1024, 3), 1},
        {"range, 3071 + 1024 over 4096", TARNEK_range_maths(48288, 5, 5, 1, 1, 3071), 0},
        {"range, 1024 + 1024 over 2048", TARNEK_range_maths(48288, 5, 5, 2, 1024, 1), 1},
        {"range, 1023 + 1024 over 2048", TARNEK_range_maths(48288, 5, 5, 2, 1, 1023), 0},
        {"range, -1025 + 1024 truncates to 0", TARNEK_range_maths(48288, 5, 5, 0, 1, -1025), 0},
        // -165 x 22236 / 512 is -7165.9: truncated toward zero, not down, the range is -62 rather than -63.
        {"range, division by 512 toward zero", TARNEK_range_maths(48288, 35, 200, 0, 8192, 0), -62},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.got, c.want) << c.point;
    }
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

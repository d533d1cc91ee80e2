// Sigma estimators from window sums and from range data entries, and the two arithmetic routines.
#include <gtest/gtest.h>

#include <ostream>

#include "support/records.h"

using tarnek::testing::differing_bytes;
using tarnek::testing::fill_bytes;

namespace {

constexpr uint16_t kFrequency = 48288;  // 3178 mm per PLL period

struct Sigma {
    int8_t status;
    uint16_t sigma;
};

// lower, centre, upper, signal lower, signal upper, crosstalk centre, lower, upper, ambient.
struct WindowInputs {
    int32_t v[9];
};

using Estimator = int8_t (*)(uint8_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                             int32_t, uint16_t, uint16_t *);

Sigma run(Estimator estimator, uint8_t ref, const WindowInputs &in, uint16_t frequency)
{
    Sigma s{0, 0x1234};
    s.status = estimator(ref, in.v[0], in.v[1], in.v[2], in.v[3], in.v[4], in.v[5], in.v[6], in.v[7], in.v[8],
                         frequency, &s.sigma);
    return s;
}

class WindowSigma : public ::testing::TestWithParam<Estimator> {};

TEST_P(WindowSigma, ZeroFrequencyOrNoCentreExcessIsNotComputable)
{
    const WindowInputs in{{40, 300, 10, 100, 120, 5, 5, 5, 20}};
    const Sigma no_frequency = run(GetParam(), 0, in, 0);
    EXPECT_EQ(no_frequency.status, TARNEK_STATUS_ZERO_DIVISOR);
    EXPECT_EQ(no_frequency.sigma, 0xFFFF);
    const WindowInputs flat{{40, 20, 10, 100, 120, 5, 5, 5, 20}};
    const Sigma no_excess = run(GetParam(), 0, flat, kFrequency);
    EXPECT_EQ(no_excess.status, TARNEK_STATUS_ZERO_DIVISOR);
    EXPECT_EQ(no_excess.sigma, 0xFFFF);
}

INSTANTIATE_TEST_SUITE_P(BothEstimators, WindowSigma, ::testing::Values(&TARNEK_FCTN_00014, &TARNEK_FCTN_00045));

TEST(WindowSigmaValues, BalancedSidesWithoutCrosstalkLeaveTheReferenceTerm)
{
    const WindowInputs in{{7, 300, 7, 0, 0, 0, 0, 0, 20}};
    EXPECT_EQ(run(&TARNEK_FCTN_00014, 1, in, kFrequency).sigma, 128);
    EXPECT_EQ(run(&TARNEK_FCTN_00045, 1, in, kFrequency).sigma, 4);
}

TEST(WindowSigmaValues, TheTwoRoundingsOfOneWindow)
{
    const WindowInputs in{{40, 300, 10, 100, 120, 5, 5, 5, 20}};
    EXPECT_EQ(run(&TARNEK_FCTN_00014, 0, in, kFrequency).sigma, 692);
    EXPECT_EQ(run(&TARNEK_FCTN_00045, 0, in, kFrequency).sigma, 21);
}

// The rounding terms of the variant, each case with one of them on its edge: the half r = d / 2 of an
// even excess (2) and of an odd one (7, truncated to 3), the quarter of the period in millimetres
// ((m + 2) / 4: 4582 is 1145.5 quarters and rounds up, 3017 is 754.25 and rounds down), the final
// (T + 1) / 4 (T = 1634 and T = 2211), and T itself, the rounded quotient of T3 + T5 by the excess.
TEST(WindowSigmaValues, TheVariantsRoundingTermsAtTheirEdges)
{
    struct {
        uint8_t ref;
        WindowInputs in;
        uint16_t frequency;
        uint16_t sigma;
    } const cases[] = {
        {250, {{3960, 569, 3970, 1839, 2797, 129, 26, 294, 567}}, 53039, 34584},   // excess 2
        {173, {{2648, 576, 2716, 1751, 1089, 61, 35, 180, 569}}, 44736, 20961},    // excess 7
        {230, {{4539, 1577, 4499, 833, 2947, 41, 25, 210, 1583}}, 33487, 36537},   // period 4582 mm
        {127, {{4246, 281, 4347, 2275, 1976, 54, 286, 29, 289}}, 50859, 15207},    // period 3017 mm
        {51, {{3151, 3639, 576, 2933, 1729, 180, 189, 119, 693}}, 29550, 204},     // T = 1634
        {69, {{690, 3566, 4335, 383, 870, 192, 169, 72, 295}}, 20153, 277},        // T = 2211
        {0, {{2319, 770, 4260, 209, 1707, 270, 15, 115, 120}}, 58632, 56},         // T3 + T5 leave 529 over 650
    };
    for (const auto &c : cases) {
        const Sigma s = run(&TARNEK_FCTN_00045, c.ref, c.in, c.frequency);
        EXPECT_EQ(s.status, 0);
        EXPECT_EQ(s.sigma, c.sigma) << c.frequency;
    }
}

TEST(WindowSigmaValues, NegativeSumsAreTakenAsTheirUnsignedPattern)
{
    // A centre of -1 is 0xFFFFFFFF, 2^32 - 1 away from the ambient: the huge divisor leaves almost only
    // the reference term, (128 * 255)^2 + 3.
    const WindowInputs in{{-1, -1, 0, -1, -1, -1, -1, -1, 0}};
    const Sigma s = run(&TARNEK_FCTN_00014, 255, in, 1);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.sigma, 32640);
}

TARNEK_range_data rated_entry(uint16_t peak_rate, int32_t signal, uint16_t ambient_rate)
{
    TARNEK_range_data e;
    fill_bytes(e, 0xA5);
    e.peak_signal_rate = peak_rate;
    e.signal_events = signal;
    e.ambient_rate = ambient_rate;
    return e;
}

using EntryEstimator = uint16_t (*)(uint8_t, uint8_t, uint8_t, TARNEK_range_data *);

class EntrySigma : public ::testing::TestWithParam<EntryEstimator> {};

TEST_P(EntrySigma, WithoutSignalOrPeakRateTheSigmaIsNotComputable)
{
    for (const TARNEK_range_data &input : {rated_entry(2000, 0, 500), rated_entry(0, 3000, 500)}) {
        TARNEK_range_data e = input;
        EXPECT_EQ(GetParam()(10, 20, 5, &e), 0xFFFF);
        EXPECT_EQ(e.sigma, 0xFFFF);
        TARNEK_range_data expected = input;
        expected.sigma = 0xFFFF;
        EXPECT_TRUE(differing_bytes(expected, e).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(BothEstimators, EntrySigma, ::testing::Values(&TARNEK_FCTN_00042, &TARNEK_FCTN_00044));

TEST(EntrySigmaValues, PeakAndAmbientRateEstimates)
{
    TARNEK_range_data e = rated_entry(2000, 3000, 500);
    // k = 1000, t = (20000 + 1000) / 2000 = 10, A = 150 * isqrt(1000100) = 150000, r = isqrt(36000) = 189,
    // u = (150000 + 94) / 189 = 794, sigma = isqrt(794^2 + 500^2) = 938.
    EXPECT_EQ(TARNEK_FCTN_00042(10, 20, 5, &e), 938);
    EXPECT_EQ(e.sigma, 938);
    EXPECT_EQ(TARNEK_FCTN_00044(10, 20, 5, &e), 40);
    EXPECT_EQ(e.sigma, 40);
}

// The two rounded divisions of the peak-rate estimate at their edges: t = (k x scale + rate / 2) / rate and
// u = (A + r / 2) / r.
TEST(EntrySigmaValues, PeakRateRoundingsAtTheirEdges)
{
    struct {
        uint8_t rate_factor, rate_scale, floor_term;
        uint16_t peak_rate;
        int32_t signal;
        uint16_t sigma;
    } const cases[] = {
        {170, 95, 182, 272, 798, 33266},   // k x scale = 1615000 is 5937.5 rates: t rounds up
        {199, 145, 47, 111, 809, 50327},   // 2885500 leaves 55 over 111: t rounds down
        {52, 169, 39, 4024, 299, 13793},   // A = 780600 leaves 30 over r = 59: u rounds up
        {62, 26, 140, 24237, 1714, 15436}, // A = 930000 leaves 71 over r = 143: u rounds down
    };
    for (const auto &c : cases) {
        TARNEK_range_data e = rated_entry(c.peak_rate, c.signal, 0);
        EXPECT_EQ(TARNEK_FCTN_00042(c.rate_factor, c.rate_scale, c.floor_term, &e), c.sigma) << int(c.rate_factor);
    }
}

// The root of t^2 + k^2 is taken for t below 65536 only; from 65536 on A is 150 x 65535. Both sides of
// the edge, with 10000 signal events (r = isqrt(120000) = 346) and no floor term, so sigma is u itself.
TEST(EntrySigmaValues, PeakRateRatioAtTheEdgeOfTheRoot)
{
    struct {
        uint8_t rate_factor, rate_scale;
        uint16_t peak_rate;
        uint16_t sigma;
    } const cases[] = {
        // k = 12800, t = (1638400 + 12) / 25 = 65536: A = 9830250, u = (9830250 + 173) / 346 = 28411.
        {128, 128, 25, 28411},
        // k = 14400, t = (3211200 + 24) / 49 = 65535: A = 150 isqrt(65535^2 + 14400^2, wrapped in 32 bits)
        // = 150 x 14395 = 2159250, u = (2159250 + 173) / 346 = 6241.
        {144, 223, 49, 6241},
    };
    for (const auto &c : cases) {
        TARNEK_range_data e = rated_entry(c.peak_rate, 10000, 0);
        EXPECT_EQ(TARNEK_FCTN_00042(c.rate_factor, c.rate_scale, 0, &e), c.sigma) << "rate " << c.peak_rate;
        EXPECT_EQ(e.sigma, c.sigma);
    }
}

TEST(EntrySigmaValues, ASignalWhoseTwelvefoldWrapsToZeroHasNoRoot)
{
    TARNEK_range_data e = rated_entry(2000, 1 << 30, 500);
    EXPECT_EQ(TARNEK_FCTN_00042(10, 20, 5, &e), 0xFFFF);
}

TEST(RootSumSquare, SmallValuesLimitsAndTheWrappingSum)
{
    EXPECT_EQ(TARNEK_FCTN_00043(3, 4), 5u);
    EXPECT_EQ(TARNEK_FCTN_00043(65536, 0), 65535u);
    EXPECT_EQ(TARNEK_FCTN_00043(0, 0xFFFFFFFFu), 65535u);
    EXPECT_EQ(TARNEK_FCTN_00043(65535, 65535), 65533u);  // 2 * 65535^2 wraps in 32 bits
}

struct BitCase {
    uint64_t value;
    uint32_t width;
    uint32_t index;
};

void PrintTo(const BitCase &c, std::ostream *os)
{
    *os << "value " << c.value << " width " << c.width;
}

class HighestBit : public ::testing::TestWithParam<BitCase> {};

TEST_P(HighestBit, HalvingSearch)
{
    EXPECT_EQ(TARNEK_FCTN_00046(GetParam().value, GetParam().width), GetParam().index);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HighestBit,
    ::testing::Values(BitCase{1, 64, 0}, BitCase{uint64_t{1} << 40, 64, 40}, BitCase{0xFFFFFFFFu, 32, 31},
                      BitCase{255, 64, 7}, BitCase{0, 64, 0}, BitCase{5, 0, 0},
                      // 24 visits halves 12, 6, 3 and 1.
                      BitCase{uint64_t{1} << 23, 24, 22}, BitCase{uint64_t{1} << 63, 200, 63},
                      BitCase{uint64_t{1} << 63, 0xFFFFFFFFu, 63}));

}  // namespace

// Pulse sigma around the peak bin, edge centroids and the phase bounds built from them.
#include <gtest/gtest.h>

#include "ranging/pulse/pulse_records.h"

using namespace tarnek::testing;

namespace {

// Period-12 histogram at ambient 100 with the given bins set.
TARNEK_histogram_bin_data histogram_with(std::initializer_list<std::pair<int, int32_t>> bins)
{
    TARNEK_histogram_bin_data hist;
    fill_bytes(hist, 0);
    TARNEK_init_histogram_bin_data_struct(100, 12, &hist);
    hist.ambient_per_bin = 100;
    hist.vcsel_period = period_code(12);
    hist.oscillator_frequency = 48288;
    for (const auto &b : bins) {
        hist.bin_data[b.first] = b.second;
    }
    return hist;
}

TEST(PulseCentroid, WeighsEachBinAtItsCentre)
{
    const TARNEK_histogram_bin_data hist = histogram_with({{4, 200}, {5, 400}, {10, 300}});
    struct {
        int16_t first, last;
        uint8_t period, clip;
        uint32_t phase;
    } cases[] = {
        {4, 5, 12, 1, 10752},     // (100 x 9216 + 300 x 11264 + 200) / 400
        {6, 4, 12, 1, 65535},     // empty range
        {6, 8, 12, 1, 65535},     // no events above ambient
        {-2, -1, 12, 1, 0},       // bins 10 and 11 at negative positions: a negative centroid is 0
        {-30, -20, 12, 1, 65535}, // positions more than a period back have no bin
        {28, 29, 12, 1, 59904},   // bins 4 and 5 weighed two periods later
        {-32768, 32767, 0, 1, 14336},  // no period: only positions 0 .. 23 have bins
    };
    for (const auto &c : cases) {
        uint32_t out = 0;
        EXPECT_EQ(TARNEK_FCTN_00030(c.first, c.last, c.period, c.clip, &hist, &out), 0);
        EXPECT_EQ(out, c.phase) << c.first << " .. " << c.last;
    }
}

TEST(PulseCentroid, WithoutClipBinsBelowAmbientCountNegative)
{
    const TARNEK_histogram_bin_data hist = histogram_with({{4, 200}, {5, 400}, {6, 0}});
    uint32_t clipped = 0;
    uint32_t raw = 0;
    TARNEK_FCTN_00030(4, 6, 12, 1, &hist, &clipped);
    TARNEK_FCTN_00030(4, 6, 12, 0, &hist, &raw);
    EXPECT_EQ(clipped, 10752u);
    // (100 x 9216 + 300 x 11264 - 100 x 13312 + 150) / 300
    EXPECT_EQ(raw, 9899u);
}

// The centroid's rounded division at its half, its smallest sum and its smallest phase; bins are given as
// events above the ambient of 100 at positions 0 and 1 (or -1 and 0, the latter bin 11).
TEST(PulseCentroid, RoundingAndLimitsAtTheirEdges)
{
    struct {
        int16_t first;
        int32_t a, b;
        uint32_t phase;
    } const cases[] = {
        {0, 4095, 1, 1025},  // 4095 x 1024 + 1 x 3072 over 4096 is 1024.5: rounds up
        {0, 0, 2, 3072},     // an even sum with nothing to round
        {0, 0, 1, 3072},     // a sum of 1 is enough for a centroid
        {-1, 511, 512, 1},   // (-511 + 512) x 1024 over 1023 is 1: the smallest phase that is kept
        {-1, 512, 511, 0},   // (-1024 + 511) / 1023 truncates to 0
    };
    for (const auto &c : cases) {
        TARNEK_histogram_bin_data hist = histogram_with({});
        hist.bin_data[c.first < 0 ? 11 : 0] = 100 + c.a;
        hist.bin_data[c.first < 0 ? 0 : 1] = 100 + c.b;
        uint32_t out = 0;
        TARNEK_FCTN_00030(c.first, static_cast<int16_t>(c.first + 1), 12, 1, &hist, &out);
        EXPECT_EQ(out, c.phase) << c.first << " " << c.a << " " << c.b;
    }
}

struct BoundsSetup {
    TARNEK_pulse_work_data work = make_work();
    TARNEK_histogram_bin_data hist;

    BoundsSetup(TARNEK_histogram_bin_data h, TARNEK_pulse_data pulse, uint8_t peak_bin, uint32_t peak_phase) : hist(h)
    {
        work.period_bins = 12;
        work.bin_count = 12;
        pulse.peak_bin = peak_bin;
        pulse.peak_phase = peak_phase;
        work.pulses[2] = pulse;
        EXPECT_EQ(TARNEK_FCTN_00027(2, 1, &hist, &work), 0);
    }
    uint32_t low() const { return work.pulses[2].low_phase; }
    uint32_t high() const { return work.pulses[2].high_phase; }
};

TEST(PulsePhaseBounds, EdgesWithoutEventsLeaveOnlyThePeakPhase)
{
    BoundsSetup s(histogram_with({}), make_pulse(3, 7, 3), 5, 11264);
    EXPECT_EQ(s.low(), 11264u);
    EXPECT_EQ(s.high(), 65535u);
}

TEST(PulsePhaseBounds, ALeadingCentroidAfterTheTrailingOneIsSwapped)
{
    // Without the clip a bin below the ambient pulls the leading edge (positions 0 .. 3) to 13312 while
    // the trailing edge (1 .. 4) lies at 7168; the two are exchanged before the peak phase widens them.
    TARNEK_histogram_bin_data hist = histogram_with({{0, 95}, {3, 110}});
    TARNEK_pulse_work_data work = make_work();
    work.period_bins = 12;
    work.bin_count = 12;
    work.pulses[0] = make_pulse(0, 4, 3);
    work.pulses[0].peak_bin = 2;
    work.pulses[0].peak_phase = 9000;
    EXPECT_EQ(TARNEK_FCTN_00027(0, 0, &hist, &work), 0);
    EXPECT_EQ(work.pulses[0].low_phase, 7168u);
    EXPECT_EQ(work.pulses[0].high_phase, 13312u);
}

TEST(PulsePhaseBounds, OneBinWindowIsTheCentroidOfThatBin)
{
    BoundsSetup s(histogram_with({{5, 600}}), make_pulse(5, 5, 3), 5, 11000);
    EXPECT_EQ(s.low(), 11000u);
    EXPECT_EQ(s.high(), 11264u);
}

TEST(PulsePhaseBounds, LeadingEdgeInThePreviousPeriodUsesTheWrappedBins)
{
    // Window 10 .. 14 with the peak at unwrapped 13 (bin 1): moved to -2 .. 2.
    const TARNEK_histogram_bin_data hist = histogram_with({{11, 300}, {0, 500}, {1, 900}, {2, 300}});
    BoundsSetup s(hist, make_pulse(10, 14, 3), 13, 3000);
    EXPECT_EQ(s.low(), 1902u);
    EXPECT_EQ(s.high(), 3000u);
}

TEST(PulsePhaseBounds, DirectCallWithPeakBin255PlacesTheWindowByThatBin)
{
    // Bin 255 of period 12 is bin 3: window 253 .. 255 moves to positions 1 .. 3, inside the histogram.
    BoundsSetup inside(histogram_with({{2, 300}}), make_pulse(253, 255, 3), 255, 5000);
    EXPECT_EQ(inside.low(), 5000u);
    EXPECT_EQ(inside.high(), 5120u);
    // Window 4 .. 6 moves more than a period back: no centroid, only the peak phase widens the low bound.
    BoundsSetup outside(histogram_with({{5, 600}}), make_pulse(4, 6, 3), 255, 100);
    EXPECT_EQ(outside.low(), 100u);
    EXPECT_EQ(outside.high(), 65535u);
}

TEST(PulseSigma, ReferenceTermAloneWhenTheSidesBalance)
{
    // Ambient-filled histogram: flat ambient with the peak bin above it; no signal on the sides.
    const TARNEK_histogram_bin_data ambient = histogram_with({{5, 500}});
    TARNEK_histogram_bin_data signal = histogram_with({});
    for (int32_t &b : signal.bin_data) {
        b = 0;
    }
    TARNEK_histogram_bin_data garbage;
    fill_bytes(garbage, 0x6B);
    uint16_t sigma = 0;
    EXPECT_EQ(TARNEK_FCTN_00026(5, 1, 12, 2, 0, &ambient, &signal, &garbage, &sigma), 0);
    EXPECT_EQ(sigma, 128);
    // Period 0 places the peak at bin 0, whose value is the ambient level: no sigma.
    EXPECT_EQ(TARNEK_FCTN_00026(5, 1, 0, 2, 0, &ambient, &signal, &garbage, &sigma), 0);
    EXPECT_EQ(sigma, 0xFFFF);
    // Unwrapped bin 17 of period 12 is bin 5 again.
    EXPECT_EQ(TARNEK_FCTN_00026(17, 1, 12, 2, 0, &ambient, &signal, &garbage, &sigma), 0);
    EXPECT_EQ(sigma, 128);
}

TEST(PulseSigma, NoSignalAtThePeakOrAPeakBeyondTheArraysIsNotComputable)
{
    const TARNEK_histogram_bin_data flat = histogram_with({});
    uint16_t flat_sigma = 0;
    EXPECT_EQ(TARNEK_FCTN_00026(5, 1, 12, 2, 1, &flat, &flat, &flat, &flat_sigma), 0);
    EXPECT_EQ(flat_sigma, 0xFFFF);
    // Called directly, bin 255 is just bin 3 of a 12-bin period.
    const TARNEK_histogram_bin_data ambient = histogram_with({{3, 500}});
    TARNEK_histogram_bin_data signal = histogram_with({});
    for (int32_t &b : signal.bin_data) {
        b = 0;
    }
    uint16_t sigma_255 = 0;
    EXPECT_EQ(TARNEK_FCTN_00026(255, 1, 12, 2, 0, &ambient, &signal, &flat, &sigma_255), 0);
    EXPECT_EQ(sigma_255, 128);
    // Period 200: peak bin 55 lies beyond the arrays.
    uint16_t sigma = 0;
    EXPECT_EQ(TARNEK_FCTN_00026(55, 1, 200, 2, 1, &flat, &flat, &flat, &sigma), 0);
    EXPECT_EQ(sigma, 0xFFFF);
}

}  // namespace

// Generation-2 steps one by one: threshold, peak shape, candidate sigma, interpolated phase, results.
#include <gtest/gtest.h>

#include <vector>

#include "support/phase_rounding.h"
#include "support/records.h"

using tarnek::testing::differing_bytes;
using tarnek::testing::fill_bytes;

namespace {

using Sums = TARNEK_window_sums;
using Candidates = TARNEK_gen2_candidates;

Sums sums_for(uint8_t first, uint8_t count)
{
    Sums s;
    fill_bytes(s, 0);
    s.first_bin = first;
    s.bin_capacity = 24;
    s.bin_count = count;
    return s;
}

Candidates stale_candidates()
{
    Candidates c;
    fill_bytes(c, 0xA5);
    return c;
}

// Flags of bins first .. last - 1 of one flag array.
std::vector<int> flags(const uint8_t (&a)[TARNEK_HIST_BINS], uint32_t first, uint32_t last)
{
    return std::vector<int>(a + first, a + last);
}

TEST(Gen2Threshold, AmbientPlusSigmaSixteenthsOfItsRoot)
{
    Sums s = sums_for(0, 4);
    s.ambient_per_window = 100;
    s.window_total[0] = 120;
    s.window_total[1] = 121;
    s.window_total[2] = -5;
    s.window_total[3] = 500;
    Candidates c = stale_candidates();
    c.peak_shape[3] = 2;  // any non-zero peak-shape byte counts as set
    const Candidates before = c;
    TARNEK_FCTN_00006(32, &s, &c);
    EXPECT_EQ(c.threshold, 100 + ((10 * 32 + 7) >> 4));
    EXPECT_EQ(flags(c.above_threshold, 0, 4), (std::vector<int>{0, 1, 0, 1}));
    EXPECT_EQ(flags(c.candidate, 0, 4), (std::vector<int>{0, 1, 0, 1}));  // stale 0xA5 and 2 are both set
    EXPECT_EQ(c.above_threshold[4], before.above_threshold[4]);
    EXPECT_EQ(c.reserved_3, before.reserved_3);
    // A negative sigma lowers the threshold: (-10 + 7) >> 4 is -1 with an arithmetic shift.
    TARNEK_FCTN_00006(-1, &s, &c);
    EXPECT_EQ(c.threshold, 99);
}

// The noise term rounds a half down: over an ambient window of 1 (root 1), sigma 24 adds 1 and 25 adds 2;
// a negative term is shifted arithmetically. A window total equal to the threshold is not above it.
TEST(Gen2Threshold, TheNoiseTermRoundsAHalfDownAndATotalAtTheThresholdIsNotAbove)
{
    struct {
        int32_t sigma;
        int32_t threshold;
    } const cases[] = {{23, 2}, {24, 2}, {25, 3}, {-23, 0}, {-24, -1}, {-25, -1}};
    for (const auto &c : cases) {
        Sums s = sums_for(0, 3);
        s.ambient_per_window = 1;
        s.window_total[0] = c.threshold;
        s.window_total[1] = c.threshold + 1;
        s.window_total[2] = c.threshold - 1;
        Candidates cand = stale_candidates();
        TARNEK_FCTN_00006(c.sigma, &s, &cand);
        EXPECT_EQ(cand.threshold, c.threshold) << c.sigma;
        EXPECT_EQ(flags(cand.above_threshold, 0, 3), (std::vector<int>{0, 1, 0})) << c.sigma;
    }
}

// Excesses (L, R) per bin for the peak-shape rules.
Sums shaped(std::initializer_list<std::pair<int32_t, int32_t>> excesses, uint8_t first = 0)
{
    Sums s = sums_for(first, static_cast<uint8_t>(excesses.size()));
    uint32_t i = 0;
    for (const auto &e : excesses) {
        s.lower_excess[i] = e.first;
        s.upper_excess[i] = e.second;
        ++i;
    }
    return s;
}

TEST(Gen2PeakShape, RisingOrBalancedBinsAndTheBinBeforeAFall)
{
    // 0: rising; 1: flat (both 0); 2: falling on the lower side before a falling bin 3; 3: falling.
    const Sums s = shaped({{5, 0}, {0, 0}, {-1, 4}, {2, -3}, {-1, 0}, {-2, -2}});
    Candidates c = stale_candidates();
    for (uint8_t &a : c.above_threshold) {
        a = 1;
    }
    TARNEK_FCTN_00007(&s, &c);
    EXPECT_EQ(flags(c.peak_shape, 0, 6), (std::vector<int>{1, 0, 1, 0, 0, 0}));
    EXPECT_EQ(flags(c.candidate, 0, 6), (std::vector<int>{1, 0, 1, 0, 0, 0}));
}

// Each rule of the peak shape at its zero edges: bin 0 is judged, bin 1 is its next bin.
TEST(Gen2PeakShape, EveryRuleAtItsZeroEdge)
{
    struct {
        int32_t l, r, next_l, next_r;
        int peak;
    } const cases[] = {
        {0, 5, -1, -1, 1},   // no side falls short; a zero lower excess is enough
        {5, 0, -1, -1, 1},   // likewise a zero upper excess
        {0, 0, -1, -1, 0},   // flat
        {-1, 0, 0, -1, 1},   // falling lower side before a bin whose lower excess is exactly 0
        {-1, 0, 1, 0, 0},    // the next bin's upper excess must be negative, 0 is not
        {-1, 0, -1, -1, 0},  // the next bin's lower excess must not be negative
        {-1, -1, 0, -1, 0},  // the bin's own upper excess must not be negative
    };
    for (const auto &c : cases) {
        const Sums s = shaped({{c.l, c.r}, {c.next_l, c.next_r}});
        Candidates cand = stale_candidates();
        cand.above_threshold[0] = 1;
        cand.above_threshold[1] = 1;
        TARNEK_FCTN_00007(&s, &cand);
        EXPECT_EQ(cand.peak_shape[0], c.peak) << c.l << " " << c.r << " " << c.next_l << " " << c.next_r;
        EXPECT_EQ(cand.candidate[0], c.peak);
    }
}

TEST(Gen2PeakShape, OfARunOnlyTheFirstOfEachPairSurvives)
{
    const Sums s = shaped({{-1, -1}, {-1, -1}, {-1, -1}, {1, 1}, {1, 1}, {1, 1}, {-1, -1}, {-1, -1}});
    Candidates c = stale_candidates();
    for (uint8_t &a : c.above_threshold) {
        a = 1;
    }
    TARNEK_FCTN_00007(&s, &c);
    EXPECT_EQ(flags(c.peak_shape, 0, 8), (std::vector<int>{0, 0, 0, 1, 0, 1, 0, 0}));
}

TEST(Gen2PeakShape, TheLastBinClearsBinZeroAfterItsCandidateWasTaken)
{
    const Sums s = shaped({{1, 1}, {-1, -1}, {-1, -1}, {1, 1}});
    Candidates c = stale_candidates();
    for (uint8_t &a : c.above_threshold) {
        a = 1;
    }
    TARNEK_FCTN_00007(&s, &c);
    EXPECT_EQ(c.peak_shape[0], 0);
    EXPECT_EQ(c.candidate[0], 1);
    EXPECT_EQ(c.peak_shape[3], 1);
}

TEST(Gen2PeakShape, ASingleBinIsItsOwnNeighbourAndClearsItself)
{
    const Sums s = shaped({{1, 1}});
    Candidates c = stale_candidates();
    c.above_threshold[0] = 1;
    TARNEK_FCTN_00007(&s, &c);
    EXPECT_EQ(c.peak_shape[0], 0);
    EXPECT_EQ(c.candidate[0], 0);
}

TEST(Gen2PeakShape, BinsOutsideTheSpanKeepTheirFlags)
{
    Sums s = shaped({{-1, -1}, {1, 1}, {-1, -1}, {-1, -1}}, 1);
    s.bin_count = 3;
    Candidates c = stale_candidates();
    const Candidates before = c;
    TARNEK_FCTN_00007(&s, &c);
    EXPECT_EQ(c.peak_shape[0], before.peak_shape[0]);
    EXPECT_EQ(c.candidate[0], before.candidate[0]);
    EXPECT_EQ(c.peak_shape[3], before.peak_shape[3]);
    EXPECT_EQ(c.peak_shape[1], 1);
}

TEST(Gen2CandidateSigma, NonCandidatesAndFailedEstimatesGetNoSigma)
{
    Sums s = sums_for(0, 3);
    s.oscillator_frequency = 48288;
    s.ambient_per_bin = 20;
    s.centre[0] = 300;  // equal (zero) sides and no crosstalk: sigma is 128 times sigma_ref
    s.centre[1] = 300;
    s.centre[2] = 20;  // equals the ambient: the estimate divides by zero
    Sums xtalk = sums_for(0, 3);
    Candidates c = stale_candidates();
    c.candidate[0] = 1;
    c.candidate[1] = 0;
    c.candidate[2] = 1;
    TARNEK_FCTN_00008(1, &s, &xtalk, &c);
    EXPECT_EQ(c.candidate_sigma[0], 128);
    EXPECT_EQ(c.candidate_sigma[1], 0xFFFF);
    EXPECT_EQ(c.candidate_sigma[2], 0xFFFF);
    EXPECT_EQ(c.candidate[2], 0);
    EXPECT_EQ(c.candidate[0], 1);
}

TEST(Gen2Phase, HalfABinPastTheBinPlusHalfTheSideImbalance)
{
    Sums s = sums_for(0, 8);
    s.vcsel_period = 1;  // 4 bins: 8192 phase units
    s.ambient_per_bin = 10;
    s.centre[5] = 110;  // e = 100
    s.centre[6] = 110;
    s.upper_sum[6] = 100;  // d = e: one half bin later
    s.centre[7] = 10;  // no signal in the centre bin
    Candidates c = stale_candidates();
    c.candidate[4] = 0;
    c.candidate[5] = 1;
    c.candidate[6] = 1;
    c.candidate[7] = 1;
    TARNEK_FCTN_00009(&s, nullptr, &c);
    EXPECT_EQ(c.interpolated_phase[4], 0u);
    EXPECT_EQ(c.interpolated_phase[5], (5u * 4096 + 2049) / 2 % 8192);
    EXPECT_EQ(c.interpolated_phase[6], (6u * 4096 + 2049 + 2048) / 2 % 8192);
    EXPECT_EQ(c.interpolated_phase[7], 0u);
    EXPECT_EQ(c.candidate[7], 0);
}

// Half the side imbalance over the centre excess, in 1/2048 bin, rounds a half up. Bin 5 of a 24-bin period.
TEST(Gen2Phase, HalfAUnitOfImbalanceRoundsUp)
{
    for (const tarnek::testing::HalfUnitCase &c : tarnek::testing::kHalfUnitCases) {
        const int32_t centre = 100 + tarnek::testing::kHalfUnitSignal;
        Sums s = sums_for(0, 6);
        s.vcsel_period = 11;
        s.ambient_per_bin = 100;
        s.centre[5] = centre;
        s.lower_sum[5] = c.lower;
        s.upper_sum[5] = c.upper;
        Candidates cand = stale_candidates();
        cand.candidate[5] = 1;
        TARNEK_FCTN_00009(&s, nullptr, &cand);
        EXPECT_EQ(cand.interpolated_phase[5], c.phase) << c.lower << " " << c.upper;
        uint32_t general = 0;
        EXPECT_EQ(TARNEK_FCTN_00015(5, c.lower, centre, c.upper, 0, 100, 0, 0, 24, &general), 0);
        EXPECT_EQ(general, c.phase) << c.lower << " " << c.upper;
    }
}

TEST(Gen2Phase, TheGeneralFormMatchesTheStepAndRefusesAZeroExcess)
{
    uint32_t phase = 0;
    EXPECT_EQ(TARNEK_FCTN_00015(6, 0, 110, 100, 0, 4, 0, 6, 4, &phase), 0);
    EXPECT_EQ(phase, (6u * 4096 + 2049 + 2048) / 2 % 8192);
    EXPECT_EQ(TARNEK_FCTN_00036(6, 0, 110, 100, 0, 4, 0, 6, 4, &phase), 0);
    EXPECT_EQ(phase, (6u * 4096 + 2049 + 2048) / 2 % 8192);
    EXPECT_EQ(TARNEK_FCTN_00015(6, 0, 110, 100, 0, 100, 0, 10, 1, &phase), TARNEK_STATUS_ZERO_DIVISOR);
    EXPECT_EQ(phase, 0xFFFFu);
}

TEST(Gen2Phase, TheGeneralFormClampsTo16BitsBeforeTheModulo)
{
    uint32_t phase = 0;
    EXPECT_EQ(TARNEK_FCTN_00015(255, 0, 1, 0x7FFFFFFF, 0, 0, 0, 0, 0, &phase), 0);
    EXPECT_EQ(phase, 65535u);
    EXPECT_EQ(TARNEK_FCTN_00015(0, 0x7FFFFFFF, 1, 0, 0, 0, 0, 0, 200, &phase), 0);
    EXPECT_EQ(phase, 0u);
    EXPECT_EQ(TARNEK_FCTN_00015(255, 0, 1, 0x7FFFFFFF, 0, 0, 0, 0, 24, &phase), 0);
    EXPECT_EQ(phase, 65535u % 49152u);
}

// Six candidate bins that all pass, with signal 100 above an ambient window of 30.
struct ResultsCase {
    TARNEK_histogram_bin_data hist;
    Sums sums;
    Candidates candidates;
    TARNEK_range_results results;
};

ResultsCase six_candidates()
{
    ResultsCase r;
    fill_bytes(r.hist, 0x11);
    r.hist.header_0 = 1;
    r.hist.header_1 = 2;
    r.hist.header_2 = 3;
    r.hist.header_3 = 4;
    r.hist.zero_distance_phase = 777;
    r.hist.periods_elapsed = 100;
    r.sums = sums_for(0, 24);
    r.sums.window_width = 3;
    r.sums.ambient_per_window = 30;
    r.candidates = stale_candidates();
    r.candidates.first_bin = 0;
    r.candidates.bin_count = 24;
    for (uint32_t i = 0; i < 24; ++i) {
        const bool chosen = i % 4 == 1;
        r.candidates.candidate[i] = chosen ? 1 : 0;
        r.candidates.candidate_sigma[i] = static_cast<uint16_t>(100 + i);
        r.candidates.interpolated_phase[i] = 0x10000u + i * 2048;
        r.sums.window_total[i] = 130;
    }
    fill_bytes(r.results, 0xA5);
    return r;
}

void report(ResultsCase &r, int32_t min_signal, uint16_t max_sigma)
{
    TARNEK_FCTN_00010(min_signal, max_sigma, &r.hist, &r.sums, &r.candidates, &r.results);
}

TEST(Gen2Results, TheFourLowestQualifyingBinsAreReportedInOrder)
{
    ResultsCase r = six_candidates();
    const TARNEK_range_results before = r.results;
    report(r, 99, 0xFFFF);
    EXPECT_EQ(r.results.hist_byte_0, 1);
    EXPECT_EQ(r.results.hist_byte_1, 2);
    EXPECT_EQ(r.results.hist_byte_2, 3);
    EXPECT_EQ(r.results.hist_byte_123, 4);
    EXPECT_EQ(r.results.entry_capacity, 4);
    ASSERT_EQ(r.results.entry_count, 4);
    for (uint32_t n = 0; n < 4; ++n) {
        const uint32_t bin = 4 * n + 1;
        const TARNEK_range_data &e = r.results.entries[n];
        EXPECT_EQ(e.target_index, n);
        EXPECT_EQ(e.reserved_4, 0u);
        EXPECT_EQ(e.window_bins, 3);
        EXPECT_EQ(e.zero_distance_phase, 777);
        EXPECT_EQ(e.sigma, 100 + bin);
        EXPECT_EQ(e.total_events, 130);
        EXPECT_EQ(e.signal_events, 100);
        EXPECT_EQ(e.ambient_events, 30);
        EXPECT_EQ(e.peak_phase, bin * 2048);  // low 16 bits
        EXPECT_EQ(e.period_count, 100u);
        EXPECT_EQ(e.range_status, 9);
        // Nothing else of the entry is written here.
        TARNEK_range_data expected = before.entries[n];
        expected.target_index = e.target_index;
        expected.reserved_4 = e.reserved_4;
        expected.window_bins = e.window_bins;
        expected.zero_distance_phase = e.zero_distance_phase;
        expected.sigma = e.sigma;
        expected.total_events = e.total_events;
        expected.signal_events = e.signal_events;
        expected.ambient_events = e.ambient_events;
        expected.peak_phase = e.peak_phase;
        expected.period_count = e.period_count;
        expected.range_status = e.range_status;
        EXPECT_TRUE(differing_bytes(expected, e).empty()) << n;
    }
    // Header bytes 4 to 16, 19 and the monitor and reserved tail are generation 3/4 or driver fields.
    for (size_t offset : differing_bytes(before, r.results)) {
        EXPECT_TRUE(offset < 4 || offset == 17 || offset == 18 || (offset >= 20 && offset < 324)) << offset;
    }
}

TEST(Gen2Results, SignalMustExceedTheMinimumAndSigmaStayBelowTheMaximum)
{
    ResultsCase r = six_candidates();
    report(r, 100, 0xFFFF);
    EXPECT_EQ(r.results.entry_count, 0);
    EXPECT_EQ(r.results.entry_capacity, 4);

    r = six_candidates();
    report(r, 99, 106);  // bins 1 and 5 pass (sigma 101, 105), bin 9 (109) does not
    EXPECT_EQ(r.results.entry_count, 2);

    r = six_candidates();
    for (uint16_t &sigma : r.candidates.candidate_sigma) {
        sigma = 0xFFFF;
    }
    report(r, -1000, 0xFFFF);
    EXPECT_EQ(r.results.entry_count, 0);
}

TEST(Gen2Results, ASigmaEqualToTheMaximumIsNotReported)
{
    struct {
        uint16_t max_sigma;
        uint8_t count;
    } const cases[] = {{101, 0}, {102, 1}, {105, 1}, {106, 2}};  // sigmas 101, 105, 109, ... of bins 1, 5, 9
    for (const auto &c : cases) {
        ResultsCase r = six_candidates();
        report(r, 99, c.max_sigma);
        EXPECT_EQ(r.results.entry_count, c.count) << c.max_sigma;
    }
}

TEST(Gen2Results, OnlyACandidateFlagOfExactlyOneReports)
{
    ResultsCase r = six_candidates();
    r.candidates.candidate[1] = 3;
    report(r, 0, 0xFFFF);
    ASSERT_EQ(r.results.entry_count, 4);
    EXPECT_EQ(r.results.entries[0].sigma, 105);
}

}  // namespace

// Pulse ordering and the entry fill with its range status.
#include <gtest/gtest.h>

#include "ranging/pulse/pulse_records.h"

using namespace tarnek::testing;

namespace {

// Orders pulses with the given keys and returns their start bins (the pulses' identities).
std::vector<int> order_of(uint8_t order, const std::vector<std::pair<int32_t, uint32_t>> &keys)
{
    TARNEK_pulse_work_data work = make_work();
    work.pulse_count = static_cast<uint8_t>(keys.size());
    for (size_t p = 0; p < keys.size(); ++p) {
        // The start bin doubles as the pulse's original position, which makes the order after
        // sorting readable from the records themselves.
        work.pulses[p] = make_pulse(static_cast<uint8_t>(p), static_cast<uint8_t>(p + 2), 1);
        work.pulses[p].signal_events = keys[p].first;
        work.pulses[p].peak_phase = keys[p].second;
    }
    EXPECT_EQ(TARNEK_FCTN_00028(order, &work), 0);
    std::vector<int> starts;
    for (size_t p = 0; p < keys.size(); ++p) {
        starts.push_back(work.pulses[p].start_bin);
    }
    return starts;
}

TEST(PulseOrdering, BySignalOrByPhaseWithEqualKeysInDetectionOrder)
{
    // Order 2 sorts by signal, largest first: 9, 7, 5 are pulses 1, 2, 0. The values 0, 1 and 3
    // below all sort by phase, smallest first.
    EXPECT_EQ(order_of(2, {{5, 0}, {9, 0}, {7, 0}}), (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(order_of(0, {{0, 300}, {0, 100}, {0, 200}}), (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(order_of(1, {{0, 300}, {0, 100}, {0, 200}}), (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(order_of(3, {{0, 300}, {0, 100}, {0, 200}}), (std::vector<int>{1, 2, 0}));
    // The equal signals 4 and 4 keep their order although the phases 9 and 1 would swap them, and
    // -1 comes last because the signal compares as a signed number.
    EXPECT_EQ(order_of(2, {{4, 9}, {4, 1}, {-1, 0}}), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(order_of(0, {{1, 7}, {2, 7}}), (std::vector<int>{0, 1}));
    EXPECT_EQ(order_of(2, {{7, 0}}), (std::vector<int>{0}));
}

TEST(PulseOrdering, CountBeyondTheRecordsSortsTheEightRecords)
{
    TARNEK_pulse_work_data work = make_work();
    // Far more than the eight records, so the sort has to limit the count itself. The phases start
    // as 8 down to 1 and must end as 1 up to 8.
    work.pulse_count = 200;
    for (int p = 0; p < 8; ++p) {
        work.pulses[p].peak_phase = static_cast<uint32_t>(8 - p);
    }
    // Kept to show that sorting with the oversized count does not disturb the histogram in the
    // same working record.
    const TARNEK_histogram_bin_data hist = work.hist;
    TARNEK_FCTN_00028(0, &work);
    for (int p = 0; p < 8; ++p) {
        EXPECT_EQ(work.pulses[p].peak_phase, static_cast<uint32_t>(p + 1));
    }
    EXPECT_TRUE(same_bytes(hist, work.hist));
}

struct FillSetup {
    TARNEK_histogram_bin_data hist;
    TARNEK_pulse_data pulse = make_pulse(3, 8, 2);
    TARNEK_range_data entry;

    FillSetup()
    {
        TARNEK_init_histogram_bin_data_struct(0, 24, &hist);
        hist.zero_distance_phase = 4096;
        hist.periods_elapsed = 77;
        pulse.peak_bin = 5;
        pulse.last_above_bin = 7;
        pulse.above_bin_count = 4;
        pulse.ambient_events = 600;
        pulse.total_events = 2600;
        pulse.signal_events = 2000;
        // Wider than 16 bits on purpose: the entry keeps only the low half, 0x0800.
        pulse.low_phase = 0x12340800;
        pulse.peak_phase = 10000;
        pulse.high_phase = 12000;
        pulse.sigma = 640;
        fill_bytes(entry, 0xC3);
    }
    // Changes only the peak phase of the shared pulse and fills the entry again. Sigma stays at
    // 640, which is 20 x 32.
    uint8_t status(uint32_t peak_phase, uint8_t min_margin, uint8_t max_margin, uint16_t max_sigma)
    {
        pulse.peak_phase = peak_phase;
        TARNEK_FCTN_00029(1, min_margin, max_margin, max_sigma, &hist, &pulse, &entry);
        return entry.range_status;
    }
};

TEST(PulseEntryFill, CopiesThePulseAndLeavesTheRateFieldsAndReservedBytes)
{
    FillSetup s;
    TARNEK_FCTN_00029(2, 0, 200, 0, &s.hist, &s.pulse, &s.entry);
    TARNEK_range_data expect;
    // The expected entry starts from the same 0xC3 pattern, so the byte comparison also proves
    // that fields not set below, such as the rates, are left alone.
    fill_bytes(expect, 0xC3);
    expect.target_index = 2;
    expect.reserved_4 = 0;
    expect.start_bin = 3;
    expect.first_above_bin = 4;
    expect.peak_bin = 5;
    expect.last_above_bin = 7;
    expect.end_bin = 8;
    expect.above_bin_count = 4;
    // Both ends of the window count: 8 - 3 + 1 = 6.
    expect.window_bins = 6;
    expect.zero_distance_phase = 4096;
    expect.period_count = 77;
    expect.sigma = 640;
    expect.low_phase = 0x0800;
    expect.peak_phase = 10000;
    expect.high_phase = 12000;
    expect.ambient_events = 600;
    expect.total_events = 2600;
    expect.signal_events = 2000;
    expect.range_status = 19;
    EXPECT_TRUE(same_bytes(s.entry, expect));
}

TEST(PulseEntryFill, RangeStatusFromSigmaAndPhaseLimits)
{
    // z = 4096; min margin 4 allows down to 3072, max margin 2 up to 4608.
    struct {
        uint32_t phase;
        uint8_t min_margin, max_margin;
        uint16_t max_sigma;
        uint8_t status;
    } cases[] = {
        {3072, 4, 2, 0, 19},  {3071, 4, 2, 0, 5},  {4608, 4, 2, 0, 19}, {4609, 4, 2, 0, 5},
        {4000, 4, 2, 20, 19}, {4000, 4, 2, 19, 6}, {3071, 4, 2, 19, 5}, {0, 16, 2, 0, 19},  // z = margin: no lower limit
        {65535, 4, 239, 0, 5},           // z + 61184 still fits 16 bits
        {0x10000 + 4000, 4, 2, 0, 19},   // the entry holds the low 16 bits of the phase
        {3900, 16, 255, 0, 5},           // z + 65280 wraps to 3840
        {3800, 16, 255, 0, 19},
    };
    // Sigma 640 passes at a maximum of 20 and gives status 6 at 19, where the limit is 608. When
    // phase and sigma both fail, as with phase 3071 and maximum 19, the phase status 5 wins. The
    // upper limit is kept in 16 bits: 4096 + 65280 = 69376 becomes 3840, so 3900 fails and 3800
    // passes.
    for (const auto &c : cases) {
        FillSetup s;
        EXPECT_EQ(s.status(c.phase, c.min_margin, c.max_margin, c.max_sigma), c.status)
            << c.phase << " " << int(c.min_margin) << " " << int(c.max_margin) << " " << c.max_sigma;
    }
}

}  // namespace

// The walks over unwrapped bins that pass over unheld bins a run at a time, side by side with the same
// walks over every unwrapped bin: event sums, pulse-only copies, start bin, numbering and boundaries.
#include <gtest/gtest.h>

#include <vector>

#include "ranging/pulse/pulse_steps.h"
#include "ranging/random_records.h"
#include "ranging/term_by_term.h"
#include "support/records.h"

namespace {

using tarnek::testing::RandomRecords;
using tarnek::testing::same_bytes;
namespace oracle = tarnek::testing::term_by_term;

// Periods run below and above the limits, so the walk meets circles with every place held and
// circles with a gap of unheld places. The expected list tests one bin at a time, and comparing it
// as a vector catches a wrong order or a repeat as well as a missing bin.
TEST(HeldBinWalk, VisitsExactlyTheHeldBinsInOrder)
{
    for (uint32_t period = 0; period <= 40; ++period) {
        for (uint32_t limit = 0; limit <= 30; ++limit) {
            for (uint32_t first = 0; first <= 60; first += 3) {
                // Seventy bins exceed one full turn of the longest period tried. With period 40,
                // limit 24 and first 0, the walk must visit 0 to 23, jump to 40 and stop after 63.
                const uint32_t end = first + 70;
                std::vector<uint32_t> got;
                tarnek::ranging::for_each_held_bin(first, end, period, limit, [&](uint32_t k, uint32_t b) {
                    EXPECT_EQ(b, tarnek::ranging::physical_bin(k, period));
                    got.push_back(k);
                });
                std::vector<uint32_t> want;
                for (uint32_t k = first; k < end; ++k) {
                    if (tarnek::ranging::physical_bin(k, period) < limit) {
                        want.push_back(k);
                    }
                }
                ASSERT_EQ(got, want) << "period " << period << " limit " << limit << " first " << first;
            }
        }
    }
}

TEST(PulseScansSideBySide, EventSumsOfRandomRecords)
{
    RandomRecords random(41);
    for (int round = 0; round < 20000; ++round) {
        TARNEK_pulse_work_data work = random.work();
        const TARNEK_histogram_bin_data hist = random.histogram();
        // The oracle is handed pulses[i] by reference, so the index has to stay below
        // TARNEK_MAX_PULSES here.
        const uint8_t i = static_cast<uint8_t>(random.below(TARNEK_MAX_PULSES));
        TARNEK_pulse_work_data want = work;
        TARNEK_FCTN_00022(i, &hist, &work);
        oracle::sum_pulse_events(want.pulses[i], hist, want);
        ASSERT_TRUE(same_bytes(work, want)) << "round " << round;
    }
}

TEST(PulseScansSideBySide, PulseOnlyCopiesOfRandomRecords)
{
    RandomRecords random(42);
    for (int round = 0; round < 20000; ++round) {
        const TARNEK_pulse_work_data work = random.work();
        const TARNEK_histogram_bin_data src = random.histogram();
        // One index past the last pulse is drawn too; the oracle then copies the record and
        // overwrites no bins.
        const uint8_t i = static_cast<uint8_t>(random.below(TARNEK_MAX_PULSES + 1));
        const int32_t value = random.bin_value();
        TARNEK_histogram_bin_data got;
        random.fill(got);
        // Both destinations start from the same random bytes, so a byte that neither form writes
        // still compares equal.
        TARNEK_histogram_bin_data want = got;
        TARNEK_pulse_work_data work_got = work;
        TARNEK_FCTN_00023(i, &src, &work_got, value, &got);
        oracle::copy_pulse_only(i, &src, work, value, want);
        ASSERT_TRUE(same_bytes(got, want)) << "round " << round;
        ASSERT_TRUE(same_bytes(work_got, work));
    }
}

// Start bin, numbering and boundaries in turn, on flags of random bits, random counts and periods.
TEST(PulseScansSideBySide, DetectionOfRandomFlags)
{
    RandomRecords random(43);
    for (int round = 0; round < 20000; ++round) {
        TARNEK_pulse_work_data work = random.work();
        for (uint8_t &flag : work.detect_flags) {
            // Values above 1 matter because the oracles test for "not 0" in one place and "exactly
            // 1" in another: a flag of 2 marks its own bin as part of a pulse but does not open
            // one.
            flag = static_cast<uint8_t>(random.one_in(8) ? random.below(256) : random.below(2));
        }
        // Numbering continues from the count it finds, so a start other than 0 is tried as well.
        work.pulse_count = static_cast<uint8_t>(random.one_in(2) ? 0 : random.below(256));
        work.max_pulses = static_cast<uint8_t>(random.one_in(2) ? TARNEK_MAX_PULSES : random.below(256));
        TARNEK_pulse_work_data want = work;
        TARNEK_FCTN_00019(&work);
        oracle::find_start_bin(want);
        ASSERT_TRUE(same_bytes(work, want)) << "start bin, round " << round;
        // Another start bin, the same in both records, makes the numbering begin inside a pulse or
        // beyond the period at times.
        if (random.one_in(3)) {
            work.start_bin = want.start_bin = random.count_byte();
        }
        TARNEK_FCTN_00020(&work);
        oracle::number_pulses(want);
        ASSERT_TRUE(same_bytes(work, want)) << "numbering, round " << round;
        TARNEK_FCTN_00021(&work);
        oracle::mark_pulse_boundaries(want);
        ASSERT_TRUE(same_bytes(work, want)) << "boundaries, round " << round;
    }
}

}  // namespace

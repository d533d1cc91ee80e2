// Crosstalk alignment: the bin shift from the two zero phases, subtraction without negative bins,
// the aligned copy, and bin counts that name bins beyond the array.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "platform/log.h"
#include "xtalk/xtalk_shift.h"
#include "support/log_capture.h"
#include "support/records.h"

using tarnek::testing::differing_bytes;
using tarnek::testing::fill_bytes;
using tarnek::testing::make_histogram;

namespace {

using Hist = TARNEK_histogram_bin_data;

// Pins down how crosstalk is lined up with a target histogram and removed from it. xtalk_bin_shift
// is checked alone on phase differences around its rounding limits; the remaining tests go through
// align, which runs the library's alignment call on copies and returns both the reduced target and
// the aligned crosstalk. Expected bins are worked out from the shift, the bin counts and the
// capacity, and header bytes are compared to show that nothing else moved. The last test calls the
// library directly, because it needs the target and the aligned histogram to be the same object.
constexpr uint8_t kPeriod24Bins = 11;

Hist histogram_of(uint8_t bins, int32_t value, uint16_t zero_phase)
{
    Hist h;
    // The pattern gives known content to bytes the initialiser may leave alone. Period and phase
    // are set after that call so that it cannot overwrite them.
    fill_bytes(h, 0x5A);
    TARNEK_init_histogram_bin_data_struct(value, bins, &h);
    h.vcsel_period = kPeriod24Bins;
    h.zero_distance_phase = zero_phase;
    return h;
}

struct ShiftCase {
    int32_t diff;
    int32_t shift;
};

void PrintTo(const ShiftCase &c, std::ostream *os)
{
    *os << "diff " << c.diff << " -> shift " << c.shift;
}

class XtalkShift : public ::testing::TestWithParam<ShiftCase> {};

// The shift is (diff - 1024) / 2048, truncated toward zero, which makes the limits asymmetric:
// 3071 gives 2047 / 2048 = 0 and 3072 gives 1, while -1023 gives 0 and -1024 already gives -1.
TEST_P(XtalkShift, HalfABinIsTakenOffBeforeTheTruncatingDivision)
{
    const ShiftCase c = GetParam();
    const Hist ref = histogram_of(24, 0, 20000);
    // The base of 20000 keeps negative differences within uint16_t, and both phases stay below the
    // period of 49152, so no reduction interferes.
    const Hist target = histogram_of(24, 0, static_cast<uint16_t>(20000 + c.diff));
    EXPECT_EQ(tarnek::xtalk::xtalk_bin_shift(target, ref), c.shift);
}

INSTANTIATE_TEST_SUITE_P(Diffs, XtalkShift,
                         ::testing::Values(ShiftCase{0, 0}, ShiftCase{2048, 0}, ShiftCase{3071, 0},
                                           ShiftCase{3072, 1}, ShiftCase{-1023, 0}, ShiftCase{-1024, -1},
                                           ShiftCase{-3072, -2}));

TEST(XtalkShiftPeriod, CrosstalkPhaseIsReducedIntoTheTargetPeriod)
{
    Hist ref = histogram_of(24, 0, 49152 + 4096);  // one period plus two bins
    ref.vcsel_period = 0;  // the expected crosstalk histogram carries code 0
    const Hist target = histogram_of(24, 0, 4096);
    // 53248 modulo 49152 is 4096, equal to the target phase. The period has to come from the
    // target, as the reference carries code 0.
    EXPECT_EQ(tarnek::xtalk::xtalk_bin_shift(target, ref), 0);
    Hist no_period = target;
    no_period.vcsel_period = 127;  // decodes to 0: no reduction
    // Without reduction the result is (4096 - 53248 - 1024) / 2048 = -24.5, truncated to -24.
    EXPECT_EQ(tarnek::xtalk::xtalk_bin_shift(no_period, ref), -24);
}

struct Alignment {
    Hist target;
    Hist aligned;
};

// Works on a copy of the target, so callers can compare the result with their own unchanged
// histogram. The aligned histogram starts as 0xA5 bytes, which makes a field that was never
// written stand out.
Alignment align(const Hist &ref, const Hist &target)
{
    Alignment a{target, {}};
    fill_bytes(a.aligned, 0xA5);
    TARNEK_FCTN_00004(&ref, &a.target, &a.aligned);
    return a;
}

TEST(XtalkAlignment, EqualPhasesSubtractBinByBinAndHandBackTheCrosstalk)
{
    Hist target = histogram_of(24, 100, 3000);
    target.ambient_per_bin = 7;
    Hist ref = histogram_of(24, 0, 3000);
    for (int32_t i = 0; i < 24; ++i) {
        ref.bin_data[i] = i;
    }
    const Alignment a = align(ref, target);
    for (int32_t i = 0; i < 24; ++i) {
        EXPECT_EQ(a.target.bin_data[i], 100 - i);
        EXPECT_EQ(a.aligned.bin_data[i], i);
    }
    // Only bins change in the target; the aligned histogram carries its header, ambient included.
    Hist expected_header = target;
    // Taking the bins from the result itself limits the byte comparison to everything except the
    // bins; the same is done for the target below.
    std::copy(std::begin(a.aligned.bin_data), std::end(a.aligned.bin_data), std::begin(expected_header.bin_data));
    EXPECT_TRUE(differing_bytes(expected_header, a.aligned).empty());
    Hist target_bins_only = target;
    std::copy(std::begin(a.target.bin_data), std::end(a.target.bin_data), std::begin(target_bins_only.bin_data));
    EXPECT_TRUE(differing_bytes(target_bins_only, a.target).empty());
}

// The phases differ by -1024, which gives a shift of -1. Crosstalk bin i lands on bin i - 1, and
// bin 0 lands on -1, which wraps by the 24 target bins to 23.
TEST(XtalkAlignment, ShiftMinusOneWrapsCrosstalkBinZeroOntoTheLastBin)
{
    Hist ref = histogram_of(24, 0, 2048);
    for (int32_t i = 0; i < 24; ++i) {
        ref.bin_data[i] = i + 1;
    }
    const Alignment a = align(ref, histogram_of(24, 100, 2048 - 1024));
    EXPECT_EQ(a.target.bin_data[23], 99);
    EXPECT_EQ(a.aligned.bin_data[23], 1);
    for (int32_t i = 1; i < 24; ++i) {
        EXPECT_EQ(a.target.bin_data[i - 1], 100 - (i + 1));
        EXPECT_EQ(a.aligned.bin_data[i - 1], i + 1);
    }
}

TEST(XtalkAlignment, ABinNoLargerThanTheCrosstalkBecomesZero)
{
    // The four bins cover an equal value, a smaller one (6 - 9), a larger one (7 - 1 = 6) and a
    // target that is negative before anything is subtracted.
    Hist target = make_histogram({5, 6, 7, -3});
    Hist ref = make_histogram({5, 9, 1, 1});
    const Alignment a = align(ref, target);
    EXPECT_EQ(a.target.bin_data[0], 0);
    EXPECT_EQ(a.target.bin_data[1], 0);
    EXPECT_EQ(a.target.bin_data[2], 6);
    EXPECT_EQ(a.target.bin_data[3], 0);
}

TEST(XtalkAlignment, OnlyTheCommonBinsAreSubtracted)
{
    // The smaller of the two counts is the limit. Aligned bins 12 to 23 read 0 and not the
    // target's 100, because they are cleared after the target has been copied in.
    const Alignment a = align(histogram_of(12, 3, 0), histogram_of(24, 100, 0));
    for (int32_t i = 0; i < 24; ++i) {
        EXPECT_EQ(a.target.bin_data[i], i < 12 ? 97 : 100) << i;
        EXPECT_EQ(a.aligned.bin_data[i], i < 12 ? 3 : 0) << i;
    }
}

TEST(XtalkAlignment, NoCrosstalkBinsLeavesTheTargetAndZeroAlignedBins)
{
    const Hist target = histogram_of(24, 100, 0);
    const Alignment a = align(histogram_of(0, 3, 0), target);
    EXPECT_TRUE(differing_bytes(a.target, target).empty());
    // Clearing the aligned bins does not depend on having crosstalk to place: the target's copied
    // 100s must be gone even with a count of 0.
    for (int32_t v : a.aligned.bin_data) {
        EXPECT_EQ(v, 0);
    }
}

TEST(XtalkAlignment, OnlyBinsBelowTheCapacityAreClearedInTheAlignedCopy)
{
    Hist target = histogram_of(8, 100, 0);
    target.bin_capacity = 12;
    for (int32_t i = 8; i < 24; ++i) {
        target.bin_data[i] = 1000 + i;  // stale scratch
    }
    const Alignment a = align(histogram_of(8, 1, 0), target);
    for (int32_t i = 0; i < 24; ++i) {
        // Bins 0 to 7 receive crosstalk, bins 8 to 11 are cleared because they lie below the
        // capacity of 12, and bins from 12 on keep the values copied from the target, for example
        // 1015 in bin 15.
        const int32_t expected = i < 8 ? 1 : (i < 12 ? 0 : 1000 + i);
        EXPECT_EQ(a.aligned.bin_data[i], expected) << i;
    }
}

TEST(XtalkAlignment, BinCountsBeyondTheArrayTouchNothingOutsideIt)
{
    // 30 target bins and a shift of 10: crosstalk bins 14 to 19 would land on bins 24 to 29, which the
    // array does not hold; bins 20 to 23 wrap onto target bins 0 to 3.
    Hist target = histogram_of(24, 100, 10 * 2048 + 1024);
    target.bin_count = 30;
    Hist ref = histogram_of(24, 0, 0);
    ref.bin_count = 40;
    for (int32_t i = 0; i < 24; ++i) {
        ref.bin_data[i] = i + 1;
    }
    const Alignment a = align(ref, target);
    for (int32_t i = 0; i < 24; ++i) {
        // Gives the crosstalk bin that feeds bin i, or -1 for none. Bins 4 to 9 would be fed by
        // crosstalk bins 24 to 29, which are below the count of 40 but outside the array, so they
        // keep 100 and their aligned bins stay 0.
        const int32_t from = i < 4 ? i + 20 : (i >= 10 ? i - 10 : -1);
        EXPECT_EQ(a.target.bin_data[i], from < 0 ? 100 : 100 - (from + 1)) << i;
        EXPECT_EQ(a.aligned.bin_data[i], from < 0 ? 0 : from + 1) << i;
    }
    EXPECT_EQ(a.target.spare[0], target.spare[0]);
    EXPECT_EQ(a.target.header_3, target.header_3);
}

TEST(XtalkAlignment, AFailedCopyIsLoggedAndTheStepsGoOn)
{
    tarnek::testing::LogCapture log;
    Hist target = histogram_of(24, 100, 0);
    const Hist ref = histogram_of(24, 1, 0);
    TARNEK_FCTN_00004(&ref, &target, &target);  // the copy onto itself overlaps
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, tarnek::platform::LogLevel::kError);
    EXPECT_EQ(records[0].tag, "HDF_LOG_TAG");
    EXPECT_NE(records[0].text.find("TARNEK_FCTN_00004<"), std::string::npos);
    EXPECT_NE(records[0].text.find("memcpy_s failed, err = 54\n"), std::string::npos);
    // The bins were cleared as the aligned copy's, then receive the crosstalk.
    EXPECT_EQ(target.bin_data[5], 1);
}

}  // namespace

// Histogram initialiser and crosstalk header copy: the fields they set and the bytes they leave.
#include <gtest/gtest.h>

#include "support/records.h"

using tarnek::testing::differing_bytes;
using tarnek::testing::fill_bytes;

namespace {

TEST(InitHistogram, SetsEveryInitialisedFieldAndLeavesTheRest)
{
    TARNEK_histogram_bin_data h;
    // The pattern makes any byte that the initialiser skips recognisable afterwards.
    fill_bytes(h, 0xEE);
    TARNEK_init_histogram_bin_data_struct(-3, 10, &h);
    EXPECT_EQ(h.header_0, 3);
    EXPECT_EQ(h.header_1, 3);
    EXPECT_EQ(h.header_2, 0);
    EXPECT_EQ(h.header_word, 0u);
    EXPECT_EQ(h.first_bin, 0);
    EXPECT_EQ(h.bin_capacity, 24);
    EXPECT_EQ(h.bin_count, 10);
    EXPECT_EQ(h.ambient_bin_count, 0);
    for (int g = 0; g < 6; ++g) {
        // Each group starts out labelled with its own index and counted once.
        EXPECT_EQ(h.group_code[g], g);
        EXPECT_EQ(h.group_repeats[g], 1);
    }
    for (int i = 0; i < 24; ++i) {
        // Bins past the requested count are cleared, not left with the pattern, so a short
        // histogram has no stale events behind its last bin.
        EXPECT_EQ(h.bin_data[i], i < 10 ? -3 : 0);
    }
    // Untouched: padding 3, 133, 159, 170-171; measurement_duration, spare_word, roi fields.
    const uint8_t *p = reinterpret_cast<const uint8_t *>(&h);
    // Single offsets are checked here because padding has no field name to test.
    for (size_t off : {3u, 133u, 159u, 170u, 171u, 168u, 169u}) {
        EXPECT_EQ(p[off], 0xEE) << off;
    }
    EXPECT_EQ(h.measurement_duration, 0xEEEEEEEEu);
    EXPECT_EQ(h.spare_word, 0xEEEEEEEEu);
    // Everything else is zero or set above.
    TARNEK_histogram_bin_data expect;
    // A second record gets the same pattern and the same call, so the two must match in every
    // byte, padding included.
    fill_bytes(expect, 0xEE);
    TARNEK_init_histogram_bin_data_struct(-3, 10, &expect);
    EXPECT_TRUE(differing_bytes(h, expect).empty());
}

// The stored count keeps the low 8 bits of the argument, while the fill uses the full 16-bit value
// limited to 24 bins. So 300 is stored as 300 - 256 = 44, and 256 is stored as 0 although all 24
// bins are filled.
TEST(InitHistogram, CountEdges)
{
    struct {
        uint16_t count;
        uint8_t stored;
        int filled;
    } cases[] = {{0, 0, 0}, {24, 24, 24}, {25, 25, 24}, {300, 44, 24}, {256, 0, 24}};
    for (const auto &c : cases) {
        TARNEK_histogram_bin_data h;
        fill_bytes(h, 0x11);
        TARNEK_init_histogram_bin_data_struct(9, c.count, &h);
        EXPECT_EQ(h.bin_count, c.stored) << c.count;
        for (int i = 0; i < 24; ++i) {
            EXPECT_EQ(h.bin_data[i], i < c.filled ? 9 : 0) << c.count << " bin " << i;
        }
    }
}

TEST(CopyXtalkHeader, CopiesTheTenSharedFieldsOnly)
{
    TARNEK_xtalk_bin_data x;
    // Fields not set below stay 0, which differs from the target's pattern, so copying one of them
    // would show up as a change.
    fill_bytes(x, 0);
    x.header_2 = 1;
    x.header_word = 0x01020304u;
    x.first_bin = 2;
    x.bin_capacity = 12;
    // Set although it is not one of the copied fields: the target must keep its own bin count.
    x.bin_count = 12;
    x.reference_phase = 0x1111;
    x.phase_start_bin = 3;
    x.reference_start_bin = 4;
    x.pulse_width = 0x2222;
    x.oscillator_frequency = 0x3333;
    x.zero_distance_phase = 0x4444;
    TARNEK_histogram_bin_data h;
    // None of the source bytes set above equals 0x5A, so every copied byte counts as a difference
    // and the total of 17 is exact.
    fill_bytes(h, 0x5A);
    // Taken before the call, as the reference for the fields that must stay as they were.
    TARNEK_histogram_bin_data before = h;
    TARNEK_copy_xtalk_bin_data_to_histogram_data_struct(&x, &h);
    EXPECT_EQ(h.header_2, 1);
    EXPECT_EQ(h.header_word, 0x01020304u);
    EXPECT_EQ(h.first_bin, 2);
    EXPECT_EQ(h.bin_capacity, 12);
    EXPECT_EQ(h.reference_phase, 0x1111);
    EXPECT_EQ(h.phase_start_bin, 3);
    EXPECT_EQ(h.reference_start_bin, 4);
    EXPECT_EQ(h.pulse_width, 0x2222);
    EXPECT_EQ(h.oscillator_frequency, 0x3333);
    EXPECT_EQ(h.zero_distance_phase, 0x4444);
    // Ten fields spanning 1+4+1+1+2+1+1+2+2+2 = 17 bytes; nothing else changed.
    EXPECT_EQ(differing_bytes(h, before).size(), 17u);
    // The source holds 12 here, so an unchanged count shows that the field was left out of the
    // copy.
    EXPECT_EQ(h.bin_count, before.bin_count);
    EXPECT_EQ(h.vcsel_period, before.vcsel_period);
    // The event data must survive, since only header fields are taken over from the crosstalk
    // record.
    EXPECT_EQ(std::memcmp(h.bin_data, before.bin_data, sizeof h.bin_data), 0);
    EXPECT_EQ(std::memcmp(h.group_code, before.group_code, 12), 0);
}

}  // namespace

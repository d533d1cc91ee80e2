// Dual-reflectance samples: ambient removal on both sets, the direction of the subtraction, pair by pair.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/records.h"
#include "tarnek/tarnek_protocol.h"

using tarnek::testing::differing_bytes;
using tarnek::testing::fill_bytes;
using tarnek::testing::same_bytes;

namespace {

// A histogram of bins f(i) over a 24-bin period, zero-distance phase 1000, with the given ambient.
template <typename F>
TARNEK_histogram_bin_data histogram(uint8_t bin_count, int32_t ambient, F bin)
{
    TARNEK_histogram_bin_data h;
    // The pattern gives known bytes to whatever the initialiser leaves alone, so whole records can
    // be compared byte by byte.
    fill_bytes(h, 0x6D);
    TARNEK_init_histogram_bin_data_struct(0, 24, &h);
    // Fills all 24 bins whatever bin_count says, so that tests can see what happens to bins beyond
    // the count.
    for (int32_t i = 0; i < 24; ++i) {
        h.bin_data[i] = bin(i);
    }
    h.bin_count = bin_count;
    h.vcsel_period = 11;
    h.zero_distance_phase = 1000;
    h.ambient_per_bin = ambient;
    return h;
}

// Builds pairs that differ by k in both sets, so a mix-up between pairs changes the result.
// Without ambient, set a holds 400 + 10i and set b 150 + ik, which keeps a above b in every bin:
// in bin 23 of pair 1 they are 630 and 173.
TARNEK_dual_reflectance_histograms request()
{
    TARNEK_dual_reflectance_histograms r;
    fill_bytes(r, 0x5C);
    for (int32_t k = 0; k < TARNEK_DUAL_PAIRS; ++k) {
        r.histograms_a[k] = histogram(24, 100 + k, [k](int32_t i) { return 500 + 10 * i + k; });
        r.histograms_b[k] = histogram(24, 50, [k](int32_t i) { return 200 + i * k; });
    }
    return r;
}

struct DirectionCase {
    uint8_t direction;
    bool a_holds_samples;
};

TEST(DualReflectance, TheDirectionChoosesTheSetThatHoldsTheSamples)
{
    // Just the value 1 leaves the samples in set a; 0 and the other values subtract the other way
    // round.
    const DirectionCase cases[] = {{1, true}, {0, false}, {2, false}, {255, false}};
    for (const DirectionCase &c : cases) {
        SCOPED_TRACE(int{c.direction});
        auto r = request();
        uint8_t output[TARNEK_IPP_REPLY_DUAL_REFLECTANCE_SIZE];  // the reply area the service passes
        // The pattern must still be there after the call: the samples are returned in the
        // request's histograms, and this area stays untouched.
        std::memset(output, 0xE1, sizeof output);
        EXPECT_EQ(TARNEK_generate_dual_reflectance_xtalk_samples(&r, 0xBEEF, c.direction, output), 0);
        for (size_t i = 0; i < sizeof output; ++i) {
            ASSERT_EQ(output[i], 0xE1);
        }
        for (int32_t k = 0; k < TARNEK_DUAL_PAIRS; ++k) {
            const auto &a = r.histograms_a[k];
            const auto &b = r.histograms_b[k];
            EXPECT_EQ(a.ambient_per_bin, 0);
            EXPECT_EQ(b.ambient_per_bin, 0);
            for (int32_t i = 0; i < 24; ++i) {
                const int32_t a_free = 400 + 10 * i;  // 500 + 10i + k less an ambient of 100 + k
                const int32_t b_free = 150 + i * k;
                if (c.a_holds_samples) {
                    // The set that is subtracted keeps its ambient-free bins, while the other
                    // receives the difference. Bin 2 of pair 1 gives 420 - 152 = 268.
                    EXPECT_EQ(a.bin_data[i], a_free - b_free) << k << " " << i;
                    EXPECT_EQ(b.bin_data[i], b_free) << k << " " << i;
                } else {
                    EXPECT_EQ(b.bin_data[i], 0) << k << " " << i;  // every difference stops at 0
                    EXPECT_EQ(a.bin_data[i], a_free) << k << " " << i;
                }
            }
        }
    }
}

TEST(DualReflectance, OnlyBinsAndAmbientLevelsChange)
{
    auto r = request();
    const auto before = r;
    TARNEK_generate_dual_reflectance_xtalk_samples(&r, 0, 1, nullptr);
    for (size_t o : differing_bytes(r, before)) {
        // Must come before the subtraction below, which would wrap round for a smaller unsigned
        // offset.
        ASSERT_GE(o, 536u);
        const size_t in_hist = (o - 536) % sizeof(TARNEK_histogram_bin_data);
        // Offsets are reduced to a position within one histogram. The first range is 96 bytes, the
        // 24 bins of 4 bytes each; the second is the 4 bytes of the ambient level.
        EXPECT_TRUE((in_hist >= 24 && in_hist < 120) || (in_hist >= 164 && in_hist < 168)) << o;
    }
}

TEST(DualReflectance, EachPairIsTheSingleTreatmentOfThatPair)
{
    std::mt19937 rng(3);
    auto r = request();
    for (int32_t k = 0; k < TARNEK_DUAL_PAIRS; ++k) {
        r.histograms_a[k].zero_distance_phase = static_cast<uint16_t>(rng() % 49152);
        // Gives counts from 0 to 24, so the pairs also differ in how many bins are subtracted.
        r.histograms_b[k].bin_count = static_cast<uint8_t>(rng() % 25);
    }
    // Copied after the random changes and before the call, so both ways start from the same bytes.
    auto single = r;
    TARNEK_generate_dual_reflectance_xtalk_samples(&r, 0, 1, nullptr);
    for (int32_t k = 0; k < TARNEK_DUAL_PAIRS; ++k) {
        // The last two arguments ask for ambient removal and for the samples in the first
        // histogram, matching direction 1 above.
        EXPECT_EQ(TARNEK_FCTN_00050(&single.histograms_a[k], &single.histograms_b[k], nullptr, 1, 1), 0);
        EXPECT_TRUE(same_bytes(single.histograms_a[k], r.histograms_a[k])) << k;
        EXPECT_TRUE(same_bytes(single.histograms_b[k], r.histograms_b[k])) << k;
    }
}

TEST(DualReflectancePair, IdenticalHistogramsCancel)
{
    auto a = histogram(24, 30, [](int32_t i) { return 100 + i * i; });
    auto b = a;
    TARNEK_FCTN_00050(&a, &b, nullptr, 1, 1);
    for (int32_t i = 0; i < 24; ++i) {
        EXPECT_EQ(a.bin_data[i], 0) << i;
        // The subtracted histogram loses just its ambient of 30: 100 + i * i becomes 70 + i * i.
        EXPECT_EQ(b.bin_data[i], 70 + i * i) << i;
    }
}

TEST(DualReflectancePair, OnlyTheSmallerBinCountIsSubtracted)
{
    auto a = histogram(24, 900, [](int32_t i) { return 1000 - 10 * i; });
    auto b = histogram(12, 50, [](int32_t i) { return 50 + i; });
    TARNEK_FCTN_00050(&a, &b, nullptr, 1, 1);
    for (int32_t i = 0; i < 12; ++i) {
        // Without ambient, a holds 100 - 10i and b holds i. Bin 9 gives 10 - 9 = 1, while bin 10
        // gives 0 - 10, which is stored as 0.
        const int32_t difference = (100 - 10 * i) - i;
        EXPECT_EQ(a.bin_data[i], difference > 0 ? difference : 0) << i;
    }
    // The bins beyond keep their ambient-free values, negative ones included.
    for (int32_t i = 12; i < 24; ++i) {
        EXPECT_EQ(a.bin_data[i], 100 - 10 * i) << i;
    }
}

TEST(DualReflectancePair, WithoutAmbientRemovalOnlyTheSubtractionChangesBins)
{
    // Ambient is removed for the value 1 alone, so 2 and 255 must act like 0.
    for (uint8_t remove : {0, 2, 255}) {
        auto a = histogram(24, 40, [](int32_t i) { return 300 + i; });
        auto b = histogram(24, 20, [](int32_t i) { return 100 + 2 * i; });
        EXPECT_EQ(TARNEK_FCTN_00050(&a, &b, nullptr, remove, 0), 0);
        EXPECT_EQ(a.ambient_per_bin, 40);
        EXPECT_EQ(b.ambient_per_bin, 20);
        for (int32_t i = 0; i < 24; ++i) {
            EXPECT_EQ(a.bin_data[i], 300 + i);
            // With direction 0, a is subtracted from b, and a is larger throughout: bin 23 gives
            // 146 - 323, which stops at 0.
            EXPECT_EQ(b.bin_data[i], 0);
        }
    }
}

// Any bytes at all in the request: status 0 and nothing outside the ten histograms' bins and ambient.
TEST(DualReflectance, ArbitraryRequestsAreAbsorbed)
{
    // The fixed seed repeats the same 500 requests on each run, so a failure can be reproduced.
    std::mt19937 rng(23);
    for (int n = 0; n < 500; ++n) {
        TARNEK_dual_reflectance_histograms r;
        auto *bytes = reinterpret_cast<uint8_t *>(&r);
        for (size_t i = 0; i < sizeof r; ++i) {
            bytes[i] = static_cast<uint8_t>(rng());
        }
        const auto before = r;
        // The lowest bit of n alternates the direction, so both are tried on random counts, phases
        // and bins.
        ASSERT_EQ(TARNEK_generate_dual_reflectance_xtalk_samples(&r, 0, static_cast<uint8_t>(n & 1), nullptr), 0);
        for (size_t o : differing_bytes(r, before)) {
            // May wrap round for an offset below 536; that does no harm, because the check below
            // tests the offset itself too.
            const size_t in_hist = (o - 536) % sizeof(TARNEK_histogram_bin_data);
            ASSERT_TRUE(o >= 536 && ((in_hist >= 24 && in_hist < 120) || (in_hist >= 164 && in_hist < 168))) << o;
        }
    }
}

}  // namespace

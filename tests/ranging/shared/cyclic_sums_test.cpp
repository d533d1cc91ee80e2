// Runs of bins round a circle, from prefix sums and from spans summed when asked for, against the same
// runs summed one place at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>

#include "arithmetic/fixed_point.h"
#include "ranging/random_records.h"
#include "ranging/shared/cyclic_sums.h"

namespace {

using tarnek::ranging::CyclicBins;

int32_t place_by_place(const int32_t *bins, uint32_t held, uint32_t n, uint32_t start, uint32_t length)
{
    int32_t sum = 0;
    for (uint32_t j = 0; j < length; ++j) {
        const uint32_t m = (start + j) % n;
        sum = tarnek::fx::wrap_add_i32(sum, m < held ? bins[m] : 0);
    }
    return sum;
}

// Every start and every length up to two turns and a bit, for every circle up to 64 places; for the longer
// circles that the 8-bit scale and the bin counts of records make, every seventh start and fifth length.
// No, one, some and all places held.
TEST(CyclicBins, EveryRunEqualsItsSumPlaceByPlace)
{
    tarnek::testing::RandomRecords random(7);
    int32_t bins[TARNEK_HIST_BINS];
    const uint32_t long_circles[] = {100, 127, 128, 200, 254, 255, 256};
    for (uint32_t n = 1; n <= 256; ++n) {
        const bool is_long = n > 64;
        if (is_long && std::find(std::begin(long_circles), std::end(long_circles), n) == std::end(long_circles)) {
            continue;
        }
        for (int32_t &v : bins) {
            v = random.bin_value();
        }
        const uint32_t most_held = n < TARNEK_HIST_BINS ? n : TARNEK_HIST_BINS;
        for (const uint32_t held : {0u, 1u, most_held / 2, most_held - 1, most_held}) {
            const CyclicBins cyclic(bins, held, n);
            const tarnek::ranging::BinSpans spans(bins, held);
            for (uint32_t start = 0; start < n; start += is_long ? 7 : 1) {
                for (uint32_t length = 0; length <= 2 * n + 3; length += is_long ? 5 : 1) {
                    const int32_t want = place_by_place(bins, held, n, start, length);
                    ASSERT_EQ(cyclic.run(start, length), want)
                        << "n " << n << " held " << held << " start " << start << " length " << length;
                    ASSERT_EQ(tarnek::ranging::run_round(spans, n, start, length), want)
                        << "n " << n << " held " << held << " start " << start << " length " << length;
                    int32_t at = 0;
                    int32_t next = 0;
                    cyclic.upto_and_next(start + length, at, next);
                    ASSERT_EQ(at, cyclic.upto(start + length));
                    ASSERT_EQ(next, cyclic.upto(start + length + 1));
                }
            }
        }
    }
}

// Full turns of bins at the 32-bit limits wrap as the repeated sums do.
TEST(CyclicBins, FullTurnsWrapLikeRepeatedSums)
{
    int32_t bins[TARNEK_HIST_BINS];
    for (uint32_t i = 0; i < TARNEK_HIST_BINS; ++i) {
        bins[i] = i % 2 == 0 ? INT32_MAX : INT32_MIN + 1;
    }
    bins[5] = INT32_MAX;
    const CyclicBins cyclic(bins, TARNEK_HIST_BINS, TARNEK_HIST_BINS);
    for (uint32_t length = 0; length < 520; ++length) {
        EXPECT_EQ(cyclic.run(3, length), place_by_place(bins, TARNEK_HIST_BINS, TARNEK_HIST_BINS, 3, length));
    }
}

TEST(CyclicBins, ACircleWithoutPlacesHasOnlyEmptyRuns)
{
    const int32_t bins[TARNEK_HIST_BINS] = {5, 6, 7};
    const CyclicBins cyclic(bins, 0, 0);
    EXPECT_EQ(cyclic.places(), 0u);
    EXPECT_EQ(cyclic.run(0, 0), 0);
    EXPECT_EQ(cyclic.run(0, 255), 0);
}

}  // namespace

// The rounding helpers of the width-explicit arithmetic: halves, truncation toward zero and wrapping sums.
#include <gtest/gtest.h>

#include <cstdint>

#include "arithmetic/fixed_point.h"

using namespace tarnek::fx;

namespace {

TEST(RoundedDivision, HalvesRoundUpAndSignedQuotientsTruncateTowardZero)
{
    struct {
        int64_t a, b, quotient;
    } const cases[] = {
        {5, 2, 3},   {4, 2, 2},    {7, 4, 2},    {5, 4, 1},   {9, 3, 3},    {10, 3, 3},  {11, 3, 4},
        {-5, 2, -2}, {-6, 4, -1},  {-5, 4, 0},   {-7, 4, -1}, {5, -2, -2},  {-5, -2, 3}, {1, 0, 0},
        {INT64_MIN, -1, INT64_MIN},  // the one quotient that does not fit wraps
    };
    for (const auto &c : cases) {
        EXPECT_EQ(rounded_div_i64(c.a, c.b), c.quotient) << c.a << " / " << c.b;
        if (c.a >= INT32_MIN && c.a <= INT32_MAX && c.quotient >= INT32_MIN && c.quotient <= INT32_MAX) {
            EXPECT_EQ(rounded_div_i32(static_cast<int32_t>(c.a), static_cast<int32_t>(c.b)), c.quotient)
                << c.a << " / " << c.b;
        }
    }
    EXPECT_EQ(rounded_div_u32(5, 2), 3u);
    EXPECT_EQ(rounded_div_u32(0xFFFFFFFFu, 2), 0u);  // the sum wraps in 32 bits
    EXPECT_EQ(rounded_div_u64(5, 0), 0u);
}

TEST(RoundedShift, HalvesRoundUpAndTheSumWraps)
{
    EXPECT_EQ(rounded_shr_u32(0x8000u, 16), 1u);
    EXPECT_EQ(rounded_shr_u32(0x7FFFu, 16), 0u);
    EXPECT_EQ(rounded_shr_u32(0x18000u, 16), 2u);
    EXPECT_EQ(rounded_shr_u32(0xFFFFFFFFu, 4), 0u);  // 0xFFFFFFFF + 8 wraps
    EXPECT_EQ(rounded_shr_u32(7u, 0), 7u);
    EXPECT_EQ(rounded_shr_u32(3u, 1), 2u);
    EXPECT_EQ(rounded_shr_u64(uint64_t{999} << 18, 19), 500u);
    EXPECT_EQ(rounded_shr_u64((uint64_t{999} << 18) - 1, 19), 499u);
    EXPECT_EQ(rounded_shr_u64(0xFFFFFFFFFFFFFFFFull, 1), 0u);  // the sum wraps in 64 bits
    EXPECT_EQ(rounded_shr_u64(1u, 63), 0u);
    EXPECT_EQ(rounded_shr_u64(uint64_t{1} << 62, 63), 1u);
}

}  // namespace

// The integer square root searched from the highest set bit, against the search from the top bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "tarnek/tarnek_driver.h"

namespace {

uint32_t from_top_bit(uint32_t num)
{
    uint32_t bit = 0x40000000u;
    while (bit > num) {
        bit >>= 2;
    }
    uint32_t res = 0;
    while (bit != 0) {
        if (num >= res + bit) {
            num -= res + bit;
            res = (res >> 1) + bit;
        } else {
            res >>= 1;
        }
        bit >>= 2;
    }
    return res;
}

TEST(IsqrtSearch, EveryValueBelowTwoToTheTwentyTwo)
{
    for (uint32_t v = 0; v < (1u << 22); ++v) {
        ASSERT_EQ(TARNEK_isqrt(v), from_top_bit(v)) << v;
    }
}

// Around every power of two and every square, where the search's first bit and the result change.
TEST(IsqrtSearch, AroundPowersOfTwoAndSquares)
{
    for (uint32_t bit = 0; bit < 32; ++bit) {
        const uint32_t p = 1u << bit;
        for (uint32_t d = 0; d < 5; ++d) {
            EXPECT_EQ(TARNEK_isqrt(p + d), from_top_bit(p + d));
            EXPECT_EQ(TARNEK_isqrt(p - d), from_top_bit(p - d));
        }
    }
    for (uint64_t r = 0; r <= 65535; r += 1) {
        const auto sq = static_cast<uint32_t>(r * r);
        ASSERT_EQ(TARNEK_isqrt(sq), r);
        ASSERT_EQ(TARNEK_isqrt(sq - 1), from_top_bit(sq - 1));
    }
    EXPECT_EQ(TARNEK_isqrt(0xFFFFFFFFu), 65535u);
}

TEST(IsqrtSearch, RandomValuesOverTheWholeRange)
{
    std::mt19937 engine(5);
    for (int i = 0; i < 2000000; ++i) {
        const uint32_t v = static_cast<uint32_t>(engine()) >> (engine() % 32);
        ASSERT_EQ(TARNEK_isqrt(v), from_top_bit(v)) << v;
    }
}

}  // namespace

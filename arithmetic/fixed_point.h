// Width-explicit integer operations: one named helper per wrap, saturation, truncation or division rule.
#ifndef TARNEK_ARITHMETIC_FIXED_POINT_H
#define TARNEK_ARITHMETIC_FIXED_POINT_H

#include <cstdint>
#include <limits>

namespace tarnek::fx {

// ---- Wrapping arithmetic (modulo 2^N, never signed overflow) ----

constexpr uint32_t wrap_add_u32(uint32_t a, uint32_t b) { return a + b; }
constexpr uint32_t wrap_mul_u32(uint32_t a, uint32_t b) { return a * b; }
constexpr uint64_t wrap_mul_u64(uint64_t a, uint64_t b) { return a * b; }

// Two's-complement reinterpretation of the low bits, the only way signed values are narrowed here.
constexpr int32_t as_i32(uint32_t v) { return static_cast<int32_t>(v); }
constexpr int64_t as_i64(uint64_t v) { return static_cast<int64_t>(v); }
constexpr uint32_t as_u32(int32_t v) { return static_cast<uint32_t>(v); }
constexpr uint64_t as_u64(int64_t v) { return static_cast<uint64_t>(v); }

constexpr int32_t wrap_add_i32(int32_t a, int32_t b) { return as_i32(as_u32(a) + as_u32(b)); }
constexpr int32_t wrap_sub_i32(int32_t a, int32_t b) { return as_i32(as_u32(a) - as_u32(b)); }
constexpr int32_t wrap_mul_i32(int32_t a, int32_t b) { return as_i32(as_u32(a) * as_u32(b)); }
constexpr int32_t wrap_neg_i32(int32_t a) { return as_i32(0u - as_u32(a)); }
constexpr int64_t wrap_add_i64(int64_t a, int64_t b) { return as_i64(as_u64(a) + as_u64(b)); }
constexpr int64_t wrap_mul_i64(int64_t a, int64_t b) { return as_i64(as_u64(a) * as_u64(b)); }

// Low 8, 16 and 32 bits of a value, as stored into a narrower field.
constexpr uint8_t low_u8(uint64_t v) { return static_cast<uint8_t>(v & 0xFFu); }
constexpr uint16_t low_u16(uint64_t v) { return static_cast<uint16_t>(v & 0xFFFFu); }
constexpr uint32_t low_u32(uint64_t v) { return static_cast<uint32_t>(v & 0xFFFFFFFFu); }
constexpr int16_t low_i16(uint64_t v) { return static_cast<int16_t>(low_u16(v)); }
constexpr int32_t low_i32(uint64_t v) { return static_cast<int32_t>(low_u32(v)); }
constexpr int16_t low_i16_of(int64_t v) { return low_i16(as_u64(v)); }
constexpr int32_t low_i32_of(int64_t v) { return low_i32(as_u64(v)); }

// ---- Shifts ----

// Shifts of an unsigned value with the count taken modulo the width (as the processor does).
constexpr uint32_t shl_u32(uint32_t v, uint32_t count) { return v << (count & 31u); }
constexpr uint64_t shl_u64(uint64_t v, uint32_t count) { return v << (count & 63u); }
constexpr uint32_t shr_u32(uint32_t v, uint32_t count) { return v >> (count & 31u); }
constexpr uint64_t shr_u64(uint64_t v, uint32_t count) { return v >> (count & 63u); }

// Arithmetic right shift of a signed value: rounds toward minus infinity.
constexpr int32_t asr_i32(int32_t v, uint32_t count)
{
    const uint32_t c = count & 31u;
    return v >= 0 ? as_i32(as_u32(v) >> c) : as_i32(~(~as_u32(v) >> c));
}

// Index of the highest set bit of a non-zero value (0 for 1, 31 for 0x80000000).
constexpr uint32_t highest_set_bit_u32(uint32_t v) { return 31u - static_cast<uint32_t>(__builtin_clz(v)); }

// ---- Divisions: a zero divisor yields 0 ----

constexpr uint32_t div_u32(uint32_t a, uint32_t b) { return b == 0 ? 0 : a / b; }
constexpr uint64_t div_u64(uint64_t a, uint64_t b) { return b == 0 ? 0 : a / b; }
constexpr uint32_t mod_u32(uint32_t a, uint32_t b) { return b == 0 ? a : a % b; }
constexpr uint64_t mod_u64(uint64_t a, uint64_t b) { return b == 0 ? a : a % b; }

// Signed division truncating toward zero; the one quotient that does not fit wraps.
constexpr int32_t div_i32(int32_t a, int32_t b)
{
    if (b == 0) {
        return 0;
    }
    if (b == -1) {
        return wrap_neg_i32(a);
    }
    return a / b;
}
constexpr int64_t div_i64(int64_t a, int64_t b)
{
    if (b == 0) {
        return 0;
    }
    if (b == -1) {
        return as_i64(0u - as_u64(a));
    }
    return a / b;
}

// Rounded division (a + b/2) / b, the half truncated, the sum wrapping in the operand width: the nearest
// quotient, a half rounded up. The signed forms divide truncating toward zero, so where the sum is negative
// and no multiple of b the result lies one above the nearest ((-5 + 2) / 4 is 0).
constexpr uint32_t rounded_div_u32(uint32_t a, uint32_t b) { return div_u32(a + b / 2u, b); }
constexpr uint64_t rounded_div_u64(uint64_t a, uint64_t b) { return div_u64(a + b / 2u, b); }
constexpr int32_t rounded_div_i32(int32_t a, int32_t b) { return div_i32(wrap_add_i32(a, div_i32(b, 2)), b); }
constexpr int64_t rounded_div_i64(int64_t a, int64_t b) { return div_i64(wrap_add_i64(a, div_i64(b, 2)), b); }

// Rounded right shift (v + 2^(count-1)) >> count of an unsigned value, the half rounded up and the sum
// wrapping in the operand width; a count of 0 leaves the value.
constexpr uint32_t rounded_shr_u32(uint32_t v, uint32_t count)
{
    return count == 0 ? v : shr_u32(wrap_add_u32(v, shl_u32(1u, count - 1u)), count);
}
constexpr uint64_t rounded_shr_u64(uint64_t v, uint32_t count)
{
    return count == 0 ? v : shr_u64(v + shl_u64(1u, count - 1u), count);
}

// Reduction of a signed value into 0 .. m - 1 (a positive modulus), the mathematical modulo.
constexpr int32_t floor_mod_i32(int32_t a, int32_t m)
{
    if (m <= 0) {
        return a;
    }
    const int32_t r = a % m;
    return r < 0 ? r + m : r;
}

// ---- Saturation ----

template <typename T>
constexpr T clamp(T v, T lo, T hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}
template <typename T>
constexpr T min_of(T a, T b)
{
    return b < a ? b : a;
}
template <typename T>
constexpr T max_of(T a, T b)
{
    return a < b ? b : a;
}

constexpr uint16_t sat_u16(uint64_t v) { return v > 0xFFFFu ? uint16_t{0xFFFF} : static_cast<uint16_t>(v); }
constexpr uint32_t sat_u32(uint64_t v)
{
    return v > 0xFFFFFFFFu ? uint32_t{0xFFFFFFFFu} : static_cast<uint32_t>(v);
}
constexpr int32_t sat_i32(int64_t v)
{
    return v > std::numeric_limits<int32_t>::max()   ? std::numeric_limits<int32_t>::max()
           : v < std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::min()
                                                     : static_cast<int32_t>(v);
}

// Magnitude of a signed value as unsigned, defined for the most negative value too.
constexpr uint32_t abs_u32(int32_t v) { return v < 0 ? 0u - as_u32(v) : as_u32(v); }

}  // namespace tarnek::fx

#endif

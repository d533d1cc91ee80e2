// Vectors of the fixed-point conversions, the record steps and the ambient estimation and removal: the
// wraps, saturations and zero divisors of each.
#include <cstring>

#include "conformance/generator/scenes.h"
#include "conformance/generator/vectors.h"
#include "kernel_double/fixtures.h"

namespace tarnek::conformance::generator {

namespace {

// The frequency argument of the ordinary cases for the two period conversions and the range
// conversion. The duration vector also derives its period from it through a direct library call,
// so all of them stay on one timing if the word changes.
constexpr uint16_t kFrequency = 48288;  // the fixtures' oscillator word

// Each set.call adds its vector, whether it stands alone or inside an expect; expect pins the
// results that are known in advance. Argument widths are part of a vector: Args keeps a size for
// each one, to be held against the export's table entry, so a u16 cannot be swapped for a u32 even
// where the number fits both.
void conversions(SetBuilder &set)
{
    expect(set.call("TARNEK_calc_pll_period_us", "zero frequency: no division, period 0", Args().u16(0)).result() == 0,
           "period of frequency 0");
    expect(set.call("TARNEK_calc_pll_period_us", "frequency 1: the whole 2^30", Args().u16(1)).unsigned_result() == 0x40000000u,
           "period of frequency 1");
    set.call("TARNEK_calc_pll_period_us", "the fixtures' oscillator word", Args().u16(kFrequency));
    set.call("TARNEK_calc_pll_period_mm", "zero frequency: period 0", Args().u16(0));
    set.call("TARNEK_calc_pll_period_mm", "frequency 1: the product wraps at 32 bits before rounding", Args().u16(1));
    set.call("TARNEK_calc_pll_period_mm", "the fixtures' oscillator word, rounded", Args().u16(kFrequency));

    // The period comes from the library itself instead of a literal; this inner call adds no
    // vector.
    set.call("TARNEK_duration_maths", "the fixtures' peak duration: 48 sixteenths over 101 periods",
             Args().u32(TARNEK_calc_pll_period_us(kFrequency)).u32(48).u32(2048).u32(101));
    set.call("TARNEK_duration_maths", "largest operands: both 32-bit products wrap to small values",
             Args().u32(0xFFFFFFFF).u32(0xFFFFFFFF).u32(0xFFFFF000).u32(0xFFFFFFFF));
    expect(set.call("TARNEK_duration_maths", "64-bit product above 2^44: saturates at 0xFFFFFFFF",
                    Args().u32(0x40000000).u32(0xFFFF).u32(1).u32(0x10000))
                   .unsigned_result() == 0xFFFFFFFFu,
           "saturated duration");

    // 10240 is 40 SPADs in 256ths (40 * 256), and 274 is the peak duration that the rate vectors
    // use again.
    set.call("TARNEK_events_per_spad_maths", "the fixtures' signal over 40 SPADs",
             Args().i32(3000).u16(10240).u32(274));
    set.call("TARNEK_events_per_spad_maths", "negative events become a large unsigned count",
             Args().i32(-5).u16(10240).u32(274));
    set.call("TARNEK_events_per_spad_maths", "zero SPAD count: the division yields 0", Args().i32(3000).u16(0).u32(274));
    set.call("TARNEK_events_per_spad_maths", "zero duration: no rounded division, low 32 bits kept",
             Args().i32(0x7FFFFFFF).u16(1).u32(0));

    expect(set.call("TARNEK_rate_maths", "negative events with a duration: rate 0", Args().i32(-100).u32(274))
                   .result() == 0,
           "rate of negative events");
    // 70000 is above 65535, so with no division to lower it the 16-bit limit shows in the result.
    set.call("TARNEK_rate_maths", "zero duration: the clamped events themselves, saturated",
             Args().i32(70000).u32(0));
    // 2^24 and 2^24 + 1 stand on either side of a boundary. The smaller shift keeps large counts
    // inside 32 bits; it loses 7 - 3 = 4 bits, which the factor 16 puts back.
    set.call("TARNEK_rate_maths", "2^24 events: the 7-bit path", Args().i32(0x1000000).u32(0x10000000));
    set.call("TARNEK_rate_maths", "2^24 + 1 events: the 3-bit path, scaled by 16", Args().i32(0x1000001).u32(0x10000000));
    // 0x1FFFFFFF is the largest count that still fits 32 bits after a shift by 3, where it becomes
    // 0xFFFFFFF8. Adding half of the duration, 0x3FFFFFFF, then passes 2^32.
    set.call("TARNEK_rate_maths", "events above 0x1FFFFFFF clamp before the shift, the rounding sum wraps", Args().i32(0x7FFFFFFF).u32(0x7FFFFFFF));
    // 100000 / 10 is 10000, and 7 fractional bits make that 1280000, far above 65535.
    expect(set.call("TARNEK_rate_maths", "a rate above 0xFFFF saturates", Args().i32(100000).u32(10)).result() == 0xFFFF,
           "saturated rate");
    set.call("TARNEK_rate_maths", "the fixtures' signal over its peak duration, rounded", Args().i32(3000).u32(274));

    // With no SPADs to divide by, 300 shifted left by 6 is 19200, which stays under the limit of
    // 65535.
    set.call("TARNEK_rate_per_spad_maths", "zero SPAD count: the shifted rate, limited",
             Args().u32(6).u32(300).u16(0).u32(65535));
    // 1400 shifted left by 6 is 89600; over 10240 that is 8.75, so rounding gives 9 where
    // truncation would give 8.
    set.call("TARNEK_rate_per_spad_maths", "a typical rate per SPAD, rounded", Args().u32(6).u32(1400).u16(10240).u32(65535));
    // C++ leaves a 32-bit shift by 38 undefined, so the vector fixes one reading: 38 - 32 = 6, and
    // 3 becomes 192 before the division by 7.
    set.call("TARNEK_rate_per_spad_maths", "shift count 38 taken modulo 32", Args().u32(38).u32(3).u16(7).u32(0xFFFFFFFF));
    set.call("TARNEK_rate_per_spad_maths", "above max_value: max_value", Args().u32(6).u32(65535).u16(1).u32(1000));

    set.call("TARNEK_range_maths", "phase at zero distance, no offset: (1024) / 8192 = 0",
             Args().u16(kFrequency).u16(1000).u16(1000).u8(0).i32(2048).i32(0));
    // 100 - 9000 is -8900. An arithmetic right shift would round a negative value down instead of
    // toward zero, so the division must not be replaced by a shift.
    set.call("TARNEK_range_maths", "phase below zero distance: negative range truncated toward zero",
             Args().u16(kFrequency).u16(100).u16(9000).u8(0).i32(2048).i32(0));
    set.call("TARNEK_range_maths", "a target at about 900 mm with offset and gain",
             Args().u16(kFrequency).u16(21504).u16(1000).u8(0).i32(2100).i32(-12));
    // This vector and the next differ in the fractional bits alone. The divisor falls from 8192 to
    // 4096 and then to 2048, so the results carry one and two more binary places; 7 takes that
    // last divisor and does not add seven places.
    set.call("TARNEK_range_maths", "one fractional bit: divided by 4096",
             Args().u16(kFrequency).u16(40000).u16(1000).u8(1).i32(2048).i32(5));
    set.call("TARNEK_range_maths", "other fractional bits: divided by 2048",
             Args().u16(kFrequency).u16(40000).u16(1000).u8(7).i32(2048).i32(5));
    set.call("TARNEK_range_maths", "zero frequency: period 0, only offset and gain",
             Args().u16(0).u16(40000).u16(1000).u8(0).i32(2048).i32(300));
    set.call("TARNEK_range_maths", "frequency 1 and the largest phase difference: 64-bit products, wrapping gain",
             Args().u16(1).u16(65535).u16(0).u8(0).i32(0x7FFFFFFF).i32(0x7FFFFFFF));

    // Each row is an input and its root. 15 and 16 sit on both sides of a step, and 65535 is the
    // largest root possible, since 65536 * 65536 is already 2^32. Rows and names are paired by
    // index, so both arrays and the loop bound change together.
    const uint32_t roots[][2] = {{0, 0}, {15, 3}, {16, 4}, {0xFFFFFFFF, 65535}};
    const char *root_names[] = {"square root of 0", "square root of 15 rounds down", "square root of 16",
                                "square root of 0xFFFFFFFF"};
    for (int k = 0; k < 4; ++k) {
        expect(set.call("TARNEK_isqrt", root_names[k], Args().u32(roots[k][0])).unsigned_result() == roots[k][1],
               root_names[k]);
    }

    // The three period vectors agree with 2 * (code + 1) kept in 8 bits: 9 gives 20, 127 gives 256
    // and so 0, 128 gives 258 and so 2. A period of 0 can therefore reach later steps, which the
    // zero distance phase vectors make use of.
    expect(set.call("TARNEK_decode_vcsel_period", "code 127: 256 bins wrap to 0", Args().u8(127)).result() == 0,
           "period code 127");
    expect(set.call("TARNEK_decode_vcsel_period", "code 128: wraps to 2", Args().u8(128)).result() == 2,
           "period code 128");
    set.call("TARNEK_decode_vcsel_period", "the fixtures' code 9: 20 bins", Args().u8(9));

    const uint8_t spads[] = {0, 127, 128, 199, 255};
    const char *spad_names[] = {"SPAD 0: row 0, column 15", "SPAD 127: row 7, column 0",
                                "SPAD 128: row 15, column 0", "SPAD 199: the array centre",
                                "SPAD 255: row 8, column 15"};
    for (int k = 0; k < 5; ++k) {
        // The row and column results are also part of the input bytes, so they need a fixed value.
        // 0xEE lies outside the 16 rows and columns and shows at once if a result was left
        // unwritten.
        const uint8_t unset = 0xEE;
        set.call("TARNEK_decode_row_col", spad_names[k], Args().u8(spads[k]).u8(unset).u8(unset));
    }
}

// The records handed in carry the fixtures' values rather than zeros, so a field that is reset can
// be told from one that is left alone.
void records(SetBuilder &set)
{
    Hist other = fixtures::measured_histogram();
    set.call("TARNEK_init_histogram_bin_data_struct", "count 0: no bins, every initialised field reset",
             Args().i32(77).u16(0).rec(other));
    // 300 does not fit 8 bits: 300 - 256 = 44 is what bin_count keeps, while the filling stops at
    // 24 bins.
    set.call("TARNEK_init_histogram_bin_data_struct",
             "count 300: 24 bins filled, bin_count 44, measurement_duration and ROI kept",
             Args().i32(-3).u16(300).rec(other));
    TARNEK_xtalk_bin_data shape = fixtures::xtalk_argument().shape;
    shape.header_2 = 0xA1;
    shape.header_word = 0xDEADBEEF;
    shape.phase_start_bin = 3;
    shape.reference_start_bin = 5;
    shape.bin_count = 9;
    set.call("TARNEK_copy_xtalk_bin_data_to_histogram_data_struct",
             "the ten shared header fields, and nothing else", Args().rec(shape).rec(other));
}

// The vectors share one record, and each starts from what the one before it set, so their order
// matters.
void zero_distance_phase(SetBuilder &set)
{
    Hist h = fixtures::measured_histogram();
    set.call("TARNEK_hist_calc_zero_distance_phase", "the fixtures' reference phase within a 20-bin period",
             Args().rec(h));
    // 1 - 6 is -5 bins, which alone would put the phase below zero; the 20-bin period still set in
    // the record brings it back into range.
    h.phase_start_bin = 1;
    h.reference_start_bin = 6;
    h.reference_phase = 700;
    set.call("TARNEK_hist_calc_zero_distance_phase", "start bin below the reference bin: the signed difference wraps back",
             Args().rec(h));
    // Code 127 decodes to 0 bins, so there is no period to reduce the sum by. 65000 is 536 short
    // of 65536, and the nine-bin start offset takes the sum past 16 bits.
    h.vcsel_period = 127;
    h.reference_phase = 65000;
    h.phase_start_bin = 9;
    h.reference_start_bin = 0;
    set.call("TARNEK_hist_calc_zero_distance_phase", "period code 127: period 0, the low 16 bits of the sum",
             Args().rec(h));
}

// Each case starts from a new fixture histogram or a copy of one, so a change made for one case
// cannot reach the next. Fields that an export may write are preset to odd values such as 9999, -7
// or 99, which shows whether they were written or kept.
void ambient(SetBuilder &set)
{
    // The sigma is in sixteenths, so 16 is 1.0. The minimum is 100, its root is 10, and the
    // threshold is 100 + 1.0 * 10 = 110. Bin value 110 is not below that and 125 is above it, so
    // the mean is 100 / 1 = 100, which replaces the 9999.
    Hist h = fixtures::measured_histogram();
    h.bin_count = 3;
    h.bin_data[0] = 100;
    h.bin_data[1] = 110;
    h.bin_data[2] = 125;
    h.ambient_per_bin = 9999;
    const Output example = set.call("TARNEK_hist_estimate_ambient_from_thresholded_bins",
                                    "sigma 1.0 over 100, 110, 125: threshold 110, only 100 qualifies", Args().i32(16).rec(h));
    expect(example.record<Hist>("hist").ambient_per_bin == 100, "thresholded ambient of the worked example");
    Hist flat = fixtures::measured_histogram();
    // Taken by reference and over the whole array, so that no leftover fixture value can fall
    // under the threshold of 60.
    for (int32_t &bin : flat.bin_data) {
        bin = 60;
    }
    flat.ambient_per_bin = -7;
    set.call("TARNEK_hist_estimate_ambient_from_thresholded_bins",
             "flat bins, sigma 0: nothing below the threshold, the estimate kept", Args().i32(0).rec(flat));
    Hist empty = fixtures::measured_histogram();
    empty.bin_count = 0;
    empty.min_bin_value = -40;
    empty.ambient_per_bin = 12;
    set.call("TARNEK_hist_estimate_ambient_from_thresholded_bins",
             "no bins: the stored minimum is used, sums cleared, estimate kept", Args().i32(32).rec(empty));
    Hist negative = fixtures::measured_histogram();
    // The two bins add up to -4000000000, below what int32_t holds; modulo 2^32 that is 294967296.
    negative.bin_data[5] = -2000000000;
    negative.bin_data[6] = -2000000000;
    set.call("TARNEK_hist_estimate_ambient_from_thresholded_bins",
             "negative bins: the square root of the minimum as unsigned, the sum wraps", Args().i32(255).rec(negative));

    Hist fixture = fixtures::measured_histogram();
    set.call("TARNEK_hist_estimate_ambient_from_ambient_bins", "the fixtures' four ambient bins, rounded mean",
             Args().rec(fixture));
    Hist none = fixture;
    none.ambient_bin_count = 0;
    none.ambient_bins_used = 99;
    set.call("TARNEK_hist_estimate_ambient_from_ambient_bins", "no ambient bins: nothing changes", Args().rec(none));
    Hist odd = fixture;
    odd.ambient_bin_count = 3;
    // These add up to -6 over three bins; unsigned arithmetic would turn that into a huge value
    // instead of a small negative one.
    odd.bin_data[0] = -5;
    odd.bin_data[1] = -1;
    odd.bin_data[2] = 0;
    set.call("TARNEK_hist_estimate_ambient_from_ambient_bins", "three negative bins: signed rounded division",
             Args().rec(odd));

    // The six repeats all differ, so the output shows where each repeat count ends up beside its
    // code.
    Hist groups = fixture;
    const uint8_t codes[] = {7, 2, 15, 3, 4, 5};
    const uint8_t repeats[] = {1, 2, 3, 4, 5, 6};
    std::memcpy(groups.group_code, codes, sizeof codes);
    std::memcpy(groups.group_repeats, repeats, sizeof repeats);
    set.call("TARNEK_hist_remove_ambient_bins", "codes 7, 2, 15, 3, 4, 5: ambient codes dropped, four bins moved",
             Args().rec(groups));
    // Code 7 now stands in entry 1. Entry 0 decides whether codes are dropped, so a 7 further back
    // does not start the removal.
    Hist first_not_ambient = fixture;
    const uint8_t kept[] = {0, 7, 1, 2, 3, 4};
    std::memcpy(first_not_ambient.group_code, kept, sizeof kept);
    set.call("TARNEK_hist_remove_ambient_bins", "codes 0, 7, 1, 2, 3, 4: entry 0 is no ambient code, codes kept",
             Args().rec(first_not_ambient));
    Hist all_ambient = fixture;
    all_ambient.ambient_bin_count = 24;
    all_ambient.bin_count = 24;
    set.call("TARNEK_hist_remove_ambient_bins", "all 24 bins ambient: no bin moves, the count drops to 0",
             Args().rec(all_ambient));

    Hist ties = fixture;
    // Each tie lies in two separate bins, so the reported index tells a comparison that accepts
    // equal values from a strict one.
    ties.bin_data[3] = ties.bin_data[0];
    ties.bin_data[20] = 1500;
    ties.bin_data[21] = 1500;
    set.call("TARNEK_hist_find_min_max_bin_values", "ties: the later of equal bins counts, signed comparison",
             Args().rec(ties));
    Hist no_bins = fixture;
    no_bins.bin_count = 0;
    no_bins.min_bin_value = 3;
    no_bins.max_bin_value = 4;
    set.call("TARNEK_hist_find_min_max_bin_values", "no bins: nothing changes", Args().rec(no_bins));
}

}  // namespace

// The groups share nothing here but the set, so reordering them reorders the vectors.
void add_arithmetic_vectors(SetBuilder &set)
{
    conversions(set);
    records(set);
    zero_distance_phase(set);
    ambient(set);
}

}  // namespace tarnek::conformance::generator

// Fuzz target: fixed-point conversions, ambient estimation and removal, and the record initialisers.
#include "fuzz/fuzz_input.h"
#include "tarnek/tarnek_driver.h"

using namespace tarnek::fuzz;

namespace {

// The scalars take 18 bytes of input, and row and col one more each. The conversions share those
// same values, narrowed by casts: a = 0x00012345, for instance, reaches the range conversion as
// 0x2345.
void conversions(FuzzInput &in)
{
    const auto freq = in.scalar<uint16_t>();
    keep(TARNEK_calc_pll_period_us(freq));
    keep(TARNEK_calc_pll_period_mm(freq));
    // Each scalar is read in its own statement because C++ leaves the evaluation order of call
    // arguments open. Reads inside a call could match bytes to arguments differently from one
    // compiler to the next.
    const auto a = in.scalar<uint32_t>();
    const auto b = in.scalar<uint32_t>();
    const auto c = in.scalar<uint32_t>();
    const auto d = in.scalar<uint32_t>();
    keep(TARNEK_duration_maths(a, b, c, d));
    keep(TARNEK_events_per_spad_maths(static_cast<int32_t>(a), static_cast<uint16_t>(b), c));
    keep(TARNEK_rate_maths(static_cast<int32_t>(b), d));
    keep(TARNEK_rate_per_spad_maths(a, b, static_cast<uint16_t>(c), d));
    keep(TARNEK_range_maths(freq, static_cast<uint16_t>(a), static_cast<uint16_t>(b), static_cast<uint8_t>(c),
                             static_cast<int32_t>(d), static_cast<int32_t>(a ^ d)));
    keep(TARNEK_isqrt(a));
    keep(TARNEK_decode_vcsel_period(static_cast<uint8_t>(b)));
    // The decoder's two outputs get a one-byte block each, and the destructors fold the results
    // into the digest.
    Record<uint8_t> row(in);
    Record<uint8_t> col(in);
    TARNEK_decode_row_col(static_cast<uint8_t>(c), row.get(), col.get());
}

void zero_distance_phase(FuzzInput &in)
{
    Record<TARNEK_histogram_bin_data> hist(in);
    TARNEK_hist_calc_zero_distance_phase(hist.get());
}

void thresholded_ambient(FuzzInput &in)
{
    Record<TARNEK_histogram_bin_data> hist(in);
    // Any 32-bit value can go in here, negative ones included, whereas ambient_sequence passes a
    // byte, 0 to 255.
    TARNEK_hist_estimate_ambient_from_thresholded_bins(in.scalar<int32_t>(), hist.get());
}

void ambient_bins(FuzzInput &in)
{
    Record<TARNEK_histogram_bin_data> hist(in);
    TARNEK_hist_estimate_ambient_from_ambient_bins(hist.get());
}

void remove_ambient(FuzzInput &in)
{
    Record<TARNEK_histogram_bin_data> hist(in);
    TARNEK_hist_remove_ambient_bins(hist.get());
}

void min_max(FuzzInput &in)
{
    Record<TARNEK_histogram_bin_data> hist(in);
    TARNEK_hist_find_min_max_bin_values(hist.get());
}

void init_histogram(FuzzInput &in)
{
    Record<TARNEK_histogram_bin_data> hist(in);
    const auto value = in.scalar<int32_t>();
    TARNEK_init_histogram_bin_data_struct(value, in.scalar<uint16_t>(), hist.get());
}

void copy_xtalk_header(FuzzInput &in)
{
    Record<TARNEK_xtalk_bin_data> xtalk(in);
    Record<TARNEK_histogram_bin_data> hist(in);
    // The snapshot has to be taken after the record is filled and before the call. hist gets none,
    // as it is the record to be written.
    const auto before = unchanged(xtalk);
    TARNEK_copy_xtalk_bin_data_to_histogram_data_struct(xtalk.get(), hist.get());
    before.check();
}

// The ambient steps in the order the ranging generations run them on one histogram.
void ambient_sequence(FuzzInput &in)
{
    Record<TARNEK_histogram_bin_data> hist(in);
    const auto mode = in.scalar<uint8_t>();
    const auto sigma = in.scalar<uint8_t>();
    TARNEK_hist_calc_zero_distance_phase(hist.get());
    // One byte value in 256 takes the thresholded path; a mode of 0, 1 or 3 to 255 goes to the
    // ambient bins.
    if (mode == 2) {
        TARNEK_hist_estimate_ambient_from_thresholded_bins(sigma, hist.get());
    } else {
        TARNEK_hist_estimate_ambient_from_ambient_bins(hist.get());
    }
    TARNEK_hist_remove_ambient_bins(hist.get());
    TARNEK_hist_find_min_max_bin_values(hist.get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    // The first byte modulo 9 selects the function: 17 gives 8 and so the default. Changing the
    // count or the case order changes what existing inputs exercise. An empty input reads as 0 and
    // runs the conversions on zeros.
    switch (pick(in, 9)) {
    case 0: conversions(in); break;
    case 1: zero_distance_phase(in); break;
    case 2: thresholded_ambient(in); break;
    case 3: ambient_bins(in); break;
    case 4: remove_ambient(in); break;
    case 5: min_max(in); break;
    case 6: init_histogram(in); break;
    case 7: copy_xtalk_header(in); break;
    default: ambient_sequence(in); break;
    }
    return 0;
}

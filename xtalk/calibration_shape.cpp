// Crosstalk calibration: ambient subtraction, noise threshold, window and the normalised 12-bin shape.
#include "xtalk/calibration.h"

#include "arithmetic/fixed_point.h"
#include "arithmetic/formats.h"
#include "arithmetic/hist_bounds.h"
#include "platform/copy_log.h"
#include "tarnek/tarnek_driver.h"

using namespace tarnek::fx;
using tarnek::bins_in_array;
using tarnek::kHistBins;
using tarnek::kPhasePerBin;

namespace {

constexpr uint8_t kCalibrationNoiseFactor = 6;

// Bins below factor times the root of the ambient (at least 1) are taken for noise.
int32_t noise_threshold(uint8_t factor, int32_t ambient)
{
    return as_i32(wrap_mul_u32(factor, TARNEK_isqrt(as_u32(max_of(ambient, 1)))));
}

// Rotates the first n bins up by r places and moves the zero-distance phase along with them.
void rotate_bins(TARNEK_histogram_bin_data *hist, uint32_t n, uint32_t r)
{
    hist->zero_distance_phase = low_u16(wrap_add_u32(hist->zero_distance_phase, wrap_mul_u32(kPhasePerBin, r)));
    int32_t copy[kHistBins] = {};
    for (uint32_t j = 0; j < n; ++j) {
        copy[j] = hist->bin_data[j];
    }
    for (uint32_t j = 0; j < n; ++j) {
        hist->bin_data[(j + r) % n] = copy[j];
    }
}

bool inside_window(uint32_t i, uint32_t first, uint32_t last)
{
    return first <= last ? (first <= i && i <= last) : (i >= first || i <= last);
}

// Clears every bin outside the window [first, last] (wrapping when last < first) and every bin inside
// below the threshold.
void apply_window(TARNEK_histogram_bin_data *hist, uint32_t n, uint32_t first, uint32_t last, int32_t threshold)
{
    for (uint32_t i = 0; i < n; ++i) {
        if (!inside_window(i, first, last) || hist->bin_data[i] < threshold) {
            hist->bin_data[i] = 0;
        }
    }
}

// One shape entry: a processed bin as a fraction of the normalising count in 1/1024, rounded:
// (bin x 1024 + floor(count / 2)) / count in unsigned 64 bits, 0 for a bin below 1. The count is taken
// as unsigned 64-bit, as the shape arithmetic is, and 0 divides to 0; its half is the signed floor, so
// this is no rounded division for a negative count.
uint32_t shape_entry(int32_t bin, int32_t normalising_count)
{
    if (bin < 1) {
        return 0;
    }
    const uint64_t half = as_u64(int64_t{asr_i32(normalising_count, 1)});
    const uint64_t numerator = uint64_t{as_u32(bin)} * tarnek::unit_of(tarnek::kShapeFractionBits) + half;
    return low_u32(div_u64(numerator, as_u64(int64_t{normalising_count})));
}

void copy_shape_header(const TARNEK_histogram_bin_data *hist, TARNEK_xtalk_bin_data *shape)
{
    shape->header_2 = hist->header_2;
    shape->header_word = hist->header_word;
    shape->first_bin = hist->first_bin;
    shape->bin_capacity = hist->bin_capacity;
    shape->reference_phase = hist->reference_phase;
    shape->phase_start_bin = hist->phase_start_bin;
    shape->reference_start_bin = hist->reference_start_bin;
    shape->pulse_width = hist->pulse_width;
    shape->oscillator_frequency = hist->oscillator_frequency;
    shape->zero_distance_phase = hist->zero_distance_phase;
    shape->bin_count = TARNEK_SHAPE_BINS;
}

}  // namespace

namespace tarnek::xtalk {

void subtract_from_bins(TARNEK_histogram_bin_data &hist, int32_t value)
{
    const uint32_t n = bins_in_array(hist.bin_count);
    for (uint32_t i = 0; i < n; ++i) {
        hist.bin_data[i] = wrap_sub_i32(hist.bin_data[i], value);
    }
}

void window_histogram(TARNEK_histogram_bin_data &hist, int32_t threshold, uint8_t window_start_bin,
                      uint8_t window_end_bin)
{
    TARNEK_hist_remove_ambient_bins(&hist);
    // The window is placed on the bins the array holds; with none left there is nothing to place it on.
    const uint32_t n = bins_in_array(hist.bin_count);
    if (n == 0) {
        return;
    }
    // The window runs from first to last, wrapping when last < first; the bin after its start is next.
    uint32_t first = window_start_bin % n;
    uint32_t last = window_end_bin % n;
    const uint32_t next = (first + 1) % n;
    // A window that wraps (or is a single bin) is rotated until it ends at the last bin.
    if (next > last) {
        const uint32_t rotation = n - next;
        rotate_bins(&hist, n, rotation);
        first = (first + rotation) % n;
        last = (last + rotation) % n;
    }
    apply_window(&hist, n, first, last, threshold);
}

void shape_from_histogram(const TARNEK_histogram_bin_data &hist, const TARNEK_xtalk_rate_sample &sample,
                          TARNEK_xtalk_calibration_work &work, TARNEK_xtalk_bin_data &shape)
{
    copy_shape_header(&hist, &shape);
    TARNEK_COPY_RECORD(&work.processed_histogram, &hist, "TARNEK_FCTN_00053");
    const int32_t normalising_count = sample.normalising_count;
    for (uint32_t i = 0; i < TARNEK_SHAPE_BINS; ++i) {
        // Bins past the array (more than 12 leading ambient bins) count as empty.
        const uint32_t index = uint32_t{hist.ambient_bin_count} + i;
        const int32_t bin = index < kHistBins ? hist.bin_data[index] : 0;
        shape.bin_data[i] = shape_entry(bin, normalising_count);
    }
    for (uint32_t i = 0; i < TARNEK_SHAPE_BINS; ++i) {
        work.shape_bins[i] = shape.bin_data[i];
    }
}

void histogram_into_shape(TARNEK_histogram_bin_data &hist, TARNEK_xtalk_calibration_work &work,
                          const TARNEK_xtalk_rate_sample &sample, uint8_t window_start_bin, uint8_t window_end_bin,
                          TARNEK_xtalk_bin_data &shape)
{
    subtract_from_bins(hist, hist.ambient_per_bin);
    const int32_t threshold = noise_threshold(kCalibrationNoiseFactor, hist.ambient_per_bin);
    window_histogram(hist, threshold, window_start_bin, window_end_bin);
    shape_from_histogram(hist, sample, work, shape);
}

}  // namespace tarnek::xtalk

extern "C" TARNEK_API void TARNEK_FCTN_00037(TARNEK_histogram_bin_data *hist, int32_t value)
{
    if (hist != nullptr) {
        tarnek::xtalk::subtract_from_bins(*hist, value);
    }
}

extern "C" TARNEK_API int8_t TARNEK_FCTN_00051(uint8_t factor, int32_t ambient, int32_t *threshold)
{
    if (threshold != nullptr) {
        *threshold = noise_threshold(factor, ambient);
    }
    return 0;
}

extern "C" TARNEK_API int8_t TARNEK_FCTN_00052(TARNEK_histogram_bin_data *hist, int32_t threshold,
                                               uint8_t window_start_bin, uint8_t window_end_bin)
{
    if (hist != nullptr) {
        tarnek::xtalk::window_histogram(*hist, threshold, window_start_bin, window_end_bin);
    }
    return 0;
}

extern "C" TARNEK_API int8_t TARNEK_FCTN_00053(const TARNEK_histogram_bin_data *hist,
                                               const TARNEK_xtalk_rate_sample *sample,
                                               TARNEK_xtalk_calibration_work *work, TARNEK_xtalk_bin_data *shape)
{
    if (hist != nullptr && sample != nullptr && work != nullptr && shape != nullptr) {
        tarnek::xtalk::shape_from_histogram(*hist, *sample, *work, *shape);
    }
    return 0;
}

extern "C" TARNEK_API int8_t TARNEK_FCTN_00049(TARNEK_histogram_bin_data *hist, TARNEK_xtalk_calibration_work *work,
                                               const TARNEK_xtalk_rate_sample *sample, uint8_t window_start_bin,
                                               uint8_t window_end_bin, TARNEK_xtalk_bin_data *shape)
{
    if (hist != nullptr && work != nullptr && sample != nullptr && shape != nullptr) {
        tarnek::xtalk::histogram_into_shape(*hist, *work, *sample, window_start_bin, window_end_bin, *shape);
    }
    return 0;
}

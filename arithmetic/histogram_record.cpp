// Initialisation of a histogram record to its starting values.
#include "tarnek/tarnek_driver.h"

#include "arithmetic/hist_bounds.h"

extern "C" TARNEK_API void TARNEK_init_histogram_bin_data_struct(int32_t bin_value, uint16_t count,
                                                                 TARNEK_histogram_bin_data *hist)
{
    if (hist == nullptr) {
        return;
    }
    hist->header_0 = 3;
    hist->header_1 = 3;
    hist->header_2 = 0;
    hist->header_word = 0;
    hist->first_bin = 0;
    hist->bin_capacity = TARNEK_HIST_BINS;
    hist->bin_count = static_cast<uint8_t>(count & 0xFFu);
    hist->ambient_bin_count = 0;
    for (uint8_t g = 0; g < TARNEK_GROUPS; ++g) {
        hist->group_code[g] = g;
        hist->group_repeats[g] = 1;
    }
    // Bytes 120 to 132 and the ambient and extreme fields; the padding bytes and the fields the
    // kernel driver owns (duration, spare word, region) keep what they held.
    for (uint8_t &b : hist->spare) {
        b = 0;
    }
    hist->header_3 = 0;
    hist->spad_count = 0;
    hist->reference_phase = 0;
    hist->phase_start_bin = 0;
    hist->reference_start_bin = 0;
    hist->pulse_width = 0;
    hist->vcsel_period = 0;
    hist->oscillator_frequency = 0;
    hist->periods_elapsed = 0;
    hist->min_bin_value = 0;
    hist->max_bin_value = 0;
    hist->zero_distance_phase = 0;
    hist->ambient_bins_used = 0;
    hist->ambient_sum = 0;
    hist->ambient_per_bin = 0;
    // The full 16-bit count decides which bins take the value, not the stored low byte.
    for (uint32_t i = 0; i < tarnek::kHistBins; ++i) {
        hist->bin_data[i] = i < count ? bin_value : 0;
    }
}

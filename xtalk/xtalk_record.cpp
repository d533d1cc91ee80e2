// Copy of the header fields that a crosstalk shape shares with a histogram record.
#include "tarnek/tarnek_driver.h"

// Gives a histogram record the layout and phase fields of a crosstalk shape. The bins, bin_count
// and vcsel_period of the histogram keep their previous values, so the caller has to fill those
// separately. A null argument leaves everything unchanged.
extern "C" TARNEK_API void TARNEK_copy_xtalk_bin_data_to_histogram_data_struct(
    const TARNEK_xtalk_bin_data *xtalk_data, TARNEK_histogram_bin_data *hist)
{
    if (xtalk_data == nullptr || hist == nullptr) {
        return;
    }
    hist->header_2 = xtalk_data->header_2;
    hist->header_word = xtalk_data->header_word;
    hist->first_bin = xtalk_data->first_bin;
    hist->bin_capacity = xtalk_data->bin_capacity;
    hist->reference_phase = xtalk_data->reference_phase;
    hist->phase_start_bin = xtalk_data->phase_start_bin;
    hist->reference_start_bin = xtalk_data->reference_start_bin;
    hist->pulse_width = xtalk_data->pulse_width;
    hist->oscillator_frequency = xtalk_data->oscillator_frequency;
    // xtalk_bin_shift reads this phase when it aligns the histogram.
    hist->zero_distance_phase = xtalk_data->zero_distance_phase;
}

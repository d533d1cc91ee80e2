// Builders of test records.
#include "support/records.h"

namespace tarnek::testing {

TARNEK_histogram_bin_data make_histogram(std::initializer_list<int32_t> bins)
{
    TARNEK_histogram_bin_data hist;
    fill_bytes(hist, 0);
    TARNEK_init_histogram_bin_data_struct(0, static_cast<uint16_t>(bins.size()), &hist);
    size_t i = 0;
    for (int32_t v : bins) {
        // Values past TARNEK_HIST_BINS are dropped, though the initialiser was given the full list
        // length.
        if (i < TARNEK_HIST_BINS) {
            hist.bin_data[i++] = v;
        }
    }
    return hist;
}

TARNEK_histogram_bin_data powers_of_two(uint8_t bin_count)
{
    TARNEK_histogram_bin_data hist;
    fill_bytes(hist, 0x5A);
    TARNEK_init_histogram_bin_data_struct(0, bin_count, &hist);
    for (uint32_t i = 0; i < TARNEK_HIST_BINS; ++i) {
        // Places past bin_count are filled too, so a sum that reads too far shows it: 6 can only
        // be bins 1 and 2.
        hist.bin_data[i] = int32_t{1} << i;
    }
    return hist;
}

}  // namespace tarnek::testing

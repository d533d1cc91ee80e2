// A batch of histogram-processing calls, spread over threads.
#ifndef TARNEK_PYTHON_BATCH_H
#define TARNEK_PYTHON_BATCH_H

#include <cstddef>
#include <cstdint>

#include "tarnek/tarnek_driver.h"

namespace tarnek::python {

using HistProcessFn = decltype(&TARNEK_hist_process_data);

// `count` records, or a single one that every call of the batch takes.
template <typename T>
struct RecordColumn {
    const T *records;
    std::size_t count;

    const T &at(std::size_t i) const { return records[count == 1 ? 0 : i]; }
};

// The inputs and outputs of `count` calls; each input column holds `count` records or one.
struct HistProcessBatch {
    std::size_t count;
    RecordColumn<TARNEK_dmax_calibration_data> dmax_calibration;
    RecordColumn<TARNEK_dmax_config> dmax_config;
    RecordColumn<TARNEK_post_process_config> config;
    RecordColumn<TARNEK_histogram_bin_data> histogram;
    RecordColumn<TARNEK_xtalk_argument> xtalk;
    TARNEK_range_results *results;
    std::int8_t *status;
};

// Calls `fn` once per histogram, on `threads` threads (the calling one among them), each call on its
// own copies of the input records, which the processing may change, and on zeroed results. Results
// and statuses therefore depend neither on the thread count nor on the order of the calls.
void run_hist_process_batch(HistProcessFn fn, const HistProcessBatch &batch, unsigned threads);

}  // namespace tarnek::python

#endif

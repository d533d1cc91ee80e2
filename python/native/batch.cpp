// The batch of histogram-processing calls: contiguous slices of the batch, one per thread.
#include "batch.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace tarnek::python {
namespace {

// Runs the calls from begin up to but not including end. Call i writes only results[i] and
// status[i], so slices that do not overlap need no lock.
void process_slice(HistProcessFn fn, const HistProcessBatch &batch, std::size_t begin, std::size_t end)
{
    for (std::size_t i = begin; i < end; ++i) {
        TARNEK_dmax_calibration_data dmax_calibration = batch.dmax_calibration.at(i);
        TARNEK_dmax_config dmax_config = batch.dmax_config.at(i);
        TARNEK_post_process_config config = batch.config.at(i);
        TARNEK_xtalk_argument xtalk = batch.xtalk.at(i);
        TARNEK_range_results &results = batch.results[i];
        std::memset(&results, 0, sizeof results);
        // The histogram goes in by const pointer, uncopied, unlike the four records above.
        batch.status[i] =
            fn(&dmax_calibration, &dmax_config, &config, &batch.histogram.at(i), &xtalk, &results);
    }
}

}  // namespace

void run_hist_process_batch(HistProcessFn fn, const HistProcessBatch &batch, unsigned threads)
{
    // At least one slice, even for 0 threads or an empty batch; 8 threads for 3 calls make 3
    // slices.
    const std::size_t slices = std::max<std::size_t>(1, std::min<std::size_t>(threads, batch.count));
    // Neighbours share a bound, so no call is skipped or run twice: 10 calls in 4 slices split at
    // 0, 2, 5, 7 and 10.
    const auto bound = [&](std::size_t k) { return batch.count * k / slices; };
    std::vector<std::thread> workers;
    workers.reserve(slices - 1);
    for (std::size_t k = 1; k < slices; ++k) {
        try {
            workers.emplace_back(process_slice, fn, std::cref(batch), bound(k), bound(k + 1));
        } catch (const std::system_error &) {
            // No thread to be had: the slice is processed here, after the first.
            process_slice(fn, batch, bound(k), bound(k + 1));
        }
    }
    process_slice(fn, batch, bound(0), bound(1));
    // Workers hold a reference to the caller's batch, so all must end before returning.
    for (std::thread &worker : workers) {
        worker.join();
    }
}

}  // namespace tarnek::python

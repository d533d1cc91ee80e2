// A C entry point for a batch of processing calls, for the benchmark's measurement of ctypes with a
// batch entry (the binding the package did not take, docs/python.md): the package's own batch behind
// one C function that ctypes can call.
#include <cstddef>
#include <cstdint>

#include "batch.h"

extern "C" __attribute__((visibility("default"))) void tarnek_py_hist_process_batch(
    void *fn, const TARNEK_dmax_calibration_data *dmax_calibration, const TARNEK_dmax_config *dmax_config,
    const TARNEK_post_process_config *configs, std::size_t config_count, const TARNEK_histogram_bin_data *histograms,
    const TARNEK_xtalk_argument *xtalk, std::size_t count, TARNEK_range_results *results, std::int8_t *status,
    unsigned threads)
{
    using namespace tarnek::python;
    const HistProcessBatch batch{count,
                                 {dmax_calibration, 1},
                                 {dmax_config, 1},
                                 {configs, config_count},
                                 {histograms, count},
                                 {xtalk, 1},
                                 results,
                                 status};
    run_hist_process_batch(reinterpret_cast<HistProcessFn>(fn), batch, threads);
}

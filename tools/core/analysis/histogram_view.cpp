// The working histogram, thresholds and targets behind the histogram picture.
#include "tools/core/analysis/histogram_view.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "tools/core/scene/defaults.h"
#include "tools/core/wire/record_bytes.h"

namespace tarnek::tool {
HistogramPicture histogram_picture(const DriverLibrary &lib, const ProcessRequest &request,
                                   const ProcessResult &result, const std::vector<TargetTruth> *truth)
{
    return histogram_picture(lib, request, result, record_of<TARNEK_range_results>(result.outputs.at("results")),
                             truth);
}

HistogramPicture histogram_picture(const DriverLibrary &lib, const ProcessRequest &request,
                                   const ProcessResult &result, const TARNEK_range_results &results,
                                   const std::vector<TargetTruth> *truth)
{
    const auto hist = record_of<TARNEK_histogram_bin_data>(request.args.records.at("histogram"));
    const auto config = record_of<TARNEK_post_process_config>(request.args.records.at("config"));
    const auto xtalk = record_of<TARNEK_xtalk_argument>(result.args.records.at("xtalk"));

    // The same preparation the generations make on their copy.
    TARNEK_histogram_bin_data work;
    std::memset(&work, 0, sizeof work);
    TARNEK_CALL(lib, TARNEK_FCTN_00039)(&hist, &work);
    TARNEK_CALL(lib, TARNEK_hist_calc_zero_distance_phase)(&work);
    if (config.ambient_estimation_mode == 2) {
        TARNEK_CALL(lib, TARNEK_hist_estimate_ambient_from_thresholded_bins)(config.ambient_threshold_sigma, &work);
    } else {
        TARNEK_CALL(lib, TARNEK_hist_estimate_ambient_from_ambient_bins)(&work);
    }
    TARNEK_CALL(lib, TARNEK_hist_remove_ambient_bins)(&work);
    TARNEK_histogram_bin_data aligned;
    std::memset(&aligned, 0, sizeof aligned);
    const bool compensated = config.xtalk_compensation_enable != 0;
    if (compensated) {
        TARNEK_CALL(lib, TARNEK_FCTN_00004)(&xtalk.histogram, &work, &aligned);
    }

    HistogramPicture p;
    p.generation = config.algo_generation;
    p.bins.assign(work.bin_data, work.bin_data + std::min<int>(work.bin_count, TARNEK_HIST_BINS));
    p.ambient = work.ambient_per_bin;
    p.period = TARNEK_CALL(lib, TARNEK_decode_vcsel_period)(work.vcsel_period);
    p.zero_phase = work.zero_distance_phase;
    // The range step's conversion, linear in the phase: gain and offset as the configuration gives them.
    p.mm_per_bin = 2048.0 * mm_per_phase_step(work.oscillator_frequency) * config.range_gain / 8192.0;
    p.mm_at_zero = static_cast<double>(config.range_offset_mm) * config.range_gain / 8192.0;
    if (config.algo_generation == 3 || config.algo_generation == 4) {
        auto pulse_work = std::make_unique<TARNEK_pulse_work_data>();
        std::memset(pulse_work.get(), 0, sizeof *pulse_work);
        TARNEK_CALL(lib, TARNEK_FCTN_00016)(pulse_work.get());
        TARNEK_CALL(lib, TARNEK_FCTN_00018)(config.threshold_ambient_gain, config.signal_threshold_sigma,
                                            config.min_signal_threshold, compensated ? 1 : 0, &work, &aligned,
                                            pulse_work.get());
        p.thresholds.assign(pulse_work->bin_thresholds, pulse_work->bin_thresholds + p.bins.size());
    }
    const unsigned count = std::min<unsigned>(results.entry_count, TARNEK_MAX_ENTRIES);
    for (unsigned i = 0; i < count; ++i) {
        const TARNEK_range_data &e = results.entries[i];
        const bool gen2 = config.algo_generation == 2;
        // Generation 2 reports a window of window_bins around the peak bin instead of pulse edges.
        const int peak_bin = static_cast<int>(e.peak_phase / 2048);
        const int half = e.window_bins / 2;
        p.targets.push_back({gen2 ? peak_bin - half : e.start_bin, gen2 ? peak_bin + half : e.end_bin,
                             static_cast<double>(e.peak_phase), e.peak_range_mm, e.sigma, e.range_status,
                             e.signal_events});
    }
    if (truth != nullptr) {
        p.truth_known = true;
        for (const TargetTruth &t : *truth) {
            p.truth.push_back({static_cast<double>(t.phase), t.target.distance_mm, t.target.reflectance});
        }
    }
    p.title = "generation " + std::to_string(config.algo_generation) + ": " + std::to_string(count) +
              (count == 1 ? " target" : " targets") + (compensated ? ", crosstalk subtracted" : "");
    return p;
}

}  // namespace tarnek::tool

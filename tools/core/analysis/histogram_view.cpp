// The working histogram, thresholds and targets behind the histogram picture.
#include "tools/core/analysis/histogram_view.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "tools/core/scene/defaults.h"
#include "tools/core/wire/record_bytes.h"

namespace tarnek::tool {
namespace {

// The histogram the generations range, the same before the crosstalk subtraction, and the aligned
// crosstalk they subtract from it.
struct WorkingHistograms {
    // After preparation this has the ambient bins removed and, when compensation is on, the
    // crosstalk subtracted.
    TARNEK_histogram_bin_data work;
    TARNEK_histogram_bin_data raw;      // `work` before the crosstalk subtraction
    TARNEK_histogram_bin_data aligned;  // zero unless compensation is on
    bool compensated = false;
};

// The same preparation the generations make on their copy: the merged histogram, zero distance, the
// ambient estimate of the configuration's mode taken out, and the crosstalk aligned when compensation is on.
WorkingHistograms prepare_like_the_generations(const DriverLibrary &lib, const ProcessRequest &request,
                                               const ProcessResult &result, const TARNEK_post_process_config &config)
{
    // The histogram is read from the request, but the crosstalk from the arguments held by the
    // result, so the two come from different sets of records.
    const auto hist = record_of<TARNEK_histogram_bin_data>(request.args.records.at("histogram"));
    const auto xtalk = record_of<TARNEK_xtalk_argument>(result.args.records.at("xtalk"));
    WorkingHistograms w;
    std::memset(&w.work, 0, sizeof w.work);
    TARNEK_CALL(lib, TARNEK_FCTN_00039)(&hist, &w.work);
    TARNEK_CALL(lib, TARNEK_hist_calc_zero_distance_phase)(&w.work);
    // Mode 2 estimates ambient from thresholded bins; every other value falls back to the ambient
    // bins. Either way the estimate must precede the removal below, which takes the ambient bins
    // away.
    if (config.ambient_estimation_mode == 2) {
        TARNEK_CALL(lib, TARNEK_hist_estimate_ambient_from_thresholded_bins)(config.ambient_threshold_sigma, &w.work);
    } else {
        TARNEK_CALL(lib, TARNEK_hist_estimate_ambient_from_ambient_bins)(&w.work);
    }
    TARNEK_CALL(lib, TARNEK_hist_remove_ambient_bins)(&w.work);
    // Copied after the ambient removal and before the crosstalk step, so the two histograms differ
    // by that step alone. Moving the copy would mix other changes into the comparison.
    w.raw = w.work;
    // Without compensation nothing else writes this record, and pulse_thresholds passes it to the
    // library all the same, so it must hold zeros.
    std::memset(&w.aligned, 0, sizeof w.aligned);
    w.compensated = config.xtalk_compensation_enable != 0;
    if (w.compensated) {
        TARNEK_CALL(lib, TARNEK_FCTN_00004)(&xtalk.histogram, &w.work, &w.aligned);
    }
    return w;
}

// The per-bin detection thresholds of generations 3 and 4, by the library's own step.
std::vector<int32_t> pulse_thresholds(const DriverLibrary &lib, const TARNEK_post_process_config &config,
                                      const WorkingHistograms &w, size_t bins)
{
    auto pulse_work = std::make_unique<TARNEK_pulse_work_data>();
    std::memset(pulse_work.get(), 0, sizeof *pulse_work);
    // Both calls work on the same zeroed record: this one takes nothing else, and the next adds
    // the configuration values and histograms. The thresholds are read only after the second.
    TARNEK_CALL(lib, TARNEK_FCTN_00016)(pulse_work.get());
    TARNEK_CALL(lib, TARNEK_FCTN_00018)(config.threshold_ambient_gain, config.signal_threshold_sigma,
                                        config.min_signal_threshold, w.compensated ? 1 : 0, &w.work, &w.aligned,
                                        pulse_work.get());
    // Copies the thresholds out before the work record is freed on return. `bins` must not exceed
    // the array; the caller passes the number of bins drawn, which is capped at TARNEK_HIST_BINS.
    return std::vector<int32_t>(pulse_work->bin_thresholds, pulse_work->bin_thresholds + bins);
}

}  // namespace

// Generation 2 gets a window computed around the peak, while the others use the start and end bins
// of the entry. Phases count 2048 steps per bin, so a peak phase of 20480 is bin 10; with 5 window
// bins the half width is 5 / 2 = 2 and the window runs from 8 to 12.
PlotTarget plot_target(const TARNEK_range_data &e, unsigned generation)
{
    const bool gen2 = generation == 2;
    const int peak_bin = static_cast<int>(e.peak_phase / 2048);
    const int half = e.window_bins / 2;
    return {gen2 ? peak_bin - half : e.start_bin, gen2 ? peak_bin + half : e.end_bin,
            static_cast<double>(e.peak_phase), e.peak_range_mm, e.sigma, e.range_status, e.signal_events};
}

// Draws the results that the run itself produced; the overload below does the work and lets a
// caller pass other results for the same run.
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
    const auto config = record_of<TARNEK_post_process_config>(request.args.records.at("config"));
    const WorkingHistograms w = prepare_like_the_generations(lib, request, result, config);
    HistogramPicture p;
    p.generation = config.algo_generation;
    // The count comes from the record, so it is capped at the array size before any bins are
    // copied. The raw and crosstalk bins use the same count and line up with these.
    const int bins = std::min<int>(w.work.bin_count, TARNEK_HIST_BINS);
    p.bins.assign(w.work.bin_data, w.work.bin_data + bins);
    // Without compensation both vectors stay empty, since the raw bins would equal the working
    // ones.
    if (w.compensated) {
        p.raw_bins.assign(w.raw.bin_data, w.raw.bin_data + bins);
        p.xtalk_bins.assign(w.aligned.bin_data, w.aligned.bin_data + bins);
    }
    p.ambient = w.work.ambient_per_bin;
    p.period = TARNEK_CALL(lib, TARNEK_decode_vcsel_period)(w.work.vcsel_period);
    p.zero_phase = w.work.zero_distance_phase;
    // The range step's conversion, linear in the phase: gain and offset as the configuration gives them.
    p.mm_per_bin = 2048.0 * mm_per_phase_step(w.work.oscillator_frequency) * config.range_gain / 8192.0;
    // The gain is a fraction of 8192 and scales the offset as well as the slope. With gain 8192 an
    // offset of 100 mm stays 100; with gain 4096 it becomes 50, and mm_per_bin halves too.
    p.mm_at_zero = static_cast<double>(config.range_offset_mm) * config.range_gain / 8192.0;
    // For other generations the thresholds stay empty.
    if (config.algo_generation == 3 || config.algo_generation == 4) {
        p.thresholds = pulse_thresholds(lib, config, w, p.bins.size());
    }
    // Capped so that a larger entry count in the record cannot read past the entries array; the
    // title reports this capped count.
    const unsigned count = std::min<unsigned>(results.entry_count, TARNEK_MAX_ENTRIES);
    for (unsigned i = 0; i < count; ++i) {
        p.targets.push_back(plot_target(results.entries[i], config.algo_generation));
    }
    // A null pointer means the truth is unknown. An empty vector still marks it as known, with no
    // targets to show.
    if (truth != nullptr) {
        p.truth_known = true;
        for (const TargetTruth &t : *truth) {
            p.truth.push_back({static_cast<double>(t.phase), t.target.distance_mm, t.target.reflectance});
        }
    }
    // Gives, for example, "generation 3: 1 target, crosstalk subtracted" or "generation 2: 0
    // targets".
    p.title = "generation " + std::to_string(config.algo_generation) + ": " + std::to_string(count) +
              (count == 1 ? " target" : " targets") + (w.compensated ? ", crosstalk subtracted" : "");
    return p;
}

}  // namespace tarnek::tool

// The histogram processing run step by step through the exported steps, in the order the processing
// driver and its generations take them, each step's decision kept for the explanation.
#include <cstring>
#include <memory>

#include "tools/core/explain/explain.h"
#include "tools/core/explain/explain_verdicts.h"
#include "tools/core/wire/record_bytes.h"

namespace tarnek::tool {
namespace {

// Replays the histogram processing on copies of the request's records and notes after each step
// what it decided. explain_request builds a StepRun, whose run() merges the histogram, prepares
// the expected crosstalk and then makes one pass, or two with compensation on, through generation
// 2 or generations 3 and 4. The passes share the storage, the results record and the
// configuration, so the order of calls matters: what a pass leaves behind is what the next one
// starts from. Afterwards the real driver runs on the same request, and its status and results are
// compared with the replay's.
constexpr uint8_t kNoPeak = 255;

// The exports the steps call, resolved once.
struct Exports {
    decltype(&TARNEK_FCTN_00039) merge;
    decltype(&TARNEK_decode_vcsel_period) decode_period;
    decltype(&TARNEK_init_histogram_bin_data_struct) init_histogram;
    decltype(&TARNEK_copy_xtalk_bin_data_to_histogram_data_struct) xtalk_header;
    decltype(&TARNEK_FCTN_00040) plane_rate;
    decltype(&TARNEK_FCTN_00041) scale_shape;
    decltype(&TARNEK_hist_calc_zero_distance_phase) zero_phase;
    decltype(&TARNEK_hist_estimate_ambient_from_thresholded_bins) ambient_thresholded;
    decltype(&TARNEK_hist_estimate_ambient_from_ambient_bins) ambient_bins;
    decltype(&TARNEK_hist_remove_ambient_bins) remove_ambient;
    decltype(&TARNEK_FCTN_00004) subtract_xtalk;
    decltype(&TARNEK_FCTN_00005) window_sums;
    decltype(&TARNEK_FCTN_00006) gen2_threshold;
    decltype(&TARNEK_FCTN_00007) gen2_peak_shape;
    decltype(&TARNEK_FCTN_00008) gen2_sigma;
    decltype(&TARNEK_FCTN_00009) gen2_phase;
    decltype(&TARNEK_FCTN_00010) gen2_results;
    decltype(&TARNEK_FCTN_00011) rates;
    decltype(&TARNEK_FCTN_00012) ranges;
    decltype(&TARNEK_FCTN_00016) init_pulse_work;
    decltype(&TARNEK_FCTN_00001) dmax;
    decltype(&TARNEK_FCTN_00018) thresholds;
    decltype(&TARNEK_FCTN_00019) scan_start;
    decltype(&TARNEK_FCTN_00020) number_pulses;
    decltype(&TARNEK_FCTN_00021) pulse_bounds;
    decltype(&TARNEK_FCTN_00022) pulse_sums;
    decltype(&TARNEK_FCTN_00023) pulse_copy;
    decltype(&TARNEK_FCTN_00024) difference_filter;
    decltype(&TARNEK_FCTN_00025) zero_crossing;
    decltype(&TARNEK_FCTN_00034) three_windows;
    decltype(&TARNEK_FCTN_00035) three_window_peak;
    decltype(&TARNEK_FCTN_00026) pulse_sigma;
    decltype(&TARNEK_FCTN_00027) phase_bounds;
    decltype(&TARNEK_FCTN_00028) order_pulses;
    decltype(&TARNEK_FCTN_00029) fill_entry;

    // Members are initialised in the order of their declaration, so a new export belongs at the
    // same place in both lists. Taking each type from the exported declaration lets the compiler
    // check every call made through the pointer.
    explicit Exports(const DriverLibrary &lib)
        : merge(TARNEK_CALL(lib, TARNEK_FCTN_00039)),
          decode_period(TARNEK_CALL(lib, TARNEK_decode_vcsel_period)),
          init_histogram(TARNEK_CALL(lib, TARNEK_init_histogram_bin_data_struct)),
          xtalk_header(TARNEK_CALL(lib, TARNEK_copy_xtalk_bin_data_to_histogram_data_struct)),
          plane_rate(TARNEK_CALL(lib, TARNEK_FCTN_00040)),
          scale_shape(TARNEK_CALL(lib, TARNEK_FCTN_00041)),
          zero_phase(TARNEK_CALL(lib, TARNEK_hist_calc_zero_distance_phase)),
          ambient_thresholded(TARNEK_CALL(lib, TARNEK_hist_estimate_ambient_from_thresholded_bins)),
          ambient_bins(TARNEK_CALL(lib, TARNEK_hist_estimate_ambient_from_ambient_bins)),
          remove_ambient(TARNEK_CALL(lib, TARNEK_hist_remove_ambient_bins)),
          subtract_xtalk(TARNEK_CALL(lib, TARNEK_FCTN_00004)),
          window_sums(TARNEK_CALL(lib, TARNEK_FCTN_00005)),
          gen2_threshold(TARNEK_CALL(lib, TARNEK_FCTN_00006)),
          gen2_peak_shape(TARNEK_CALL(lib, TARNEK_FCTN_00007)),
          gen2_sigma(TARNEK_CALL(lib, TARNEK_FCTN_00008)),
          gen2_phase(TARNEK_CALL(lib, TARNEK_FCTN_00009)),
          gen2_results(TARNEK_CALL(lib, TARNEK_FCTN_00010)),
          rates(TARNEK_CALL(lib, TARNEK_FCTN_00011)),
          ranges(TARNEK_CALL(lib, TARNEK_FCTN_00012)),
          init_pulse_work(TARNEK_CALL(lib, TARNEK_FCTN_00016)),
          dmax(TARNEK_CALL(lib, TARNEK_FCTN_00001)),
          thresholds(TARNEK_CALL(lib, TARNEK_FCTN_00018)),
          scan_start(TARNEK_CALL(lib, TARNEK_FCTN_00019)),
          number_pulses(TARNEK_CALL(lib, TARNEK_FCTN_00020)),
          pulse_bounds(TARNEK_CALL(lib, TARNEK_FCTN_00021)),
          pulse_sums(TARNEK_CALL(lib, TARNEK_FCTN_00022)),
          pulse_copy(TARNEK_CALL(lib, TARNEK_FCTN_00023)),
          difference_filter(TARNEK_CALL(lib, TARNEK_FCTN_00024)),
          zero_crossing(TARNEK_CALL(lib, TARNEK_FCTN_00025)),
          three_windows(TARNEK_CALL(lib, TARNEK_FCTN_00034)),
          three_window_peak(TARNEK_CALL(lib, TARNEK_FCTN_00035)),
          pulse_sigma(TARNEK_CALL(lib, TARNEK_FCTN_00026)),
          phase_bounds(TARNEK_CALL(lib, TARNEK_FCTN_00027)),
          order_pulses(TARNEK_CALL(lib, TARNEK_FCTN_00028)),
          fill_entry(TARNEK_CALL(lib, TARNEK_FCTN_00029))
    {
    }
};

// The request's records, as the driver is handed them.
struct Records {
    TARNEK_dmax_calibration_data cal;
    TARNEK_dmax_config dmax_cfg;
    TARNEK_post_process_config config;
    TARNEK_histogram_bin_data hist;
    TARNEK_xtalk_argument xtalk;
};

Records records_of(const ProcessRequest &request)
{
    // A name the request does not carry gives empty Bytes, and what becomes of them is left to
    // record_of.
    const auto record = [&](const char *name) {
        const auto it = request.args.records.find(name);
        return it != request.args.records.end() ? it->second : Bytes{};
    };
    // Aggregate initialisation goes by position, so this list must follow the field order of
    // Records.
    return {record_of<TARNEK_dmax_calibration_data>(record("dmax_calibration")),
            record_of<TARNEK_dmax_config>(record("dmax_config")),
            record_of<TARNEK_post_process_config>(record("config")),
            record_of<TARNEK_histogram_bin_data>(record("histogram")), record_of<TARNEK_xtalk_argument>(record("xtalk"))};
}

// The driver's working storage: zero once, shared by both passes.
struct Storage {
    TARNEK_histogram_bin_data working;
    TARNEK_window_sums sums[3];
    TARNEK_gen2_candidates candidates;
    TARNEK_pulse_work_data pulse_work;
    TARNEK_bin_window_data bin_window;
    TARNEK_dmax_work dmax_work;
};

// One run of the steps over the request's records.
class StepRun {
public:
    StepRun(const DriverLibrary &lib, const ProcessRequest &request)
        : x_(lib), r_(records_of(request)), s_(std::make_unique<Storage>())
    {
        // The records are cleared as raw bytes, padding included. explain_request compares the
        // whole results record with memcmp, so a byte that no step writes must have a known value.
        std::memset(static_cast<void *>(s_.get()), 0, sizeof *s_);
        std::memset(&results_, 0, sizeof results_);
    }

    void run(Explanation &e);

private:
    int8_t prepare_expected_xtalk(Explanation &e);
    void preset_monitor();
    int select_monitor();
    void prepare_histogram(TARNEK_histogram_bin_data &hist, TARNEK_histogram_bin_data &aligned, PassStep &p);
    int8_t generation_2(PassStep &p);
    void gen2_fates(PassStep &p, const uint8_t *above, const uint8_t *shaped, const uint8_t *with_sigma);
    int8_t generation_3_or_4(PassStep &p);
    int8_t pulse_dmax(PassStep &p);
    int8_t detect_pulses(PassStep &p, bool gen4);
    int8_t measure_pulse(unsigned i, bool gen4, int8_t status);
    int8_t report_pulses(PassStep &p, int8_t status);
    void write_pulse_results_header();

    Exports x_;
    Records r_;
    std::unique_ptr<Storage> s_;
    TARNEK_range_results results_;
    // Filled by measure_pulse and read by report_pulses, which needs it because ordering may have
    // moved the pulses in the work record by then.
    std::vector<PulseStep> measured_;  // the pulses of the pass, in detection order
};

// The crosstalk histogram behind the shape: its header with zero bins, then with compensation on the
// shape scaled to the rate of the plane model over the measured region.
int8_t StepRun::prepare_expected_xtalk(Explanation &e)
{
    TARNEK_histogram_bin_data &xtalk = r_.xtalk.histogram;
    // This runs even with compensation off, so the later steps find a histogram with a valid
    // header and zero bins rather than whatever the request's record held.
    x_.init_histogram(0, r_.xtalk.shape.bin_count, &xtalk);
    x_.xtalk_header(&r_.xtalk.shape, &xtalk);
    int8_t status = 0;
    if (r_.config.xtalk_compensation_enable != 0) {
        int32_t rate = 0;
        status = x_.plane_rate(r_.config.xtalk_plane_offset, r_.config.xtalk_plane_x_gradient,
                               r_.config.xtalk_plane_y_gradient, 0, 0, r_.hist.spad_count, r_.hist.roi_centre_spad,
                               r_.hist.roi_size, &rate);
        // Recorded before the status is looked at, so the explanation shows the rate even when the
        // step failed; it is 0 if the call did not write one.
        e.xtalk_rate = static_cast<uint32_t>(rate);
        if (status == 0) {
            status = x_.scale_shape(&s_->working, &r_.xtalk.shape, e.xtalk_rate, &xtalk);
        }
    }
    // Copied whatever the status, while r_.xtalk.histogram itself stays in place as the source
    // that prepare_histogram subtracts from each compensated pass.
    e.expected_xtalk = xtalk;
    return status;
}

// Gives the monitor a neutral target taken from the merged histogram, so the merge has to come
// first. The values stand if the first pass finds no entry within the limits, or if no pass runs.
void StepRun::preset_monitor()
{
    TARNEK_range_data &m = results_.xtalk_monitor;
    m.target_index = 0;
    m.spad_count = s_->working.spad_count;
    m.period_count = s_->working.periods_elapsed;
    m.peak_signal_rate = 0;
    m.signal_events_per_spad = 0;
    m.range_status = 0;
}

// The last entry of the first pass within every limit of the monitor is copied over it; -1 for none.
int StepRun::select_monitor()
{
    const TARNEK_post_process_config &c = r_.config;
    int chosen = -1;
    // Bounded by the array as well as by the count, since the count comes from a record that other
    // steps write.
    for (unsigned i = 0; i < results_.entry_count && i < TARNEK_MAX_ENTRIES; ++i) {
        const TARNEK_range_data &e = results_.entries[i];
        // The spread |high - low| as a signed 16-bit value: one above 32767 comes out negative.
        const int difference = int{e.high_range_mm} - int{e.low_range_mm};
        // For example, a high of 20000 and a low of -20000 differ by 40000, which becomes 40000 -
        // 65536 = -25536 in 16 bits. The comparison below is made on that signed value, as int.
        const auto spread =
            static_cast<int16_t>(static_cast<uint16_t>(difference < 0 ? -difference : difference));
        // All comparisons are strict, and the signal and sigma limits are scaled up rather than
        // the measured values down. With a signal limit of 10 per spad, 159 passes and 160 does
        // not.
        const bool within = e.peak_range_mm > c.xtalk_monitor_min_range_mm &&
                            e.peak_range_mm < c.xtalk_monitor_max_range_mm &&
                            e.signal_events_per_spad < 16u * c.xtalk_monitor_max_signal_per_spad &&
                            e.sigma < 32u * c.xtalk_monitor_max_sigma &&
                            int{spread} < int{c.xtalk_monitor_max_range_spread_mm};
        if (within) {
            // No break here: a later entry replaces an earlier one, so with entries 0 and 2 within
            // the limits the monitor is entry 2.
            results_.xtalk_monitor = e;
            chosen = static_cast<int>(i);
        }
    }
    return chosen;
}

// Zero distance, the ambient estimate of the configuration's mode, the ambient bins removed, and with
// compensation on the aligned crosstalk subtracted: the preparation every generation makes.
void StepRun::prepare_histogram(TARNEK_histogram_bin_data &hist, TARNEK_histogram_bin_data &aligned, PassStep &p)
{
    x_.zero_phase(&hist);
    // The estimate has to precede remove_ambient, as the mode without a threshold reads the
    // ambient bins that are then taken out of the histogram. Any mode other than 2 takes that
    // branch.
    if (r_.config.ambient_estimation_mode == 2) {
        x_.ambient_thresholded(r_.config.ambient_threshold_sigma, &hist);
    } else {
        x_.ambient_bins(&hist);
    }
    x_.remove_ambient(&hist);
    // Snapshot between the two changes to hist: prepared holds the bins before the crosstalk is
    // subtracted and working the bins after. The tables of the explanation show both columns from
    // these copies.
    p.prepared = hist;
    if (p.subtracts_xtalk) {
        x_.subtract_xtalk(&r_.xtalk.histogram, &hist, &aligned);
    }
    p.working = hist;
    // Without subtraction this is the caller's record as it was handed in: zeros from generation
    // 2, or the state init_pulse_work left for generations 3 and 4.
    p.aligned_xtalk = aligned;
}

// Generation 2: window sums, threshold, peak shape, sigma, phase and results, then rates and ranges.
int8_t StepRun::generation_2(PassStep &p)
{
    const TARNEK_post_process_config &c = r_.config;
    // Works on a copy, because preparing a histogram changes its bins and the second pass must
    // start from the merged histogram again.
    TARNEK_histogram_bin_data copy = s_->working;
    TARNEK_histogram_bin_data aligned;
    // Cleared because window_sums runs over it in either pass; without subtraction the crosstalk
    // sums are then taken over zeros.
    std::memset(&aligned, 0, sizeof aligned);
    prepare_histogram(copy, aligned, p);
    p.period_bins = x_.decode_period(copy.vcsel_period);
    TARNEK_gen2_candidates &cand = s_->candidates;
    // The three sums have fixed roles: sums[0] is the detection window, sums[1] the ranging window
    // and sums[2] the ranging window over the aligned crosstalk. gen2_fates reads the first two
    // again.
    x_.window_sums(c.gen2_detect_half_width, &copy, &s_->sums[0]);
    x_.gen2_threshold(c.signal_threshold_sigma, &s_->sums[0], &cand);
    // The candidate record is updated in place by each step, so the flags are copied out between
    // steps. Comparing the copies later tells which step dropped a bin, which the final flags
    // alone could not.
    uint8_t above[TARNEK_HIST_BINS];
    std::memcpy(above, cand.above_threshold, sizeof above);
    x_.window_sums(c.gen2_range_half_width, &copy, &s_->sums[1]);
    x_.window_sums(c.gen2_range_half_width, &aligned, &s_->sums[2]);
    x_.gen2_peak_shape(&s_->sums[1], &cand);
    uint8_t shaped[TARNEK_HIST_BINS];
    std::memcpy(shaped, cand.candidate, sizeof shaped);
    x_.gen2_sigma(c.sigma_estimator_ref, &s_->sums[1], &s_->sums[2], &cand);
    uint8_t with_sigma[TARNEK_HIST_BINS];
    std::memcpy(with_sigma, cand.candidate, sizeof with_sigma);
    x_.gen2_phase(&s_->sums[1], nullptr, &cand);
    x_.gen2_results(c.min_signal_events, c.max_sigma, &copy, &s_->sums[1], &cand, &results_);
    gen2_fates(p, above, shaped, with_sigma);
    int8_t status = 0;
    for (unsigned k = 0; k < results_.entry_count && k < TARNEK_MAX_ENTRIES; ++k) {
        // The first failure leaves the remaining entries without rates and ranges, though they
        // stay in the count. An entry whose own rates step fails gets no range either.
        if (status == 0) {
            TARNEK_range_data &entry = results_.entries[k];
            status = x_.rates(copy.pulse_width, copy.oscillator_frequency, copy.periods_elapsed, copy.spad_count,
                              &entry);
            if (status == 0) {
                x_.ranges(c.range_gain, c.range_offset_mm, &entry);
            }
        }
    }
    return status;
}

// Each bin's flags after each candidate step, and its fate in the results step's order: bins in turn,
// reported while fewer than four are.
void StepRun::gen2_fates(PassStep &p, const uint8_t *above, const uint8_t *shaped, const uint8_t *with_sigma)
{
    const TARNEK_gen2_candidates &cand = s_->candidates;
    const TARNEK_window_sums &detect = s_->sums[0];
    const TARNEK_window_sums &range = s_->sums[1];
    p.gen2_threshold = cand.threshold;
    p.gen2_ambient_per_window = range.ambient_per_window;
    int entries = 0;
    // Starts at the candidates' first bin, so bins before it get no row and no fate.
    for (unsigned i = cand.first_bin; i < cand.bin_count && i < TARNEK_HIST_BINS; ++i) {
        Gen2Bin b;
        b.bin = i;
        b.window_total = detect.window_total[i];
        b.above = above[i] != 0;
        b.lower_excess = range.lower_excess[i];
        b.upper_excess = range.upper_excess[i];
        b.peak_shape = cand.peak_shape[i] != 0;
        b.sigma = cand.candidate_sigma[i];
        b.phase = cand.interpolated_phase[i];
        // Total less ambient over the ranging window, not the detection window: a total of 900
        // with an ambient of 250 gives a signal of 650.
        b.signal = range.window_total[i] - range.ambient_per_window;
        // The first test a bin fails names its fate, so the tests must stay in the order of the
        // steps. A bin below the threshold is called that even if its later flags are zero too.
        if (!b.above) {
            b.fate = CandidateFate::BelowThreshold;
        } else if (shaped[i] == 0) {
            b.fate = CandidateFate::NotPeakShaped;
        } else if (with_sigma[i] == 0) {
            b.fate = CandidateFate::NoSigma;
        } else if (cand.candidate[i] == 0) {
            b.fate = CandidateFate::CentreAtAmbient;
        } else if (!(b.signal > r_.config.min_signal_events)) {
            b.fate = CandidateFate::SignalTooLow;
        } else if (!(b.sigma < r_.config.max_sigma)) {
            b.fate = CandidateFate::SigmaAtLimit;
        } else if (entries >= TARNEK_MAX_ENTRIES) {
            b.fate = CandidateFate::NoRoom;
        } else {
            b.fate = CandidateFate::Reported;
            // The running count doubles as the index of the entry in the results, which holds as
            // long as the results step reports qualifying bins in this same order.
            b.entry = entries++;
        }
        p.gen2_bins.push_back(b);
    }
}

// Starts a results record for a pass of generations 3 and 4. Setting the count to 0 drops the
// entries of the pass before, while the crosstalk monitor is left alone, so the choice made after
// the first pass survives the second.
void StepRun::write_pulse_results_header()
{
    const TARNEK_histogram_bin_data &h = s_->working;
    results_.hist_byte_0 = h.header_0;
    results_.hist_byte_1 = h.header_1;
    results_.hist_byte_2 = h.header_2;
    results_.hist_byte_123 = h.header_3;
    std::memset(results_.ambient_dmax, 0, sizeof results_.ambient_dmax);
    results_.reserved_14 = 0;
    results_.entry_capacity = TARNEK_MAX_ENTRIES;
    results_.entry_count = 0;
}

// The five DMAX values, the detection's noise multiplier written into the DMAX configuration first.
int8_t StepRun::pulse_dmax(PassStep &p)
{
    TARNEK_pulse_work_data &w = s_->pulse_work;
    // Changes the run's own copy of the DMAX configuration, not the caller's request. It must
    // precede the loop, since each call is given this record.
    r_.dmax_cfg.signal_threshold_sigma = r_.config.signal_threshold_sigma;
    int8_t status = 0;
    // Stops at the first failure; the values after it keep the 0 that write_pulse_results_header
    // gave them.
    for (unsigned k = 0; k < TARNEK_DMAX_REFLECTANCES && status == 0; ++k) {
        status = x_.dmax(r_.dmax_cfg.dmax_reflectance[k], &r_.cal, &r_.dmax_cfg, &w.hist, &s_->dmax_work,
                         &results_.ambient_dmax[k]);
    }
    std::memcpy(p.dmax, results_.ambient_dmax, sizeof p.dmax);
    p.dmax_status = status;
    return status;
}

// Thresholds, the scan's start, the pulses numbered and bounded; generation 4 stops at a failed step.
int8_t StepRun::detect_pulses(PassStep &p, bool gen4)
{
    const TARNEK_post_process_config &c = r_.config;
    TARNEK_pulse_work_data &w = s_->pulse_work;
    int8_t status = x_.thresholds(c.threshold_ambient_gain, c.signal_threshold_sigma, c.min_signal_threshold,
                                  c.xtalk_compensation_enable, &w.hist, &w.xtalk_hist, &w);
    // Generation 3 discards the status here and after each step below, so its steps all run; in
    // generation 4 the first non-zero status skips the rest.
    status = gen4 ? status : 0;
    // The list compiles because the three exports share one signature. Their order matters, as
    // each works on what the one before left in the work record.
    for (auto step : {x_.scan_start, x_.number_pulses, x_.pulse_bounds}) {
        if (status == 0) {
            const int8_t s = step(&w);
            status = gen4 ? s : 0;
        }
    }
    // Copied out even after a failed step, so the explanation can show how far detection came. The
    // clamp keeps the copies inside the fixed arrays if the record's bin count is larger.
    const unsigned bins = std::min<unsigned>(w.hist.bin_count, TARNEK_HIST_BINS);
    p.thresholds.assign(w.bin_thresholds, w.bin_thresholds + bins);
    p.above.assign(w.detect_flags, w.detect_flags + bins);
    p.pulse_of_bin.assign(w.pulse_of_bin, w.pulse_of_bin + bins);
    p.scan_start_bin = w.start_bin;
    p.period_bins = w.period_bins;
    return status;
}

// The largest rise of the difference filter's output across a crossing from <= 0 to >= 1 inside the
// pulse's window, as the zero-crossing step compares it with its minimum step; -1 for none.
int32_t largest_crossing(const TARNEK_pulse_work_data &w, const TARNEK_pulse_data &pulse)
{
    int32_t largest = -1;
    const unsigned n = w.period_bins;
    // Pulse bins are not wrapped: a pulse across the end of the period has an end bin beyond it.
    // With a period of 24 and a pulse from 22 to 26, the pairs compared are 22-23, 23-0, 0-1 and
    // 1-2. A period of 0 skips the loop, which also avoids dividing by zero.
    for (unsigned k = pulse.start_bin; n > 0 && k < pulse.end_bin; ++k) {
        const unsigned b = k % n, b1 = (k + 1) % n;
        // The histogram may hold fewer bins than the period, for instance 20 of 24. Pairs touching
        // the missing bins are left out.
        if (b >= w.bin_count || b1 >= w.bin_count) {
            continue;
        }
        const int32_t current = w.filter_output[b], following = w.filter_output[b1];
        // A step from -3 to 5 counts as 8. The smallest rise that can count is 1, from 0 to 1, so
        // -1 cannot be mistaken for a crossing.
        if (current <= 0 && following >= 1) {
            largest = std::max(largest, following - current);
        }
    }
    return largest;
}

// Sums, the pulse-only histograms, the peak (difference filter or three windows), sigma and phase bounds
// of pulse i; generation 4 takes each step only while the status is 0.
int8_t StepRun::measure_pulse(unsigned i, bool gen4, int8_t status)
{
    const TARNEK_post_process_config &c = r_.config;
    TARNEK_pulse_work_data &w = s_->pulse_work;
    const auto index = static_cast<uint8_t>(i);
    // Carries the difference between the generations for the whole method: in generation 3 the
    // result is dropped and the status stays 0, so none of the checks below holds a step back.
    const auto step = [&](int8_t result) { status = gen4 ? result : 0; };
    step(x_.pulse_sums(index, &w.hist, &w));
    if (status == 0) {
        // The same pulse is copied twice from the prepared histogram, here with the ambient per
        // bin as the fourth argument and next with 0. pulse_sigma needs both copies, and the peak
        // search uses this one.
        step(x_.pulse_copy(index, &w.hist, &w, w.hist.ambient_per_bin, &w.pulse_ambient_hist));
    }
    if (status == 0) {
        step(x_.pulse_copy(index, &w.hist, &w, 0, &w.pulse_signal_hist));
    }
    if (status == 0) {
        step(x_.pulse_copy(index, &w.xtalk_hist, &w, 0, &w.pulse_xtalk_hist));
    }
    PulseStep measured;
    measured.detected_as = i;
    if (status == 0) {
        TARNEK_pulse_data &pulse = w.pulses[i];
        if (gen4) {
            // The windows are handed from the first call to the second through s_->bin_window,
            // which is one record for all pulses, so the two calls must stay together for each
            // pulse.
            x_.three_windows(index, &w.pulse_ambient_hist, &w, &s_->bin_window);
            x_.three_window_peak(index, nullptr, &s_->bin_window, &w);
        } else {
            x_.difference_filter(index, &w.pulse_ambient_hist, &w);
            // An empty window gets no peak search, so the pulse keeps the peak bin it already had.
            if (pulse.start_bin < pulse.end_bin) {
                x_.zero_crossing(index, c.zero_crossing_min_step, &w);
            }
            // Read now because the filter output is a single array in the work record, not one per
            // pulse; the filter run of the next pulse writes to it again.
            measured.largest_crossing = largest_crossing(w, pulse);
        }
        // Comes after the peak search, whose peak bin is an input here. The sigma goes straight
        // into the pulse record, and the phase bounds follow if the status allows.
        step(x_.pulse_sigma(pulse.peak_bin, c.sigma_estimator_ref, w.period_bins, pulse.filter_half_width,
                            c.xtalk_compensation_enable, &w.pulse_ambient_hist, &w.pulse_signal_hist,
                            &w.pulse_xtalk_hist, &pulse.sigma));
        if (status == 0) {
            step(x_.phase_bounds(index, 1, &w.hist, &w));
        }
    }
    // Kept even when a step failed, so the pulse can still be found, with its detection number,
    // when the fates are decided.
    measured.pulse = w.pulses[i];
    measured_.push_back(measured);
    return status;
}

// The reporting loop the generations carry in line: each pulse in order qualifies while there is room,
// with signal above min_signal_events and a peak; a qualifying pulse is filled (status, rates, ranges)
// while the status is 0 and counted either way.
int8_t StepRun::report_pulses(PassStep &p, int8_t status)
{
    const TARNEK_post_process_config &c = r_.config;
    TARNEK_pulse_work_data &w = s_->pulse_work;
    for (unsigned j = 0; j < w.pulse_count && j < TARNEK_MAX_PULSES; ++j) {
        const TARNEK_pulse_data &pulse = w.pulses[j];
        PulseStep step;
        // Ordering may have changed the position of a pulse, so its measurement is found again by
        // its start bin. That relies on the pulses of a pass having different start bins; if two
        // were equal, the later measurement would be taken.
        for (const PulseStep &m : measured_) {
            if (m.pulse.start_bin == pulse.start_bin) {
                step = m;
            }
        }
        // The detection number and the largest crossing come from the measurement; the pulse
        // itself is taken from the ordered record, as the reporting sees it.
        step.pulse = pulse;
        const bool room = results_.entry_count < results_.entry_capacity;
        const bool signal = pulse.signal_events > c.min_signal_events;
        const bool peak = pulse.peak_bin != kNoPeak;
        if (room && signal && peak) {
            if (status == 0) {
                TARNEK_range_data &entry = results_.entries[results_.entry_count];
                x_.fill_entry(results_.entry_count, c.min_phase_margin, c.max_phase_margin, c.max_sigma, &w.hist,
                              &w.pulses[j], &entry);
                // A failure here still leaves this pulse Reported and counted, but stops the
                // filling of later ones. If the second of three qualifying pulses fails, the fates
                // are Reported, Reported and NotFilled, and the entry count is 3.
                status = x_.rates(w.hist.pulse_width, w.hist.oscillator_frequency, w.hist.periods_elapsed,
                                  w.hist.spad_count, &entry);
                if (status == 0) {
                    x_.ranges(c.range_gain, c.range_offset_mm, &entry);
                }
                step.fate = PulseFate::Reported;
                // Taken before the count goes up, so it is the index of the entry just filled.
                step.entry = results_.entry_count;
            } else {
                step.fate = PulseFate::NotFilled;
            }
            ++results_.entry_count;
        } else {
            // When several conditions fail, a missing peak is named before a low signal, and a low
            // signal before a lack of room. The text names just this one reason.
            step.fate = !peak ? PulseFate::NoPeak : !signal ? PulseFate::SignalTooLow : PulseFate::NoRoom;
        }
        p.pulses.push_back(step);
    }
    return status;
}

// Generations 3 and 4: the working record initialised, the histogram prepared, the DMAX, detection, each
// pulse measured, the pulses ordered and reported; generation 4 examines every step's status.
int8_t StepRun::generation_3_or_4(PassStep &p)
{
    const bool gen4 = r_.config.algo_generation == 4;
    TARNEK_pulse_work_data &w = s_->pulse_work;
    // Must precede the next line: the histogram is copied into the record that this call
    // initialises.
    x_.init_pulse_work(&w);
    w.hist = s_->working;
    // Must precede the DMAX step, which writes its values into the results and relies on the zeros
    // set here.
    write_pulse_results_header();
    prepare_histogram(w.hist, w.xtalk_hist, p);
    int8_t status = pulse_dmax(p);
    // The one status that ends both generations early. The pass then has no thresholds and no
    // pulses to show.
    if (status != 0) {
        return status;
    }
    status = detect_pulses(p, gen4);
    // The list belongs to the run, not to the pass; pulses of the first pass would otherwise be
    // matched by start bin in the second.
    measured_.clear();
    // Generation 4 leaves the loop after the first pulse that fails. Generation 3 goes through all
    // pulses, as its status stays 0.
    for (unsigned i = 0; i < w.pulse_count && i < TARNEK_MAX_PULSES && (status == 0 || !gen4); ++i) {
        status = measure_pulse(i, gen4, status);
    }
    if (!gen4 || status == 0) {
        x_.order_pulses(r_.config.target_order, &w);
    }
    if (gen4 && w.pulse_count == 0) {
        return status;
    }
    // Generation 4 reports even with a failed status: its qualifying pulses are then counted but
    // not filled. Generation 3 starts from 0, so its result depends on the rates step alone.
    return report_pulses(p, gen4 ? status : 0);
}

void StepRun::run(Explanation &e)
{
    // Copied before the loop below changes the compensation flag, so the explanation shows the
    // configuration as requested.
    e.config = r_.config;
    e.generation = r_.config.algo_generation;
    // Everything after this reads the merged histogram: the crosstalk scaling, the monitor's
    // preset and both passes.
    x_.merge(&r_.hist, &s_->working);
    e.merged = s_->working;
    e.compensation = r_.config.xtalk_compensation_enable != 0;
    int8_t status = prepare_expected_xtalk(e);
    e.xtalk_status = status;
    preset_monitor();
    const unsigned passes = e.compensation ? 2 : 1;
    for (unsigned k = 0; k < passes; ++k) {
        // The steps read the flag from the configuration, so the pass index is written into it: 0
        // makes the first pass run without crosstalk even when compensation was asked for, and 1
        // turns it on for the second. The expected crosstalk must therefore be prepared before the
        // loop, while the flag is still the request's.
        r_.config.xtalk_compensation_enable = static_cast<uint8_t>(k);
        PassStep p;
        p.pass = k;
        p.subtracts_xtalk = k != 0;
        // A skipped pass keeps these zeroed histograms, with a bin count of 0.
        std::memset(&p.prepared, 0, sizeof p.prepared);
        p.working = p.aligned_xtalk = p.prepared;
        // A failure before the first pass or during it skips what follows. The skipped pass is
        // still appended with ran false and the earlier status, so the number of passes shown
        // depends on compensation alone.
        if (status == 0) {
            p.ran = true;
            const unsigned g = r_.config.algo_generation;
            status = g == 2 ? generation_2(p) : g == 3 || g == 4 ? generation_3_or_4(p) : TARNEK_STATUS_UNKNOWN_GENERATION;
            // The monitor is chosen from the first pass, before the second one replaces the
            // entries it was copied from.
            if (k == 0 && status == 0) {
                p.monitor_entry = select_monitor();
            }
        }
        p.status = status;
        // A copy per pass, because the next pass writes into the same results record.
        p.results = results_;
        e.passes.push_back(std::move(p));
    }
    e.status = status;
    e.results = results_;
}

// The phase window of the reporting step as it forms it in 16 bits.
PhaseWindow phase_window_of(const TARNEK_post_process_config &c, uint16_t zero_phase)
{
    PhaseWindow w;
    // Margins are scaled by 256. With a zero phase of 1000, a low margin of 2 gives 1000 - 512 =
    // 488. A zero phase of 512 or less has no lower bound, since it must exceed the margin.
    const uint32_t below = 256u * c.min_phase_margin;
    w.has_low = zero_phase > below;
    w.low = w.has_low ? zero_phase - below : 0;
    // The sum wraps at 16 bits: 65000 with a margin of 8 gives 67048, which is kept as 1512.
    w.high = (zero_phase + 256u * c.max_phase_margin) & 0xFFFFu;
    return w;
}

}  // namespace

// The names go into the text and the JSON alike, so changing one changes both outputs. A value
// without a case of its own reads as "reported".
const char *candidate_fate_name(CandidateFate fate)
{
    switch (fate) {
    case CandidateFate::BelowThreshold: return "below the threshold";
    case CandidateFate::NotPeakShaped: return "not shaped as a peak";
    case CandidateFate::NoSigma: return "no sigma";
    case CandidateFate::CentreAtAmbient: return "centre at the ambient";
    case CandidateFate::SignalTooLow: return "signal too low";
    case CandidateFate::SigmaAtLimit: return "sigma at the limit";
    case CandidateFate::NoRoom: return "no room";
    default: return "reported";
    }
}

const char *pulse_fate_name(PulseFate fate)
{
    switch (fate) {
    case PulseFate::NoPeak: return "no peak";
    case PulseFate::SignalTooLow: return "signal too low";
    case PulseFate::NoRoom: return "no room";
    case PulseFate::NotFilled: return "not filled";
    default: return "reported";
    }
}

Explanation explain_request(const DriverLibrary &lib, const ProcessRequest &request,
                            const std::vector<TargetTruth> *truth)
{
    Explanation e;
    StepRun(lib, request).run(e);
    // A separate run of the complete process on the same request. The replay worked on its own
    // copies of the records, so this run sees the input unchanged.
    const ProcessResult driver = run_process(lib, request);
    e.driver_status = driver.status;
    // at() throws if the driver's outputs hold no "results" record, rather than comparing with an
    // empty one.
    e.driver_results = record_of<TARNEK_range_results>(driver.outputs.at("results"));
    e.same_as_driver = e.driver_status == e.status && std::memcmp(&e.driver_results, &e.results, sizeof e.results) == 0;
    const PassStep *last = nullptr;
    // Finds the last pass that ran, as its zero distance belongs to the final results. With a
    // failed first pass, that is the first one; if none ran, the phase window is formed from 0.
    for (const PassStep &p : e.passes) {
        last = p.ran ? &p : last;
    }
    e.phase_window = phase_window_of(e.config, last != nullptr ? last->working.zero_distance_phase : 0);
    // Generation 2 compares sigma with the configured value as it stands, the others with 32 times
    // it: a max_sigma of 20 means 20 in the one case and 640 in the other.
    e.sigma_limit = e.generation == 2 ? e.config.max_sigma : 32u * e.config.max_sigma;
    // The gain is a fraction of 8192, so 8192 leaves the step unchanged and 4096 halves it.
    e.mm_per_phase = mm_per_phase_step(e.merged.oscillator_frequency) * e.config.range_gain / 8192.0;
    // A null pointer means the truth is not known and leaves score and verdicts unset. An empty
    // list is a known scene without targets, which the text words differently.
    if (truth != nullptr) {
        e.truth_known = true;
        e.truth = *truth;
        e.score = score_frame(e.truth, e.results);
        // Comes last because it is given the whole explanation and may read the score, limits and
        // passes set above.
        e.verdicts = target_verdicts(e);
    }
    return e;
}

}  // namespace tarnek::tool

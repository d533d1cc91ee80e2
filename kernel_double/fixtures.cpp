// The realistic records and requests, built field by field.
#include "fixtures.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace tarnek::fixtures {

namespace {

// Timing of the reference measurement: the oscillator word, periods and SPADs of a typical ranging.
constexpr uint16_t kOscillatorFrequency = 48288;
constexpr uint32_t kPeriodsElapsed = 100;
constexpr uint16_t kSpadCount = 10240;  // 40 SPADs, 8 fractional bits
constexpr uint16_t kPulseWidth = 48;
constexpr uint8_t kVcselPeriodCode = 9;  // 20 bins
// Shared by the histogram and the crosstalk shape, where it fills both reference_phase and
// zero_distance_phase, so changing it moves all three together.
constexpr uint16_t kReferencePhase = 1000;

// Signal of a pulse around its peak bin, before ambient light is added.
constexpr int32_t kPulseShape[] = {40, 250, 900, 1500, 700, 180, 30};
// Index of the largest entry, 1500, in kPulseShape. It must follow that entry if the shape is
// edited, or the peak no longer lands on the requested bin.
constexpr int kPulsePeakIndex = 3;

// A small deterministic spread, so that bins are not suspiciously flat.
int32_t jitter(uint32_t i) { return static_cast<int32_t>((i * 37u) % 11u) - 5; }

// Gives a record with every byte cleared by memset, padding included, so that fields a builder
// does not set are 0 rather than indeterminate.
template <typename T>
T zeroed()
{
    // memset over an object is sound only for such types; a record that gains a non-trivial member
    // stops the build here.
    static_assert(std::is_trivially_copyable<T>::value, "records are plain bytes");
    T record;
    std::memset(static_cast<void *>(&record), 0, sizeof record);
    return record;
}

// The kernel driver's tags of a request.
kernel_double::RequestFrame tagged(kernel_double::RequestFrame request, uint8_t process_no)
{
    request.opaque(0x5A, 0x00010000u + process_no, 0xC0DEu);
    return request;
}

}  // namespace

// Builds the bins in two passes, a level of ambient light with a fixed spread and then the pulse
// added on top, and fills in the settings of the measurement. Nothing is random, so equal
// arguments give equal bins.
TARNEK_histogram_bin_data measured_histogram(uint32_t target_bin, int32_t ambient)
{
    auto h = zeroed<TARNEK_histogram_bin_data>();
    TARNEK_init_histogram_bin_data_struct(ambient, TARNEK_HIST_BINS, &h);
    const uint8_t codes[TARNEK_GROUPS] = {7, 0, 1, 2, 3, 4};
    std::copy(codes, codes + TARNEK_GROUPS, h.group_code);
    // Goes with the offset of 4 in the pulse loop below: the first four raw bins hold ambient
    // light only. Change both together.
    h.ambient_bin_count = 4;
    for (uint32_t i = 0; i < TARNEK_HIST_BINS; ++i) {
        // jitter() lies between -5 and 5, so an ambient of 50 gives bins from 45 to 55; an ambient
        // below 5 makes some bins negative.
        h.bin_data[i] = ambient + jitter(i);
    }
    // The pulse lies in the groups after the ambient group: raw bin = target bin + 4.
    for (int k = 0; k < static_cast<int>(sizeof kPulseShape / sizeof kPulseShape[0]); ++k) {
        // For target bin 10 the peak (k = 3) falls on raw bin 14 and the whole pulse covers raw
        // bins 11 to 17.
        const int raw = static_cast<int>(target_bin) + 4 + k - kPulsePeakIndex;
        // Cuts off what would fall into the ambient group or past the last bin. For target bin 2
        // the pulse would start at raw bin 3, so its first value, 40, is dropped and raw bin 4
        // gets 250.
        if (raw >= 4 && raw < TARNEK_HIST_BINS) {
            h.bin_data[raw] += kPulseShape[k];
        }
    }
    h.spad_count = kSpadCount;
    h.reference_phase = kReferencePhase;
    h.pulse_width = kPulseWidth;
    h.vcsel_period = kVcselPeriodCode;
    h.oscillator_frequency = kOscillatorFrequency;
    h.periods_elapsed = kPeriodsElapsed;
    h.measurement_duration = 1000;
    h.roi_centre_spad = 136;
    h.roi_size = 0x33;
    return h;
}

// The generation is stored unchecked. The crosstalk plane and monitor limits are filled in either
// way, so configurations with and without compensation differ in the enable field alone.
TARNEK_post_process_config post_process_config(uint8_t generation, bool xtalk_compensation)
{
    auto c = zeroed<TARNEK_post_process_config>();
    c.algo_generation = generation;
    c.target_order = 1;
    c.gen2_detect_half_width = 1;
    c.gen2_range_half_width = 2;
    c.ambient_estimation_mode = 0;
    c.ambient_threshold_sigma = 32;
    c.signal_threshold_sigma = 80;
    c.threshold_ambient_gain = 4096;
    c.min_signal_threshold = 20;
    c.zero_crossing_min_step = 4;
    c.min_signal_events = 100;
    c.sigma_estimator_ref = 2;
    c.max_sigma = 2000;
    c.range_offset_mm = 0;
    c.range_gain = 2048;
    c.min_phase_margin = 8;
    c.max_phase_margin = 200;
    c.xtalk_compensation_enable = xtalk_compensation ? 1 : 0;
    c.xtalk_plane_offset = 100;
    c.xtalk_plane_x_gradient = 2;
    c.xtalk_plane_y_gradient = -3;
    c.xtalk_monitor_min_range_mm = -100;
    c.xtalk_monitor_max_range_mm = 5000;
    c.xtalk_monitor_max_signal_per_spad = 0xFFFF;
    c.xtalk_monitor_max_sigma = 0xFFFF;
    c.xtalk_monitor_max_range_spread_mm = 0xFFFF;
    return c;
}

TARNEK_dmax_calibration_data dmax_calibration()
{
    auto cal = zeroed<TARNEK_dmax_calibration_data>();
    // The same SPAD count as in the histogram and in dmax_config(), so the three records agree.
    cal.ref_spad_count = kSpadCount;
    cal.ref_signal_rate = 2560;
    cal.ref_distance_mm = 600;
    cal.ref_reflectance = 17;
    cal.signal_scale = 256;
    return cal;
}

TARNEK_dmax_config dmax_config()
{
    auto cfg = zeroed<TARNEK_dmax_config>();
    cfg.signal_noise_sigma = 32;
    cfg.signal_threshold_sigma = 80;
    cfg.min_total_events = 32;
    cfg.min_pulse_events = 100;
    // Includes 17, which is also the calibration's reference reflectance and the default target of
    // ambient_dmax_request().
    const uint16_t reflectances[TARNEK_DMAX_REFLECTANCES] = {5, 17, 30, 50, 88};
    std::copy(reflectances, reflectances + TARNEK_DMAX_REFLECTANCES, cfg.dmax_reflectance);
    cfg.dmax_spad_count = kSpadCount;
    cfg.ambient_rate_limit = 2000;
    return cfg;
}

// Fills only the shape; the rest of the argument stays zero.
TARNEK_xtalk_argument xtalk_argument()
{
    auto x = zeroed<TARNEK_xtalk_argument>();
    x.shape.first_bin = 0;
    x.shape.bin_capacity = TARNEK_HIST_BINS;
    x.shape.bin_count = TARNEK_SHAPE_BINS;
    // The weights add up to 1024, with the peak of 480 in bin 3.
    const uint32_t shape[TARNEK_SHAPE_BINS] = {4, 40, 310, 480, 150, 30, 6, 2, 1, 1, 0, 0};
    std::copy(shape, shape + TARNEK_SHAPE_BINS, x.shape.bin_data);
    x.shape.reference_phase = kReferencePhase;
    x.shape.pulse_width = kPulseWidth;
    x.shape.oscillator_frequency = kOscillatorFrequency;
    x.shape.zero_distance_phase = kReferencePhase;
    return x;
}

TARNEK_xtalk_calibration_input calibration_input()
{
    auto in = zeroed<TARNEK_xtalk_calibration_input>();
    // Four samples lie close together, between 380 and 430, and the fifth is about four times as
    // high; all five are marked valid.
    const uint32_t rates[TARNEK_XTALK_SAMPLES] = {410, 380, 430, 395, 1600};
    for (int s = 0; s < TARNEK_XTALK_SAMPLES; ++s) {
        in.samples[s].valid = 1;
        in.samples[s].rate = rates[s];
        in.samples[s].normalising_count = 1000;
    }
    // Crosstalk alone: a sharp return in the first bins after the ambient group, no target.
    in.histogram = measured_histogram(2, 20);
    in.window_start_bin = 0;
    in.window_end_bin = 11;
    return in;
}

// Each pair shows one target to two histograms, B with a third of A's signal above the ambient
// level of 50. The target moves one bin further with each pair, starting at bin 8.
TARNEK_dual_reflectance_histograms dual_reflectance_histograms()
{
    auto d = zeroed<TARNEK_dual_reflectance_histograms>();
    for (int k = 0; k < TARNEK_DUAL_PAIRS; ++k) {
        d.histograms_a[k] = measured_histogram(8 + k, 50);
        d.histograms_b[k] = measured_histogram(8 + k, 50);
        for (int i = 0; i < TARNEK_HIST_BINS; ++i) {
            // Only the part above ambient is scaled. In the first pair A's peak, raw bin 12, is 50
            // - 1 + 1500 = 1549, so B gets 50 + 1499 / 3 = 549; the division drops the fraction.
            d.histograms_b[k].bin_data[i] = 50 + (d.histograms_a[k].bin_data[i] - 50) / 3;
        }
        d.histograms_a[k].ambient_per_bin = 50;
        d.histograms_b[k].ambient_per_bin = 50;
        // Comes last, when the bins and ambient level of both histograms are final.
        TARNEK_hist_calc_zero_distance_phase(&d.histograms_a[k]);
        TARNEK_hist_calc_zero_distance_phase(&d.histograms_b[k]);
    }
    return d;
}

kernel_double::RequestFrame histogram_request(uint8_t generation, bool xtalk_compensation, uint32_t target_bin,
                                              int32_t ambient)
{
    // The process number given to tagged() only forms the opaque_1 tag, here 0x10001; it has to be
    // kept in step with the request builder it wraps.
    return tagged(kernel_double::hist_process_request(dmax_calibration(), dmax_config(),
                                                      post_process_config(generation, xtalk_compensation),
                                                      measured_histogram(target_bin, ambient), xtalk_argument()),
                  protocol::IPP_PROC_HIST_PROCESS);
}

kernel_double::RequestFrame calibration_request()
{
    return tagged(kernel_double::xtalk_calibration_request(calibration_input()), protocol::IPP_PROC_XTALK_CALIBRATION);
}

kernel_double::RequestFrame ambient_dmax_request(uint16_t target_reflectance)
{
    // Uses the default histogram, so the target's pulse is present as well as the ambient light.
    return tagged(kernel_double::ambient_dmax_request(target_reflectance, dmax_calibration(), dmax_config(),
                                                      measured_histogram()),
                  protocol::IPP_PROC_AMBIENT_DMAX);
}

kernel_double::RequestFrame dual_reflectance_request(uint8_t subtract_direction)
{
    return tagged(kernel_double::dual_reflectance_request(dual_reflectance_histograms(), 0, subtract_direction),
                  protocol::IPP_PROC_DUAL_REFLECTANCE_XTALK);
}

kernel_double::RequestFrame typical_request(uint8_t process_no)
{
    switch (process_no) {
        case protocol::IPP_PROC_HIST_PROCESS: return histogram_request(3, true);
        case protocol::IPP_PROC_XTALK_CALIBRATION: return calibration_request();
        case protocol::IPP_PROC_AMBIENT_DMAX: return ambient_dmax_request();
        // Process 4 has no case of its own and arrives here too.
        default: return dual_reflectance_request();
    }
}

std::vector<NamedRequest> realistic_requests()
{
    std::vector<NamedRequest> out;
    for (uint8_t generation : {uint8_t{2}, uint8_t{3}, uint8_t{4}}) {
        for (bool xtalk : {false, true}) {
            // Adding the generation to '0' gives a single digit, which is enough for 2 to 4; a
            // generation above 9 would need another conversion.
            out.push_back({std::string("process 1, generation ") + char('0' + generation) +
                               (xtalk ? ", compensation" : ""),
                           histogram_request(generation, xtalk)});
        }
    }
    out.push_back({"process 2, calibration", calibration_request()});
    out.push_back({"process 3, ambient DMAX", ambient_dmax_request()});
    out.push_back({"process 4, dual reflectance", dual_reflectance_request()});
    return out;
}

}  // namespace tarnek::fixtures

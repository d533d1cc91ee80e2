// Synthesis of histograms from a physical scene; docs/scene-model.md describes the model.
#include "tools/core/scene/scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/core/common/text.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/scene/photon_noise.h"

namespace tarnek::tool {
namespace {

constexpr double kPhasePerBin = 2048.0;
// Results carry ranges as 16-bit millimetres.
constexpr double kMinReportedRangeMm = -32768.0;
constexpr double kMaxReportedRangeMm = 32767.0;

bool is_ambient_code(uint8_t code) { return (code & 7u) == 7u; }

// Mean events of one period bin: ambient, each target's pulse and the crosstalk pulse.
double bin_mean(const Scene &scene, const std::vector<TargetTruth> &truth, double zero_bins, int bin, int period)
{
    const double width = scene.sensor.pulse_width / 16.0;
    double mean = scene.ambient;
    for (const TargetTruth &t : truth) {
        mean += t.signal_events * pulse_fraction(t.phase / kPhasePerBin, width, bin, period);
    }
    if (scene.xtalk > 0.0) {
        mean += scene.xtalk * pulse_fraction(zero_bins, width, bin, period);
    }
    return mean;
}

// The ranges of a whole period, from zero distance on, through the configuration's gain and offset must
// fit the 16-bit range that results report: beyond it reported ranges wrap, and a slow oscillator (long
// bins) or a long VCSEL period would put a 1000 mm target at 18974 mm with a valid status.
void check_period_range(const Scene &scene, int period)
{
    const double bin_mm = kPhasePerBin * mm_per_phase_step(scene.sensor.oscillator_frequency);
    const double gain = scene.range_gain / 8192.0;
    const double offset = scene.range_offset_mm;
    const double nearest = offset * gain;
    const double farthest = (period * bin_mm + offset) * gain;
    if (nearest >= kMinReportedRangeMm && farthest <= kMaxReportedRangeMm) {
        return;
    }
    // The slowest oscillator whose period fits, when one does.
    const double room = kMaxReportedRangeMm / gain - offset;
    const double slowest = room > 0 ? std::ceil(period * bin_mm * scene.sensor.oscillator_frequency / room) : 0;
    const std::string remedy = nearest >= kMinReportedRangeMm && room > 0 && slowest <= 0xFFFF
                                   ? "raise --oscillator-frequency to at least " + format_number(slowest) +
                                         ", or shorten --vcsel-period"
                                   : "shorten --vcsel-period, or lower --range-gain or --range-offset";
    throw UsageError("the scene's " + std::to_string(period) + "-bin period maps to ranges from " +
                     format_number(std::floor(nearest)) + " to " + format_number(std::ceil(farthest)) +
                     " mm (oscillator frequency " + std::to_string(scene.sensor.oscillator_frequency) + ", one bin " +
                     format_number(std::round(bin_mm * gain)) + " mm), beyond the " +
                     range_text(kMinReportedRangeMm, kMaxReportedRangeMm, "mm") +
                     " a reported range can hold, so ranges would wrap: " + remedy);
}

void validate(const Scene &scene, int period)
{
    if (period <= 0 || period > 255) {
        throw UsageError("vcsel_period " + std::to_string(scene.sensor.vcsel_period) +
                         " decodes to no usable period (codes 0 to 126 give 2 to 254 bins)");
    }
    if (scene.sensor.oscillator_frequency == 0) {
        throw UsageError("oscillator_frequency 0 is out of range (1 to 65535)");
    }
    if (scene.sensor.pulse_width == 0 || scene.sensor.pulse_width > 16 * period) {
        throw UsageError("pulse width " + std::to_string(scene.sensor.pulse_width) + " is out of range (1 to " +
                         std::to_string(16 * period) + " sixteenths of a bin: at most the " + std::to_string(period) +
                         "-bin period)");
    }
    if (scene.range_gain == 0) {
        throw UsageError("range_gain 0 is out of range (1 to 65535): no distance could be mapped to a phase");
    }
    check_period_range(scene, period);
    const struct {
        const char *name;
        double value;
        double max;
        const char *unit;
    } amounts[] = {{"ambient", scene.ambient, kMaxBinMean, "events per bin"},
                   {"signal scale", scene.signal_scale, kMaxSignalScale, "events"},
                   {"crosstalk", scene.xtalk, kMaxBinMean, "events"}};
    for (const auto &a : amounts) {
        if (!(a.value >= 0.0) || !(a.value <= a.max)) {
            throw UsageError(std::string(a.name) + " " + format_number(a.value) + " is out of range (" +
                             range_text(0, a.max, a.unit) + ")");
        }
    }
    for (uint8_t code : scene.sensor.group_codes) {
        if (code > 15) {
            throw UsageError("group code " + std::to_string(code) + " is out of range (0 to 15)");
        }
    }
    for (const Target &t : scene.targets) {
        if (!(t.distance_mm > 0.0) || !(t.distance_mm <= kMaxDistanceMm)) {
            throw UsageError("target distance " + format_number(t.distance_mm) + " mm is out of range (" +
                             range_text(0, kMaxDistanceMm, "mm", true) + ")");
        }
        if (!(t.reflectance >= 0.0) || !(t.reflectance <= 100.0)) {
            throw UsageError("target reflectance " + format_number(t.reflectance) + " % is out of range (0 to 100 %)");
        }
    }
}

// The mean counts must stay countable: a near, bright target or a strong light can ask for more events
// than a bin may hold, and the Poisson draws and the library's sums would then be meaningless.
void check_counts(const Scene &scene, const std::vector<TargetTruth> &truth, double zero_bins, int period)
{
    for (int bin = 0; bin < period; ++bin) {
        const double mean = bin_mean(scene, truth, zero_bins, bin, period);
        if (!(mean <= kMaxBinMean)) {
            throw UsageError("the scene puts a mean of " + format_number(std::round(mean)) + " events into bin " +
                             std::to_string(bin) + " of the period, out of range (" +
                             range_text(0, kMaxBinMean, "events per bin") +
                             "): lower the ambient, signal scale or crosstalk, or move the nearest target farther away");
        }
    }
}

}  // namespace

double pulse_fraction(double centre, double width_bins, int bin, int period)
{
    // A Gaussian pulse whose full width at half maximum is the pulse width, folded onto the period.
    const double sigma = width_bins / 2.3548200450309493;
    const double scale = 1.0 / (sigma * std::sqrt(2.0));
    double sum = 0.0;
    for (int image = -3; image <= 3; ++image) {
        const double c = centre + image * period;
        sum += 0.5 * (std::erf((bin + 1 - c) * scale) - std::erf((bin - c) * scale));
    }
    return sum;
}

double mm_per_phase_step(uint16_t oscillator_frequency)
{
    const double pll = oscillator_frequency > 0 ? 1073741824.0 / oscillator_frequency : 0.0;
    return pll / 512.0 * 37463.0 / 4194304.0;
}

int64_t phase_of_distance(const DriverLibrary &lib, const Scene &scene, uint16_t zero_phase, double distance_mm)
{
    // Solves the conversion for the phase step, then lets the library's own conversion pick the nearest
    // whole phase.
    const double mm_per_phase = mm_per_phase_step(scene.sensor.oscillator_frequency);
    const double r = distance_mm * 8192.0 / scene.range_gain - scene.range_offset_mm;
    const auto estimate = static_cast<int64_t>(std::llround(r / mm_per_phase)) + zero_phase;
    const auto range_maths = TARNEK_CALL(lib, TARNEK_range_maths);
    int64_t best = estimate;
    double best_error = 1e300;
    for (int64_t phase = estimate - 64; phase <= estimate + 64; ++phase) {
        if (phase < 0 || phase > 0xFFFF) {
            continue;  // beyond the 16-bit phase the estimate stands
        }
        const int32_t range = range_maths(scene.sensor.oscillator_frequency, static_cast<uint16_t>(phase), zero_phase,
                                          0, scene.range_gain, scene.range_offset_mm);
        const double error = std::fabs(range - distance_mm) + std::fabs(static_cast<double>(phase - estimate)) * 1e-6;
        if (error < best_error) {
            best_error = error;
            best = phase;
        }
    }
    return best;
}

namespace {

// The histogram as the kernel driver fills it before the counts: the sensor's timing and layout, and the
// zero distance phase that the library computes from them.
TARNEK_histogram_bin_data driver_header(const DriverLibrary &lib, const SensorSetup &s)
{
    TARNEK_histogram_bin_data h;
    std::memset(&h, 0, sizeof h);
    TARNEK_CALL(lib, TARNEK_init_histogram_bin_data_struct)(0, TARNEK_HIST_BINS, &h);
    h.spad_count = s.spad_count;
    h.reference_phase = s.reference_phase;
    h.phase_start_bin = s.phase_start_bin;
    h.reference_start_bin = s.reference_start_bin;
    h.pulse_width = s.pulse_width;
    h.vcsel_period = s.vcsel_period;
    h.oscillator_frequency = s.oscillator_frequency;
    h.periods_elapsed = s.periods_elapsed;
    h.measurement_duration = s.measurement_duration;
    h.roi_centre_spad = s.roi_centre_spad;
    h.roi_size = s.roi_size;
    std::copy(s.group_codes.begin(), s.group_codes.end(), h.group_code);
    h.ambient_bin_count = is_ambient_code(s.group_codes[0]) ? 4 : 0;
    TARNEK_CALL(lib, TARNEK_hist_calc_zero_distance_phase)(&h);
    return h;
}

// Each target's peak phase within the period, by the library's range conversion, and its mean signal:
// the signal scale times the reflectance, falling with the square of the distance.
std::vector<TargetTruth> truth_of(const DriverLibrary &lib, const Scene &scene, uint16_t zero_phase, int period)
{
    std::vector<TargetTruth> truth;
    const double period_phase = period * kPhasePerBin;
    for (const Target &t : scene.targets) {
        const int64_t unwrapped = phase_of_distance(lib, scene, zero_phase, t.distance_mm);
        const double wrapped = std::fmod(static_cast<double>(unwrapped), period_phase);
        const double metres = t.distance_mm / 1000.0;
        truth.push_back({t, static_cast<uint16_t>(wrapped < 0 ? wrapped + period_phase : wrapped),
                         scene.signal_scale * t.reflectance / 100.0 / (metres * metres)});
    }
    return truth;
}

// The counts of the six groups of four bins: ambient alone in an ambient group, else the scene's mean
// of the period bin, drawn with photon noise or rounded.
void draw_counts(const Scene &scene, const std::vector<TargetTruth> &truth, int period, TARNEK_histogram_bin_data &h)
{
    PhotonNoise noise(scene.seed);
    for (int g = 0; g < TARNEK_GROUPS; ++g) {
        const uint8_t code = scene.sensor.group_codes[static_cast<size_t>(g)];
        for (int j = 0; j < 4; ++j) {
            const int bin = (4 * code + j) % period;
            const double mean = is_ambient_code(code)
                                    ? scene.ambient
                                    : bin_mean(scene, truth, h.zero_distance_phase / kPhasePerBin, bin, period);
            const int64_t count = scene.noise ? noise.poisson(mean) : std::llround(mean);
            h.bin_data[4 * g + j] = static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
        }
    }
}

// The kernel driver's own ambient estimate, from the ambient groups (or the model when there are none).
void estimate_ambient(const Scene &scene, TARNEK_histogram_bin_data &h)
{
    int64_t ambient_sum = 0;
    int ambient_bins = 0;
    for (int g = 0; g < TARNEK_GROUPS; ++g) {
        if (!is_ambient_code(scene.sensor.group_codes[static_cast<size_t>(g)])) {
            continue;
        }
        for (int j = 0; j < 4; ++j) {
            ambient_sum += h.bin_data[4 * g + j];
            ++ambient_bins;
        }
    }
    h.ambient_bins_used = static_cast<uint8_t>(ambient_bins);
    h.ambient_sum = static_cast<int32_t>(ambient_sum);
    h.ambient_per_bin = ambient_bins > 0 ? static_cast<int32_t>((ambient_sum + ambient_bins / 2) / ambient_bins)
                                         : static_cast<int32_t>(std::llround(scene.ambient));
}

}  // namespace

SynthesisedScene synthesise(const DriverLibrary &lib, const Scene &scene)
{
    const int period = TARNEK_CALL(lib, TARNEK_decode_vcsel_period)(scene.sensor.vcsel_period);
    validate(scene, period);
    SynthesisedScene out;
    out.histogram = driver_header(lib, scene.sensor);
    out.truth = truth_of(lib, scene, out.histogram.zero_distance_phase, period);
    check_counts(scene, out.truth, out.histogram.zero_distance_phase / kPhasePerBin, period);
    draw_counts(scene, out.truth, period, out.histogram);
    estimate_ambient(scene, out.histogram);
    TARNEK_CALL(lib, TARNEK_hist_find_min_max_bin_values)(&out.histogram);
    return out;
}

}  // namespace tarnek::tool

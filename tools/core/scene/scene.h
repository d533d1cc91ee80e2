// The scene model: synthetic histograms of targets, ambient light and crosstalk, with photon noise.
#ifndef TARNEK_TOOLS_CORE_SCENE_SCENE_H
#define TARNEK_TOOLS_CORE_SCENE_SCENE_H

#include <cstdint>
#include <vector>

#include "tarnek/tarnek_records.h"
#include "tools/core/driver/driver_library.h"
#include "tools/core/scene/defaults.h"

namespace tarnek::tool {

// Limits of a scene that makes physical sense and whose counts the processing can sum without wrapping:
// a mean of at most a million events in any bin, targets out to 30 m, periods of 2 to 254 bins.
constexpr double kMaxBinMean = 1e6;
constexpr double kMaxSignalScale = 1e9;
constexpr double kMaxDistanceMm = 30000.0;
constexpr unsigned kMaxVcselPeriodCode = 126;

struct Target {
    double distance_mm;
    double reflectance;  // percent
};

struct Scene {
    SensorSetup sensor;
    std::vector<Target> targets;
    double ambient = 1000.0;        // ambient events per bin of one group
    double signal_scale = 20000.0;  // signal events over the pulse of a 100 % target at 1000 mm
    double xtalk = 0.0;             // crosstalk events over the pulse, at zero distance
    uint16_t range_gain = 8192;     // the configuration's range conversion that distances invert
    int16_t range_offset_mm = 0;
    bool noise = true;
    uint64_t seed = 1;
};

// What the scene put into the histogram, for comparing reported targets with the truth.
struct TargetTruth {
    Target target;
    uint16_t phase;        // peak position, 1/2048 bin, within the period
    double signal_events;  // mean signal events over the pulse, per group
};

struct SynthesisedScene {
    TARNEK_histogram_bin_data histogram;
    std::vector<TargetTruth> truth;
};

// Builds the raw histogram the kernel driver would send: six groups of four bins, zero distance phase
// and ambient estimate filled in as the driver does. A scene outside the limits above gives a UsageError
// that names the value and its allowed range.
SynthesisedScene synthesise(const DriverLibrary &lib, const Scene &scene);

// Millimetres per 1/2048-bin phase step of the range conversion with gain 1 and offset 0: the conversion is
// range = ((d * p / 512) * 37463 / 2^22 + offset) * gain / 8192 for a phase step d and PLL period p.
double mm_per_phase_step(uint16_t oscillator_frequency);

// The phase whose range, by the library's own conversion, is nearest to `distance_mm`; the unwrapped
// phase may exceed 16 bits, so it is returned as a wider value.
int64_t phase_of_distance(const DriverLibrary &lib, const Scene &scene, uint16_t zero_phase, double distance_mm);

// Fraction of a pulse centred at `centre` (bins) that falls into bin `bin`, on a circle of `period` bins.
double pulse_fraction(double centre, double width_bins, int bin, int period);

}  // namespace tarnek::tool

#endif

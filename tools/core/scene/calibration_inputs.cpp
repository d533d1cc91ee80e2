// Synthetic calibration inputs, built from the scene model.
#include "tools/core/scene/calibration_inputs.h"

#include <cmath>
#include <cstring>

#include "tools/core/scene/demo_scenes.h"

namespace tarnek::tool {

namespace {

// The sensor's light in the dark: the crosstalk measurement is taken with the sensor covered.
constexpr double kCalibrationAmbient = 100.0;

}  // namespace

Scene calibration_scene(uint64_t seed)
{
    Scene dark;
    dark.ambient = kCalibrationAmbient;
    dark.xtalk = kCoverGlassXtalk;
    dark.seed = seed;
    return dark;
}

uint32_t xtalk_rate_for_events(double events, uint32_t measurement_duration, uint16_t spad_count)
{
    // The library expects ((duration * rate / 1000) * spad_count / 256) / 2048 crosstalk events of a rate
    // (xtalk/estimate.cpp, behind the exports that rebuild the expected crosstalk histogram). This is that
    // relation solved for the rate, which no export offers: the exports go from a rate to events only, in
    // integers that truncate and round at three steps, so a rate found through them would be a search
    // whose result differs from this one at the rounding edges, and with it every calibration the demo
    // has recorded. The scale factors are the library's own, written out here because its constants are
    // internal to it.
    if (measurement_duration == 0 || spad_count == 0) {
        return 0;
    }
    const double rate = events * 2048.0 * 256.0 * 1000.0 / (static_cast<double>(measurement_duration) * spad_count);
    return static_cast<uint32_t>(std::llround(std::fmin(rate, 4294967295.0)));
}

TARNEK_xtalk_calibration_input make_xtalk_calibration_input(const DriverLibrary &lib, const Scene &scene)
{
    Scene dark = scene;
    dark.targets.clear();
    TARNEK_xtalk_calibration_input in;
    std::memset(&in, 0, sizeof in);
    in.histogram = synthesise(lib, dark).histogram;
    const uint32_t rate = xtalk_rate_for_events(scene.xtalk, dark.sensor.measurement_duration, dark.sensor.spad_count);
    for (TARNEK_xtalk_rate_sample &sample : in.samples) {
        sample.valid = 1;
        sample.rate = rate;
    }
    // The shape is normalised by the crosstalk events of the measurement, so it scales back to them.
    in.samples[4].normalising_count = static_cast<int32_t>(std::llround(std::fmax(scene.xtalk, 1.0)));
    const uint8_t period = TARNEK_CALL(lib, TARNEK_decode_vcsel_period)(dark.sensor.vcsel_period);
    in.window_start_bin = 0;
    in.window_end_bin = static_cast<uint8_t>(period > TARNEK_SHAPE_BINS ? TARNEK_SHAPE_BINS - 1 : period - 1);
    return in;
}

TARNEK_dual_reflectance_histograms make_dual_reflectance_histograms(const DriverLibrary &lib, const Scene &scene,
                                                                    double reflectance_a, double reflectance_b)
{
    TARNEK_dual_reflectance_histograms out;
    std::memset(&out, 0, sizeof out);
    for (int k = 0; k < TARNEK_DUAL_PAIRS; ++k) {
        Scene a = scene;
        Scene b = scene;
        for (Target &t : a.targets) {
            t.reflectance = reflectance_a;
        }
        for (Target &t : b.targets) {
            t.reflectance = reflectance_b;
        }
        a.seed = scene.seed + 2 * static_cast<uint64_t>(k);
        b.seed = a.seed + 1;
        out.histograms_a[k] = synthesise(lib, a).histogram;
        out.histograms_b[k] = synthesise(lib, b).histogram;
    }
    return out;
}

}  // namespace tarnek::tool

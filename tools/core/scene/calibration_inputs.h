// Synthetic inputs of the calibration processes, as the kernel driver would measure them: the crosstalk
// measurement with its rate samples (process 2), and the pairs of histograms of one target at two
// reflectances (process 4). The calibrations themselves are the library's (xtalk/).
#ifndef TARNEK_TOOLS_CORE_SCENE_CALIBRATION_INPUTS_H
#define TARNEK_TOOLS_CORE_SCENE_CALIBRATION_INPUTS_H

#include <cstdint>

#include "tarnek/tarnek_records.h"
#include "tools/core/driver/driver_library.h"
#include "tools/core/scene/scene.h"

namespace tarnek::tool {

// The scene of a crosstalk measurement: the sensor in the dark behind its cover glass.
Scene calibration_scene(uint64_t seed);

// A crosstalk measurement of `scene` (its targets ignored: the sensor looks at nothing) with the five
// rate samples a kernel driver would attach: equal rates, so no gradient, and sample 4 scaled so that
// the expected crosstalk histogram reproduces the measured crosstalk.
TARNEK_xtalk_calibration_input make_xtalk_calibration_input(const DriverLibrary &lib, const Scene &scene);

// Five pairs of histograms of one target seen with reflectance `reflectance_a` and `reflectance_b`.
TARNEK_dual_reflectance_histograms make_dual_reflectance_histograms(const DriverLibrary &lib, const Scene &scene,
                                                                    double reflectance_a, double reflectance_b);

// The crosstalk rate unit of the plane model that makes the expected crosstalk histogram hold
// `events` crosstalk events for this measurement duration and SPAD count.
uint32_t xtalk_rate_for_events(double events, uint32_t measurement_duration, uint16_t spad_count);

}  // namespace tarnek::tool

#endif

// The steps of the demo run, in the order run_demo takes them: the crosstalk calibration, the frames of
// every scene with each generation, then the ambient-DMAX and dual-reflectance requests.
#ifndef TARNEK_TOOLS_CORE_DEMO_DEMO_STEPS_H
#define TARNEK_TOOLS_CORE_DEMO_DEMO_STEPS_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tarnek/tarnek_records.h"
#include "tools/core/analysis/scoring.h"
#include "tools/core/demo/demo.h"
#include "tools/core/demo/demo_session.h"
#include "tools/core/driver/driver_library.h"
#include "tools/core/process/requests.h"
#include "tools/core/scene/scene.h"

namespace tarnek::tool {

// What the crosstalk calibration gave: the shape that every frame's request carries, and the plane model
// that its configuration takes.
using Calibration = XtalkCalibration;

// Process 2 on a synthetic crosstalk measurement.
Calibration calibrate(const DriverLibrary &lib, DemoSession &session, uint64_t seed);

// The process-1 request of a frame: the default records, the generation's configuration with crosstalk
// compensation on the calibrated plane, the frame's histogram and the calibrated shape.
Bytes frame_request(const SynthesisedScene &frame, unsigned generation, const Calibration &calibration,
                    uint32_t sequence);

// Every frame of every scene with each generation, one line each on `out`; the summary per generation,
// with the requests per second of the service's answers.
std::vector<GenerationSummary> play_scenes(const DriverLibrary &lib, DemoSession &session, const DemoOptions &o,
                                           const std::vector<std::string> &scenes, const Calibration &calibration,
                                           std::ostream &out);

// Process 3 twice and process 4 once, on scenes of the run, a line each on `out`.
void run_ambient_dmax(const DriverLibrary &lib, DemoSession &session, uint64_t seed, std::ostream &out);
void run_dual_reflectance(const DriverLibrary &lib, DemoSession &session, uint64_t seed, std::ostream &out);

}  // namespace tarnek::tool

#endif

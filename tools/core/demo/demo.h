// The demo: plays the kernel driver against the running service over a built-in set of scenes.
#ifndef TARNEK_TOOLS_CORE_DEMO_DEMO_H
#define TARNEK_TOOLS_CORE_DEMO_DEMO_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tools/core/analysis/scoring.h"
#include "tools/core/capture/recording_output.h"
#include "tools/core/common/json.h"
#include "tools/core/driver/driver_library.h"
#include "tools/core/scene/demo_scenes.h"

namespace tarnek::tool {

struct DemoOptions {
    std::vector<std::string> scenes;  // empty: every built-in scene
    unsigned frames = 12;
    std::vector<unsigned> generations{2, 3, 4};
    uint64_t seed = 1;
};

struct DemoSummary {
    std::vector<GenerationSummary> generations;
    unsigned requests = 0;
    double seconds = 0;
};

// Throws UsageError for options the demo cannot play (no generation, an unknown scene).
void validate_demo(const DemoOptions &options);
// Plays the demo, its lines on `out`; every datagram with its context into `record` unless it is null.
DemoSummary run_demo(const DriverLibrary &lib, const DemoOptions &options, std::ostream &out, RecordingOutput *record);
json summary_to_json(const DemoSummary &summary);

}  // namespace tarnek::tool

#endif

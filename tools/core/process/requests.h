// The requests the tool makes: a process-1 request for a scene, the template of each process, and the
// process-1 request of a document (a request, a decoded datagram, or a histogram with its scene).
#ifndef TARNEK_TOOLS_CORE_PROCESS_REQUESTS_H
#define TARNEK_TOOLS_CORE_PROCESS_REQUESTS_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/core/common/json.h"
#include "tools/core/driver/driver_library.h"
#include "tools/core/process/process_runner.h"
#include "tools/core/scene/scene.h"

namespace tarnek::tool {

// A process-1 request for a scene's histogram: the default records, the configuration of `generation`
// with the scene's range conversion, crosstalk compensation off and no crosstalk.
ProcessRequest scene_request(const Scene &scene, const TARNEK_histogram_bin_data &histogram, uint8_t generation);
// The same for the scene's histogram as synthesised.
ProcessRequest scene_request(const DriverLibrary &lib, const Scene &scene, uint8_t generation);

// The process-1 request of a synthesised scene as `tarnek scene --as request` writes it: the request
// (request_to_json) with the scene and its truth under "scene".
json scene_request_document(const Scene &scene, const SynthesisedScene &synthesised, uint8_t generation);
// The request datagram of a request document: its arguments laid out as build_request lays them out,
// the fields the document leaves out (reserved bytes among them) zero.
Bytes request_document_datagram(const json &request);

// What a crosstalk calibration gave: the shape that every histogram-processing request carries, and the
// plane model that its configuration takes.
struct XtalkCalibration {
    TARNEK_xtalk_argument xtalk;
    TARNEK_xtalk_plane_model plane;
};

// The calibration of the sensor in the dark behind its cover glass (calibration_scene), by process 2
// called directly.
XtalkCalibration offline_xtalk_calibration(const DriverLibrary &lib, uint64_t seed);

// The process-1 request of a histogram as the demo sends it: the default records, the configuration of
// `generation` with crosstalk compensation on over the calibrated plane, and the calibrated shape.
ProcessRequest compensated_request(const TARNEK_histogram_bin_data &histogram, uint8_t generation,
                                   const XtalkCalibration &calibration);

// A complete request for a process (1 to 4), built from the default scene, to edit and feed back.
ProcessRequest template_request(const DriverLibrary &lib, unsigned process);

// A process-1 request to draw, with the scene's truth where its input carries it.
struct DocumentRequest {
    ProcessRequest request;
    bool truth_known = false;
    std::vector<TargetTruth> truth;
};

// The process-1 request of a synthesised scene in `generation`, with the scene's truth.
DocumentRequest hist_request_of_scene(const DriverLibrary &lib, const Scene &scene, uint8_t generation);

// The process-1 request of a document: a request (`scene --as request`, `process --template 1`), a
// decoded request datagram, or a histogram with its scene (`scene --as histogram`), which is ranged with
// the default records in `generation`. `name` names the document in messages.
DocumentRequest hist_request_of_document(const DriverLibrary &lib, const json &doc, uint8_t generation,
                                         const std::string &name);

}  // namespace tarnek::tool

#endif

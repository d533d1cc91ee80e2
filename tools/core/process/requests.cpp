// Requests for scenes, templates and documents, with the tool's default records.
#include "tools/core/process/requests.h"

#include <cstring>

#include "tools/core/common/tool_error.h"
#include "tools/core/process/process_json.h"
#include "tools/core/scene/calibration_inputs.h"
#include "tools/core/scene/defaults.h"
#include "tools/core/scene/scene_json.h"
#include "tools/core/wire/record_bytes.h"
#include "tools/core/wire/record_json.h"
#include "tools/core/wire/request_arguments.h"

namespace tarnek::tool {
namespace {

// The process-1 request of a histogram file: its histogram over the library's initialiser, ranged as a
// scene's with the default records.
ProcessRequest histogram_document_request(const DriverLibrary &lib, const json &doc, uint8_t generation,
                                          const std::string &name)
{
    TARNEK_histogram_bin_data hist;
    std::memset(&hist, 0, sizeof hist);
    TARNEK_CALL(lib, TARNEK_init_histogram_bin_data_struct)(0, TARNEK_HIST_BINS, &hist);
    // Must follow the initialiser, which would otherwise overwrite the document's values. Fields
    // the document leaves out keep what the initialiser set.
    from_json(histogram_layout(), doc["histogram"], hist, name + ": histogram");
    return scene_request(Scene{}, hist, generation);
}

}  // namespace

// Builds a complete histogram request with all five records around a finished histogram. Only the
// range gain and offset are read from the scene, so its targets have an effect only through the
// histogram the caller passes. The other overload synthesises that histogram first, and
// compensated_request starts from this result and replaces two records.
ProcessRequest scene_request(const Scene &scene, const TARNEK_histogram_bin_data &histogram, uint8_t generation)
{
    ProcessRequest r;
    r.process_info = find_process(protocol::IPP_PROC_HIST_PROCESS);
    TARNEK_post_process_config config = default_post_process_config(generation);
    config.range_gain = scene.range_gain;
    config.range_offset_mm = scene.range_offset_mm;
    TARNEK_xtalk_argument xtalk;
    // An all-zero crosstalk argument goes with a configuration whose compensation is left at its
    // default; compensated_request replaces both together.
    std::memset(&xtalk, 0, sizeof xtalk);
    r.args.records["dmax_calibration"] = bytes_of(default_dmax_calibration());
    r.args.records["dmax_config"] = bytes_of(default_dmax_config());
    r.args.records["config"] = bytes_of(config);
    r.args.records["histogram"] = bytes_of(histogram);
    r.args.records["xtalk"] = bytes_of(xtalk);
    return r;
}

// The truth that synthesise also returns is dropped here; hist_request_of_scene keeps it.
ProcessRequest scene_request(const DriverLibrary &lib, const Scene &scene, uint8_t generation)
{
    return scene_request(scene, synthesise(lib, scene).histogram, generation);
}

// Measures the crosstalk without a device: it builds a calibration input from the seeded scene,
// runs the calibration process on it, and gathers shape and plane into the form
// compensated_request takes.
XtalkCalibration offline_xtalk_calibration(const DriverLibrary &lib, uint64_t seed)
{
    ProcessRequest request;
    request.process_info = find_process(protocol::IPP_PROC_XTALK_CALIBRATION);
    request.args.records["calibration_input"] =
        bytes_of(make_xtalk_calibration_input(lib, calibration_scene(seed)));
    const ProcessResult result = run_process(lib, request);
    // run_process fills the outputs even when the call fails, and they start as zeros. Without
    // this check a failed run could pass for a calibration that found no crosstalk.
    if (result.status != TARNEK_STATUS_OK) {
        throw ToolError("TARNEK_xtalk_calibration_process_data returned " + std::to_string(result.status) +
                        " on the crosstalk measurement");
    }
    XtalkCalibration c;
    // The calibration supplies only the shape, so whatever else the crosstalk argument holds stays
    // zero.
    std::memset(&c.xtalk, 0, sizeof c.xtalk);
    c.xtalk.shape = record_of<TARNEK_xtalk_bin_data>(result.outputs.at("shape"));
    c.plane = record_of<TARNEK_xtalk_plane_model>(result.outputs.at("plane"));
    return c;
}

ProcessRequest compensated_request(const TARNEK_histogram_bin_data &histogram, uint8_t generation,
                                   const XtalkCalibration &calibration)
{
    ProcessRequest r = scene_request(Scene{}, histogram, generation);
    TARNEK_post_process_config config = default_post_process_config(generation);
    config.xtalk_compensation_enable = 1;
    // The calibration is split over two records: the plane goes into the configuration and the
    // shape into the "xtalk" argument. Both must come from the same calibration, and the enable
    // flag must be set along with them.
    config.xtalk_plane_offset = calibration.plane.plane_offset;
    config.xtalk_plane_x_gradient = calibration.plane.x_gradient;
    config.xtalk_plane_y_gradient = calibration.plane.y_gradient;
    r.args.records["config"] = bytes_of(config);
    r.args.records["xtalk"] = bytes_of(calibration.xtalk);
    return r;
}

json scene_request_document(const Scene &scene, const SynthesisedScene &synthesised, uint8_t generation)
{
    json request = request_to_json(scene_request(scene, synthesised.histogram, generation));
    // Added beside the arguments, so request_from_json accepts it without reading it, and
    // hist_request_of_document can later recover the truth from it.
    request["scene"] = scene_to_json(scene, synthesised.truth);
    return request;
}

Bytes request_document_datagram(const json &request)
{
    const auto number = static_cast<unsigned>(json_integer(request["process"], Kind::U8, "process"));
    const ProcessSpec *process_info = find_process(number);
    if (process_info == nullptr) {
        throw ToolError("process " + std::to_string(number) + " is not a known process (known: " +
                        known_processes() + ")");
    }
    // No start records are passed, unlike in request_from_json, which has the driver library at
    // hand to make them. Fields left out therefore do not pick up the defaults of
    // default_argument.
    return build_request(*process_info, arguments_from_json(*process_info, request["arguments"]));
}

ProcessRequest template_request(const DriverLibrary &lib, unsigned process)
{
    ProcessRequest r;
    r.process_info = find_process(process);
    if (r.process_info == nullptr) {
        throw ToolError("--template: process " + std::to_string(process) + " is not a known process (known: " +
                        known_processes() + ")");
    }
    // One scene serves the whole template: its histogram goes into the histogram and ambient dmax
    // requests, its seed into the calibration input, and the scene itself into the dual
    // reflectance histograms.
    Scene scene;
    scene.targets = {{1500.0, 50.0}};
    const TARNEK_histogram_bin_data hist = synthesise(lib, scene).histogram;
    switch (process) {
    // Returns directly because scene_request sets the process and every record itself, so r is not
    // needed.
    case protocol::IPP_PROC_HIST_PROCESS: return scene_request(scene, hist, 3);
    case protocol::IPP_PROC_XTALK_CALIBRATION:
        r.args.records["calibration_input"] =
            bytes_of(make_xtalk_calibration_input(lib, calibration_scene(scene.seed)));
        break;
    case protocol::IPP_PROC_AMBIENT_DMAX:
        r.args.scalars["target_reflectance"] = 17;
        r.args.records["dmax_calibration"] = bytes_of(default_dmax_calibration());
        r.args.records["dmax_config"] = bytes_of(default_dmax_config());
        r.args.records["histogram"] = bytes_of(hist);
        break;
    // Only numbers found in the process table get this far, since unknown ones have thrown above.
    // As in run_process, whatever has no case of its own is treated as dual reflectance.
    default:
        r.args.records["histograms"] = bytes_of(make_dual_reflectance_histograms(lib, scene, 88.0, 17.0));
        r.args.scalars["value"] = 0;
        r.args.scalars["subtract_direction"] = 1;
        break;
    }
    return r;
}

DocumentRequest hist_request_of_scene(const DriverLibrary &lib, const Scene &scene, uint8_t generation)
{
    // Synthesised once, so that the histogram in the request and the truth reported with it belong
    // to the same result.
    const SynthesisedScene synthesised = synthesise(lib, scene);
    DocumentRequest out;
    out.request = scene_request(scene, synthesised.histogram, generation);
    out.truth = synthesised.truth;
    out.truth_known = true;
    return out;
}

DocumentRequest hist_request_of_document(const DriverLibrary &lib, const json &doc, uint8_t generation,
                                         const std::string &name)
{
    DocumentRequest out;
    // A bare histogram file is told from a request by having "histogram" and neither "process" nor
    // "ipp_header". Anything else, even a document that is not an object, goes to
    // request_from_json, which reports what is wrong with it.
    if (doc.is_object() && doc.contains("histogram") && !doc.contains("process") && !doc.contains("ipp_header")) {
        out.request = histogram_document_request(lib, doc, generation, name);
    } else {
        out.request = request_from_json(lib, doc);
        // process_info can be used without a null test, because request_from_json throws for a
        // process it does not know.
        if (out.request.process_info->number != protocol::IPP_PROC_HIST_PROCESS) {
            throw ToolError(name + ": the request is for process " + std::to_string(out.request.process_info->number) +
                            "; only process-1 requests carry a histogram to range");
        }
    }
    // The scene's truth, where the document carries it (older files call it "comment").
    for (const char *member : {"scene", "comment"}) {
        // "scene" is tried first, and once it has given the truth "comment" is not read. A
        // document with neither still yields a request, only without a known truth.
        if (!out.truth_known && doc.is_object() && doc.contains(member)) {
            out.truth = truth_from_scene_json(doc[member], name + ": " + member);
            out.truth_known = true;
        }
    }
    return out;
}

}  // namespace tarnek::tool

// Offline processing: JSON request in, exported function called, JSON result out.
#include "tools/core/process/process_runner.h"

#include <algorithm>
#include <cstring>

#include "tools/core/scene/calibration_inputs.h"
#include "tools/core/scene/defaults.h"
#include "tools/core/wire/record_bytes.h"
#include "tools/core/scene/scene.h"
#include "tools/core/common/tool_error.h"

namespace tarnek::tool {
namespace {

// A record argument copied into a properly aligned object of its type.
template <typename T>
T record_arg(const RequestArguments &args, const char *name)
{
    const auto it = args.records.find(name);
    return record_of<T>(it != args.records.end() ? it->second : Bytes{});
}

uint64_t scalar_arg(const RequestArguments &args, const char *name)
{
    const auto it = args.scalars.find(name);
    return it == args.scalars.end() ? 0 : it->second;
}

std::string known_processes()
{
    std::string out;
    for (const ProcessSpec &p : process_table()) {
        out += (out.empty() ? "" : ", ") + std::to_string(p.number) + " " + p.name;
    }
    return out;
}

unsigned process_number(const json &request)
{
    // A decoded datagram names its process in the ipp_header ("process" is then only the annotation).
    const json *number = nullptr;
    if (request.contains("ipp_header") && request["ipp_header"].is_object() &&
        request["ipp_header"].contains("process_no")) {
        number = &request["ipp_header"]["process_no"];
    } else if (request.contains("process")) {
        number = &request["process"];
    }
    if (number == nullptr) {
        throw ToolError("the request names no process: give \"process\": 1 to 4");
    }
    if (!number->is_number_integer() || number->get<int64_t>() < 0 || number->get<int64_t>() > 255) {
        throw ToolError("process: expected a process number 1 to 4, got " + number->dump());
    }
    return static_cast<unsigned>(number->get<int64_t>());
}

void run_hist_process(const DriverLibrary &lib, ProcessResult &r)
{
    auto cal = record_arg<TARNEK_dmax_calibration_data>(r.args, "dmax_calibration");
    auto cfg = record_arg<TARNEK_dmax_config>(r.args, "dmax_config");
    auto config = record_arg<TARNEK_post_process_config>(r.args, "config");
    auto hist = record_arg<TARNEK_histogram_bin_data>(r.args, "histogram");
    auto xtalk = record_arg<TARNEK_xtalk_argument>(r.args, "xtalk");
    TARNEK_range_results results;
    std::memset(&results, 0, sizeof results);
    r.status = TARNEK_CALL(lib, TARNEK_hist_process_data)(&cal, &cfg, &config, &hist, &xtalk, &results);
    r.args.records["dmax_config"] = bytes_of(cfg);
    r.args.records["config"] = bytes_of(config);
    r.args.records["xtalk"] = bytes_of(xtalk);
    r.outputs["results"] = bytes_of(results);
}

void run_xtalk_calibration(const DriverLibrary &lib, ProcessResult &r)
{
    const auto input = record_arg<TARNEK_xtalk_calibration_input>(r.args, "calibration_input");
    TARNEK_xtalk_bin_data shape;
    TARNEK_xtalk_plane_model plane;
    std::memset(&shape, 0, sizeof shape);
    std::memset(&plane, 0, sizeof plane);
    r.status = TARNEK_CALL(lib, TARNEK_xtalk_calibration_process_data)(&input, &shape, &plane);
    r.outputs["shape"] = bytes_of(shape);
    r.outputs["plane"] = bytes_of(plane);
}

void run_ambient_dmax(const DriverLibrary &lib, ProcessResult &r)
{
    const auto cal = record_arg<TARNEK_dmax_calibration_data>(r.args, "dmax_calibration");
    const auto cfg = record_arg<TARNEK_dmax_config>(r.args, "dmax_config");
    const auto hist = record_arg<TARNEK_histogram_bin_data>(r.args, "histogram");
    int16_t dmax = 0;
    r.status = TARNEK_CALL(lib, TARNEK_hist_ambient_dmax)(
        static_cast<uint16_t>(scalar_arg(r.args, "target_reflectance")), &cal, &cfg, &hist, &dmax);
    Bytes out(2);
    store_scalar(Kind::I16, out.data(), dmax);
    r.outputs["dmax_mm"] = out;
}

void run_dual_reflectance(const DriverLibrary &lib, ProcessResult &r)
{
    auto histograms = record_arg<TARNEK_dual_reflectance_histograms>(r.args, "histograms");
    uint8_t area[176] = {};
    r.status = TARNEK_CALL(lib, TARNEK_generate_dual_reflectance_xtalk_samples)(
        &histograms, static_cast<uint16_t>(scalar_arg(r.args, "value")),
        static_cast<uint8_t>(scalar_arg(r.args, "subtract_direction")), area);
    r.args.records["histograms"] = bytes_of(histograms);
    r.outputs["output_area"] = Bytes(area, area + sizeof area);
}

}  // namespace

Bytes default_argument(const DriverLibrary &lib, const ArgumentSpec &arg)
{
    const std::string name = arg.name;
    if (name == "dmax_calibration") {
        return bytes_of(default_dmax_calibration());
    }
    if (name == "dmax_config") {
        return bytes_of(default_dmax_config());
    }
    if (name == "config") {
        return bytes_of(default_post_process_config(3));
    }
    if (name == "histogram") {
        TARNEK_histogram_bin_data h;
        std::memset(&h, 0, sizeof h);
        TARNEK_CALL(lib, TARNEK_init_histogram_bin_data_struct)(0, TARNEK_HIST_BINS, &h);
        return bytes_of(h);
    }
    return Bytes(arg.layout != nullptr ? arg.layout->size : 0, 0);
}

ProcessRequest request_from_json(const DriverLibrary &lib, const json &request)
{
    if (!request.is_object()) {
        throw ToolError("expected a JSON object {\"process\": N, \"arguments\": {...}}");
    }
    const unsigned number = process_number(request);
    ProcessRequest out;
    out.process_info = find_process(number);
    if (out.process_info == nullptr) {
        throw ToolError("process " + std::to_string(number) + " is not a known process (known: " + known_processes() +
                        ")");
    }
    for (auto it = request.begin(); it != request.end(); ++it) {
        static const char *const known[] = {"process", "arguments", "scene", "comment", "direction", "length", "netlink",
                                            "ipp_header", "function", "slots", "unnamed_bytes"};
        if (std::find(std::begin(known), std::end(known), it.key()) == std::end(known)) {
            throw ToolError("unknown member '" + it.key() + "' (expected \"process\" and \"arguments\")");
        }
    }
    RequestArguments start;
    for (const ArgumentSpec &arg : out.process_info->arguments) {
        if (arg.layout != nullptr) {
            start.records[arg.name] = default_argument(lib, arg);
        }
    }
    out.args = arguments_from_json(*out.process_info, request.contains("arguments") ? request["arguments"] : json::object(),
                                   start);
    return out;
}

ProcessResult run_process(const DriverLibrary &lib, const ProcessRequest &request)
{
    ProcessResult r;
    r.process_info = request.process_info;
    r.args = request.args;
    switch (request.process_info->number) {
    case 1: run_hist_process(lib, r); break;
    case 2: run_xtalk_calibration(lib, r); break;
    case 3: run_ambient_dmax(lib, r); break;
    default: run_dual_reflectance(lib, r); break;
    }
    return r;
}

json result_to_json(const ProcessResult &r)
{
    json outputs = json::object();
    for (const OutputSpec &o : r.process_info->outputs) {
        const Bytes &bytes = r.outputs.at(o.name);
        if (o.layout != nullptr) {
            outputs[o.name] = record_to_json(*o.layout, bytes.data(), false);
        } else if (o.scalar == Kind::U8) {
            outputs[o.name] = to_hex(bytes.data(), bytes.size());
        } else {
            outputs[o.name] = load_scalar(o.scalar, bytes.data());
        }
    }
    if (r.process_info->number == 4) {
        outputs["histograms"] = record_to_json(dual_reflectance_layout(), r.args.records.at("histograms").data(), false);
    }
    return {{"process", r.process_info->number}, {"function", r.process_info->function}, {"status", r.status}, {"outputs", outputs}};
}

json template_request(const DriverLibrary &lib, unsigned process)
{
    const ProcessSpec *process_info = find_process(process);
    if (process_info == nullptr) {
        throw ToolError("--template: process " + std::to_string(process) + " is not a known process (known: " +
                        known_processes() + ")");
    }
    Scene scene;
    scene.targets = {{1500.0, 50.0}};
    const TARNEK_histogram_bin_data hist = synthesise(lib, scene).histogram;
    json args = json::object();
    switch (process) {
    case 1: {
        TARNEK_xtalk_argument xtalk;
        std::memset(&xtalk, 0, sizeof xtalk);
        args["dmax_calibration"] = to_json(dmax_calibration_layout(), default_dmax_calibration(), false);
        args["dmax_config"] = to_json(dmax_config_layout(), default_dmax_config(), false);
        args["config"] = to_json(post_process_config_layout(), default_post_process_config(3), false);
        args["histogram"] = to_json(histogram_layout(), hist, false);
        args["xtalk"] = to_json(xtalk_argument_layout(), xtalk, false);
        break;
    }
    case 2: {
        Scene dark = scene;
        dark.ambient = 100.0;
        dark.xtalk = 2000.0;
        args["calibration_input"] =
            to_json(xtalk_calibration_input_layout(), make_xtalk_calibration_input(lib, dark), false);
        break;
    }
    case 3:
        args["target_reflectance"] = 17;
        args["dmax_calibration"] = to_json(dmax_calibration_layout(), default_dmax_calibration(), false);
        args["dmax_config"] = to_json(dmax_config_layout(), default_dmax_config(), false);
        args["histogram"] = to_json(histogram_layout(), hist, false);
        break;
    default:
        args["histograms"] =
            to_json(dual_reflectance_layout(), make_dual_reflectance_histograms(lib, scene, 88.0, 17.0), false);
        args["value"] = 0;
        args["subtract_direction"] = 1;
        break;
    }
    return {{"process", process}, {"arguments", args}};
}

}  // namespace tarnek::tool

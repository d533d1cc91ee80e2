// Requests from JSON, and requests and results to JSON.
#include "tools/core/process/process_json.h"

#include <algorithm>
#include <iterator>

#include "tools/core/common/tool_error.h"
#include "tools/core/wire/record_json.h"

namespace tarnek::tool {
namespace {

// Converts JSON into a ProcessRequest that can be run, and requests and results back into JSON.
// request_from_json finds the process number, looks up its ProcessSpec, and lets that spec's
// argument list decide which default records the given fields are laid over. The writers walk the
// same spec, so the member names come from the process table and not from the stored maps.
// datagram_of_request only rearranges JSON and leaves the process number unchecked.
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
    // The type test must come first, because get on a string would throw the JSON library's own
    // exception instead of a ToolError. The range test keeps the cast below from wrapping -1 to a
    // huge number. A value such as 200 passes here and is left to find_process.
    if (!number->is_number_integer() || number->get<int64_t>() < 0 || number->get<int64_t>() > 255) {
        throw ToolError("process: expected a process number 1 to 4, got " + number->dump());
    }
    return static_cast<unsigned>(number->get<int64_t>());
}

}  // namespace

std::string known_processes()
{
    std::string out;
    for (const ProcessSpec &p : process_table()) {
        out += (out.empty() ? "" : ", ") + std::to_string(p.number) + " " + p.name;
    }
    return out;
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
    // Unknown members are refused so that a misspelt "argumets" cannot quietly run the process on
    // defaults. Members such as "scene", "direction" and "slots" are accepted but not read here.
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
    // Without "arguments" an empty object is passed, which leaves the start records as the only
    // input.
    out.args = arguments_from_json(*out.process_info, request.contains("arguments") ? request["arguments"] : json::object(),
                                   start);
    return out;
}

json result_to_json(const ProcessResult &r)
{
    json outputs = json::object();
    for (const OutputSpec &o : r.process_info->outputs) {
        // at() throws when the table lists an output that the run stored under another name, so
        // the names used in process_runner.cpp must match the spec.
        const Bytes &bytes = r.outputs.at(o.name);
        if (o.layout != nullptr) {
            outputs[o.name] = record_to_json(*o.layout, bytes.data(), false);
        } else if (o.scalar == Kind::U8) {
            outputs[o.name] = to_hex(bytes.data(), bytes.size());
        } else {
            outputs[o.name] = load_scalar(o.scalar, bytes.data());
        }
    }
    // This process changes its histograms in place, so they are read from the arguments after the
    // call, not from the outputs.
    if (r.process_info->number == protocol::IPP_PROC_DUAL_REFLECTANCE_XTALK) {
        outputs["histograms"] = record_to_json(dual_reflectance_layout(), r.args.records.at("histograms").data(), false);
    }
    return {{"process", r.process_info->number}, {"function", r.process_info->function}, {"status", r.status}, {"outputs", outputs}};
}

json datagram_of_request(const json &request)
{
    // Narrower than the list in request_from_json: a decoded datagram with an ipp_header is
    // refused. "scene" and "comment" pass the check but are dropped from the result.
    for (auto it = request.begin(); it != request.end(); ++it) {
        if (it.key() != "process" && it.key() != "arguments" && it.key() != "scene" && it.key() != "comment") {
            throw ToolError("unknown member '" + it.key() + "' of a request (expected \"process\" and \"arguments\")");
        }
    }
    return {{"ipp_header", {{"process_no", request["process"]}}}, {"arguments", request["arguments"]}};
}

json request_to_json(const ProcessRequest &request)
{
    json args = json::object();
    for (const ArgumentSpec &arg : request.process_info->arguments) {
        if (arg.layout == nullptr) {
            const auto it = request.args.scalars.find(arg.name);
            // An unset scalar is written as 0, the value scalar_arg would use when the request
            // runs.
            args[arg.name] = it == request.args.scalars.end() ? 0 : it->second;
            continue;
        }
        const auto it = request.args.records.find(arg.name);
        Bytes bytes(arg.layout->size, 0);
        // record_to_json gets exactly the layout's size: with a layout of 8 bytes and 5 stored, 5
        // are copied and 3 stay zero, while surplus bytes are cut off.
        if (it != request.args.records.end()) {
            std::copy_n(it->second.begin(), std::min(it->second.size(), bytes.size()), bytes.begin());
        }
        args[arg.name] = record_to_json(*arg.layout, bytes.data(), false);
    }
    return {{"process", request.process_info->number}, {"arguments", args}};
}

}  // namespace tarnek::tool

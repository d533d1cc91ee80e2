// Offline processing: the exported function of a process called on the request's records.
#include "tools/core/process/process_runner.h"

#include <cstring>

#include "tools/core/scene/defaults.h"
#include "tools/core/wire/record_bytes.h"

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
    // A missing scalar counts as 0 and raises no error, so a wrong name here would go unnoticed.
    const auto it = args.scalars.find(name);
    return it == args.scalars.end() ? 0 : it->second;
}

// Runs on local copies of the five records. Only the two configurations and the crosstalk argument
// are copied back afterwards, so r.args shows what the call did to them, while the calibration and
// the histogram keep the bytes of the request.
void run_hist_process(const DriverLibrary &lib, ProcessResult &r)
{
    auto cal = record_arg<TARNEK_dmax_calibration_data>(r.args, "dmax_calibration");
    auto cfg = record_arg<TARNEK_dmax_config>(r.args, "dmax_config");
    auto config = record_arg<TARNEK_post_process_config>(r.args, "config");
    auto hist = record_arg<TARNEK_histogram_bin_data>(r.args, "histogram");
    auto xtalk = record_arg<TARNEK_xtalk_argument>(r.args, "xtalk");
    TARNEK_range_results results;
    // Clears the padding as well, so the output bytes are defined even if the call returns early
    // without filling the results.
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
    // Both outputs are stored whatever the status is, so they must hold defined bytes before the
    // call.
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
    Bytes out(sizeof dmax);
    // Stored low byte first whatever the host's byte order. The cast keeps the bit pattern of a
    // negative distance: -2 becomes 0xFFFE, stored as FE FF.
    tarnek_put_le16(out.data(), 0, static_cast<uint16_t>(dmax));
    r.outputs["dmax_mm"] = out;
}

void run_dual_reflectance(const DriverLibrary &lib, ProcessResult &r)
{
    auto histograms = record_arg<TARNEK_dual_reflectance_histograms>(r.args, "histograms");
    uint8_t area[TARNEK_IPP_REPLY_DUAL_REFLECTANCE_SIZE] = {};
    r.status = TARNEK_CALL(lib, TARNEK_generate_dual_reflectance_xtalk_samples)(
        &histograms, static_cast<uint16_t>(scalar_arg(r.args, "value")),
        static_cast<uint8_t>(scalar_arg(r.args, "subtract_direction")), area);
    // The call works on a local copy, so the changed histograms must be put back for
    // result_to_json to show them.
    r.args.records["histograms"] = bytes_of(histograms);
    r.outputs["output_area"] = Bytes(area, area + sizeof area);
}

}  // namespace

Bytes default_argument(const DriverLibrary &lib, const ArgumentSpec &arg)
{
    // The default depends on the argument's name alone, not on the process: "dmax_config" starts
    // from the same bytes for histogram processing and for ambient dmax.
    const std::string name = arg.name;
    if (name == "dmax_calibration") {
        return bytes_of(default_dmax_calibration());
    }
    if (name == "dmax_config") {
        return bytes_of(default_dmax_config());
    }
    if (name == "config") {
        // The 3 is the generation, the same one template_request uses for its histogram request.
        return bytes_of(default_post_process_config(3));
    }
    if (name == "histogram") {
        TARNEK_histogram_bin_data h;
        std::memset(&h, 0, sizeof h);
        TARNEK_CALL(lib, TARNEK_init_histogram_bin_data_struct)(0, TARNEK_HIST_BINS, &h);
        return bytes_of(h);
    }
    // Other records, such as "xtalk", start as zeros of their layout's size. An argument without a
    // layout is a scalar and gets no bytes.
    return Bytes(arg.layout != nullptr ? arg.layout->size : 0, 0);
}

ProcessResult run_process(const DriverLibrary &lib, const ProcessRequest &request)
{
    ProcessResult r;
    r.process_info = request.process_info;
    // The run functions read and change this copy, so the caller's request stays as it was and can
    // be run again.
    r.args = request.args;
    switch (request.process_info->number) {
    case protocol::IPP_PROC_HIST_PROCESS: run_hist_process(lib, r); break;
    case protocol::IPP_PROC_XTALK_CALIBRATION: run_xtalk_calibration(lib, r); break;
    case protocol::IPP_PROC_AMBIENT_DMAX: run_ambient_dmax(lib, r); break;
    // Takes every other number, so a process added to the table lands here until it has a case of
    // its own. Callers must supply a process_info that is not null.
    default: run_dual_reflectance(lib, r); break;
    }
    return r;
}

}  // namespace tarnek::tool

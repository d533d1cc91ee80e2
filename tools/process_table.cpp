// The process table as data: what each process carries and where its outputs lie in the reply.
#include "process_table.h"

#include "tool_error.h"

namespace tarnek::tool {

const std::vector<ProcessSpec> &process_table()
{
    static const std::vector<ProcessSpec> table{
        {1, "IPP_PROC_HIST_PROCESS", "TARNEK_hist_process_data",
         {{"dmax_calibration", &dmax_calibration_layout(), Kind::U8},
          {"dmax_config", &dmax_config_layout(), Kind::U8},
          {"config", &post_process_config_layout(), Kind::U8},
          {"histogram", &histogram_layout(), Kind::U8},
          {"xtalk", &xtalk_argument_layout(), Kind::U8}},
         592, 440, {{"results", 40, &range_results_layout(), Kind::U8, 416}}},
        {2, "IPP_PROC_XTALK_CALIBRATION", "TARNEK_xtalk_calibration_process_data",
         {{"calibration_input", &xtalk_calibration_input_layout(), Kind::U8}},
         32, 288,
         {{"shape", 48, &xtalk_bin_data_layout(), Kind::U8, 248},
          {"plane", 296, &xtalk_plane_model_layout(), Kind::U8, 8}}},
        {3, "IPP_PROC_AMBIENT_DMAX", "TARNEK_hist_ambient_dmax",
         {{"target_reflectance", nullptr, Kind::U16},
          {"dmax_calibration", &dmax_calibration_layout(), Kind::U8},
          {"dmax_config", &dmax_config_layout(), Kind::U8},
          {"histogram", &histogram_layout(), Kind::U8}},
         280, 32, {{"dmax_mm", 40, nullptr, Kind::I16, 8}}},
        {4, "IPP_PROC_DUAL_REFLECTANCE_XTALK", "TARNEK_generate_dual_reflectance_xtalk_samples",
         {{"histograms", &dual_reflectance_layout(), Kind::U8},
          {"value", nullptr, Kind::U16},
          {"subtract_direction", nullptr, Kind::U8}},
         3176, 200, {{"output_area", 40, nullptr, Kind::U8, 176}}},
    };
    return table;
}

const ProcessSpec *find_process(unsigned number)
{
    for (const ProcessSpec &process_info : process_table()) {
        if (process_info.number == number) {
            return &process_info;
        }
    }
    return nullptr;
}

const ArgumentSpec &argument_named(const ProcessSpec &process_info, const std::string &name)
{
    std::string names;
    for (const ArgumentSpec &a : process_info.arguments) {
        if (name == a.name) {
            return a;
        }
        names += (names.empty() ? "" : ", ") + std::string(a.name);
    }
    throw ToolError("arguments: process " + std::to_string(process_info.number) + " has no argument '" + name +
                    "' (its arguments: " + names + ")");
}

std::string status_name(uint16_t status)
{
    switch (status) {
    case kStatusOk: return "IPP_STATUS_OK";
    case kStatusUnknownProcess: return "IPP_STATUS_UNKNOWN_PROCESS";
    case kStatusBadPayload: return "IPP_STATUS_BAD_PAYLOAD";
    default: break;
    }
    if (status >= 128 && status <= 255) {
        // 256 plus a negative 8-bit status, kept to 16 bits.
        return "IPP_STATUS_PROCESS_ERROR_BASE" + std::to_string(static_cast<int>(status) - 256);
    }
    return "unknown status " + std::to_string(status);
}

size_t reply_length(uint32_t payload_size)
{
    return (static_cast<size_t>(payload_size) + 19u) & ~static_cast<size_t>(3u);
}

}  // namespace tarnek::tool

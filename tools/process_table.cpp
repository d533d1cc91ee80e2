// The process table as data: what each process carries and where its outputs lie in the reply.
#include "process_table.h"

#include <iterator>

#include "tool_error.h"

namespace tarnek::tool {

namespace {

// One row: the argument list must have one entry per slot of the process, and the minimum payload and
// reply size are the protocol header's for the process number.
template <unsigned Number, size_t SlotCount>
ProcessSpec process_row(const char *name, const char *function, const ArgumentSpec (&arguments)[SlotCount],
                        std::vector<OutputSpec> outputs)
{
    // The sizes are looked up at compile time, so a row that disagrees with the protocol header
    // stops the build instead of giving a wrong table at run time.
    constexpr TARNEK_ipp_process_sizes sizes = tarnek_ipp_process_sizes(Number);
    static_assert(sizes.slot_count != 0, "a process of the protocol");
    // SlotCount is deduced from the braced argument list of the row. The first row below lists
    // five arguments, so it compiles only while the header gives that process five slots.
    static_assert(SlotCount == sizes.slot_count, "one argument per slot of the process");
    // The values fill ProcessSpec by position, so they must stay in the order of its members.
    // Number is a constant, and the braces accept it for the 8-bit number member only if it fits.
    return {Number,
            name,
            function,
            std::vector<ArgumentSpec>(std::begin(arguments), std::end(arguments)),
            sizes.min_payload_size,
            sizes.reply_payload_size,
            std::move(outputs)};
}

}  // namespace

// Built on the first call and kept until the program ends, which is why find_process and
// argument_named can hand out pointers and references into it.
const std::vector<ProcessSpec> &process_table()
{
    // Where a layout is given, the Kind beside it is just a filler; it counts when the layout is
    // nullptr. The area of "shape" is the distance to the plane's offset, so it takes in whatever
    // lies between the two records.
    static const std::vector<ProcessSpec> table{
        process_row<TARNEK_IPP_PROC_HIST_PROCESS>(
            "IPP_PROC_HIST_PROCESS", "TARNEK_hist_process_data",
            {{"dmax_calibration", &dmax_calibration_layout(), Kind::U8},
             {"dmax_config", &dmax_config_layout(), Kind::U8},
             {"config", &post_process_config_layout(), Kind::U8},
             {"histogram", &histogram_layout(), Kind::U8},
             {"xtalk", &xtalk_argument_layout(), Kind::U8}},
            {{"results", TARNEK_IPP_REPLY_RANGE_RESULTS_OFFSET, &range_results_layout(), Kind::U8,
              sizeof(TARNEK_range_results)}}),
        process_row<TARNEK_IPP_PROC_XTALK_CALIBRATION>(
            "IPP_PROC_XTALK_CALIBRATION", "TARNEK_xtalk_calibration_process_data",
            {{"calibration_input", &xtalk_calibration_input_layout(), Kind::U8}},
            {{"shape", TARNEK_IPP_REPLY_XTALK_SHAPE_OFFSET, &xtalk_bin_data_layout(), Kind::U8,
              TARNEK_IPP_REPLY_XTALK_PLANE_OFFSET - TARNEK_IPP_REPLY_XTALK_SHAPE_OFFSET},
             {"plane", TARNEK_IPP_REPLY_XTALK_PLANE_OFFSET, &xtalk_plane_model_layout(), Kind::U8,
              sizeof(TARNEK_xtalk_plane_model)}}),
        process_row<TARNEK_IPP_PROC_AMBIENT_DMAX>(
            "IPP_PROC_AMBIENT_DMAX", "TARNEK_hist_ambient_dmax",
            {{"target_reflectance", nullptr, Kind::U16},
             {"dmax_calibration", &dmax_calibration_layout(), Kind::U8},
             {"dmax_config", &dmax_config_layout(), Kind::U8},
             {"histogram", &histogram_layout(), Kind::U8}},
            {{"dmax_mm", TARNEK_IPP_REPLY_AMBIENT_DMAX_OFFSET, nullptr, Kind::I16,
              TARNEK_IPP_REPLY_END(AMBIENT_DMAX) - TARNEK_IPP_REPLY_AMBIENT_DMAX_OFFSET}}),
        process_row<TARNEK_IPP_PROC_DUAL_REFLECTANCE_XTALK>(
            "IPP_PROC_DUAL_REFLECTANCE_XTALK", "TARNEK_generate_dual_reflectance_xtalk_samples",
            {{"histograms", &dual_reflectance_layout(), Kind::U8},
             {"value", nullptr, Kind::U16},
             {"subtract_direction", nullptr, Kind::U8}},
            {{"output_area", TARNEK_IPP_REPLY_DUAL_REFLECTANCE_OFFSET, nullptr, Kind::U8,
              TARNEK_IPP_REPLY_DUAL_REFLECTANCE_SIZE}}),
    };
    return table;
}

// Searches by number, so the order of the rows does not matter here. The caller has to test for
// nullptr before using the result.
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
    // The names are gathered while searching, so a failed search has the full list ready for its
    // message, such as "histograms, value, subtract_direction".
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
    // The sum is computed as int, so the lower bound is 128 below the base without wrapping. The
    // base itself is left out, since an error status is negative. to_string supplies the minus
    // sign: a status four below the base gives "IPP_STATUS_PROCESS_ERROR_BASE-4".
    if (status >= kStatusProcessErrorBase + INT8_MIN && status < kStatusProcessErrorBase) {
        // The base plus a negative 8-bit status, kept to 16 bits.
        return "IPP_STATUS_PROCESS_ERROR_BASE" +
               std::to_string(static_cast<int>(status) - static_cast<int>(kStatusProcessErrorBase));
    }
    return "unknown status " + std::to_string(status);
}

size_t reply_length(uint32_t payload_size) { return tarnek_ipp_datagram_length(payload_size); }

}  // namespace tarnek::tool

// The process table as data: what each process carries and where its outputs lie in the reply.
#include "tools/core/wire/datagram_layout.h"

#include <utility>

#include "tools/core/common/tool_error.h"

namespace tarnek::tool {

namespace {

// The tool's layout of each record type that a slot can hold.
template <typename Record>
const RecordLayout &layout_of();
// The slot list's record type selects the table at compile time. The primary template has no body,
// so a record type used in a slot needs a specialisation here before the program can be built.
template <>
const RecordLayout &layout_of<TARNEK_dmax_calibration_data>() { return dmax_calibration_layout(); }
template <>
const RecordLayout &layout_of<TARNEK_dmax_config>() { return dmax_config_layout(); }
template <>
const RecordLayout &layout_of<TARNEK_post_process_config>() { return post_process_config_layout(); }
template <>
const RecordLayout &layout_of<TARNEK_histogram_bin_data>() { return histogram_layout(); }
template <>
const RecordLayout &layout_of<TARNEK_xtalk_argument>() { return xtalk_argument_layout(); }
template <>
const RecordLayout &layout_of<TARNEK_xtalk_calibration_input>() { return xtalk_calibration_input_layout(); }
template <>
const RecordLayout &layout_of<TARNEK_dual_reflectance_histograms>() { return dual_reflectance_layout(); }

// One argument per line of the header's slot list: a record slot by the layout of its type (whose size
// must be the type's), a scalar slot by its width.
#define TARNEK_TOOL_ARGUMENT(name, kind, type, used) TARNEK_TOOL_ARGUMENT_##kind(name, type, used),
// A non-null layout is what marks the slot as a record; Kind::U8 merely fills the scalar member.
#define TARNEK_TOOL_ARGUMENT_RECORD(name, type, used) ArgumentSpec{#name, &layout_of<type>(), Kind::U8, used}
#define TARNEK_TOOL_ARGUMENT_U16(name, type, used) ArgumentSpec{#name, nullptr, Kind::U16, used}
#define TARNEK_TOOL_ARGUMENT_U8(name, type, used) ArgumentSpec{#name, nullptr, Kind::U8, used}
// The slot list applies the macro it is given to each slot. HIST_PROCESS picks
// TARNEK_IPP_SLOTS_HIST_PROCESS, and the comma that each expansion ends in is allowed after the
// last element of a braced list.
#define TARNEK_TOOL_ARGUMENTS(process) std::vector<ArgumentSpec>{TARNEK_IPP_SLOTS_##process(TARNEK_TOOL_ARGUMENT)}

// One row: the arguments from the header's slot list of the process, the minimum payload and the reply
// size from its sizes.
template <unsigned Number>
ProcessSpec process_row(const char *name, const char *function, std::vector<ArgumentSpec> arguments,
                        std::vector<OutputSpec> outputs)
{
    constexpr TARNEK_ipp_process_sizes sizes = tarnek_ipp_process_sizes(Number);
    // The sizes are a compile-time constant, so a number for which the header gives no slots stops
    // the build here and never becomes a row.
    static_assert(sizes.slot_count != 0, "a process of the protocol");
    return {Number, name, function, std::move(arguments), sizes.min_payload_size, sizes.reply_payload_size,
            std::move(outputs)};
}

}  // namespace

// Built on the first call and constant afterwards, so rows never move and the pointers that
// find_process returns stay valid. The shape output's area runs from its own offset to that of
// plane, so it takes in any bytes past the end of the record.
const std::vector<ProcessSpec> &process_table()
{
    static const std::vector<ProcessSpec> table{
        process_row<protocol::IPP_PROC_HIST_PROCESS>(
            "IPP_PROC_HIST_PROCESS", "TARNEK_hist_process_data", TARNEK_TOOL_ARGUMENTS(HIST_PROCESS),
            {{"results", TARNEK_IPP_REPLY_RANGE_RESULTS_OFFSET, &range_results_layout(), Kind::U8,
              sizeof(TARNEK_range_results)}}),
        process_row<protocol::IPP_PROC_XTALK_CALIBRATION>(
            "IPP_PROC_XTALK_CALIBRATION", "TARNEK_xtalk_calibration_process_data",
            TARNEK_TOOL_ARGUMENTS(XTALK_CALIBRATION),
            {{"shape", TARNEK_IPP_REPLY_XTALK_SHAPE_OFFSET, &xtalk_bin_data_layout(), Kind::U8,
              TARNEK_IPP_REPLY_XTALK_PLANE_OFFSET - TARNEK_IPP_REPLY_XTALK_SHAPE_OFFSET},
             {"plane", TARNEK_IPP_REPLY_XTALK_PLANE_OFFSET, &xtalk_plane_model_layout(), Kind::U8,
              sizeof(TARNEK_xtalk_plane_model)}}),
        process_row<protocol::IPP_PROC_AMBIENT_DMAX>(
            "IPP_PROC_AMBIENT_DMAX", "TARNEK_hist_ambient_dmax", TARNEK_TOOL_ARGUMENTS(AMBIENT_DMAX),
            {{"dmax_mm", TARNEK_IPP_REPLY_AMBIENT_DMAX_OFFSET, nullptr, Kind::I16,
              TARNEK_IPP_REPLY_END(AMBIENT_DMAX) - TARNEK_IPP_REPLY_AMBIENT_DMAX_OFFSET}}),
        process_row<protocol::IPP_PROC_DUAL_REFLECTANCE_XTALK>(
            "IPP_PROC_DUAL_REFLECTANCE_XTALK", "TARNEK_generate_dual_reflectance_xtalk_samples",
            TARNEK_TOOL_ARGUMENTS(DUAL_REFLECTANCE_XTALK),
            {{"output_area", TARNEK_IPP_REPLY_DUAL_REFLECTANCE_OFFSET, nullptr, Kind::U8,
              TARNEK_IPP_REPLY_DUAL_REFLECTANCE_SIZE}}),
    };
    return table;
}

// `number` is wider than the 8-bit field so that an oversized value misses: 300 is compared as
// 300, not cut to 44. Callers must test for nullptr.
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
        // Collected during the search, so that the message can list them all if none matches; the
        // reference returned on a match points into `process_info` and lives no longer than it.
        names += (names.empty() ? "" : ", ") + std::string(a.name);
    }
    throw ToolError("arguments: process " + std::to_string(process_info.number) + " has no argument '" + name +
                    "' (its arguments: " + names + ")");
}

std::string status_name(uint16_t status)
{
    switch (status) {
    case protocol::IPP_STATUS_OK: return "IPP_STATUS_OK";
    case protocol::IPP_STATUS_UNKNOWN_PROCESS: return "IPP_STATUS_UNKNOWN_PROCESS";
    case protocol::IPP_STATUS_BAD_PAYLOAD: return "IPP_STATUS_BAD_PAYLOAD";
    default: break;
    }
    // The base plus a negative 8-bit status, kept to 16 bits.
    const int processing_status = static_cast<int>(status) - protocol::IPP_STATUS_PROCESS_ERROR_BASE;
    // Subtracting the base gives the signed status back: base - 4 yields -4. A difference of 0 or
    // more, or below -128, falls through to the unknown text.
    if (processing_status >= INT8_MIN && processing_status < 0) {
        return "IPP_STATUS_PROCESS_ERROR_BASE" + std::to_string(processing_status);
    }
    return "unknown status " + std::to_string(status);
}

size_t reply_length(uint32_t payload_size) { return tarnek_ipp_datagram_length(payload_size); }

uint8_t process_no_of(const Bytes &d)
{
    // Strictly greater, as reading index n takes n + 1 bytes. A result of 0 can also be the byte's
    // real value.
    return d.size() > TARNEK_IPP_PROCESS_NO_OFFSET ? d[TARNEK_IPP_PROCESS_NO_OFFSET] : 0;
}

uint16_t reply_status(const Bytes &reply)
{
    // The whole frame up to the slot table must be present, not just the two status bytes.
    return reply.size() >= TARNEK_IPP_SLOT_TABLE_OFFSET ? tarnek_get_le16(reply.data(), TARNEK_IPP_STATUS_OFFSET) : 0xFFFF;
}

// Call it before reading at offsets below `needed`; a datagram of exactly that length passes.
void require_datagram_length(const Bytes &d, size_t needed, const std::string &what)
{
    if (d.size() < needed) {
        throw ToolError("truncated datagram: " + std::to_string(d.size()) + " bytes, but " + what + " needs " +
                        std::to_string(needed));
    }
}

}  // namespace tarnek::tool

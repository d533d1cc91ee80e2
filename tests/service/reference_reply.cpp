// The documented validation rules in their order, then the process's function called directly on the
// records as the service finds them: in place when they lie aligned and whole in the datagram, else
// as an aligned copy of the received bytes with zeros after them.
//
// This is the oracle of the service tests and the soak, and stays independent of what it checks on
// purpose: its slot layouts and its calls are written out here from the documented protocol, not taken
// from the protocol header's slot lists, which the service, the kernel double and the fixtures share. A
// mistake in those lists thus shows as a difference from this reply instead of being made twice.
#include "reference_reply.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "tarnek/tarnek_driver.h"
#include "tarnek/tarnek_protocol.h"

namespace tarnek::service_test {

namespace {

using Bytes = std::vector<uint8_t>;

struct RecordLayout {
    std::size_t size;   // bytes of the record type
    // May be smaller than size: a record cut after these bytes is still accepted, and locate then
    // fills its tail with zeros.
    std::size_t used;   // leading bytes that must lie in the datagram
    std::size_t align;  // alignment that its fields need
    bool scalar;        // a u16 or u8 scalar in the slot instead of a record
};

template <typename T>
constexpr RecordLayout whole() { return {sizeof(T), sizeof(T), alignof(T), false}; }
template <typename T>
constexpr RecordLayout prefix(std::size_t used) { return {sizeof(T), used, alignof(T), false}; }
// Scalars are read straight from the slot table by run, so locate is not called with this layout.
constexpr RecordLayout kScalar{0, 0, 1, true};

// The slots of a process in order; its sizes are the protocol's.
struct Process {
    TARNEK_ipp_process_sizes sizes;
    std::array<RecordLayout, 5> slots;
};

const Process *process_of(uint8_t process_no)
{
    static const Process kProcesses[] = {
        {tarnek_ipp_process_sizes(protocol::IPP_PROC_HIST_PROCESS),
         {prefix<TARNEK_dmax_calibration_data>(TARNEK_DMAX_CALIBRATION_USED_BYTES),
          prefix<TARNEK_dmax_config>(TARNEK_DMAX_CONFIG_USED_BYTES), whole<TARNEK_post_process_config>(),
          whole<TARNEK_histogram_bin_data>(), whole<TARNEK_xtalk_argument>()}},
        {tarnek_ipp_process_sizes(protocol::IPP_PROC_XTALK_CALIBRATION), {whole<TARNEK_xtalk_calibration_input>()}},
        {tarnek_ipp_process_sizes(protocol::IPP_PROC_AMBIENT_DMAX),
         {kScalar, prefix<TARNEK_dmax_calibration_data>(TARNEK_DMAX_CALIBRATION_USED_BYTES),
          prefix<TARNEK_dmax_config>(TARNEK_DMAX_CONFIG_USED_BYTES), whole<TARNEK_histogram_bin_data>()}},
        {tarnek_ipp_process_sizes(protocol::IPP_PROC_DUAL_REFLECTANCE_XTALK),
         {whole<TARNEK_dual_reflectance_histograms>(), kScalar, kScalar}},
    };
    return process_no >= 1 && process_no <= 4 ? &kProcesses[process_no - 1] : nullptr;
}

// The receive buffer as the service has it (malloc'ed, so aligned for any record), the records found
// in it, and the aligned copies of those that cannot be used in place.
struct Request {
    alignas(16) uint8_t rcv[protocol::NL_MSG_BUF_SIZE];
    alignas(16) uint8_t snd[protocol::NL_MSG_BUF_SIZE];
    void *record[5];
    alignas(16) uint8_t copies[5][protocol::NL_MSG_BUF_SIZE];
};

// Where a record of the request is to be read, or null when it does not lie in the datagram.
void *locate(Request &r, std::size_t slot, const RecordLayout &layout, std::size_t length)
{
    const uint64_t offset = tarnek_get_le64(r.rcv, TARNEK_IPP_SLOT_OFFSET(slot));
    const uint64_t room = length - TARNEK_IPP_SLOT_TABLE_OFFSET;
    if (layout.used > room || offset > room - layout.used) {
        return nullptr;
    }
    uint8_t *start = r.rcv + TARNEK_IPP_SLOT_TABLE_OFFSET + offset;
    const uint64_t available = room - offset;
    if (reinterpret_cast<std::uintptr_t>(start) % layout.align == 0 && available >= layout.size) {
        return start;
    }
    std::memset(r.copies[slot], 0, layout.size);
    std::memcpy(r.copies[slot], start, available < layout.size ? static_cast<std::size_t>(available) : layout.size);
    return r.copies[slot];
}

int8_t run(uint8_t process_no, Request &r)
{
    auto rec = [&r](std::size_t slot) { return r.record[slot]; };
    auto u16 = [&r](std::size_t slot) { return tarnek_get_le16(r.rcv, TARNEK_IPP_SLOT_OFFSET(slot)); };
    switch (process_no) {
        case protocol::IPP_PROC_HIST_PROCESS:
            return TARNEK_hist_process_data(static_cast<TARNEK_dmax_calibration_data *>(rec(0)),
                                            static_cast<TARNEK_dmax_config *>(rec(1)),
                                            static_cast<TARNEK_post_process_config *>(rec(2)),
                                            static_cast<const TARNEK_histogram_bin_data *>(rec(3)),
                                            static_cast<TARNEK_xtalk_argument *>(rec(4)),
                                            reinterpret_cast<TARNEK_range_results *>(r.snd + TARNEK_IPP_REPLY_RANGE_RESULTS_OFFSET));
        case protocol::IPP_PROC_XTALK_CALIBRATION:
            return TARNEK_xtalk_calibration_process_data(
                static_cast<const TARNEK_xtalk_calibration_input *>(rec(0)),
                reinterpret_cast<TARNEK_xtalk_bin_data *>(r.snd + TARNEK_IPP_REPLY_XTALK_SHAPE_OFFSET),
                reinterpret_cast<TARNEK_xtalk_plane_model *>(r.snd + TARNEK_IPP_REPLY_XTALK_PLANE_OFFSET));
        case protocol::IPP_PROC_AMBIENT_DMAX:
            return TARNEK_hist_ambient_dmax(u16(0), static_cast<const TARNEK_dmax_calibration_data *>(rec(1)),
                                            static_cast<const TARNEK_dmax_config *>(rec(2)),
                                            static_cast<const TARNEK_histogram_bin_data *>(rec(3)),
                                            reinterpret_cast<int16_t *>(r.snd + TARNEK_IPP_REPLY_AMBIENT_DMAX_OFFSET));
        default:
            return TARNEK_generate_dual_reflectance_xtalk_samples(
                static_cast<TARNEK_dual_reflectance_histograms *>(rec(0)), u16(1), r.rcv[TARNEK_IPP_SLOT_OFFSET(2)],
                r.snd + TARNEK_IPP_REPLY_DUAL_REFLECTANCE_OFFSET);
    }
}

}  // namespace

std::optional<Bytes> reference_reply(const Bytes &datagram, uint32_t service_port)
{
    // Missing header bytes count as zeros.
    uint8_t header[TARNEK_IPP_SLOT_TABLE_OFFSET] = {};
    std::memcpy(header, datagram.data(), std::min<std::size_t>(datagram.size(), sizeof header));
    const uint16_t type = tarnek_get_le16(header, TARNEK_NLMSG_TYPE_OFFSET);
    if (type >= 1 && type <= 4) {
        return std::nullopt;
    }
    Bytes reply(TARNEK_IPP_SLOT_TABLE_OFFSET, 0);
    tarnek_put_le32(reply.data(), TARNEK_NLMSG_LEN_OFFSET, protocol::NL_MSG_BUF_SIZE);
    tarnek_put_le32(reply.data(), TARNEK_NLMSG_PID_OFFSET, service_port);
    std::memcpy(reply.data() + TARNEK_IPP_HEADER_OFFSET, header + TARNEK_IPP_HEADER_OFFSET, TARNEK_IPP_HEADER_SIZE);
    auto answer = [&reply](uint16_t status, uint32_t payload) {
        tarnek_put_le16(reply.data(), TARNEK_IPP_STATUS_OFFSET, status);
        tarnek_put_le32(reply.data(), TARNEK_IPP_PAYLOAD_SIZE_OFFSET, payload);
        return reply;
    };
    auto error = [&answer](uint16_t status) { return answer(status, TARNEK_IPP_HEADER_ONLY_PAYLOAD); };

    const uint8_t process_no = header[TARNEK_IPP_PROCESS_NO_OFFSET];
    const Process *process = process_of(process_no);
    if (process == nullptr) {
        return error(protocol::IPP_STATUS_UNKNOWN_PROCESS);
    }
    const uint32_t size = tarnek_get_le32(header, TARNEK_IPP_PAYLOAD_SIZE_OFFSET);
    const uint32_t limit = tarnek_get_le32(header, TARNEK_NLMSG_LEN_OFFSET) - TARNEK_NLMSG_HEADER_SIZE;
    if (size < process->sizes.min_payload_size || size > limit || datagram.size() > protocol::NL_MSG_BUF_SIZE ||
        datagram.size() < TARNEK_IPP_SLOT_OFFSET(process->sizes.slot_count)) {
        return error(protocol::IPP_STATUS_BAD_PAYLOAD);
    }
    auto r = std::make_unique<Request>();
    std::memset(r->rcv, 0, sizeof r->rcv);
    std::memcpy(r->rcv, datagram.data(), datagram.size());
    std::memset(r->snd, 0, sizeof r->snd);
    for (std::size_t slot = 0; slot < process->sizes.slot_count; ++slot) {
        const RecordLayout &layout = process->slots[slot];
        r->record[slot] = layout.scalar ? nullptr : locate(*r, slot, layout, datagram.size());
        if (!layout.scalar && r->record[slot] == nullptr) {
            return error(protocol::IPP_STATUS_BAD_PAYLOAD);
        }
    }
    const int8_t status = run(process_no, *r);
    if (status != 0) {
        return error(static_cast<uint16_t>(protocol::IPP_STATUS_PROCESS_ERROR_BASE + status));
    }
    const std::size_t length = tarnek_ipp_datagram_length(process->sizes.reply_payload_size);
    reply.resize(length);
    std::memcpy(reply.data() + TARNEK_IPP_SLOT_TABLE_OFFSET, r->snd + TARNEK_IPP_SLOT_TABLE_OFFSET,
                length - TARNEK_IPP_SLOT_TABLE_OFFSET);
    return answer(protocol::IPP_STATUS_OK, process->sizes.reply_payload_size);
}

}  // namespace tarnek::service_test

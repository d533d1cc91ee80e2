// Request datagrams as the kernel driver builds them, from the slot layout of the protocol header, and
// the reader of the datagrams that the service sends back.
#ifndef TARNEK_KERNEL_DOUBLE_REQUEST_FRAME_H
#define TARNEK_KERNEL_DOUBLE_REQUEST_FRAME_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "tarnek/tarnek_protocol.h"
#include "tarnek/tarnek_records.h"

namespace tarnek::kernel_double {

// A request datagram under construction: netlink header, ipp_header, slot table, records. By default
// netlink length and payload_size follow the datagram's size, which is padded with zeros to the
// process's minimum payload_size; every field can be overridden to build malformed requests. Every
// setter that writes bytes (the opaque fields, slots, records) grows a datagram too short for them, also
// one cut by resize(); resize() after them cuts.
class RequestFrame {
public:
    // A request of a process with the slot table that the protocol gives it (none for a number that is
    // no process), or with slot_count slots.
    explicit RequestFrame(uint8_t process_no);
    RequestFrame(uint8_t process_no, std::size_t slot_count);

    RequestFrame &opaque(uint8_t opaque_0, uint32_t opaque_1, uint32_t opaque_2);
    // Appends a record after the current end at the given alignment and points the slot at it.
    RequestFrame &record(std::size_t slot, const void *data, std::size_t size, std::size_t align = kRecordAlignment);
    template <typename T>
    RequestFrame &record(std::size_t slot, const T &value, std::size_t align = kRecordAlignment)
    {
        return record(slot, &value, sizeof value, align);
    }
    // Places a record at the given offset from the slot table, growing the datagram as needed.
    RequestFrame &record_at(std::size_t slot, uint64_t offset, const void *data, std::size_t size);
    RequestFrame &slot_u64(std::size_t slot, uint64_t value);
    RequestFrame &slot_u16(std::size_t slot, uint16_t value);
    RequestFrame &slot_u8(std::size_t slot, uint8_t value);
    RequestFrame &payload_size(uint32_t value);
    RequestFrame &netlink_length(uint32_t value);
    // Pads the datagram with zeros to at least this many bytes.
    RequestFrame &pad_to(std::size_t datagram_size);
    // Sets the datagram length exactly, cutting or padding.
    RequestFrame &resize(std::size_t datagram_size);

    std::size_t size() const;
    std::vector<uint8_t> bytes() const;

    // The kernel driver starts each record at the next multiple of 8 bytes from the slot table.
    static constexpr std::size_t kRecordAlignment = 8;

private:
    uint8_t process_no_;
    std::vector<uint8_t> bytes_;
    std::optional<uint32_t> payload_size_;
    std::optional<uint32_t> netlink_length_;
    bool padded_ = true;
};

// The regular request of a process: one argument per slot, in slot order, each of the type that the
// protocol header's slot list gives the slot (checked at compile time); records one after the other.
template <uint32_t Process, typename... Arguments>
RequestFrame request_of(const Arguments &...arguments);

// The regular requests of the four processes.
RequestFrame hist_process_request(const TARNEK_dmax_calibration_data &dmax_cal, const TARNEK_dmax_config &dmax_cfg,
                                  const TARNEK_post_process_config &config, const TARNEK_histogram_bin_data &hist,
                                  const TARNEK_xtalk_argument &xtalk);
RequestFrame xtalk_calibration_request(const TARNEK_xtalk_calibration_input &input);
RequestFrame ambient_dmax_request(uint16_t reflectance, const TARNEK_dmax_calibration_data &dmax_cal,
                                  const TARNEK_dmax_config &dmax_cfg, const TARNEK_histogram_bin_data &hist);
RequestFrame dual_reflectance_request(const TARNEK_dual_reflectance_histograms &histograms, uint16_t value,
                                      uint8_t subtract_direction);

// Read-only view of a datagram that the library sent.
class Reply {
public:
    explicit Reply(std::vector<uint8_t> bytes);

    std::size_t size() const { return bytes_.size(); }
    const std::vector<uint8_t> &bytes() const { return bytes_; }
    uint32_t netlink_length() const { return field<uint32_t>(TARNEK_NLMSG_LEN_OFFSET); }
    uint32_t netlink_port() const { return field<uint32_t>(TARNEK_NLMSG_PID_OFFSET); }
    uint8_t opaque_0() const { return field<uint8_t>(TARNEK_IPP_OPAQUE_0_OFFSET); }
    uint8_t process_no() const { return field<uint8_t>(TARNEK_IPP_PROCESS_NO_OFFSET); }
    uint16_t status() const { return field<uint16_t>(TARNEK_IPP_STATUS_OFFSET); }
    uint32_t opaque_1() const { return field<uint32_t>(TARNEK_IPP_OPAQUE_1_OFFSET); }
    uint32_t payload_size() const { return field<uint32_t>(TARNEK_IPP_PAYLOAD_SIZE_OFFSET); }
    uint32_t opaque_2() const { return field<uint32_t>(TARNEK_IPP_OPAQUE_2_OFFSET); }

    // A field or record at a datagram offset, as the library wrote it; zeros for bytes past the end of
    // the datagram.
    template <typename T>
    T field(std::size_t offset) const
    {
        T value{};
        copy_out(offset, &value, sizeof value);
        return value;
    }

private:
    void copy_out(std::size_t offset, void *out, std::size_t size) const;
    std::vector<uint8_t> bytes_;
};

// ---- request_of ----

namespace detail {

// One argument in its slot, as the slot's line in the protocol header says: a record appended to the
// datagram, or a scalar in the slot's first bytes.
template <uint32_t Process, std::size_t Slot, typename T>
void place_argument(RequestFrame &frame, const T &value)
{
    constexpr TARNEK_ipp_slot_layout layout = tarnek_ipp_slot_layout(Process, Slot);
    static_assert(layout.kind != TARNEK_IPP_SLOT_NONE, "an argument for a slot of the process");
    static_assert(layout.size == sizeof(T) && layout.align == alignof(T), "the argument is of the slot's type");
    if constexpr (layout.kind == TARNEK_IPP_SLOT_RECORD) {
        frame.record(Slot, value);
    } else if constexpr (layout.kind == TARNEK_IPP_SLOT_U16) {
        frame.slot_u16(Slot, value);
    } else {
        frame.slot_u8(Slot, value);
    }
}

template <uint32_t Process, typename... Arguments, std::size_t... Slots>
RequestFrame place_arguments(std::index_sequence<Slots...>, const Arguments &...arguments)
{
    RequestFrame frame(static_cast<uint8_t>(Process));
    (place_argument<Process, Slots>(frame, arguments), ...);
    return frame;
}

}  // namespace detail

template <uint32_t Process, typename... Arguments>
RequestFrame request_of(const Arguments &...arguments)
{
    static_assert(sizeof...(Arguments) == tarnek_ipp_process_sizes(Process).slot_count,
                  "one argument per slot of the process");
    return detail::place_arguments<Process>(std::index_sequence_for<Arguments...>{}, arguments...);
}

}  // namespace tarnek::kernel_double

#endif

// Builders of request datagrams and the reader of replies.
#include <cstring>

#include "kernel_double.h"

namespace tarnek::kernel_double {

namespace {

template <typename T>
void put(std::vector<uint8_t> &bytes, std::size_t offset, T value)
{
    if (bytes.size() < offset + sizeof value) {
        bytes.resize(offset + sizeof value, 0);
    }
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

}  // namespace

RequestFrame::RequestFrame(uint8_t process_no, std::size_t slot_count)
    : process_no_(process_no), bytes_(TARNEK_IPP_SLOT_OFFSET(slot_count), 0)
{
    bytes_[TARNEK_IPP_PROCESS_NO_OFFSET] = process_no;
}

RequestFrame &RequestFrame::opaque(uint8_t opaque_0, uint32_t opaque_1, uint32_t opaque_2)
{
    // Like every field setter, it grows a frame that was cut shorter than the field.
    put(bytes_, TARNEK_IPP_OPAQUE_0_OFFSET, opaque_0);
    put(bytes_, TARNEK_IPP_OPAQUE_1_OFFSET, opaque_1);
    put(bytes_, TARNEK_IPP_OPAQUE_2_OFFSET, opaque_2);
    return *this;
}

RequestFrame &RequestFrame::record(std::size_t slot, const void *data, std::size_t size, std::size_t align)
{
    const std::size_t relative_end = bytes_.size() - kSlotTableOffset;
    const std::size_t offset = (relative_end + align - 1) / align * align;
    return record_at(slot, offset, data, size);
}

RequestFrame &RequestFrame::record_at(std::size_t slot, uint64_t offset, const void *data, std::size_t size)
{
    slot_u64(slot, offset);
    const std::size_t start = kSlotTableOffset + static_cast<std::size_t>(offset);
    if (bytes_.size() < start + size) {
        bytes_.resize(start + size, 0);
    }
    std::memcpy(bytes_.data() + start, data, size);
    return *this;
}

RequestFrame &RequestFrame::slot_u64(std::size_t slot, uint64_t value)
{
    put(bytes_, TARNEK_IPP_SLOT_OFFSET(slot), value);
    return *this;
}

RequestFrame &RequestFrame::slot_u16(std::size_t slot, uint16_t value)
{
    put(bytes_, TARNEK_IPP_SLOT_OFFSET(slot), value);
    return *this;
}

RequestFrame &RequestFrame::slot_u8(std::size_t slot, uint8_t value)
{
    put(bytes_, TARNEK_IPP_SLOT_OFFSET(slot), value);
    return *this;
}

RequestFrame &RequestFrame::payload_size(uint32_t value)
{
    payload_size_ = value;
    return *this;
}

RequestFrame &RequestFrame::netlink_length(uint32_t value)
{
    netlink_length_ = value;
    return *this;
}

RequestFrame &RequestFrame::pad_to(std::size_t datagram_size)
{
    if (bytes_.size() < datagram_size) {
        bytes_.resize(datagram_size, 0);
    }
    return *this;
}

RequestFrame &RequestFrame::resize(std::size_t datagram_size)
{
    bytes_.resize(datagram_size, 0);
    padded_ = false;
    return *this;
}

std::size_t RequestFrame::size() const { return bytes().size(); }

std::vector<uint8_t> RequestFrame::bytes() const
{
    std::vector<uint8_t> out = bytes_;
    const std::size_t padded_size = TARNEK_NLMSG_HEADER_SIZE + tarnek_ipp_process_sizes(process_no_).min_payload_size;
    if (padded_ && out.size() < padded_size) {
        out.resize(padded_size, 0);
    }
    const std::size_t frame_size = out.size();
    if (frame_size >= TARNEK_NLMSG_LEN_OFFSET + 4) {
        const uint32_t length = netlink_length_ ? *netlink_length_ : static_cast<uint32_t>(frame_size);
        std::memcpy(out.data() + TARNEK_NLMSG_LEN_OFFSET, &length, sizeof length);
    }
    if (frame_size >= TARNEK_IPP_PAYLOAD_SIZE_OFFSET + 4) {
        const uint32_t payload =
            payload_size_ ? *payload_size_ : static_cast<uint32_t>(frame_size - TARNEK_NLMSG_HEADER_SIZE);
        std::memcpy(out.data() + TARNEK_IPP_PAYLOAD_SIZE_OFFSET, &payload, sizeof payload);
    }
    return out;
}

RequestFrame hist_process_request(const TARNEK_dmax_calibration_data &dmax_cal, const TARNEK_dmax_config &dmax_cfg,
                                  const TARNEK_post_process_config &config, const TARNEK_histogram_bin_data &hist,
                                  const TARNEK_xtalk_argument &xtalk)
{
    RequestFrame frame(kHistProcess, TARNEK_IPP_SLOT_COUNT_HIST_PROCESS);
    frame.record(0, dmax_cal).record(1, dmax_cfg).record(2, config).record(3, hist).record(4, xtalk);
    return frame;
}

RequestFrame xtalk_calibration_request(const TARNEK_xtalk_calibration_input &input)
{
    RequestFrame frame(kXtalkCalibration, TARNEK_IPP_SLOT_COUNT_XTALK_CALIBRATION);
    frame.record(0, input);
    return frame;
}

RequestFrame ambient_dmax_request(uint16_t reflectance, const TARNEK_dmax_calibration_data &dmax_cal,
                                  const TARNEK_dmax_config &dmax_cfg, const TARNEK_histogram_bin_data &hist)
{
    RequestFrame frame(kAmbientDmax, TARNEK_IPP_SLOT_COUNT_AMBIENT_DMAX);
    frame.slot_u16(0, reflectance).record(1, dmax_cal).record(2, dmax_cfg).record(3, hist);
    return frame;
}

RequestFrame dual_reflectance_request(const TARNEK_dual_reflectance_histograms &histograms, uint16_t value,
                                      uint8_t subtract_direction)
{
    RequestFrame frame(kDualReflectanceXtalk, TARNEK_IPP_SLOT_COUNT_DUAL_REFLECTANCE_XTALK);
    frame.record(0, histograms).slot_u16(1, value).slot_u8(2, subtract_direction);
    return frame;
}

Reply::Reply(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

void Reply::copy_out(std::size_t offset, void *out, std::size_t size) const
{
    std::memset(out, 0, size);
    if (offset < bytes_.size()) {
        const std::size_t available = bytes_.size() - offset;
        std::memcpy(out, bytes_.data() + offset, available < size ? available : size);
    }
}

}  // namespace tarnek::kernel_double

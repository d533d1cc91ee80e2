// Building request datagrams and reading replies.
#include "request_frame.h"

#include <cstring>

namespace tarnek::kernel_double {

namespace {

// Grows the datagram with zeros to at least `end` bytes, so that a field written there lies inside it.
void grow_to(std::vector<uint8_t> &bytes, std::size_t end)
{
    if (bytes.size() < end) {
        bytes.resize(end, 0);
    }
}

}  // namespace

RequestFrame::RequestFrame(uint8_t process_no)
    : RequestFrame(process_no, tarnek_ipp_process_sizes(process_no).slot_count)
{
}

// The offset of the slot after the last one is the end of the table, so the frame starts as
// headers plus zeroed slots, and the first record lands behind them.
RequestFrame::RequestFrame(uint8_t process_no, std::size_t slot_count)
    : process_no_(process_no), bytes_(TARNEK_IPP_SLOT_OFFSET(slot_count), 0)
{
    bytes_[TARNEK_IPP_PROCESS_NO_OFFSET] = process_no;
}

RequestFrame &RequestFrame::opaque(uint8_t opaque_0, uint32_t opaque_1, uint32_t opaque_2)
{
    // Like every field setter, it grows a frame that was cut shorter than the field.
    grow_to(bytes_, TARNEK_IPP_OPAQUE_2_OFFSET + sizeof opaque_2);
    bytes_[TARNEK_IPP_OPAQUE_0_OFFSET] = opaque_0;
    tarnek_put_le32(bytes_.data(), TARNEK_IPP_OPAQUE_1_OFFSET, opaque_1);
    tarnek_put_le32(bytes_.data(), TARNEK_IPP_OPAQUE_2_OFFSET, opaque_2);
    return *this;
}

RequestFrame &RequestFrame::record(std::size_t slot, const void *data, std::size_t size, std::size_t align)
{
    const std::size_t relative_end = bytes_.size() - TARNEK_IPP_SLOT_TABLE_OFFSET;
    const std::size_t offset = (relative_end + align - 1) / align * align;
    return record_at(slot, offset, data, size);
}

RequestFrame &RequestFrame::record_at(std::size_t slot, uint64_t offset, const void *data, std::size_t size)
{
    slot_u64(slot, offset);
    const std::size_t start = TARNEK_IPP_SLOT_TABLE_OFFSET + static_cast<std::size_t>(offset);
    grow_to(bytes_, start + size);
    std::memcpy(bytes_.data() + start, data, size);
    return *this;
}

RequestFrame &RequestFrame::slot_u64(std::size_t slot, uint64_t value)
{
    grow_to(bytes_, TARNEK_IPP_SLOT_OFFSET(slot) + sizeof value);
    tarnek_put_le64(bytes_.data(), TARNEK_IPP_SLOT_OFFSET(slot), value);
    return *this;
}

RequestFrame &RequestFrame::slot_u16(std::size_t slot, uint16_t value)
{
    grow_to(bytes_, TARNEK_IPP_SLOT_OFFSET(slot) + sizeof value);
    tarnek_put_le16(bytes_.data(), TARNEK_IPP_SLOT_OFFSET(slot), value);
    return *this;
}

RequestFrame &RequestFrame::slot_u8(std::size_t slot, uint8_t value)
{
    grow_to(bytes_, TARNEK_IPP_SLOT_OFFSET(slot) + sizeof value);
    bytes_[TARNEK_IPP_SLOT_OFFSET(slot)] = value;
    return *this;
}

// Kept aside rather than written, since bytes() fills the field on each build and would overwrite
// it.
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

// This padding becomes part of the stored bytes, so a later record is placed after it.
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
    // Without this, bytes() would pad a cut datagram back to the process's minimum.
    padded_ = false;
    return *this;
}

// Builds the whole datagram to count it, so the result includes the padding.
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
        tarnek_put_le32(out.data(), TARNEK_NLMSG_LEN_OFFSET, length);
    }
    if (frame_size >= TARNEK_IPP_PAYLOAD_SIZE_OFFSET + 4) {
        const uint32_t payload =
            payload_size_ ? *payload_size_ : static_cast<uint32_t>(frame_size - TARNEK_NLMSG_HEADER_SIZE);
        tarnek_put_le32(out.data(), TARNEK_IPP_PAYLOAD_SIZE_OFFSET, payload);
    }
    return out;
}

RequestFrame hist_process_request(const TARNEK_dmax_calibration_data &dmax_cal, const TARNEK_dmax_config &dmax_cfg,
                                  const TARNEK_post_process_config &config, const TARNEK_histogram_bin_data &hist,
                                  const TARNEK_xtalk_argument &xtalk)
{
    return request_of<protocol::IPP_PROC_HIST_PROCESS>(dmax_cal, dmax_cfg, config, hist, xtalk);
}

RequestFrame xtalk_calibration_request(const TARNEK_xtalk_calibration_input &input)
{
    return request_of<protocol::IPP_PROC_XTALK_CALIBRATION>(input);
}

RequestFrame ambient_dmax_request(uint16_t reflectance, const TARNEK_dmax_calibration_data &dmax_cal,
                                  const TARNEK_dmax_config &dmax_cfg, const TARNEK_histogram_bin_data &hist)
{
    return request_of<protocol::IPP_PROC_AMBIENT_DMAX>(reflectance, dmax_cal, dmax_cfg, hist);
}

RequestFrame dual_reflectance_request(const TARNEK_dual_reflectance_histograms &histograms, uint16_t value,
                                      uint8_t subtract_direction)
{
    return request_of<protocol::IPP_PROC_DUAL_REFLECTANCE_XTALK>(histograms, value, subtract_direction);
}

Reply::Reply(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

// Clears the output first, so a partly covered field keeps zeros at its end: 4 bytes at offset 10
// of a 12-byte datagram yield 2 real bytes and 2 zeros. Testing the offset first keeps the
// subtraction from wrapping.
void Reply::copy_out(std::size_t offset, void *out, std::size_t size) const
{
    std::memset(out, 0, size);
    if (offset < bytes_.size()) {
        const std::size_t available = bytes_.size() - offset;
        std::memcpy(out, bytes_.data() + offset, available < size ? available : size);
    }
}

}  // namespace tarnek::kernel_double

// Decoding of argument slots into record pointers and scalars, with the extent checks of every record.
#include "service/request_layout.h"

#include "platform/secure_memory.h"
#include "service/service_state.h"

namespace tarnek::service {

namespace {

// Aligned copies of the records of the request being handled; used only on the service thread, one
// request at a time, so that a copy lives until the request's reply has been sent.
struct AlignedCopyArea {
    alignas(std::max_align_t) uint8_t bytes[kAlignedCopyCapacity];
    std::size_t used;
};
AlignedCopyArea g_copy_area;

bool is_aligned(const void *address, std::size_t align)
{
    return reinterpret_cast<std::uintptr_t>(address) % align == 0;
}

// Takes the next aligned piece of the copy area; the table guarantees that a request's records fit.
uint8_t *take_copy_space(std::size_t size)
{
    constexpr std::size_t kAlign = alignof(std::max_align_t);
    const std::size_t start = (g_copy_area.used + kAlign - 1) / kAlign * kAlign;
    if (start > kAlignedCopyCapacity || size > kAlignedCopyCapacity - start) {
        return nullptr;
    }
    g_copy_area.used = start + size;
    return g_copy_area.bytes + start;
}

bool slot_table_fits(const ProcessEntry &entry, const ReceivedDatagram &datagram)
{
    const std::size_t table_end = TARNEK_IPP_SLOT_OFFSET(std::size_t{entry.slot_count});
    if (datagram.length >= table_end) {
        return true;
    }
    TARNEK_SERVICE_LOG("decode_request", TARNEK_TEXT_SLOT_TABLE_OUTSIDE, entry.process_no, entry.slot_count,
                       datagram.length);
    return false;
}

// Copies a record that cannot be used in place: the received part of it, the rest zero.
void *aligned_copy(const uint8_t *source, std::size_t available, const TARNEK_ipp_slot_layout &layout)
{
    uint8_t *copy = take_copy_space(layout.size);
    if (copy == nullptr) {
        return nullptr;
    }
    const std::size_t count = available < layout.size ? available : layout.size;
    const int clear_error = platform::memset_s(copy, layout.size, 0, layout.size);
    const int copy_error = platform::memcpy_s(copy, layout.size, source, count);
    if (clear_error != 0 || copy_error != 0) {
        TARNEK_SERVICE_LOG("decode_record", TARNEK_TEXT_ALIGNED_COPY_FAILED, clear_error, copy_error);
        return nullptr;
    }
    return copy;
}

// The record of one slot, in place or as an aligned copy; null when it does not lie in the datagram.
void *decode_record(const ProcessEntry &entry, std::size_t slot, uint8_t *nlh_msg_rcv,
                    const ReceivedDatagram &datagram)
{
    const TARNEK_ipp_slot_layout &layout = entry.slots[slot];
    const uint64_t offset = tarnek_get_le64(nlh_msg_rcv, TARNEK_IPP_SLOT_OFFSET(slot));
    // Bytes from the slot table to the end of the datagram; the slot table has been checked to fit.
    const uint64_t room = datagram.length - TARNEK_IPP_SLOT_TABLE_OFFSET;
    if (layout.used > room || offset > room - layout.used) {
        TARNEK_SERVICE_LOG("decode_record", TARNEK_TEXT_RECORD_OUTSIDE, static_cast<int>(slot), entry.process_no,
                           offset, static_cast<int>(layout.used), datagram.length);
        return nullptr;
    }
    uint8_t *start = nlh_msg_rcv + TARNEK_IPP_SLOT_TABLE_OFFSET + offset;
    const uint64_t available = room - offset;
    if (is_aligned(start, layout.align) && available >= layout.size) {
        return start;
    }
    return aligned_copy(start, static_cast<std::size_t>(available), layout);
}

template <typename T>
T decode_scalar(const uint8_t *nlh_msg_rcv, std::size_t slot)
{
    T value = 0;
    const int error =
        platform::memcpy_s(&value, sizeof value, nlh_msg_rcv + TARNEK_IPP_SLOT_OFFSET(slot), sizeof value);
    if (error != 0) {
        TARNEK_SERVICE_LOG_MEMCPY_ERROR("decode_request", error);
    }
    return value;
}

}  // namespace

bool decode_request(const ProcessEntry &entry, uint8_t *nlh_msg_rcv, const ReceivedDatagram &datagram,
                    DecodedArgs &args)
{
    args = DecodedArgs{};
    if (datagram.truncated) {
        TARNEK_SERVICE_LOG("decode_request", TARNEK_TEXT_TRUNCATED, entry.process_no,
                           std::size_t{protocol::NL_MSG_BUF_SIZE});
        return false;
    }
    if (!slot_table_fits(entry, datagram)) {
        return false;
    }
    g_copy_area.used = 0;
    for (std::size_t slot = 0; slot < entry.slot_count; ++slot) {
        switch (entry.slots[slot].kind) {
            case TARNEK_IPP_SLOT_RECORD:
                args.record[slot] = decode_record(entry, slot, nlh_msg_rcv, datagram);
                if (args.record[slot] == nullptr) {
                    return false;
                }
                break;
            case TARNEK_IPP_SLOT_U16:
                args.u16[slot] = decode_scalar<uint16_t>(nlh_msg_rcv, slot);
                break;
            case TARNEK_IPP_SLOT_U8:
                args.u8[slot] = decode_scalar<uint8_t>(nlh_msg_rcv, slot);
                break;
            case TARNEK_IPP_SLOT_NONE:  // only past slot_count, which the loop does not reach
                break;
        }
    }
    return true;
}

}  // namespace tarnek::service

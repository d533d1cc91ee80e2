// The C interface of the kernel double: thin wrappers of KernelDouble, RequestFrame and Reply that
// never let an exception reach a C caller.
#include "tarnek/tarnek_kernel_double.h"

#include <cstring>
#include <exception>
#include <vector>

#include "kernel_double.h"

namespace kd = tarnek::kernel_double;

// Gives C callers a handle to a request frame and plain functions to drive the process-wide kernel
// double. A frame starts in new_frame, is altered through change_frame, is read or sent as often
// as wanted, and ends in tarnek_kd_frame_free, which its owner must call. Sizes, slots and offsets
// are checked against kMaxFrameSize before the C++ builder sees them, because the builder itself
// does no such check. Predicates answer 1 or 0, while actions answer 0 or -1.
struct tarnek_kd_frame {
    kd::RequestFrame frame;
};

namespace {

// Bound of a frame's size; slots and offsets beyond it are refused rather than wrapped.
constexpr uint64_t kMaxFrameSize = uint64_t{1} << 20;

bool slot_fits(std::size_t slot)
{
    return slot < (kMaxFrameSize - TARNEK_IPP_SLOT_TABLE_OFFSET) / TARNEK_IPP_SLOT_SIZE;
}

bool record_fits(uint64_t offset, std::size_t size)
{
    const uint64_t room = kMaxFrameSize - TARNEK_IPP_SLOT_TABLE_OFFSET;
    return size <= room && offset <= room - size;
}

// Where a record appended to the frame would start at the latest: its padded size.
uint64_t frame_end(const tarnek_kd_frame *frame)
{
    try {
        return frame->frame.size();
    } catch (const std::exception &) {
        // Building the padded copy ran out of memory. Returning the bound makes record_fits refuse
        // the record, so the caller gets -1.
        return kMaxFrameSize;
    }
}

kd::KernelDouble &kernel() { return kd::KernelDouble::instance(); }

// Runs one change of a frame: 0, or -1 when it ran out of memory (the frame is then unchanged, since
// the change is made on a copy first).
template <typename Change>
int change_frame(tarnek_kd_frame *frame, Change change)
{
    if (frame == nullptr) {
        return -1;
    }
    try {
        kd::RequestFrame changed = frame->frame;
        change(changed);
        // Reached only if the whole change succeeded; a throw above leaves the caller's frame as
        // it was.
        frame->frame = std::move(changed);
        return 0;
    } catch (const std::exception &) {
        return -1;
    }
}

// Runs the builder inside the try block, so a failure in it or in the allocation becomes null. On
// success the caller owns the handle.
template <typename Build>
tarnek_kd_frame *new_frame(Build build)
{
    try {
        return new tarnek_kd_frame{build()};
    } catch (const std::exception &) {
        return nullptr;
    }
}

// Returns the full length even when less was copied, so a result above capacity tells of
// truncation: 100 bytes into a 40-byte buffer copies 40 and returns 100. A null buffer or zero
// capacity just asks for the size.
std::size_t copy_prefix(const std::vector<uint8_t> &bytes, void *out, std::size_t capacity)
{
    if (out != nullptr && capacity > 0 && !bytes.empty()) {
        std::memcpy(out, bytes.data(), bytes.size() < capacity ? bytes.size() : capacity);
    }
    return bytes.size();
}

}  // namespace

extern "C" {

// Uses the overload without argument, so the environment picks the transport. Call it before
// setting failure switches, since it clears them.
void tarnek_kd_install(void) { kernel().install(); }
void tarnek_kd_uninstall(void) { kernel().uninstall(); }

void tarnek_kd_fail_socket_creation(void) { kernel().fail_socket_creation(); }
void tarnek_kd_fail_bind(void) { kernel().fail_bind(); }
void tarnek_kd_fail_buffer_allocation(int k) { kernel().fail_buffer_allocation(k); }
void tarnek_kd_fail_pipe(void) { kernel().fail_pipe(); }
void tarnek_kd_fail_sends(int count) { kernel().fail_sends(count); }
void tarnek_kd_fail_receives(int count, int error) { kernel().fail_receives(count, error); }
void tarnek_kd_fail_fcntl(int k) { kernel().fail_fcntl(k); }
void tarnek_kd_fail_epoll_create(void) { kernel().fail_epoll_create(); }
void tarnek_kd_fail_epoll_registration(int k) { kernel().fail_epoll_registration(k); }
void tarnek_kd_fail_thread_creation(void) { kernel().fail_thread_creation(); }
void tarnek_kd_set_sender_port(uint32_t port) { kernel().set_sender_port(port); }
void tarnek_kd_observe_allocations(void (*observer)(size_t size)) { kernel().observe_allocations(observer); }

int tarnek_kd_kernel_fd(void) { return kernel().kernel_fd(); }
int tarnek_kd_library_fd(void) { return kernel().library_fd(); }
int tarnek_kd_wake_pipe_read_fd(void) { return kernel().wake_pipe_read_fd(); }
int tarnek_kd_wake_pipe_write_fd(void) { return kernel().wake_pipe_write_fd(); }
int tarnek_kd_library_socket_open(void) { return kernel().library_socket_open() ? 1 : 0; }
uint32_t tarnek_kd_bound_port(void) { return kernel().bound_port(); }
unsigned tarnek_kd_epoll_waits(void) { return kernel().epoll_waits(); }
int tarnek_kd_wait_for_epoll_wait(unsigned after, int timeout_ms)
{
    return kernel().wait_for_epoll_wait(after, timeout_ms) ? 1 : 0;
}
int tarnek_kd_request_pending(void) { return kernel().request_pending() ? 1 : 0; }
unsigned tarnek_kd_foreign_datagrams(void) { return kernel().foreign_datagrams(); }

int tarnek_kd_send(const void *datagram, size_t size)
{
    // Null is accepted with size 0, which makes an empty datagram; with any other size the copy
    // below would read from null.
    if (datagram == nullptr && size > 0) {
        return -1;
    }
    try {
        const auto *bytes = static_cast<const uint8_t *>(datagram);
        return kernel().send(std::vector<uint8_t>(bytes, bytes + size)) ? 0 : -1;
    } catch (const std::exception &) {
        return -1;
    }
}

// An empty datagram gives 0 and a failed or timed-out wait gives -1. Whatever does not fit in the
// buffer is dropped with the local copy, so pass a capacity large enough for the whole reply.
int tarnek_kd_receive(void *buffer, size_t capacity, int timeout_ms)
{
    try {
        const auto datagram = kernel().receive(timeout_ms);
        if (!datagram) {
            return -1;
        }
        return static_cast<int>(copy_prefix(*datagram, buffer, capacity));
    } catch (const std::exception &) {
        return -1;
    }
}

int tarnek_kd_wake_service(void) { return kernel().wake_service() ? 0 : -1; }

tarnek_kd_frame *tarnek_kd_frame_new(uint8_t process_no, size_t slot_count)
{
    // A huge count is refused here, before the constructor computes the size of its buffer from
    // it.
    if (!slot_fits(slot_count)) {
        return nullptr;
    }
    return new_frame([&] { return kd::RequestFrame(process_no, slot_count); });
}

void tarnek_kd_frame_free(tarnek_kd_frame *frame) { delete frame; }

int tarnek_kd_frame_opaque(tarnek_kd_frame *frame, uint8_t opaque_0, uint32_t opaque_1, uint32_t opaque_2)
{
    return change_frame(frame, [&](kd::RequestFrame &f) { f.opaque(opaque_0, opaque_1, opaque_2); });
}

// The null test on frame comes before frame_end, which dereferences it. Align must not be 0
// because the builder divides by it, and its upper bound keeps the sum from wrapping. Frame end
// plus align is never below the real start, so the check errs towards refusal: a 100-byte frame
// with align 8 is tested at 108, though the real offset, counted from the slot table, is smaller.
int tarnek_kd_frame_record(tarnek_kd_frame *frame, size_t slot, const void *data, size_t size, size_t align)
{
    if (frame == nullptr || (data == nullptr && size > 0) || align == 0 || align > kMaxFrameSize ||
        !slot_fits(slot) || !record_fits(frame_end(frame) + align, size)) {
        return -1;
    }
    return change_frame(frame, [&](kd::RequestFrame &f) { f.record(slot, data, size, align); });
}

// A null frame is left to change_frame. The offset may fall on slots or earlier records, which are
// then overwritten; only the size bound is enforced.
int tarnek_kd_frame_record_at(tarnek_kd_frame *frame, size_t slot, uint64_t offset, const void *data, size_t size)
{
    if ((data == nullptr && size > 0) || !slot_fits(slot) || !record_fits(offset, size)) {
        return -1;
    }
    return change_frame(frame, [&](kd::RequestFrame &f) { f.record_at(slot, offset, data, size); });
}

// A slot past the count given at creation is accepted within the bound and grows the datagram.
int tarnek_kd_frame_slot_u64(tarnek_kd_frame *frame, size_t slot, uint64_t value)
{
    if (!slot_fits(slot)) {
        return -1;
    }
    return change_frame(frame, [&](kd::RequestFrame &f) { f.slot_u64(slot, value); });
}

int tarnek_kd_frame_slot_u16(tarnek_kd_frame *frame, size_t slot, uint16_t value)
{
    if (!slot_fits(slot)) {
        return -1;
    }
    return change_frame(frame, [&](kd::RequestFrame &f) { f.slot_u16(slot, value); });
}

int tarnek_kd_frame_slot_u8(tarnek_kd_frame *frame, size_t slot, uint8_t value)
{
    if (!slot_fits(slot)) {
        return -1;
    }
    return change_frame(frame, [&](kd::RequestFrame &f) { f.slot_u8(slot, value); });
}

// Any value is allowed, since it is only written into the header and never used to size a buffer.
// It stays in force for the rest of the frame's life.
int tarnek_kd_frame_payload_size(tarnek_kd_frame *frame, uint32_t value)
{
    return change_frame(frame, [&](kd::RequestFrame &f) { f.payload_size(value); });
}

int tarnek_kd_frame_netlink_length(tarnek_kd_frame *frame, uint32_t value)
{
    return change_frame(frame, [&](kd::RequestFrame &f) { f.netlink_length(value); });
}

int tarnek_kd_frame_pad_to(tarnek_kd_frame *frame, size_t datagram_size)
{
    if (datagram_size > kMaxFrameSize) {
        return -1;
    }
    return change_frame(frame, [&](kd::RequestFrame &f) { f.pad_to(datagram_size); });
}

// Unlike tarnek_kd_frame_pad_to, this also turns off padding to the process's minimum, so a short
// datagram stays short when sent.
int tarnek_kd_frame_resize(tarnek_kd_frame *frame, size_t datagram_size)
{
    if (datagram_size > kMaxFrameSize) {
        return -1;
    }
    return change_frame(frame, [&](kd::RequestFrame &f) { f.resize(datagram_size); });
}

// Call it with a null buffer to learn the size, then again to copy. A null frame or lack of memory
// gives 0.
size_t tarnek_kd_frame_bytes(const tarnek_kd_frame *frame, void *out, size_t capacity)
{
    if (frame == nullptr) {
        return 0;
    }
    try {
        return copy_prefix(frame->frame.bytes(), out, capacity);
    } catch (const std::exception &) {
        return 0;
    }
}

// Sends a freshly built copy, so the frame can be changed and sent again afterwards.
int tarnek_kd_frame_send(const tarnek_kd_frame *frame)
{
    if (frame == nullptr) {
        return -1;
    }
    try {
        return kernel().send(frame->frame.bytes()) ? 0 : -1;
    } catch (const std::exception &) {
        return -1;
    }
}

tarnek_kd_frame *tarnek_kd_hist_process_request(const TARNEK_dmax_calibration_data *dmax_cal,
                                                const TARNEK_dmax_config *dmax_cfg,
                                                const TARNEK_post_process_config *config,
                                                const TARNEK_histogram_bin_data *hist,
                                                const TARNEK_xtalk_argument *xtalk)
{
    // The lambda dereferences these pointers, so null must be caught first. The records are copied
    // into the frame, and the caller's structures need not outlive the call.
    if (!dmax_cal || !dmax_cfg || !config || !hist || !xtalk) {
        return nullptr;
    }
    return new_frame([&] { return kd::hist_process_request(*dmax_cal, *dmax_cfg, *config, *hist, *xtalk); });
}

tarnek_kd_frame *tarnek_kd_xtalk_calibration_request(const TARNEK_xtalk_calibration_input *input)
{
    if (!input) {
        return nullptr;
    }
    return new_frame([&] { return kd::xtalk_calibration_request(*input); });
}

tarnek_kd_frame *tarnek_kd_ambient_dmax_request(uint16_t reflectance, const TARNEK_dmax_calibration_data *dmax_cal,
                                                const TARNEK_dmax_config *dmax_cfg,
                                                const TARNEK_histogram_bin_data *hist)
{
    if (!dmax_cal || !dmax_cfg || !hist) {
        return nullptr;
    }
    return new_frame([&] { return kd::ambient_dmax_request(reflectance, *dmax_cal, *dmax_cfg, *hist); });
}

tarnek_kd_frame *tarnek_kd_dual_reflectance_request(const TARNEK_dual_reflectance_histograms *histograms,
                                                    uint16_t value, uint8_t subtract_direction)
{
    if (!histograms) {
        return nullptr;
    }
    return new_frame([&] { return kd::dual_reflectance_request(*histograms, value, subtract_direction); });
}

// Fields past the end of a short datagram read as zero, and a null datagram gives an all-zero
// header. Check the size separately to tell a real zero from a missing field.
tarnek_kd_reply_header tarnek_kd_reply_header_of(const void *datagram, size_t size)
{
    tarnek_kd_reply_header header{};
    if (datagram == nullptr) {
        return header;
    }
    try {
        const auto *bytes = static_cast<const uint8_t *>(datagram);
        const kd::Reply reply(std::vector<uint8_t>(bytes, bytes + size));
        header.netlink_length = reply.netlink_length();
        header.netlink_port = reply.netlink_port();
        header.opaque_0 = reply.opaque_0();
        header.process_no = reply.process_no();
        header.status = reply.status();
        header.opaque_1 = reply.opaque_1();
        header.payload_size = reply.payload_size();
        header.opaque_2 = reply.opaque_2();
    } catch (const std::exception &) {
        header = tarnek_kd_reply_header{};
    }
    return header;
}

}  // extern "C"

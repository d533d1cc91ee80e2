// The C interface of the kernel double: its frames are byte for byte the C++ frames, it refuses
// frames it cannot build instead of wrapping, and it plays the kernel side of a running service.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "service_harness.h"
#include "tarnek/tarnek_kernel_double.h"

namespace tarnek::service_test {
namespace {

using Frame = std::unique_ptr<tarnek_kd_frame, decltype(&tarnek_kd_frame_free)>;

// The returned Frame owns the pointer and frees it when it goes out of scope. A refused build
// arrives as null and stays null: unique_ptr does not call its deleter then, so tests can compare
// the result with nullptr.
Frame frame_of(tarnek_kd_frame *frame) { return Frame(frame, &tarnek_kd_frame_free); }

// Takes two calls: the first, with no buffer and capacity 0, only asks for the length, and the
// second fills a vector of that size. The second return value must repeat the length, or the copy
// would not be the whole frame.
std::vector<uint8_t> bytes_of(const tarnek_kd_frame *frame)
{
    std::vector<uint8_t> bytes(tarnek_kd_frame_bytes(frame, nullptr, 0));
    EXPECT_EQ(tarnek_kd_frame_bytes(frame, bytes.data(), bytes.size()), bytes.size());
    return bytes;
}

TEST(KernelDoubleC, RequestBuildersGiveTheBytesOfTheCppBuilders)
{
    const auto cal = dmax_calibration();
    const auto cfg = dmax_config();
    const auto config = post_process_config(3, true);
    const auto hist = measured_histogram();
    const auto xtalk = xtalk_argument();
    const auto input = calibration_input();
    const auto dual = dual_reflectance_histograms();
    // Frame is move-only, so the cases are built in place in the array and the loop below must
    // take them by reference.
    struct Case {
        const char *process;
        Frame frame;
        std::vector<uint8_t> expected;
    };
    // Both builders of a case get the same records and scalars, so a difference in bytes can only
    // come from the C layer, for example from swapped arguments.
    Case cases[] = {
        {"histogram", frame_of(tarnek_kd_hist_process_request(&cal, &cfg, &config, &hist, &xtalk)),
         kd::hist_process_request(cal, cfg, config, hist, xtalk).bytes()},
        {"calibration", frame_of(tarnek_kd_xtalk_calibration_request(&input)),
         kd::xtalk_calibration_request(input).bytes()},
        {"ambient DMAX", frame_of(tarnek_kd_ambient_dmax_request(17, &cal, &cfg, &hist)),
         kd::ambient_dmax_request(17, cal, cfg, hist).bytes()},
        {"dual reflectance", frame_of(tarnek_kd_dual_reflectance_request(&dual, 9, 1)),
         kd::dual_reflectance_request(dual, 9, 1).bytes()},
    };
    for (const Case &c : cases) {
        ASSERT_NE(c.frame, nullptr) << c.process;
        EXPECT_EQ(bytes_of(c.frame.get()), c.expected) << c.process;
    }
    // A missing record makes the builder return null instead of a partly filled frame.
    EXPECT_EQ(tarnek_kd_hist_process_request(&cal, &cfg, nullptr, &hist, &xtalk), nullptr);
    EXPECT_EQ(tarnek_kd_xtalk_calibration_request(nullptr), nullptr);
}

// Both frames go through the same setters in the same order. The order matters because later calls
// act on what earlier ones wrote: the explicit payload size and netlink length follow the records,
// and padding to 400 comes last.
TEST(KernelDoubleC, SettersGiveTheBytesOfTheCppSetters)
{
    const uint32_t value = 0xA1B2C3D4u;
    Frame frame = frame_of(tarnek_kd_frame_new(3, 4));
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(tarnek_kd_frame_opaque(frame.get(), 5, 6, 7), 0);
    ASSERT_EQ(tarnek_kd_frame_slot_u16(frame.get(), 0, 17), 0);
    ASSERT_EQ(tarnek_kd_frame_slot_u8(frame.get(), 1, 2), 0);
    // Here 1 MiB is the value stored in slot 2, not a position, so the bound on frame size does
    // not apply to it.
    ASSERT_EQ(tarnek_kd_frame_slot_u64(frame.get(), 2, 1u << 20), 0);
    ASSERT_EQ(tarnek_kd_frame_record(frame.get(), 3, &value, sizeof value, 4), 0);
    ASSERT_EQ(tarnek_kd_frame_record_at(frame.get(), 2, 64, &value, sizeof value), 0);
    ASSERT_EQ(tarnek_kd_frame_payload_size(frame.get(), 12), 0);
    ASSERT_EQ(tarnek_kd_frame_netlink_length(frame.get(), 34), 0);
    ASSERT_EQ(tarnek_kd_frame_pad_to(frame.get(), 400), 0);
    kd::RequestFrame expected(3, 4);
    expected.opaque(5, 6, 7).slot_u16(0, 17).slot_u8(1, 2).slot_u64(2, 1u << 20).record(3, value, 4);
    expected.record_at(2, 64, &value, sizeof value).payload_size(12).netlink_length(34).pad_to(400);
    EXPECT_EQ(bytes_of(frame.get()), expected.bytes());

    // A cut to 20 bytes ends inside the 32-byte header. The resize on the C++ side changes
    // expected itself, so this comparison has to follow the one of the whole frames.
    ASSERT_EQ(tarnek_kd_frame_resize(frame.get(), 20), 0);
    EXPECT_EQ(bytes_of(frame.get()), expected.resize(20).bytes());
}

TEST(KernelDoubleC, BytesCopiesAtMostTheCapacityAndReturnsTheFullLength)
{
    Frame frame = frame_of(tarnek_kd_frame_new(1, 5));
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(tarnek_kd_frame_opaque(frame.get(), 0xEE, 0, 0), 0);
    // The first opaque field is at byte 16, just behind the netlink header, so 17 bytes are the
    // smallest buffer that shows it. The return value is still the full frame length, which lets a
    // caller notice that its buffer was too small.
    uint8_t out[17] = {};
    EXPECT_EQ(tarnek_kd_frame_bytes(frame.get(), out, sizeof out), 16u + TARNEK_IPP_MIN_PAYLOAD_HIST_PROCESS);
    EXPECT_EQ(out[16], 0xEE);
    EXPECT_EQ(tarnek_kd_frame_bytes(nullptr, out, sizeof out), 0u);
}

// The opaque fields of a frame cut at or below them: the frame grows to hold them, as it does for every
// field that a setter writes, and keeps the bytes that the cut left.
TEST(KernelDoubleC, OpaqueFieldsOfAFrameCutShortGrowItToHoldThem)
{
    // The cuts sit at field edges: 16 removes the first opaque byte, 17 keeps it but loses the
    // process number, 18 keeps both, 24 ends just before the payload size, and 31 is one byte
    // short of the last opaque field.
    for (const size_t cut : {0u, 1u, 16u, 17u, 18u, 24u, 31u}) {
        Frame frame = frame_of(tarnek_kd_frame_new(3, 4));
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(tarnek_kd_frame_resize(frame.get(), cut), 0);
        ASSERT_EQ(tarnek_kd_frame_opaque(frame.get(), 0xA1, 0xB2B3B4B5u, 0xC6C7C8C9u), 0) << cut;
        // Bytes that the cut removed and no setter wrote come back as zero, not as their old
        // content.
        std::vector<uint8_t> expected(32, 0);
        // Both lengths describe the grown frame whatever the cut was: 32 bytes in all, of which 16
        // follow the 16-byte netlink header.
        const uint32_t netlink_length = 32;
        const uint32_t payload_size = 16;
        const uint32_t opaque_1 = 0xB2B3B4B5u;
        const uint32_t opaque_2 = 0xC6C7C8C9u;
        std::memcpy(&expected[0], &netlink_length, 4);
        expected[16] = 0xA1;
        expected[17] = cut > 17 ? 3 : 0;  // the process number, where the cut left it
        std::memcpy(&expected[20], &opaque_1, 4);
        std::memcpy(&expected[24], &payload_size, 4);
        std::memcpy(&expected[28], &opaque_2, 4);
        EXPECT_EQ(bytes_of(frame.get()), expected) << "cut at " << cut;
    }
}

// An observer that allocates is not called for its own allocations, which would recurse until the stack
// runs out; the allocations of the observed code are each seen once.
std::atomic<int> g_outer_seen{0};
std::atomic<int> g_inner_seen{0};
// Two distinct sizes tell the test's allocations from the observer's own; an allocation of another
// size is seen but not counted.
constexpr size_t kOuterSize = 12345;
constexpr size_t kInnerSize = 7777;

void allocating_observer(size_t size)
{
    if (size == kInnerSize) {
        g_inner_seen.fetch_add(1);
    }
    if (size == kOuterSize) {
        g_outer_seen.fetch_add(1);
        // The volatile pointer keeps the compiler from removing the malloc and free pair as
        // unused, which would leave nothing to observe.
        void *volatile inner = std::malloc(kInnerSize);
        std::free(inner);
    }
}

TEST(KernelDoubleC, AnAllocationObserverThatAllocatesDoesNotRecurse)
{
    tarnek_kd_observe_allocations(&allocating_observer);
    for (int i = 0; i < 3; ++i) {
        void *volatile outer = std::malloc(kOuterSize);
        std::free(outer);
    }
    // The observer is removed before the checks, so allocations made by the test framework do not
    // reach it. Three outer allocations have run by now, each with one inner allocation inside the
    // observer, hence 3 and 0.
    tarnek_kd_observe_allocations(nullptr);
    EXPECT_EQ(g_outer_seen.load(), 3);
    EXPECT_EQ(g_inner_seen.load(), 0) << "the observer saw its own allocation";
    // Outside the observer the same size is observed again.
    tarnek_kd_observe_allocations(&allocating_observer);
    // The count going from 0 to 1 shows that the zero above came from suppression inside the
    // observer, and that suppression ends when the observer returns.
    void *volatile inner = std::malloc(kInnerSize);
    std::free(inner);
    tarnek_kd_observe_allocations(nullptr);
    EXPECT_EQ(g_inner_seen.load(), 1);
}

// Slots, offsets and sizes past 1 MiB are refused and leave the frame as it was.
TEST(KernelDoubleC, FramesBeyondTheBoundAreRefusedAndLeftUnchanged)
{
    Frame frame = frame_of(tarnek_kd_frame_new(2, 1));
    ASSERT_NE(frame, nullptr);
    const std::vector<uint8_t> before = bytes_of(frame.get());
    const uint8_t byte = 1;
    // With 8-byte slots this index times 8 is SIZE_MAX - 7, so adding a 16-byte header would wrap
    // round to offset 8, inside the frame. The refusal therefore has to come before the offset is
    // computed.
    const size_t huge_slot = SIZE_MAX / 8;
    EXPECT_EQ(tarnek_kd_frame_slot_u64(frame.get(), huge_slot, 1), -1);
    // This index does not overflow; it is simply beyond the bound.
    EXPECT_EQ(tarnek_kd_frame_slot_u16(frame.get(), 1u << 20, 1), -1);
    EXPECT_EQ(tarnek_kd_frame_slot_u8(frame.get(), huge_slot, 1), -1);
    EXPECT_EQ(tarnek_kd_frame_record_at(frame.get(), 0, UINT64_MAX - 8, &byte, 1), -1);
    // The source is a single byte, so the size must be refused before anything is copied from it.
    EXPECT_EQ(tarnek_kd_frame_record_at(frame.get(), 0, 0, &byte, SIZE_MAX), -1);
    EXPECT_EQ(tarnek_kd_frame_record(frame.get(), 0, &byte, 1, SIZE_MAX), -1);
    EXPECT_EQ(tarnek_kd_frame_record(frame.get(), 0, &byte, 1, 0), -1);
    EXPECT_EQ(tarnek_kd_frame_record(frame.get(), 0, nullptr, 4, 8), -1);
    EXPECT_EQ(tarnek_kd_frame_pad_to(frame.get(), SIZE_MAX), -1);
    // One byte more than 1 MiB, the smallest size that is too large.
    EXPECT_EQ(tarnek_kd_frame_resize(frame.get(), (1u << 20) + 1), -1);
    // One comparison at the end covers all the refused calls, since a trace left by one of them
    // would still be in the bytes.
    EXPECT_EQ(bytes_of(frame.get()), before);
    EXPECT_EQ(tarnek_kd_frame_new(1, huge_slot), nullptr);
    EXPECT_EQ(tarnek_kd_frame_opaque(nullptr, 1, 2, 3), -1);
    EXPECT_EQ(tarnek_kd_frame_send(nullptr), -1);
}

TEST(KernelDoubleC, ReplyHeaderReadsTheFieldsAndZerosPastTheEnd)
{
    // Byte i holds i + 1, so every field has a different value and a field read from the wrong
    // offset shows up.
    std::vector<uint8_t> datagram(32);
    for (size_t i = 0; i < datagram.size(); ++i) {
        datagram[i] = static_cast<uint8_t>(i + 1);
    }
    const kd::Reply reply(datagram);
    const tarnek_kd_reply_header header = tarnek_kd_reply_header_of(datagram.data(), datagram.size());
    EXPECT_EQ(header.netlink_length, reply.netlink_length());
    EXPECT_EQ(header.netlink_port, reply.netlink_port());
    EXPECT_EQ(header.opaque_0, reply.opaque_0());
    EXPECT_EQ(header.process_no, reply.process_no());
    EXPECT_EQ(header.status, reply.status());
    EXPECT_EQ(header.opaque_1, reply.opaque_1());
    EXPECT_EQ(header.payload_size, reply.payload_size());
    EXPECT_EQ(header.opaque_2, reply.opaque_2());
    // 18 bytes end just after the process number, which is byte 17 and so holds 18. The status and
    // everything behind it lie past the end and read as 0.
    const tarnek_kd_reply_header short_header = tarnek_kd_reply_header_of(datagram.data(), 18);
    EXPECT_EQ(short_header.process_no, 18);
    EXPECT_EQ(short_header.status, 0);
    EXPECT_EQ(short_header.opaque_2, 0u);
    EXPECT_EQ(tarnek_kd_reply_header_of(nullptr, 32).netlink_length, 0u);
}

// GoogleTest does not allow TEST and TEST_F in one suite, so the tests that need the service
// fixture have a suite of their own.
class KernelDoubleCService : public ServiceTest {};

TEST_F(KernelDoubleCService, PlaysTheKernelSideOfARunningService)
{
    // The double has to be in place before init, because init already opens the socket and sends
    // the ping through it.
    tarnek_kd_install();
    ASSERT_EQ(tarnek_daemon_init(), 0);
    EXPECT_EQ(tarnek_kd_bound_port(), static_cast<uint32_t>(getpid()));
    EXPECT_EQ(tarnek_kd_library_socket_open(), 1);
    EXPECT_GE(tarnek_kd_kernel_fd(), 3);
    // The C functions must report the same descriptors as the fixture's C++ object, which shows
    // that both drive one double.
    EXPECT_EQ(tarnek_kd_library_fd(), kernel().library_fd());
    EXPECT_EQ(tarnek_kd_wake_pipe_read_fd(), kernel().wake_pipe_read_fd());
    EXPECT_EQ(tarnek_kd_wake_pipe_write_fd(), kernel().wake_pipe_write_fd());
    uint8_t ping[8] = {};
    // The ping is taken off the socket here; left there, it would be received in place of the
    // reply further down.
    EXPECT_EQ(tarnek_kd_receive(ping, sizeof ping, kWaitMs), 32) << "the full length, 8 bytes copied";
    tarnek_daemon_run();
    // Waits until the service has entered its first epoll wait, so the request reaches a loop that
    // is already running.
    ASSERT_EQ(tarnek_kd_wait_for_epoll_wait(0, kWaitMs), 1);
    EXPECT_GE(tarnek_kd_epoll_waits(), 1u);

    const std::vector<uint8_t> request = ambient_dmax_request().opaque(1, 2, 3).bytes();
    ASSERT_EQ(tarnek_kd_send(request.data(), request.size()), 0);
    std::vector<uint8_t> reply(2 * protocol::NL_MSG_BUF_SIZE);
    const int size = tarnek_kd_receive(reply.data(), reply.size(), kWaitMs);
    // This has to be an ASSERT: a timeout gives -1, which the cast to size_t below would turn into
    // a huge length.
    ASSERT_EQ(size, 48);
    const tarnek_kd_reply_header header = tarnek_kd_reply_header_of(reply.data(), static_cast<size_t>(size));
    EXPECT_EQ(header.status, protocol::IPP_STATUS_OK);
    EXPECT_EQ(header.opaque_2, 3u);
    EXPECT_EQ(tarnek_kd_request_pending(), 0);
    EXPECT_EQ(tarnek_kd_receive(reply.data(), reply.size(), 10), -1) << "nothing more within the bound";

    EXPECT_EQ(tarnek_daemon_deinit(), 0);
    EXPECT_EQ(tarnek_kd_library_socket_open(), 0);
    tarnek_kd_uninstall();
    EXPECT_EQ(tarnek_kd_kernel_fd(), -1);
    EXPECT_EQ(tarnek_kd_send(request.data(), request.size()), -1);
}

// The switches reach the same double as the C++ ones: one of each kind is enough to show the wiring.
TEST_F(KernelDoubleCService, FailureSwitchesReachTheDouble)
{
    tarnek_kd_install();
    tarnek_kd_fail_socket_creation();
    EXPECT_EQ(tarnek_daemon_init(), -1);
    EXPECT_EQ(tarnek_daemon_deinit(), 0);

    // Installing again starts from a double without the earlier switch: init now returns 1 for the
    // failed buffer, not the -1 of the refused socket.
    tarnek_kd_install();
    tarnek_kd_fail_buffer_allocation(2);
    EXPECT_EQ(tarnek_daemon_init(), 1);
    EXPECT_EQ(tarnek_daemon_deinit(), 0);

    tarnek_kd_install();
    // One failing send is enough, because the ping is the message that init sends. Deinit still
    // returns 0 after each failed init.
    tarnek_kd_fail_sends(1);
    EXPECT_EQ(tarnek_daemon_init(), -1);
    EXPECT_EQ(tarnek_daemon_deinit(), 0);

    tarnek_kd_install();
    tarnek_kd_set_sender_port(77);
    ASSERT_EQ(tarnek_daemon_init(), 0);
    uint8_t ping[32];
    ASSERT_EQ(tarnek_kd_receive(ping, sizeof ping, kWaitMs), 32);
    tarnek_daemon_run();
    const std::vector<uint8_t> request = ambient_dmax_request().bytes();
    ASSERT_EQ(tarnek_kd_send(request.data(), request.size()), 0);
    // A dropped message gets no reply, so the log line is the sign that the service has read it
    // and turned it down.
    EXPECT_TRUE(log_->wait_for("drop message from port 77")) << "a sender other than the kernel is dropped";
    EXPECT_EQ(tarnek_kd_wake_service(), 0);
    EXPECT_EQ(tarnek_daemon_deinit(), 0);
}

}  // namespace
}  // namespace tarnek::service_test

// A burst of requests sent without waiting: each answered exactly once, in the order sent.
#include "service_harness.h"

namespace tarnek::service_test {
namespace {

// Sends 64 requests before reading any reply, then reads the replies back and matches each to its
// request by the index carried in opaque_2. Requests for an unknown process are mixed in, so error
// replies have to keep their place among the ok ones.
class BurstTest : public ServiceTest {};

TEST_F(BurstTest, EveryRequestIsAnsweredOnceAndInOrder)
{
    start_service();
    constexpr uint32_t kRequests = 64;
    // Cycled by index, so every fourth request, 2, 6, 10 and so on, is the unknown process 9: 16
    // of the 64.
    const uint8_t processes[] = {protocol::IPP_PROC_AMBIENT_DMAX, protocol::IPP_PROC_HIST_PROCESS, 9,
                                 protocol::IPP_PROC_XTALK_CALIBRATION};
    for (uint32_t i = 0; i < kRequests; ++i) {
        const uint8_t process_no = processes[i % std::size(processes)];
        kd::RequestFrame frame = process_no == 9 ? kd::RequestFrame(9, 0) : typical_request(process_no);
        ASSERT_TRUE(kernel().send(frame.opaque(static_cast<uint8_t>(i), i, i).bytes())) << i;
    }
    for (uint32_t i = 0; i < kRequests; ++i) {
        const auto reply = next_reply();
        ASSERT_TRUE(reply.has_value()) << "reply " << i << " missing";
        EXPECT_EQ(reply->opaque_2(), i);
        EXPECT_EQ(reply->status(), processes[i % std::size(processes)] == 9 ? protocol::IPP_STATUS_UNKNOWN_PROCESS
                                                                             : protocol::IPP_STATUS_OK);
    }
    // A surplus reply from the burst would be waiting ahead of this one and show up as a tag other
    // than 1000.
    const kd::Reply last = exchange(ambient_dmax_request().opaque(0, 0, 1000));
    EXPECT_EQ(last.opaque_2(), 1000u);
}

}  // namespace
}  // namespace tarnek::service_test

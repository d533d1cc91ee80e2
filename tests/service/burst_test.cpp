// A burst of requests sent without waiting: each answered exactly once, in the order sent.
#include "service_harness.h"

namespace tarnek::service_test {
namespace {

// Sends 64 requests back to back, then reads 64 replies and matches the tag of each to its place
// in the burst. One more exchange at the end looks for a reply too many.
class BurstTest : public ServiceTest {};

TEST_F(BurstTest, EveryRequestIsAnsweredOnceAndInOrder)
{
    start_service();
    constexpr uint32_t kRequests = 64;
    const uint8_t processes[] = {kd::kAmbientDmax, kd::kHistProcess, 9, kd::kXtalkCalibration};
    for (uint32_t i = 0; i < kRequests; ++i) {
        // Index 2 of each group of four is the unknown process 9, so 16 of the 64 replies carry an
        // error status.
        const uint8_t process_no = processes[i % std::size(processes)];
        kd::RequestFrame frame = process_no == 9 ? kd::RequestFrame(9, 0) : reference_request(process_no);
        ASSERT_TRUE(kernel().send(frame.opaque(static_cast<uint8_t>(i), i, i).bytes())) << i;
    }
    for (uint32_t i = 0; i < kRequests; ++i) {
        const auto reply = next_reply();
        ASSERT_TRUE(reply.has_value()) << "reply " << i << " missing";
        EXPECT_EQ(reply->opaque_2(), i);
        EXPECT_EQ(reply->status(), processes[i % std::size(processes)] == 9 ? kd::kStatusUnknownProcess : kd::kStatusOk);
    }
    // The tag 1000 lies outside 0 to 63, so a surplus reply of the burst cannot pass for this one.
    const kd::Reply last = exchange(dmax_request().opaque(0, 0, 1000));
    EXPECT_EQ(last.opaque_2(), 1000u);
}

}  // namespace
}  // namespace tarnek::service_test

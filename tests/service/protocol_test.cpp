// Protocol of the service: unknown processes, the payload-size check, process statuses, failed sends.
#include <unistd.h>

#include <cstring>

#include "service_harness.h"

namespace tarnek::service_test {
namespace {

// Frame fields that every datagram of the service carries.
void expect_service_frame(const kd::Reply &reply)
{
    EXPECT_EQ(reply.netlink_length(), protocol::NL_MSG_BUF_SIZE);
    EXPECT_EQ(reply.field<uint16_t>(4), 0);
    EXPECT_EQ(reply.field<uint16_t>(6), 0);
    EXPECT_EQ(reply.field<uint32_t>(8), 0u);
    EXPECT_EQ(reply.netlink_port(), static_cast<uint32_t>(getpid()));
}

// An error reply ends after the 32 header bytes, without slot area or output, and its payload size
// of 16 counts the bytes behind the netlink header.
void expect_error_reply(const kd::Reply &reply, uint16_t status)
{
    expect_service_frame(reply);
    EXPECT_EQ(reply.size(), 32u);
    EXPECT_EQ(reply.status(), status);
    EXPECT_EQ(reply.payload_size(), 16u);
}

class ProtocolTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        start_service();
    }
};

class UnknownProcessTest : public ProtocolTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(UnknownProcessTest, IsAnsweredWithStatus2AndTheOpaqueFieldsBack)
{
    const uint8_t process_no = GetParam();
    kd::RequestFrame frame(process_no, 1);
    frame.opaque(0xA7, 0x11223344, 0x55667788).pad_to(64);
    const kd::Reply reply = exchange(frame);
    expect_error_reply(reply, protocol::IPP_STATUS_UNKNOWN_PROCESS);
    EXPECT_EQ(reply.opaque_0(), 0xA7);
    EXPECT_EQ(reply.process_no(), process_no);
    EXPECT_EQ(reply.opaque_1(), 0x11223344u);
    EXPECT_EQ(reply.opaque_2(), 0x55667788u);
    EXPECT_EQ(log_->service_lines().back(), "handle_message: Reveive an unknown process no " + std::to_string(process_no));
}

// 0 and 5 lie directly beside the known processes 1 to 4, and 255 is the largest number the byte
// can hold.
INSTANTIATE_TEST_SUITE_P(Numbers, UnknownProcessTest, ::testing::Values(0, 5, 6, 128, 255));

struct PayloadCase {
    const char *name;
    uint8_t process_no;
    uint32_t payload_size;
    std::optional<uint32_t> netlink_length;  // the datagram's size when not given
    uint16_t status;
    std::string log;  // expected line, empty when nothing is logged
};

class PayloadSizeTest : public ProtocolTest, public ::testing::WithParamInterface<PayloadCase> {};

TEST_P(PayloadSizeTest, IsCheckedAgainstTheMinimumAndTheNetlinkLength)
{
    const PayloadCase &c = GetParam();
    kd::RequestFrame frame = typical_request(c.process_no);
    frame.payload_size(c.payload_size);
    if (c.netlink_length) {
        frame.netlink_length(*c.netlink_length);
    } else {
        frame.pad_to(16 + std::size_t{c.payload_size});
    }
    const kd::Reply reply = exchange(frame);
    expect_service_frame(reply);
    EXPECT_EQ(reply.status(), c.status);
    if (c.status == protocol::IPP_STATUS_OK) {
        EXPECT_EQ(reply.payload_size(), tarnek_ipp_process_sizes(c.process_no).reply_payload_size);
    } else {
        EXPECT_EQ(reply.size(), 32u);
    }
    if (!c.log.empty()) {
        EXPECT_EQ(log_->service_lines().back(), c.log);
    }
}

// In dmax_above_netlink_length the upper bound fails, 281 against 296 - 16 = 280. The second
// number logged is the minimum even when the upper bound is at stake. A netlink length of 8 is
// accepted because 8 - 16 wraps to 0xFFFFFFF8 in 32 unsigned bits, far above 280. The largest
// payload size is refused and logged as a signed number, hence -1.
INSTANTIATE_TEST_SUITE_P(
    Bounds, PayloadSizeTest,
    ::testing::Values(
        PayloadCase{"hist_below", 1, 591, {}, 3, "is_bad_input_payload: baldy format hist paylaod bad 591 < 592"},
        PayloadCase{"hist_minimum", 1, 592, {}, 0, ""},
        PayloadCase{"calibration_below", 2, 31, {}, 3, "is_bad_input_payload: baldy format hist paylaod bad 31 < 32"},
        PayloadCase{"calibration_regular", 2, 560, {}, 0, ""},
        PayloadCase{"dmax_279", 3, 279, {}, 3, "is_bad_input_payload: baldy format hist paylaod bad 279 < 280"},
        PayloadCase{"dmax_280", 3, 280, 296, 0, ""},
        PayloadCase{"dmax_above_netlink_length", 3, 281, 296, 3,
                    "is_bad_input_payload: baldy format hist paylaod bad 281 < 280"},
        PayloadCase{"dmax_netlink_length_below_16_wraps", 3, 280, 8, 0, ""},
        PayloadCase{"dmax_largest_size", 3, 0xFFFFFFFFu, 0, 3,
                    "is_bad_input_payload: baldy format hist paylaod bad -1 < 280"},
        PayloadCase{"dual_below", 4, 3175, {}, 3, "is_bad_input_payload: baldy format hist paylaod bad 3175 < 3176"},
        PayloadCase{"dual_minimum", 4, 3176, {}, 0, ""}),
    [](const ::testing::TestParamInfo<PayloadCase> &info) { return std::string(info.param.name); });

class FailingProcessingTest : public ProtocolTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(FailingProcessingTest, UnknownGenerationGivesStatus252)
{
    const kd::Reply reply = exchange(histogram_request(GetParam(), true).opaque(9, 8, 7));
    expect_error_reply(reply, 252);
    EXPECT_EQ(reply.opaque_0(), 9);
    EXPECT_EQ(reply.process_no(), 1);
    EXPECT_EQ(reply.opaque_1(), 8u);
    EXPECT_EQ(reply.opaque_2(), 7u);
}

INSTANTIATE_TEST_SUITE_P(Generations, FailingProcessingTest, ::testing::Values(0, 1, 5, 255));

TEST_F(ProtocolTest, ProcessingStatusIsSentAs256PlusItInSixteenBits)
{
    // A histogram without oscillator frequency makes the ambient DMAX fail.
    TARNEK_histogram_bin_data hist = measured_histogram();
    hist.oscillator_frequency = 0;
    hist.periods_elapsed = 0;
    int16_t dmax = 0;
    const TARNEK_dmax_calibration_data cal = dmax_calibration();
    const TARNEK_dmax_config cfg = dmax_config();
    TARNEK_histogram_bin_data copy = hist;
    const int8_t status = TARNEK_hist_ambient_dmax(17, &cal, &cfg, &copy, &dmax);
    const kd::Reply reply = exchange(kd::ambient_dmax_request(17, cal, cfg, hist));
    if (status == 0) {
        EXPECT_EQ(reply.status(), protocol::IPP_STATUS_OK);
    } else {
        expect_error_reply(reply, static_cast<uint16_t>(256 + status));
    }
}

TEST_F(ProtocolTest, FailedSendsAreLoggedAndTheNextRequestIsAnswered)
{
    kernel().fail_sends(1);
    ASSERT_TRUE(kernel().send(ambient_dmax_request().bytes()));
    ASSERT_TRUE(log_->wait_for("ipp_reply_ok: fail to send ok message(32) => -1"));
    kernel().fail_sends(1);
    ASSERT_TRUE(kernel().send(kd::RequestFrame(9, 0).bytes()));
    ASSERT_TRUE(log_->wait_for("ipp_reply_error: fail to send error message(2) => -1"));
    kernel().fail_sends(1);
    ASSERT_TRUE(kernel().send(histogram_request(1, true).bytes()));
    ASSERT_TRUE(log_->wait_for("ipp_reply_error: fail to send error message(252) => -1"));
    EXPECT_EQ(exchange(ambient_dmax_request().opaque(0, 0, 77)).opaque_2(), 77u);
}

struct ControlCase {
    const char *name;
    uint16_t type;
    std::size_t size;  // of the datagram; a bare netlink header is 16 bytes
};

class ControlMessageTest : public ProtocolTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ControlMessageTest, IsLoggedInOneLineAndNotAnswered)
{
    std::vector<uint8_t> datagram = ambient_dmax_request().opaque(0, 0, 1).bytes();
    datagram.resize(GetParam().size);
    tarnek_put_le16(datagram.data(), TARNEK_NLMSG_TYPE_OFFSET, GetParam().type);
    ASSERT_TRUE(kernel().wait_for_epoll_wait(0)) << "the thread has logged its start";
    const std::size_t before = log_->service_lines().size();
    ASSERT_TRUE(kernel().send(datagram));
    // Requests are answered in order, so a reply to the control message would come first.
    const kd::Reply reply = exchange(ambient_dmax_request().opaque(0, 0, 2));
    EXPECT_EQ(reply.opaque_2(), 2u);
    const std::vector<std::string> all = log_->service_lines();
    const std::vector<std::string> lines(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("handle_message: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(std::to_string(GetParam().type)), std::string::npos) << lines[0];
}

// Types 1 to 4 are netlink's own control messages. The bare sizes show that they are sorted out by
// type before any check of the request's size could answer them.
INSTANTIATE_TEST_SUITE_P(Types, ControlMessageTest,
                         ::testing::Values(ControlCase{"noop", 1, 296}, ControlCase{"error", 2, 296},
                                           ControlCase{"done", 3, 296}, ControlCase{"overrun", 4, 296},
                                           ControlCase{"bare_done", 3, 16}, ControlCase{"bare_error", 2, 36}),
                         [](const ::testing::TestParamInfo<ControlCase> &info) { return std::string(info.param.name); });

class OtherTypeTest : public ProtocolTest, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(OtherTypeTest, IsHandledAsARequest)
{
    std::vector<uint8_t> datagram = ambient_dmax_request().opaque(0, 0, 5).bytes();
    tarnek_put_le16(datagram.data(), TARNEK_NLMSG_TYPE_OFFSET, GetParam());
    const kd::Reply reply = exchange(datagram);
    EXPECT_EQ(reply.status(), protocol::IPP_STATUS_OK);
    EXPECT_EQ(reply.opaque_2(), 5u);
    EXPECT_EQ(reply.field<uint16_t>(4), 0) << "the reply's type is 0 whatever the request's";
}

// 0 and 5 lie on either side of the control types 1 to 4, and 15 and 16 on either side of
// netlink's NLMSG_MIN_TYPE, which makes no difference to the service.
INSTANTIATE_TEST_SUITE_P(Types, OtherTypeTest, ::testing::Values(0, 5, 15, 16, 0x1234, 0xFFFF));

TEST_F(ProtocolTest, EveryLogLineCarriesTagStepAndLine)
{
    // Process 0 is unknown and makes the service log a line, so the loop has more to look at than
    // the start-up lines.
    exchange(kd::RequestFrame(0, 0));
    for (const std::string &line : log_->lines()) {
        // Lines under other tags are passed over; those with the service's tag must parse in full.
        if (line.rfind("I/TARNEK_DRVIER: ", 0) == 0) {
            EXPECT_TRUE(service_line(line).has_value()) << line;
        }
    }
}

}  // namespace
}  // namespace tarnek::service_test

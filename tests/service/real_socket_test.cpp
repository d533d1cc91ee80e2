// What only a real kernel netlink socket shows: a receive queue overrun reported as ENOBUFS, datagrams
// cut at the receive buffer, and other sockets addressing the service's port or the kernel side's.
// Skipped on the pair.
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <set>
#include <thread>

#include "reference_reply.h"
#include "service_harness.h"

namespace tarnek::service_test {
namespace {

using Bytes = std::vector<uint8_t>;

class RealSocketTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        if (kernel().transport() != kd::Transport::kNetlink) {
            GTEST_SKIP() << "needs the netlink transport (TARNEK_KERNEL_DOUBLE_TRANSPORT=netlink)";
        }
        start_service();
        ASSERT_TRUE(kernel().wait_for_epoll_wait(0));
    }

    uint32_t port() const { return static_cast<uint32_t>(getpid()); }
};

// An ambient DMAX request whose three opaque fields carry the tag, so its reply names it.
Bytes tagged_request(uint32_t tag)
{
    return ambient_dmax_request().opaque(static_cast<uint8_t>(tag), tag, tag).bytes();
}

TEST_F(RealSocketTest, AFloodBeyondTheReceiveBufferIsReportedAndTheServiceGoesOn)
{
    constexpr uint32_t kHeld = 1;
    constexpr uint32_t kFloodBase = 0x10000;
    // Each request takes at least its 296 bytes of the receive buffer, so twice the buffer's worth
    // surely overruns it, whatever the system's default.
    int receive_buffer = 0;
    socklen_t option_length = sizeof receive_buffer;
    ASSERT_EQ(getsockopt(kernel().library_fd(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, &option_length), 0);
    const uint32_t kFlood = 2 * static_cast<uint32_t>(receive_buffer) / 296 + 100;
    constexpr uint32_t kAfterBase = 0x100000;
    constexpr uint32_t kAfter = 50;
    std::map<uint32_t, Bytes> sent;
    auto remember = [&sent](uint32_t tag) { return sent[tag] = tagged_request(tag); };

    // The service thread takes the first request into its receive and is held there.
    kernel().hold_receives();
    ASSERT_TRUE(kernel().send(remember(kHeld)));
    ASSERT_TRUE(kernel().wait_until_receive_held());
    for (uint32_t i = 0; i < kFlood; ++i) {
        ASSERT_TRUE(kernel().send_multicast(remember(kFloodBase + i))) << i;
    }
    for (uint32_t i = 0; i < kAfter; ++i) {
        remember(kAfterBase + i);
    }
    kernel().release_receives();
    // The requests after the flood are sent while the service drains its queue; a blocking unicast
    // waits for room, so none of them is lost.
    std::thread after([this, &sent] {
        for (uint32_t i = 0; i < kAfter; ++i) {
            EXPECT_TRUE(kernel().send(sent.at(kAfterBase + i))) << i;
        }
    });

    std::set<uint32_t> answered;
    uint32_t flood_answered = 0;
    uint32_t after_answered = 0;
    while (after_answered < kAfter) {
        const auto reply = next_reply();
        if (!reply) {
            break;
        }
        const uint32_t tag = reply->opaque_1();
        ASSERT_EQ(sent.count(tag), 1u) << "a reply to no request: tag " << tag;
        EXPECT_TRUE(answered.insert(tag).second) << "request " << tag << " answered twice";
        EXPECT_EQ(std::optional<Bytes>(reply->bytes()), reference_reply(sent.at(tag), port())) << "reply to request " << tag;
        flood_answered += tag >= kFloodBase && tag < kFloodBase + kFlood ? 1 : 0;
        after_answered += tag >= kAfterBase ? 1 : 0;
    }
    after.join();
    RecordProperty("flood_answered", static_cast<int>(flood_answered));
    RecordProperty("receive_overruns", static_cast<int>(kernel().receive_overruns()));
    EXPECT_EQ(after_answered, kAfter) << "requests after the flood went unanswered";
    EXPECT_EQ(answered.count(kHeld), 1u);
    EXPECT_GT(flood_answered, 0u);
    EXPECT_LT(flood_answered, kFlood) << "the flood did not overrun the receive queue";
    EXPECT_GE(kernel().receive_overruns(), 1u);
    EXPECT_TRUE(log_->contains("tarnek_daemon_run_internal<"));
    EXPECT_TRUE(log_->wait_for("tarnek_daemon_run_internal: message receive failed with -1"));
    EXPECT_FALSE(kernel().receive(100).has_value()) << "a reply beyond one per request";
    const kd::Reply last = exchange(tagged_request(0xC0FFEE));
    EXPECT_EQ(last.opaque_1(), 0xC0FFEEu);
}

class LongDatagramTest : public RealSocketTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(LongDatagramTest, IsCutAtTheReceiveBufferAndAnsweredWithStatus3)
{
    // A plausible header: the payload check passes, only the length is wrong.
    const Bytes datagram =
        ambient_dmax_request().opaque(0, 0, 9).pad_to(GetParam()).netlink_length(4112).payload_size(280).bytes();
    ASSERT_EQ(datagram.size(), GetParam());
    const kd::Reply reply = exchange(datagram);
    EXPECT_EQ(reply.size(), 32u);
    EXPECT_EQ(reply.status(), protocol::IPP_STATUS_BAD_PAYLOAD);
    EXPECT_EQ(reply.opaque_2(), 9u);
    EXPECT_EQ(log_->service_lines().back(), "decode_request: message of process 3 truncated: longer than 4112 bytes");
    EXPECT_EQ(exchange(tagged_request(10)).status(), protocol::IPP_STATUS_OK);
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongDatagramTest, ::testing::Values(4113, 4116, 5000, 8224, 65536));

TEST_F(RealSocketTest, ADatagramOfExactlyTheBufferIsProcessed)
{
    const Bytes datagram = ambient_dmax_request().opaque(0, 0, 11).pad_to(4112).bytes();
    const kd::Reply reply = exchange(datagram);
    EXPECT_EQ(reply.status(), protocol::IPP_STATUS_OK);
    EXPECT_EQ(std::optional<Bytes>(reply.bytes()), reference_reply(datagram, port()));
}

TEST_F(RealSocketTest, AnotherSocketAddressingTheServicePortIsDroppedUnanswered)
{
    const int other = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_USERSOCK);
    ASSERT_GE(other, 0);
    sockaddr_nl self{};
    self.nl_family = AF_NETLINK;
    ASSERT_EQ(bind(other, reinterpret_cast<const sockaddr *>(&self), sizeof self), 0);  // a port of its own
    socklen_t length = sizeof self;
    ASSERT_EQ(getsockname(other, reinterpret_cast<sockaddr *>(&self), &length), 0);
    sockaddr_nl service{};
    service.nl_family = AF_NETLINK;
    service.nl_pid = kernel().bound_port();
    const Bytes request = tagged_request(12);
    ASSERT_EQ(sendto(other, request.data(), request.size(), 0, reinterpret_cast<const sockaddr *>(&service),
                     sizeof service),
              static_cast<ssize_t>(request.size()));
    EXPECT_TRUE(log_->wait_for("tarnek_daemon_run_internal: drop message from port " + std::to_string(self.nl_pid) +
                               ", not from the kernel"));
    EXPECT_EQ(exchange(tagged_request(13)).opaque_1(), 13u) << "the dropped request was answered";
    uint8_t byte;
    EXPECT_LT(recv(other, &byte, sizeof byte, MSG_DONTWAIT), 0) << "a reply went to the other socket";
    close(other);
}


// Another local socket that sends to the kernel side's port, a port any process can address: what it
// sends is never taken for the library's reply.
TEST_F(RealSocketTest, DatagramsOfAnotherSocketToTheKernelSideAreNoReplies)
{
    const int injector = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_USERSOCK);
    ASSERT_GE(injector, 0);
    sockaddr_nl self{};
    self.nl_family = AF_NETLINK;
    ASSERT_EQ(bind(injector, reinterpret_cast<const sockaddr *>(&self), sizeof self), 0);
    sockaddr_nl kernel_side{};
    kernel_side.nl_family = AF_NETLINK;
    kernel_side.nl_pid = kernel().kernel_port();
    const auto inject = [&](const Bytes &forged) {
        return sendto(injector, forged.data(), forged.size(), 0, reinterpret_cast<const sockaddr *>(&kernel_side),
                      sizeof kernel_side) == static_cast<ssize_t>(forged.size());
    };
    const Bytes request = tagged_request(14);
    const auto genuine = reference_reply(request, port());
    ASSERT_TRUE(genuine.has_value());
    // Forged replies that claim the request: the genuine reply with another DMAX, and an error reply.
    Bytes other_dmax = *genuine;
    other_dmax[40] ^= 0x5A;
    Bytes error_reply(genuine->begin(), genuine->begin() + 32);
    error_reply[18] = 3;
    constexpr int kForged = 3;
    ASSERT_TRUE(inject(other_dmax));
    ASSERT_TRUE(inject(error_reply));
    ASSERT_TRUE(inject(*genuine));  // a copy of the right bytes is no reply either: it did not come from the library
    const unsigned before = kernel().foreign_datagrams();
    EXPECT_FALSE(kernel().receive(100).has_value()) << "a datagram of the injector was taken as a reply";
    EXPECT_EQ(kernel().foreign_datagrams() - before, 0u + kForged);
    ASSERT_TRUE(inject(other_dmax));
    ASSERT_TRUE(kernel().send(request));
    const auto reply = next_reply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->bytes(), *genuine);
    EXPECT_EQ(kernel().foreign_datagrams() - before, 0u + kForged + 1);
    close(injector);
}

}  // namespace
}  // namespace tarnek::service_test

// Lifecycle of the service: init with its ping and its failure table, run, the loop's ending, deinit.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <future>

#include "service_harness.h"

namespace tarnek::service_test {
namespace {

using Lines = std::vector<std::string>;

// Takes the service through init, run and deinit and compares its log line by line, since the
// order of the lines shows the order of the steps. Failures are armed in the kernel double before
// the call that should meet them, and the tables pair a failure with the lines expected from it.
// The main thread and the service thread share one log, so tests that compare the thread's output
// first wait for it. Deinit after a failure has a time limit, because waiting for a thread that
// was never started would hang.
const std::string kSocketOpen = "tarnek_daemon_init: socket open to id 38";
const std::string kPingDriver = "send_ping: ping driver";
const std::string kInitSuccess = "tarnek_daemon_init: daemon INIT success";
const std::string kNotInit = "tarnek_daemon_run: daemon is not INIT";
const std::string kDeinitStart = "tarnek_daemon_deinit: Daemon_deinit rc = 0";
const std::string kClosePipe0 = "tarnek_daemon_deinit: close pipe[0]";
const std::string kClosePipe1 = "tarnek_daemon_deinit: close pipe[1]";
const std::string kCloseSocket = "tarnek_daemon_deinit: Close Socket";
const std::string kFreeRcv = "tarnek_daemon_deinit: free nlh_msg_rcv";
const std::string kFreeSnd = "tarnek_daemon_deinit: free nlh_msg_snd";
const std::string kExitMessage = "tarnek_daemon_run_internal: got exit message. exit...";
const std::string kExitRunning = "tarnek_daemon_run_internal: exit running...";
// Whole lines are compared, so the spelling runing has to match what the service logs.
const std::string kRunningStart = "tarnek_daemon_run_internal: runing start";

// The service lines logged since the given count of lines.
Lines lines_since(const StderrCapture &log, std::size_t from)
{
    const Lines all = log.service_lines();
    // Of 5 lines, a start of 3 gives the last two and a start of 5 gives none.
    return from < all.size() ? Lines(all.begin() + static_cast<std::ptrdiff_t>(from), all.end()) : Lines{};
}

// Runs deinit on a helper thread, so that a deinit that waits for a thread never started fails the
// test instead of hanging it.
bool deinit_returns_within_bound()
{
    std::promise<int> done;
    std::future<int> result = done.get_future();
    std::thread([&done] { done.set_value(tarnek_daemon_deinit()); }).detach();
    return result.wait_for(std::chrono::milliseconds(kWaitMs)) == std::future_status::ready && result.get() == 0;
}

class LifecycleTest : public ServiceTest {};

TEST_F(LifecycleTest, InitOpensBindsAndPingsTheDriver)
{
    ASSERT_EQ(tarnek_daemon_init(), 0);
    EXPECT_EQ(log_->service_lines(), (Lines{kSocketOpen, kPingDriver, kInitSuccess}));
    EXPECT_EQ(kernel().bound_port(), static_cast<uint32_t>(getpid()));
    const auto ping = next_reply();
    ASSERT_TRUE(ping.has_value());
    ASSERT_EQ(ping->size(), 32u);
    EXPECT_EQ(ping->netlink_length(), protocol::NL_MSG_BUF_SIZE);
    EXPECT_EQ(ping->field<uint16_t>(4), 0);  // type
    EXPECT_EQ(ping->field<uint16_t>(6), 0);  // flags
    EXPECT_EQ(ping->field<uint32_t>(8), 0u);  // sequence
    EXPECT_EQ(ping->netlink_port(), static_cast<uint32_t>(getpid()));
    EXPECT_EQ(ping->opaque_0(), 0);
    EXPECT_EQ(ping->process_no(), 0);
    EXPECT_EQ(ping->status(), 0);
    EXPECT_EQ(ping->opaque_1(), 0u);
    EXPECT_EQ(ping->payload_size(), 16u);
    EXPECT_EQ(ping->opaque_2(), 0u);
    EXPECT_FALSE(kernel().receive(0).has_value()) << "one ping only";
}

struct InitFailure {
    const char *name;
    void (*arm)(kd::KernelDouble &);
    // 1 for a failed buffer allocation and -1 for the other steps.
    int result;
    Lines init_lines;
    Lines deinit_lines;  // what deinit releases: what stayed set up
};

class InitFailureTest : public LifecycleTest, public ::testing::WithParamInterface<InitFailure> {};

TEST_P(InitFailureTest, ReturnsItsValueAndLeavesItsPartSetUpForDeinit)
{
    const InitFailure &c = GetParam();
    c.arm(kernel());
    EXPECT_EQ(tarnek_daemon_init(), c.result);
    EXPECT_EQ(log_->service_lines(), c.init_lines);
    const std::size_t after_init = log_->service_lines().size();
    // A failed init must not count as init: run logs one line and starts no thread, so the deinit
    // that follows has nothing to wait for.
    tarnek_daemon_run();
    EXPECT_EQ(lines_since(*log_, after_init), Lines{kNotInit});
    const std::size_t after_run = log_->service_lines().size();
    ASSERT_TRUE(deinit_returns_within_bound());
    EXPECT_EQ(lines_since(*log_, after_run), c.deinit_lines);
    EXPECT_FALSE(kernel().library_socket_open());
}

// The rows follow the order of init, so the release grows from row to row: after a failed receive
// buffer the socket, after a failed send buffer the receive buffer too, after a failed pipe both
// buffers, after a failed ping also the two pipe ends. A failed bind differs: the socket was
// opened, yet deinit logs no close for it, and the test still demands that it is not left open.
INSTANTIATE_TEST_SUITE_P(
    AllSteps, InitFailureTest,
    ::testing::Values(
        InitFailure{"socket", [](kd::KernelDouble &k) { k.fail_socket_creation(); }, -1,
                    {"tarnek_daemon_init: fail to open netlink socket to 38"}, {kDeinitStart}},
        InitFailure{"bind", [](kd::KernelDouble &k) { k.fail_bind(); }, -1,
                    {kSocketOpen, "tarnek_daemon_init: fail to bind socket to id 38"}, {kDeinitStart}},
        InitFailure{"receive_buffer", [](kd::KernelDouble &k) { k.fail_buffer_allocation(1); }, 1,
                    {kSocketOpen, "init_msg_rcv: Fail to allocate memory for message reception buffer"},
                    {kDeinitStart, kCloseSocket}},
        InitFailure{"send_buffer", [](kd::KernelDouble &k) { k.fail_buffer_allocation(2); }, 1,
                    {kSocketOpen, "init_msg_snd: Fail to allocate memory for message reception buffer"},
                    {kDeinitStart, kCloseSocket, kFreeRcv}},
        InitFailure{"pipe", [](kd::KernelDouble &k) { k.fail_pipe(); }, -1,
                    {kSocketOpen, "tarnek_daemon_init: init pipe failed, rc = -1"},
                    {kDeinitStart, kCloseSocket, kFreeRcv, kFreeSnd}},
        InitFailure{"ping", [](kd::KernelDouble &k) { k.fail_sends(1); }, -1,
                    {kSocketOpen, kPingDriver, "tarnek_daemon_init: send_ping failed"},
                    {kDeinitStart, kClosePipe0, kClosePipe1, kCloseSocket, kFreeRcv, kFreeSnd}}),
    [](const ::testing::TestParamInfo<InitFailure> &info) { return std::string(info.param.name); });

struct FcntlFailure {
    int k;
    std::string line;
};

class FcntlFailureTest : public LifecycleTest, public ::testing::WithParamInterface<FcntlFailure> {};

TEST_P(FcntlFailureTest, IsLoggedAndInitGoesOn)
{
    kernel().fail_fcntl(GetParam().k);
    EXPECT_EQ(tarnek_daemon_init(), 0);
    // The single failure line also shows that a failed get is not followed by a failed set.
    EXPECT_EQ(log_->service_lines(), (Lines{kSocketOpen, GetParam().line, kPingDriver, kInitSuccess}));
}

INSTANTIATE_TEST_SUITE_P(GetAndSet, FcntlFailureTest,
                         ::testing::Values(FcntlFailure{1, "set_nonblock: fcntl get fail flag = -1"},
                                           FcntlFailure{2, "set_nonblock: fcntl set fail flag = -1"}));

TEST_F(LifecycleTest, SocketAndPipeAreNonBlocking)
{
    init_service();
    for (const int fd : {kernel().library_fd(), kernel().wake_pipe_read_fd(), kernel().wake_pipe_write_fd()}) {
        ASSERT_GE(fd, 0);
        EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << fd;
    }
}

TEST_F(LifecycleTest, RunWithoutInitOnlyLogs)
{
    tarnek_daemon_run();
    EXPECT_EQ(log_->service_lines(), Lines{kNotInit});
    ASSERT_TRUE(deinit_returns_within_bound());
}

TEST_F(LifecycleTest, DeinitWithoutRunReleasesWithoutWaiting)
{
    init_service();
    const std::size_t before = log_->service_lines().size();
    ASSERT_TRUE(deinit_returns_within_bound());
    // The pipe is closed before the socket and the buffers go last; without a thread there are no
    // exit lines in between.
    EXPECT_EQ(lines_since(*log_, before),
              (Lines{kDeinitStart, kClosePipe0, kClosePipe1, kCloseSocket, kFreeRcv, kFreeSnd}));
    EXPECT_FALSE(kernel().library_socket_open());
}

TEST_F(LifecycleTest, DeinitAfterAFullCycleStopsTheThreadThenReleases)
{
    start_service();
    // The thread must be in epoll_wait before the lines are counted, or its start line could land
    // after the count and break the comparison.
    ASSERT_TRUE(kernel().wait_for_epoll_wait(0));
    const std::size_t before = log_->service_lines().size();
    EXPECT_EQ(tarnek_daemon_deinit(), 0);
    // The two exit lines stand before the first close: deinit wakes the thread and waits for its
    // end, so nothing is released while the loop may still use it.
    EXPECT_EQ(lines_since(*log_, before), (Lines{kDeinitStart, kExitMessage, kExitRunning, kClosePipe0, kClosePipe1,
                                                 kCloseSocket, kFreeRcv, kFreeSnd}));
    EXPECT_FALSE(kernel().library_socket_open());
}

TEST_F(LifecycleTest, RunLogsTheThreadStart)
{
    init_service();
    tarnek_daemon_run();
    EXPECT_TRUE(log_->contains("I/TARNEK_DRVIER: TARNEK_DRVIER tarnek_daemon_run<"));
    EXPECT_TRUE(log_->wait_for(kRunningStart));
    const Lines lines = log_->service_lines();
    // This line comes from the caller's thread and the start line from the new one, so their order
    // is not fixed and the line is searched for, not expected at a place.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "tarnek_daemon_run: thread created: Daemon running"),
              lines.end());
}

TEST_F(LifecycleTest, FailedThreadCreationIsLoggedAndDeinitDoesNotWait)
{
    init_service();
    kernel().fail_thread_creation();
    tarnek_daemon_run();
    EXPECT_EQ(log_->service_lines().back(), "tarnek_daemon_run: create laser daemon thread failed");
    // No thread exists after the failed creation, so deinit must release without waiting for one.
    ASSERT_TRUE(deinit_returns_within_bound());
}

struct LoopSetupFailure {
    const char *name;
    void (*arm)(kd::KernelDouble &);
    std::string line;
};

class LoopSetupFailureTest : public LifecycleTest, public ::testing::WithParamInterface<LoopSetupFailure> {};

TEST_P(LoopSetupFailureTest, EndsTheThreadAndDeinitStillReleases)
{
    init_service();
    GetParam().arm(kernel());
    tarnek_daemon_run();
    ASSERT_TRUE(log_->wait_for(GetParam().line));
    const std::size_t before = log_->service_lines().size();
    ASSERT_TRUE(deinit_returns_within_bound());
    // The loop never began, so the exit lines are missing and the release is the same as without a
    // run.
    EXPECT_EQ(lines_since(*log_, before),
              (Lines{kDeinitStart, kClosePipe0, kClosePipe1, kCloseSocket, kFreeRcv, kFreeSnd}));
}

// Registration 1 is the pipe and 2 the socket; both log the same line, so the name of the case is
// what tells them apart.
INSTANTIATE_TEST_SUITE_P(
    EpollSteps, LoopSetupFailureTest,
    ::testing::Values(
        LoopSetupFailure{"create", [](kd::KernelDouble &k) { k.fail_epoll_create(); },
                         "tarnek_daemon_run_internal: create epoll fd failed, rc=-1"},
        LoopSetupFailure{"pipe_registration", [](kd::KernelDouble &k) { k.fail_epoll_registration(1); },
                         "tarnek_daemon_run_internal: epoll ctl failed, rc=-1"},
        LoopSetupFailure{"socket_registration", [](kd::KernelDouble &k) { k.fail_epoll_registration(2); },
                         "tarnek_daemon_run_internal: epoll ctl failed, rc=-1"}),
    [](const ::testing::TestParamInfo<LoopSetupFailure> &info) { return std::string(info.param.name); });

TEST_F(LifecycleTest, WakeUpInTheSameBatchAsARequestStillAnswersIt)
{
    init_service();
    // Both the request and the wake-up are ready before the thread registers them, so its first wait
    // returns them together, the pipe first.
    ASSERT_TRUE(kernel().send(ambient_dmax_request().opaque(1, 2, 3).bytes()));
    ASSERT_TRUE(kernel().send(ambient_dmax_request().opaque(4, 5, 6).bytes()));
    ASSERT_TRUE(kernel().wake_service());
    tarnek_daemon_run();
    const auto reply = next_reply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status(), protocol::IPP_STATUS_OK);
    EXPECT_EQ(reply->opaque_2(), 3u);
    ASSERT_TRUE(log_->wait_for(kExitRunning));
    Lines thread_lines;
    for (const std::string &line : log_->service_lines()) {
        if (line.rfind("tarnek_daemon_run_internal: ", 0) == 0) {
            thread_lines.push_back(line);
        }
    }
    EXPECT_EQ(thread_lines, (Lines{kRunningStart, kExitMessage, kExitRunning}));
    // Once the loop is told to end, the queued request after the one in hand is left unread.
    EXPECT_TRUE(kernel().request_pending());
}

TEST_F(LifecycleTest, RequestsAfterTheWakeUpBatchAreNotRead)
{
    start_service();
    EXPECT_EQ(exchange(ambient_dmax_request()).status(), protocol::IPP_STATUS_OK);
    ASSERT_TRUE(kernel().wake_service());
    ASSERT_TRUE(log_->wait_for(kExitRunning));
    ASSERT_TRUE(kernel().send(ambient_dmax_request().bytes()));
    EXPECT_TRUE(kernel().request_pending());
}

struct ReceiveFailure {
    const char *name;
    int error;
    int count;  // failed receives in a row
};

class ReceiveFailureTest : public LifecycleTest, public ::testing::WithParamInterface<ReceiveFailure> {};

// The socket is edge-triggered: after failed receives the queued request is still taken, without a
// later datagram to report readiness again.
TEST_P(ReceiveFailureTest, IsLoggedAndTheQueuedRequestIsAnsweredWithoutAnotherDatagram)
{
    start_service();
    const std::size_t before = log_->service_lines().size();
    kernel().fail_receives(GetParam().count, GetParam().error);
    ASSERT_TRUE(kernel().send(ambient_dmax_request().opaque(0, 0, 1).bytes()));
    auto first = next_reply();
    ASSERT_TRUE(first.has_value()) << "the request waits behind the failed receives";
    EXPECT_EQ(first->opaque_2(), 1u);
    const Lines lines = lines_since(*log_, before);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "tarnek_daemon_run_internal: message receive failed with -1"),
              GetParam().count);
    EXPECT_FALSE(kernel().request_pending());
    EXPECT_EQ(exchange(ambient_dmax_request().opaque(0, 0, 2)).opaque_2(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Errors, ReceiveFailureTest,
                         ::testing::Values(ReceiveFailure{"io_error", EIO, 1}, ReceiveFailure{"io_error_twice", EIO, 2},
                                           ReceiveFailure{"out_of_memory_five_times", ENOMEM, 5},
                                           ReceiveFailure{"queue_overrun", ENOBUFS, 1},
                                           ReceiveFailure{"queue_overrun_twice", ENOBUFS, 2},
                                           ReceiveFailure{"interrupted", EINTR, 1},
                                           ReceiveFailure{"interrupted_twice", EINTR, 2}),
                         [](const ::testing::TestParamInfo<ReceiveFailure> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(LifecycleTest, ASecondCycleWorksAfterDeinit)
{
    start_service();
    EXPECT_EQ(exchange(ambient_dmax_request()).status(), protocol::IPP_STATUS_OK);
    EXPECT_EQ(tarnek_daemon_deinit(), 0);
    start_service();
    EXPECT_EQ(exchange(ambient_dmax_request()).status(), protocol::IPP_STATUS_OK);
}

TEST_F(LifecycleTest, RunAfterDeinitNeedsANewInit)
{
    start_service();
    EXPECT_EQ(tarnek_daemon_deinit(), 0);
    const std::size_t before = log_->service_lines().size();
    tarnek_daemon_run();
    // Deinit takes back the init as well, so run behaves as it does before the first init.
    EXPECT_EQ(lines_since(*log_, before), Lines{kNotInit});
}

TEST_F(LifecycleTest, MessagesFromOtherNetlinkPortsAreDroppedUnanswered)
{
    start_service();
    kernel().set_sender_port(4242);
    ASSERT_TRUE(kernel().send(ambient_dmax_request().opaque(0, 0, 1).bytes()));
    ASSERT_TRUE(log_->wait_for("tarnek_daemon_run_internal: drop message from port 4242, not from the kernel"));
    kernel().set_sender_port(0);
    const kd::Reply reply = exchange(ambient_dmax_request().opaque(0, 0, 2));
    EXPECT_EQ(reply.opaque_2(), 2u);
}

}  // namespace
}  // namespace tarnek::service_test

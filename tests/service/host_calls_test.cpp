// A careless host: calls outside the order init, run, deinit, and a process whose standard input is
// closed. None of it may break a running service or leave anything behind.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <thread>

#include "closed_standard_input.h"
#include "service_harness.h"

namespace tarnek::service_test {
namespace {

using Lines = std::vector<std::string>;

// Calls init, run and deinit twice, after failures or from several threads at once, and judges the
// outcome by log lines, open descriptors, thread counts and replies. The usual pattern is to save
// the log length or descriptor list, make the calls, send a tagged request, then stop the service
// with a time-bounded deinit. Descriptor comparisons made after a deinit first reinstall the
// kernel double, whose end of the channel would otherwise count as left open. The helper here
// returns the log lines added after a saved count, or none.
Lines lines_since(const StderrCapture &log, std::size_t from)
{
    const Lines all = log.service_lines();
    return from < all.size() ? Lines(all.begin() + static_cast<std::ptrdiff_t>(from), all.end()) : Lines{};
}

// Searching backwards from position 0 can match only at the very start, so the rest of the line is
// not scanned.
bool starts_with(const std::string &text, const std::string &prefix) { return text.rfind(prefix, 0) == 0; }

// Runs deinit on a helper thread, so that a deinit that hangs fails the test instead of hanging it.
bool deinit_returns_within_bound()
{
    // Shared with the helper thread, because after a timeout this function returns while the
    // helper may still be about to set the value.
    auto done = std::make_shared<std::promise<int>>();
    std::future<int> result = done->get_future();
    std::thread([done] { done->set_value(tarnek_daemon_deinit()); }).detach();
    // The result is read only once it is ready; get on a hanging deinit would block without limit.
    // A deinit that returns something other than 0 also counts as a failure.
    return result.wait_for(std::chrono::milliseconds(kWaitMs)) == std::future_status::ready && result.get() == 0;
}

class HostCallsTest : public ServiceTest {
protected:
    // A request of the ambient DMAX that the service answers with an ok reply carrying the tag.
    void expect_answered(uint32_t tag)
    {
        const kd::Reply reply = exchange(ambient_dmax_request().opaque(0, 0, tag));
        EXPECT_EQ(reply.status(), protocol::IPP_STATUS_OK);
        EXPECT_EQ(reply.opaque_2(), tag);
        // Looks at the channel once more after the reply, so a request answered twice fails here
        // and does not confuse the next exchange.
        EXPECT_FALSE(kernel().receive(50).has_value()) << "a second reply to request " << tag;
    }
};

struct SecondInitCase {
    const char *name;
    bool running;  // whether tarnek_daemon_run came before the second init
};

class SecondInitTest : public HostCallsTest, public ::testing::WithParamInterface<SecondInitCase> {};

TEST_P(SecondInitTest, IsRefusedWithOneLineAndChangesNothing)
{
    init_service();
    if (GetParam().running) {
        tarnek_daemon_run();
        // The service thread creates its epoll descriptor itself. Waiting until it sits in
        // epoll_wait puts that descriptor into the list saved below; otherwise it could appear
        // later and look like a leak of the second init.
        ASSERT_TRUE(kernel().wait_for_epoll_wait(0));
        expect_answered(1);
    }
    const int socket_fd = kernel().library_fd();
    const uint32_t port = kernel().bound_port();
    const std::vector<int> descriptors = open_descriptors();
    const std::size_t before = log_->service_lines().size();

    EXPECT_EQ(tarnek_daemon_init(), -1);

    const Lines lines = lines_since(*log_, before);
    ASSERT_EQ(lines.size(), 1u) << "one line, and none of a new initialisation";
    EXPECT_TRUE(starts_with(lines[0], "tarnek_daemon_init: ")) << lines[0];
    EXPECT_FALSE(kernel().receive(50).has_value()) << "no second ping";
    EXPECT_EQ(kernel().library_fd(), socket_fd) << "no new socket";
    EXPECT_EQ(kernel().bound_port(), port);
    EXPECT_EQ(open_descriptors(), descriptors);
    // In the case that was only initialised, the service starts now, which shows that the refused
    // init left the first one usable.
    if (!GetParam().running) {
        tarnek_daemon_run();
    }
    expect_answered(2);
    ASSERT_TRUE(deinit_returns_within_bound());
    EXPECT_FALSE(kernel().library_socket_open());
}

INSTANTIATE_TEST_SUITE_P(States, SecondInitTest,
                         ::testing::Values(SecondInitCase{"initialised", false}, SecondInitCase{"serving", true}),
                         [](const ::testing::TestParamInfo<SecondInitCase> &info) { return std::string(info.param.name); });

struct FailedInitCase {
    const char *name;
    // A plain function pointer, so the lambdas in the table can't capture anything; the double is
    // passed in instead.
    void (*arm)(kd::KernelDouble &);
    int result;
};

class InitAfterFailedInitTest : public HostCallsTest, public ::testing::WithParamInterface<FailedInitCase> {};

TEST_P(InitAfterFailedInitTest, ReleasesWhatTheFailedOneLeftThenStartsAfresh)
{
    // Taken before the fault is armed, so that anything the failed init leaves open differs from
    // this list.
    const std::vector<int> descriptors = open_descriptors();
    GetParam().arm(kernel());
    ASSERT_EQ(tarnek_daemon_init(), GetParam().result);
    // May be negative when the failure came before there was a socket; the check further down then
    // has nothing to look at.
    const int failed_socket = kernel().library_fd();

    // The host retries without deinit.
    ASSERT_EQ(tarnek_daemon_init(), 0);
    const auto ping = next_reply();
    ASSERT_TRUE(ping.has_value());
    EXPECT_EQ(ping->size(), 32u);
    EXPECT_FALSE(kernel().receive(50).has_value()) << "one ping";
    tarnek_daemon_run();
    expect_answered(7);
    // The system hands out the lowest free number, so the new socket may reuse the old one's. An
    // open descriptor under that number would then prove nothing, and only the final comparison of
    // lists can tell.
    if (failed_socket >= 0 && failed_socket != kernel().library_fd()) {
        EXPECT_LT(fcntl(failed_socket, F_GETFD), 0) << "the failed initialisation's socket is still open";
    }
    ASSERT_TRUE(deinit_returns_within_bound());
    kernel().install(kernel().transport());  // closes the test's end of the channel
    EXPECT_EQ(open_descriptors(), descriptors) << "a descriptor of the failed initialisation was left open";
}

// Failed buffer allocations return 1 and the other steps -1. The two buffers are told apart by the
// count of the allocation that fails, 1 or 2.
INSTANTIATE_TEST_SUITE_P(
    FailedSteps, InitAfterFailedInitTest,
    ::testing::Values(FailedInitCase{"socket", [](kd::KernelDouble &k) { k.fail_socket_creation(); }, -1},
                      FailedInitCase{"bind", [](kd::KernelDouble &k) { k.fail_bind(); }, -1},
                      FailedInitCase{"receive_buffer", [](kd::KernelDouble &k) { k.fail_buffer_allocation(1); }, 1},
                      FailedInitCase{"send_buffer", [](kd::KernelDouble &k) { k.fail_buffer_allocation(2); }, 1},
                      FailedInitCase{"pipe", [](kd::KernelDouble &k) { k.fail_pipe(); }, -1},
                      FailedInitCase{"ping", [](kd::KernelDouble &k) { k.fail_sends(1); }, -1}),
    [](const ::testing::TestParamInfo<FailedInitCase> &info) { return std::string(info.param.name); });

TEST_F(HostCallsTest, InitAfterAFailedInitLogsTheReleaseAsDeinitWould)
{
    // With the ping as the failing step, the pipe, the socket and both buffers are already held,
    // so the release has all five lines to log.
    kernel().fail_sends(1);
    ASSERT_EQ(tarnek_daemon_init(), -1);
    // Counted after the failed init, so that only the lines of the second one are compared.
    const std::size_t before = log_->service_lines().size();
    ASSERT_EQ(tarnek_daemon_init(), 0);
    const Lines lines = lines_since(*log_, before);
    // One line from init plus five releases. This has to stop the test when it fails, since the
    // range below reaches up to the sixth line.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_TRUE(starts_with(lines[0], "tarnek_daemon_init: ")) << lines[0];
    EXPECT_EQ(Lines(lines.begin() + 1, lines.begin() + 6),
              (Lines{"tarnek_daemon_deinit: close pipe[0]", "tarnek_daemon_deinit: close pipe[1]",
                     "tarnek_daemon_deinit: Close Socket", "tarnek_daemon_deinit: free nlh_msg_rcv",
                     "tarnek_daemon_deinit: free nlh_msg_snd"}));
    EXPECT_EQ(lines.back(), "tarnek_daemon_init: daemon INIT success");
}

TEST_F(HostCallsTest, SecondRunStartsNoSecondThread)
{
    start_service();
    ASSERT_TRUE(kernel().wait_for_epoll_wait(0));
    // Both waits come before the counts are taken: a start line logged late by the first thread
    // would be counted against the second run.
    ASSERT_TRUE(log_->wait_for("tarnek_daemon_run_internal: runing start"));
    const std::size_t threads = thread_count();
    const std::size_t before = log_->service_lines().size();

    tarnek_daemon_run();

    const Lines lines = lines_since(*log_, before);
    ASSERT_EQ(lines.size(), 1u) << "one line, and no thread start";
    EXPECT_TRUE(starts_with(lines[0], "tarnek_daemon_run: ")) << lines[0];
    EXPECT_NE(lines[0], "tarnek_daemon_run: thread created: Daemon running");
    EXPECT_EQ(thread_count(), threads);
    // Repeated requests give a second service thread, if there were one, many chances to answer
    // twice or take a message away.
    for (uint32_t tag = 1; tag <= 20; ++tag) {
        expect_answered(tag);
    }
    ASSERT_TRUE(deinit_returns_within_bound());
    // The helper thread of the bounded deinit ends on its own; then only the service thread is gone.
    for (int waited = 0; waited < kWaitMs && thread_count() != threads - 1; waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(thread_count(), threads - 1);
}

TEST_F(HostCallsTest, RunAfterTheLoopEndedByItselfStartsNoSecondThread)
{
    init_service();
    kernel().fail_epoll_create();
    tarnek_daemon_run();
    // Waiting for this line makes sure that the loop has given up before run is called again, and
    // keeps the line itself out of the count.
    ASSERT_TRUE(log_->wait_for("tarnek_daemon_run_internal: create epoll fd failed, rc=-1"));
    const std::size_t before = log_->service_lines().size();
    tarnek_daemon_run();
    const Lines lines = lines_since(*log_, before);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(starts_with(lines[0], "tarnek_daemon_run: ")) << lines[0];
    ASSERT_TRUE(deinit_returns_within_bound());
}

struct BlockingCase {
    const char *name;
    int k;  // the failing fcntl: 2 the socket's F_SETFL, 4 and 6 those of the pipe's ends
};

class BlockingDescriptorTest : public HostCallsTest, public ::testing::WithParamInterface<BlockingCase> {};

TEST_P(BlockingDescriptorTest, LeftBlockingByAFailedFcntlHangsNeitherTheLoopNorDeinit)
{
    // Armed before the start, because the descriptors are switched to non-blocking mode while the
    // service is being set up.
    kernel().fail_fcntl(GetParam().k);
    start_service();
    // Confirms that the fault really hit a mode change; without this line the test could pass with
    // all descriptors non-blocking.
    ASSERT_TRUE(log_->wait_for("set_nonblock: fcntl set fail flag = -1"));
    // Several rounds, because a loop that went on reading a blocking descriptor until it was empty
    // would answer one request and then hang.
    for (uint32_t tag = 1; tag <= 3; ++tag) {
        expect_answered(tag);
    }
    ASSERT_TRUE(deinit_returns_within_bound()) << "the service thread waits in a receive that never returns";
}

INSTANTIATE_TEST_SUITE_P(Descriptors, BlockingDescriptorTest,
                         ::testing::Values(BlockingCase{"socket", 2}, BlockingCase{"pipe_read_end", 4},
                                           BlockingCase{"pipe_write_end", 6}),
                         [](const ::testing::TestParamInfo<BlockingCase> &info) { return std::string(info.param.name); });

// Reading the descriptor flags changes nothing and fails for a number that isn't open.
bool is_open(int fd) { return fcntl(fd, F_GETFD) >= 0; }

TEST_F(HostCallsTest, WithStandardInputClosedTheLibraryNeverKeepsDescriptorZero)
{
    const ClosedStandardInput closed;
    // Taken after standard input is closed, so the list lacks 0 and holds the saved duplicate, as
    // it will after each cycle.
    const std::vector<int> descriptors = open_descriptors();
    // The second cycle shows that the first left descriptor 0 free and that the service can be set
    // up again in the same state.
    for (uint32_t cycle = 1; cycle <= 2; ++cycle) {
        start_service();
        // By now the thread has its epoll descriptor too, so the check for descriptor 0 covers
        // that one as well.
        ASSERT_TRUE(kernel().wait_for_epoll_wait(0));
        EXPECT_FALSE(is_open(STDIN_FILENO)) << "the library holds descriptor 0 in cycle " << cycle;
        for (const int fd : {kernel().library_fd(), kernel().wake_pipe_read_fd(), kernel().wake_pipe_write_fd()}) {
            EXPECT_GE(fd, 1);
            EXPECT_TRUE(is_open(fd)) << fd;
        }
        expect_answered(cycle);
        ASSERT_TRUE(deinit_returns_within_bound());
        EXPECT_FALSE(kernel().library_socket_open());
        kernel().install(kernel().transport());  // closes the test's end of the channel
        EXPECT_EQ(open_descriptors(), descriptors) << "left open after cycle " << cycle;
    }
}

TEST_F(HostCallsTest, ADescriptorMovedOffZeroIsCloseOnExec)
{
    const ClosedStandardInput closed;
    init_service();
    // The socket came back as 0 and was moved; so was the read end of the pipe, which came next.
    for (const int fd : {kernel().library_fd(), kernel().wake_pipe_read_fd()}) {
        // Has to stop the test on a negative number: fcntl would return -1, whose bits include
        // FD_CLOEXEC, and the next check would pass.
        ASSERT_GE(fd, 1);
        // A plain duplicate doesn't inherit the close-on-exec flag, so moving a descriptor has to
        // set it anew.
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << fd;
    }
    EXPECT_FALSE(is_open(STDIN_FILENO));
}


// ---- Host calls from several threads at once ----

// Starts every call on a thread of its own, releases them together, and waits for all of them within
// the bound; false when one of them did not return (its thread is then left behind, detached).
bool run_together(const std::vector<std::function<void()>> &calls)
{
    // Held through a shared pointer by each thread, since one that never returns outlives this
    // function.
    struct Start {
        std::atomic<std::size_t> ready{0};
        std::atomic<bool> go{false};
    };
    auto start = std::make_shared<Start>();
    std::vector<std::future<void>> done;
    for (const std::function<void()> &call : calls) {
        auto finished = std::make_shared<std::promise<void>>();
        done.push_back(finished->get_future());
        // Everything is captured by value: a detached thread must not refer to the caller's list
        // or to locals of this function.
        std::thread([start, finished, call] {
            start->ready.fetch_add(1);
            while (!start->go.load()) {
                std::this_thread::yield();
            }
            call();
            finished->set_value();
        }).detach();
    }
    // The gate opens only when every thread has reported in, so the time taken to create them
    // doesn't spread the calls apart.
    while (start->ready.load() != calls.size()) {
        std::this_thread::yield();
    }
    start->go.store(true);
    // One deadline serves all the calls together; five slow calls don't add up to five times the
    // bound.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    return std::all_of(done.begin(), done.end(),
                       [&](std::future<void> &f) { return f.wait_until(deadline) == std::future_status::ready; });
}

// Counts whole lines that are equal to the text, not lines that merely contain it.
std::ptrdiff_t count_of(const Lines &lines, const std::string &line) { return std::count(lines.begin(), lines.end(), line); }

// Rounds of each race: the calls meet in a different order each time.
constexpr int kRounds = 20;

TEST_F(HostCallsTest, TwoInitsAtOnceInitialiseOnceAndLeaveNothingBehind)
{
    const std::vector<int> descriptors = open_descriptors();
    for (int round = 0; round < kRounds; ++round) {
        // Shared and atomic, because a call that hangs may still write its result after the test
        // has given up on it.
        auto results = std::make_shared<std::array<std::atomic<int>, 2>>();
        ASSERT_TRUE(run_together({[results] { (*results)[0] = tarnek_daemon_init(); },
                                  [results] { (*results)[1] = tarnek_daemon_init(); }}));
        std::array<int, 2> got{(*results)[0].load(), (*results)[1].load()};
        // Either thread may win, so {0, -1} and {-1, 0} both become {-1, 0}: exactly one success
        // and one refusal.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, (std::array<int, 2>{-1, 0})) << "round " << round;
        // Takes the winner's ping off the channel; the next line then expects silence, since a
        // ping from the loser would mean a second initialisation.
        ASSERT_TRUE(next_reply().has_value()) << "no ping in round " << round;
        EXPECT_FALSE(kernel().receive(50).has_value()) << "a second ping in round " << round;
        tarnek_daemon_run();
        expect_answered(static_cast<uint32_t>(round));
        ASSERT_TRUE(deinit_returns_within_bound()) << "round " << round;
        kernel().install(kernel().transport());  // closes the test's end of the channel
        EXPECT_EQ(open_descriptors(), descriptors) << "left open after round " << round;
    }
}

TEST_F(HostCallsTest, TwoRunsAtOnceStartOneServiceThread)
{
    for (int round = 0; round < kRounds; ++round) {
        init_service();
        // Counted after init and read back only after deinit, so the lines of the thread's start
        // and of its exit both fall in the range.
        const std::size_t before = log_->service_lines().size();
        ASSERT_TRUE(run_together({[] { tarnek_daemon_run(); }, [] { tarnek_daemon_run(); }}));
        // Shows that the one thread that was started does serve, and gives a second one the chance
        // to betray itself with a second reply.
        expect_answered(static_cast<uint32_t>(round));
        ASSERT_TRUE(deinit_returns_within_bound()) << "deinit hangs after two runs in round " << round;
        const Lines lines = lines_since(*log_, before);
        EXPECT_EQ(count_of(lines, "tarnek_daemon_run: thread created: Daemon running"), 1) << "round " << round;
        EXPECT_EQ(count_of(lines, "tarnek_daemon_run: service thread already started: no second one"), 1);
        EXPECT_EQ(count_of(lines, "tarnek_daemon_run_internal: runing start"), 1) << "round " << round;
        EXPECT_EQ(count_of(lines, "tarnek_daemon_run_internal: exit running..."), 1) << "round " << round;
        // Gives the next round a fresh channel, so nothing left over from this round can be read
        // there.
        kernel().install(kernel().transport());
    }
}

TEST_F(HostCallsTest, TwoDeinitsAtOnceReleaseEverythingOnce)
{
    for (int round = 0; round < kRounds; ++round) {
        start_service();
        expect_answered(static_cast<uint32_t>(round));
        const std::size_t before = log_->service_lines().size();
        auto results = std::make_shared<std::array<std::atomic<int>, 2>>();
        ASSERT_TRUE(run_together({[results] { (*results)[0] = tarnek_daemon_deinit(); },
                                  [results] { (*results)[1] = tarnek_daemon_deinit(); }}));
        // The later deinit finds nothing left to release and still returns 0; the line counts
        // below show that the work was done once.
        EXPECT_EQ((*results)[0].load(), 0);
        EXPECT_EQ((*results)[1].load(), 0);
        const Lines lines = lines_since(*log_, before);
        for (const char *release : {"tarnek_daemon_deinit: close pipe[0]", "tarnek_daemon_deinit: close pipe[1]",
                                    "tarnek_daemon_deinit: Close Socket", "tarnek_daemon_deinit: free nlh_msg_rcv",
                                    "tarnek_daemon_deinit: free nlh_msg_snd",
                                    "tarnek_daemon_run_internal: exit running..."}) {
            EXPECT_EQ(count_of(lines, release), 1) << release << " in round " << round;
        }
        EXPECT_FALSE(kernel().library_socket_open());
        kernel().install(kernel().transport());
    }
}

// Any mixture of the three calls at once, in a shuffled order: afterwards one deinit stops whatever
// was left running, nothing hangs and no descriptor stays open.
TEST_F(HostCallsTest, AnyMixtureOfHostCallsAtOnceLeavesNothingBehind)
{
    const std::vector<int> descriptors = open_descriptors();
    // The fixed seed and the plain remainder pick the same calls in every run; only the timing of
    // the threads varies.
    std::mt19937 rng(18);
    const std::vector<std::function<void()>> kinds = {[] { tarnek_daemon_init(); }, [] { tarnek_daemon_run(); },
                                                      [] { tarnek_daemon_deinit(); }};
    for (int round = 0; round < 3 * kRounds; ++round) {
        std::vector<std::function<void()>> calls;
        // Five calls drawn from three kinds, so each round has at least one kind meeting itself.
        // Their results are ignored, since they depend on which call gets in first.
        for (int i = 0; i < 5; ++i) {
            calls.push_back(kinds[rng() % kinds.size()]);
        }
        ASSERT_TRUE(run_together(calls)) << "a host call hangs in round " << round;
        // Has to return 0 in whatever state the mixture ended: never initialised, initialised
        // only, serving or already released.
        ASSERT_TRUE(deinit_returns_within_bound()) << "round " << round;
        EXPECT_FALSE(kernel().library_socket_open());
        kernel().install(kernel().transport());
        EXPECT_EQ(open_descriptors(), descriptors) << "left open after round " << round;
    }
}

}  // namespace
}  // namespace tarnek::service_test

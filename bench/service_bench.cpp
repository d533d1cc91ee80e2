// The service round trip of each realistic request over the kernel double, against the round trip of
// an echo of the same process-1 datagram over the same channel, measured in the same run, on both of the
// double's transports: the socket pair and real netlink sockets.
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include "fixtures.h"
#include "service_session.h"
#include "tarnek/tarnek_driver.h"
#include "tarnek/tarnek_protocol.h"

namespace {

namespace kd = tarnek::kernel_double;
using kd::ServiceSession;
using kd::Transport;

constexpr double kRatioGoal = 1.3;
// The request whose round trip the goals compare with the echo and the floor: generation 3 with
// compensation.
constexpr size_t kGoalRequest = 3;
// The floor: the cheapest request the service answers, the ambient DMAX of process 3, whose round trip
// is the channel, the decoding and the reply with next to no processing.
constexpr size_t kFloorRequest = 7;
constexpr double kFloorRatioGoal = 1.10;
constexpr int kFloorPairs = 20000;
constexpr Transport kTransports[] = {Transport::kSocketPair, Transport::kNetlink};

struct Request {
    std::string name;
    std::vector<uint8_t> datagram;
};

const std::vector<Request> &requests()
{
    static const std::vector<Request> all = [] {
        std::vector<Request> out;
        for (const auto &r : tarnek::fixtures::realistic_requests()) {
            out.push_back({r.name, r.request.bytes()});
        }
        return out;
    }();
    return all;
}

// Answers every datagram on the library's end of the channel with the same bytes, waiting and
// receiving the way the service loop does: edge-triggered epoll, then receives until none is left.
class Echo {
public:
    // Members are initialised in declaration order, so thread_ must stay last: run() reads fd_ and
    // stop_ as soon as it starts.
    explicit Echo(int fd) : fd_(fd), stop_(eventfd(0, EFD_NONBLOCK)), thread_([this] { run(); }) {}
    Echo(const Echo &) = delete;
    Echo &operator=(const Echo &) = delete;
    ~Echo()
    {
        const uint64_t one = 1;
        // Wakes the thread out of an epoll_wait that has no timeout; the join below depends on it.
        // An eventfd takes writes of eight bytes, hence the uint64_t.
        if (write(stop_, &one, sizeof one) != sizeof one) {
            std::perror("echo stop");
        }
        // Joined before stop_ is closed, so the thread never waits on a closed descriptor. fd_ is
        // borrowed and stays open.
        thread_.join();
        close(stop_);
    }

private:
    void run()
    {
        const int ep = epoll_create(5);
        for (const int fd : {fd_, stop_}) {
            epoll_event ev{};
            ev.events = EPOLLIN | EPOLLET;
            ev.data.fd = fd;
            epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
        }
        uint8_t buffer[tarnek::protocol::NL_MSG_BUF_SIZE];
        iovec iov{buffer, sizeof buffer};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        epoll_event events[5];
        for (;;) {
            const int count = epoll_wait(ep, events, 5, -1);
            for (int i = 0; i < count; ++i) {
                if (events[i].data.fd == stop_) {
                    close(ep);
                    return;
                }
                echo_all(msg, iov);
            }
        }
    }

    void echo_all(msghdr &msg, iovec &iov)
    {
        for (;;) {
            iov.iov_len = tarnek::protocol::NL_MSG_BUF_SIZE;
            const ssize_t n = recvmsg(fd_, &msg, 0);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;  // EAGAIN: nothing left
            }
            iov.iov_len = static_cast<size_t>(n);
            sendmsg(fd_, &msg, 0);
        }
    }

    int fd_;
    int stop_;
    std::thread thread_;
};

void run_round_trips(benchmark::State &state, ServiceSession &session, const std::vector<uint8_t> &request)
{
    for (auto _ : state) {
        // A length of 0 counts as a failure, like -1. SkipWithError does not leave the loop by
        // itself, hence the break.
        if (session.round_trip(request) <= 0) {
            state.SkipWithError("no reply");
            break;
        }
    }
}

// The echo answers on the library's end of the channel in place of the service, which is initialised but
// not started.
void echo_round_trip(benchmark::State &state, Transport transport)
{
    ServiceSession session(kd::linked_service_calls(), transport);
    if (!session.init()) {
        state.SkipWithError("service initialisation failed");
        return;
    }
    Echo echo(session.kernel().library_fd());
    run_round_trips(state, session, requests()[kGoalRequest].datagram);
    state.SetLabel("echo of: " + requests()[kGoalRequest].name);
}

void service_round_trip(benchmark::State &state, Transport transport, size_t request)
{
    ServiceSession session(kd::linked_service_calls(), transport);
    if (!session.start()) {
        state.SkipWithError("service initialisation failed");
        return;
    }
    run_round_trips(state, session, requests()[request].datagram);
    state.SetLabel(requests()[request].name);
}

std::string echo_name(Transport transport)
{
    return std::string("BM_echo_round_trip/") + kd::transport_name(transport);
}

std::string service_name(Transport transport, size_t request)
{
    return std::string("BM_service_round_trip/") + kd::transport_name(transport) + "/" + std::to_string(request);
}

void register_benchmarks()
{
    for (const Transport transport : kTransports) {
        benchmark::RegisterBenchmark(echo_name(transport).c_str(), echo_round_trip, transport)->UseRealTime();
        for (size_t i = 0; i < requests().size(); ++i) {
            benchmark::RegisterBenchmark(service_name(transport, i).c_str(), service_round_trip, transport, i)
                ->UseRealTime();
        }
    }
}

// Keeps each benchmark's real time per iteration (the median when repetitions are aggregated).
class GoalReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred) {
                continue;
            }
            const std::string name = run.run_name.str();
            // Single runs store only the first time under a name; a median then replaces it.
            // Repetitions of 100, 120 and 110 ns store 100 first and end at 110.
            if (run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median" : times_.count(name) == 0) {
                times_[name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    double time_of(const std::string &name) const
    {
        const auto it = times_.find(name);
        // 0.0 stands for a benchmark that was filtered out or failed.
        return it == times_.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> times_;
};

// Round trips of the goal's request and of the floor taken in turn, so that the machine's load, which
// moves the round trips of this virtual machine by tens of per cent between runs, drifts alike under
// both; the ratio of their medians. 0 when the service cannot be started.
double paired_floor_ratio(Transport transport, int pairs)
{
    ServiceSession session(kd::linked_service_calls(), transport);
    if (!session.start()) {
        return 0;
    }
    const auto &goal = requests()[kGoalRequest].datagram;
    const auto &floor = requests()[kFloorRequest].datagram;
    std::vector<double> goal_times;
    std::vector<double> floor_times;
    using Clock = std::chrono::steady_clock;
    for (int i = 0; i < pairs; ++i) {
        const auto t0 = Clock::now();
        const bool answered = session.round_trip(goal) > 0;
        const auto t1 = Clock::now();
        if (!answered || session.round_trip(floor) <= 0) {
            return 0;
        }
        const auto t2 = Clock::now();
        goal_times.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
        floor_times.push_back(std::chrono::duration<double, std::nano>(t2 - t1).count());
    }
    const auto median = [](std::vector<double> &v) {
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const double g = median(goal_times);
    const double f = median(floor_times);
    std::printf("paired (%s): %s %.0f ns, %s %.0f ns (medians of %d round trips each, taken in turn)\n",
                kd::transport_name(transport), requests()[kGoalRequest].name.c_str(), g,
                requests()[kFloorRequest].name.c_str(), f, pairs);
    return f > 0 ? g / f : 0;
}

// The round trips of one transport against its echo and against the floor, the goals' ratios; "not
// measured" where the transport could not be set up (no netlink in the machine) or a run was filtered out.
void report_transport(const GoalReporter &reporter, Transport transport)
{
    const double echo = reporter.time_of(echo_name(transport) + "/real_time");
    const double floor = reporter.time_of(service_name(transport, kFloorRequest) + "/real_time");
    std::printf("\nRound trip over the %s transport against the echo of the same datagram (%.0f ns) and against "
                "the %s (%.0f ns):\n",
                kd::transport_name(transport), echo, requests()[kFloorRequest].name.c_str(), floor);
    for (size_t i = 0; i < requests().size(); ++i) {
        const double t = reporter.time_of(service_name(transport, i) + "/real_time");
        std::printf("  %-40s %8.0f ns  ratio %.2f  to the floor %.2f\n", requests()[i].name.c_str(), t,
                    echo > 0 ? t / echo : 0.0, floor > 0 ? t / floor : 0.0);
    }
    const double goal = reporter.time_of(service_name(transport, kGoalRequest) + "/real_time");
    const double ratio = echo > 0 ? goal / echo : 0.0;
    if (ratio <= 0) {
        std::printf("goal (%s): not measured\n", kd::transport_name(transport));
        return;
    }
    std::printf("goal (%s): %s round trip / echo round trip = %.2f, at most %.2f: %s\n",
                kd::transport_name(transport), requests()[kGoalRequest].name.c_str(), ratio, kRatioGoal,
                ratio <= kRatioGoal ? "met" : "MISSED (reported, timing is not enforced)");
    const double paired = paired_floor_ratio(transport, kFloorPairs);
    const bool paired_met = paired > 0 && paired <= kFloorRatioGoal;
    std::printf("goal (%s): %s round trip / %s round trip, paired = %.2f, at most %.2f: %s\n",
                kd::transport_name(transport), requests()[kGoalRequest].name.c_str(),
                requests()[kFloorRequest].name.c_str(), paired, kFloorRatioGoal,
                paired_met ? "met" : "MISSED (reported, timing is not enforced)");
}

}  // namespace

int main(int argc, char **argv)
{
    register_benchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const Transport transport : kTransports) {
        report_transport(reporter, transport);
    }
    return 0;
}

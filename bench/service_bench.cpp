// The service round trip of each realistic request over the kernel double, against the round trip of
// an echo of the same process-1 datagram over the same channel, measured in the same run.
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

#include "bench/service_session.h"
#include "fuzz/fixtures.h"
#include "tarnek/tarnek_driver.h"
#include "tarnek/tarnek_protocol.h"

namespace {

using tarnek::bench::ServiceSession;

constexpr size_t kBufferSize = TARNEK_NL_MSG_BUF_SIZE;
constexpr double kRatioGoal = 1.3;
// The request whose round trip the goals compare with the echo and the floor: generation 3 with
// compensation.
constexpr int kGoalRequest = 3;
// The floor: the cheapest request the service answers, the ambient DMAX of process 3, whose round trip
// is the channel, the decoding and the reply with next to no processing.
constexpr int kFloorRequest = 7;
constexpr double kFloorRatioGoal = 1.10;
constexpr int kFloorPairs = 20000;

const std::vector<std::pair<std::string, std::vector<uint8_t>>> &requests()
{
    static const auto all = tarnek::bench::realistic_requests();
    return all;
}

// Answers every datagram on the library's end of the channel with the same bytes, waiting and
// receiving the way the service loop does: edge-triggered epoll, then receives until none is left.
class Echo {
public:
    explicit Echo(int fd) : fd_(fd), stop_(eventfd(0, EFD_NONBLOCK)), thread_([this] { run(); }) {}
    Echo(const Echo &) = delete;
    Echo &operator=(const Echo &) = delete;
    ~Echo()
    {
        const uint64_t one = 1;
        if (write(stop_, &one, sizeof one) != sizeof one) {
            std::perror("echo stop");
        }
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
        uint8_t buffer[kBufferSize];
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
            iov.iov_len = kBufferSize;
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
        if (session.round_trip(request) <= 0) {
            state.SkipWithError("no reply");
            break;
        }
    }
}

void BM_echo_round_trip(benchmark::State &state)
{
    ServiceSession session;
    if (!session.ok()) {
        state.SkipWithError("service initialisation failed");
        return;
    }
    Echo echo(session.library_fd());
    run_round_trips(state, session, requests()[kGoalRequest].second);
    state.SetLabel("echo of: " + requests()[kGoalRequest].first);
}
BENCHMARK(BM_echo_round_trip)->UseRealTime();

void BM_service_round_trip(benchmark::State &state)
{
    const auto &request = requests()[static_cast<size_t>(state.range(0))];
    ServiceSession session;
    if (!session.ok()) {
        state.SkipWithError("service initialisation failed");
        return;
    }
    tarnek_daemon_run();
    run_round_trips(state, session, request.second);
    state.SetLabel(request.first);
}
BENCHMARK(BM_service_round_trip)->DenseRange(0, 8)->UseRealTime();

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
            if (run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median" : times_.count(name) == 0) {
                times_[name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    double time_of(const std::string &name) const
    {
        const auto it = times_.find(name);
        return it == times_.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> times_;
};

// Round trips of the goal's request and of the floor taken in turn, so that the machine's load, which
// moves the round trips of this virtual machine by tens of per cent between runs, drifts alike under
// both; the ratio of their medians. 0 when the service cannot be started.
double paired_floor_ratio(int pairs)
{
    ServiceSession session;
    if (!session.ok()) {
        return 0;
    }
    tarnek_daemon_run();
    const auto &goal = requests()[kGoalRequest].second;
    const auto &floor = requests()[kFloorRequest].second;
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
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    const double g = median(goal_times);
    const double f = median(floor_times);
    std::printf("paired: %s %.0f ns, %s %.0f ns (medians of %d round trips each, taken in turn)\n",
                requests()[kGoalRequest].first.c_str(), g, requests()[kFloorRequest].first.c_str(), f, pairs);
    return f > 0 ? g / f : 0;
}

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double echo = reporter.time_of("BM_echo_round_trip/real_time");
    auto round_trip = [&reporter](int i) {
        return reporter.time_of("BM_service_round_trip/" + std::to_string(i) + "/real_time");
    };
    const double floor = round_trip(kFloorRequest);
    std::printf("\nRound trip against the echo of the same datagram (%.0f ns) and against the %s (%.0f ns):\n",
                echo, requests()[kFloorRequest].first.c_str(), floor);
    for (size_t i = 0; i < requests().size(); ++i) {
        const double t = round_trip(static_cast<int>(i));
        std::printf("  %-40s %8.0f ns  ratio %.2f  to the floor %.2f\n", requests()[i].first.c_str(), t,
                    echo > 0 ? t / echo : 0.0, floor > 0 ? t / floor : 0.0);
    }
    const double goal = round_trip(kGoalRequest);
    const double ratio = echo > 0 ? goal / echo : 0.0;
    std::printf("goal: %s round trip / echo round trip = %.2f, at most %.2f: %s\n",
                requests()[kGoalRequest].first.c_str(), ratio, kRatioGoal,
                ratio > 0 && ratio <= kRatioGoal ? "met" : "MISSED (reported, timing is not enforced)");
    const double floor_ratio = floor > 0 ? goal / floor : 0.0;
    std::printf("%s round trip / %s round trip = %.2f (benchmarks run one after the other)\n",
                requests()[kGoalRequest].first.c_str(), requests()[kFloorRequest].first.c_str(), floor_ratio);
    const double paired = paired_floor_ratio(kFloorPairs);
    const bool paired_met = paired > 0 && paired <= kFloorRatioGoal;
    std::printf("goal: %s round trip / %s round trip, paired = %.2f, at most %.2f: %s\n",
                requests()[kGoalRequest].first.c_str(), requests()[kFloorRequest].first.c_str(), paired,
                kFloorRatioGoal, paired_met ? "met" : "MISSED (reported, timing is not enforced)");
    return 0;
}

// Long runs of the service through tarnek_driver.so and the kernel double.
//   1. Cycles: init, run and deinit over both transports, some with an injected fault, some with the
//      host's calls in random order, some with standard input closed; every call's outcome, ping and
//      reply checked against a model of the service's states. Afterwards the process's descriptors,
//      threads and heap in use are those after the first cycle.
//   2. Requests over real netlink sockets: a realistic mix of the four processes with malformed and
//      random datagrams among them, sent a few ahead. Every reply is compared byte for byte, in order,
//      with the reference reply (direct calls on a cleared output area), so each request is answered
//      exactly once; the service thread allocates nothing.
// Settings (environment): TARNEK_SOAK_CYCLES (default 1000), TARNEK_SOAK_REQUESTS (default 1000000),
// TARNEK_SOAK_SEED (default 1). Exits with 0 when everything held; the service's log goes to /dev/null.
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/counted_allocators.h"
#include "fixtures.h"
#include "service_session.h"
#include "closed_standard_input.h"
#include "reference_reply.h"
#include "tarnek/tarnek_driver.h"

namespace {

namespace kd = tarnek::kernel_double;
namespace fx = tarnek::fixtures;
namespace protocol = tarnek::protocol;
using Bytes = std::vector<uint8_t>;

// ---- Allocations of threads other than the soak's own (the service thread) ----

thread_local bool t_soak_thread = false;
std::atomic<unsigned long> g_service_allocations{0};

void note_allocation()
{
    if (!t_soak_thread) {
        g_service_allocations.fetch_add(1, std::memory_order_relaxed);
    }
}

void observe_malloc(std::size_t) { note_allocation(); }

// ---- Settings and failures ----

unsigned long setting(const char *name, unsigned long fallback)
{
    const char *value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::strtoul(value, nullptr, 10) : fallback;
}

unsigned g_failures = 0;

void fail(const std::string &what)
{
    ++g_failures;
    if (g_failures <= 20) {
        std::printf("FAILED: %s\n", what.c_str());
        std::fflush(stdout);
    }
}

std::string hex_diff(const Bytes &got, const Bytes &expected)
{
    std::string out = "got " + std::to_string(got.size()) + " bytes, expected " + std::to_string(expected.size());
    for (std::size_t i = 0; i < got.size() && i < expected.size(); ++i) {
        if (got[i] != expected[i]) {
            char text[96];
            std::snprintf(text, sizeof text, "; first difference at byte %zu: %02x, expected %02x", i, got[i],
                          expected[i]);
            return out + text;
        }
    }
    return out;
}

// ---- Process resources ----

std::size_t count_entries(const char *path)
{
    std::size_t count = 0;
    if (DIR *dir = opendir(path)) {
        while (const dirent *entry = readdir(dir)) {
            count += entry->d_name[0] != '.' ? 1 : 0;
        }
        closedir(dir);
    }
    return count;
}

struct Resources {
    std::size_t descriptors;
    std::size_t threads;
    std::size_t heap_in_use;

    bool operator==(const Resources &o) const
    {
        return descriptors == o.descriptors && threads == o.threads && heap_in_use == o.heap_in_use;
    }
};

Resources resources()
{
    return {count_entries("/proc/self/fd"), count_entries("/proc/self/task"), mallinfo2().uordblks};
}

std::string describe(const Resources &r)
{
    return std::to_string(r.descriptors) + " descriptors, " + std::to_string(r.threads) + " threads, " +
           std::to_string(r.heap_in_use) + " heap bytes in use";
}

// ---- Requests ----

// The ambient DMAX request, tagged in opaque_2, for the cycles.
Bytes tagged_dmax_request(uint32_t tag)
{
    Bytes d = fx::ambient_dmax_request().bytes();
    tarnek_put_le32(d.data(), TARNEK_IPP_OPAQUE_2_OFFSET, tag);
    return d;
}

uint32_t service_port() { return static_cast<uint32_t>(getpid()); }

// Sends a request and takes its reply, which must equal the reference.
void expect_exchange(kd::KernelDouble &kernel, const Bytes &request, const std::string &context)
{
    if (!kernel.send(request)) {
        fail(context + ": send failed");
        return;
    }
    const auto reply = kernel.receive(10000);
    const auto expected = tarnek::service_test::reference_reply(request, service_port());
    if (!reply) {
        fail(context + ": no reply");
    } else if (!expected || *reply != *expected) {
        fail(context + ": reply differs from the reference: " + hex_diff(*reply, expected ? *expected : Bytes{}));
    }
}

// ---- Part 1: cycles ----

enum class Fault {
    kNone,
    kSocket,
    kBind,
    kReceiveBuffer,
    kSendBuffer,
    kPipe,
    kPing,
    kFcntl,
    kThread,
    kEpollCreate,
    kEpollRegistration,
    kCount,
};

// The service as the host sees it.
enum class State {
    kStopped,     // nothing set up (at load or after deinit)
    kFailed,      // a failed init left part of it set up
    kIdle,        // initialised, no thread
    kServing,     // thread in its loop
    kDead,        // thread ended at its set-up; initialised, answers nothing
};

class CycleModel {
public:
    CycleModel(kd::KernelDouble &kernel, std::mt19937 &rng) : kernel_(kernel), rng_(rng) {}

    void init(Fault fault, const std::string &context)
    {
        const bool initialised = state_ == State::kIdle || state_ == State::kServing || state_ == State::kDead;
        int expected = 0;
        bool ping = true;
        if (initialised) {
            expected = -1;
            ping = false;
        } else {
            arm(fault, expected, ping);
        }
        const int result = tarnek_daemon_init();
        if (result != expected) {
            fail(context + ": init returned " + std::to_string(result) + ", expected " + std::to_string(expected));
        }
        const auto datagram = kernel_.receive(0);
        if (ping != datagram.has_value()) {
            fail(context + (ping ? ": no ping" : ": an unexpected datagram after init"));
        } else if (datagram && datagram->size() != 32) {
            fail(context + ": a ping of " + std::to_string(datagram->size()) + " bytes");
        }
        if (!initialised) {
            state_ = result == 0 ? State::kIdle : State::kFailed;
            pending_.clear();
        }
    }

    void run(const std::string &context)
    {
        tarnek_daemon_run();
        if (state_ != State::kIdle) {
            return;  // not initialised, or a thread exists already: nothing starts
        }
        if (thread_fault_) {
            thread_fault_ = false;
            return;
        }
        if (loop_fault_) {
            loop_fault_ = false;
            state_ = State::kDead;
            return;
        }
        state_ = State::kServing;
        for (const Bytes &request : pending_) {
            const auto reply = kernel_.receive(10000);
            const auto expected = tarnek::service_test::reference_reply(request, service_port());
            if (!reply || !expected || *reply != *expected) {
                fail(context + ": a request sent before run was not answered as the reference");
            }
        }
        pending_.clear();
    }

    void request(uint32_t tag, const std::string &context)
    {
        const Bytes request = tagged_dmax_request(tag);
        if (state_ == State::kServing) {
            expect_exchange(kernel_, request, context);
        } else if (state_ == State::kIdle && pending_.size() < 4) {
            // Queued until the thread starts, or dropped with the socket at deinit.
            if (kernel_.send(request)) {
                pending_.push_back(request);
            } else {
                fail(context + ": send to an initialised service failed");
            }
        }
    }

    void deinit(const std::string &context)
    {
        if (tarnek_daemon_deinit() != 0) {
            fail(context + ": deinit did not return 0");
        }
        if (kernel_.library_fd() >= 0 && kernel_.library_socket_open() && state_ != State::kStopped) {
            // The socket's descriptor may since belong to something else only if the library closed it.
            fail(context + ": the library's socket is open after deinit");
        }
        state_ = State::kStopped;
        pending_.clear();
        // A thread or loop fault that no run consumed stays armed in the double until the next thread.
    }

private:
    // Arms the fault for the coming init and says what that init returns and whether it pings.
    void arm(Fault fault, int &result, bool &ping)
    {
        switch (fault) {
            case Fault::kSocket: kernel_.fail_socket_creation(); result = -1; ping = false; break;
            case Fault::kBind: kernel_.fail_bind(); result = -1; ping = false; break;
            case Fault::kReceiveBuffer: kernel_.fail_buffer_allocation(1); result = 1; ping = false; break;
            case Fault::kSendBuffer: kernel_.fail_buffer_allocation(2); result = 1; ping = false; break;
            case Fault::kPipe: kernel_.fail_pipe(); result = -1; ping = false; break;
            case Fault::kPing: kernel_.fail_sends(1); result = -1; ping = false; break;
            case Fault::kFcntl: kernel_.fail_fcntl(std::uniform_int_distribution<int>(1, 6)(rng_)); break;
            case Fault::kThread: kernel_.fail_thread_creation(); thread_fault_ = true; break;
            case Fault::kEpollCreate: kernel_.fail_epoll_create(); loop_fault_ = true; break;
            case Fault::kEpollRegistration:
                kernel_.fail_epoll_registration(std::uniform_int_distribution<int>(1, 2)(rng_));
                loop_fault_ = true;
                break;
            case Fault::kNone:
            case Fault::kCount: break;
        }
    }

    kd::KernelDouble &kernel_;
    std::mt19937 &rng_;
    State state_ = State::kStopped;
    std::vector<Bytes> pending_;
    bool thread_fault_ = false;
    bool loop_fault_ = false;
};

struct CycleCounts {
    unsigned long faults = 0;
    unsigned long shuffled = 0;
    unsigned long without_stdin = 0;
    unsigned long calls = 0;
};

// One cycle: in order, or in a random order of calls; ends with deinit.
void run_cycle(unsigned long index, kd::KernelDouble &kernel, std::mt19937 &rng, CycleCounts &counts)
{
    // The first cycle is a plain one in order, the reference for what later ones may leave behind.
    const bool plain = index == 1;
    const kd::Transport transport = rng() % 2 == 0 ? kd::Transport::kNetlink : kd::Transport::kSocketPair;
    kernel.install(transport);
    std::optional<tarnek::service_test::ClosedStandardInput> closed;
    if (!plain && rng() % 8 == 0) {
        closed.emplace();
        ++counts.without_stdin;
    }
    const std::string context = "cycle " + std::to_string(index) + " (" + kd::transport_name(transport) + ")";
    CycleModel model(kernel, rng);
    const bool without_stdin = closed.has_value();
    auto random_fault = [&rng, &counts, without_stdin, plain] {
        if (plain || rng() % 3 != 0) {
            return Fault::kNone;
        }
        ++counts.faults;
        const Fault fault = static_cast<Fault>(1 + rng() % (static_cast<unsigned>(Fault::kCount) - 1));
        // Without standard input, moving descriptors off 0 takes fcntl calls of their own, so the k-th
        // call is another one; the fcntl faults are left to the cycles with standard input.
        return without_stdin && fault == Fault::kFcntl ? Fault::kNone : fault;
    };
    uint32_t tag = 0;
    if (plain || rng() % 2 == 0) {
        model.init(random_fault(), context + " init");
        model.run(context + " run");
        for (int i = 0; i < 2; ++i) {
            model.request(++tag, context + " request");
        }
        counts.calls += 4;
    } else {
        ++counts.shuffled;
        const int calls = std::uniform_int_distribution<int>(2, 9)(rng);
        for (int i = 0; i < calls; ++i) {
            const std::string step = context + " call " + std::to_string(i);
            switch (rng() % 5) {
                case 0: model.init(random_fault(), step + " init"); break;
                case 1: model.run(step + " run"); break;
                case 2: model.deinit(step + " deinit"); break;
                default: model.request(++tag, step + " request"); break;
            }
        }
        counts.calls += static_cast<unsigned long>(calls) + 1;
    }
    model.deinit(context + " deinit");
    kernel.uninstall();
}

void soak_cycles(unsigned long cycles, std::mt19937 &rng)
{
    kd::KernelDouble &kernel = kd::KernelDouble::instance();
    CycleCounts counts;
    const auto start = std::chrono::steady_clock::now();
    std::optional<Resources> after_first;
    for (unsigned long i = 1; i <= cycles; ++i) {
        run_cycle(i, kernel, rng, counts);
        if (i == 1) {
            after_first = resources();
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const Resources at_end = resources();
    std::printf("cycles: %lu in %.1f s (%lu host calls; %lu with an injected fault, %lu in random order, %lu "
                "without standard input)\n",
                cycles, seconds, counts.calls, counts.faults, counts.shuffled, counts.without_stdin);
    if (after_first) {
        std::printf("  after the first cycle: %s\n  after the last cycle:  %s\n", describe(*after_first).c_str(),
                    describe(at_end).c_str());
        if (!(at_end == *after_first)) {
            fail("the cycles left descriptors, threads or heap behind");
        }
    }
}

// ---- Part 2: requests ----

enum Kind { kRealistic, kMalformed, kRandom, kKinds };
const char *const kKindNames[kKinds] = {"realistic", "malformed", "random"};

Bytes realistic_request(std::mt19937 &rng)
{
    const unsigned pick = rng() % 10;
    if (pick < 6) {
        const uint8_t generation = static_cast<uint8_t>(2 + rng() % 3);
        const uint32_t bin = 3 + rng() % 14;
        const int32_t ambient = static_cast<int32_t>(std::uniform_int_distribution<int>(5, 300)(rng));
        return fx::histogram_request(generation, rng() % 2 == 0, bin, ambient).bytes();
    }
    if (pick == 6) {
        return fx::calibration_request().bytes();
    }
    if (pick < 9) {
        static const uint16_t kReflectances[] = {5, 17, 30, 50, 88, 100};
        return fx::ambient_dmax_request(kReflectances[rng() % 6]).bytes();
    }
    return fx::dual_reflectance_request(static_cast<uint8_t>(rng() % 2)).bytes();
}

// Writes a field where the datagram holds it.
template <typename T>
void put(Bytes &d, std::size_t offset, T value)
{
    if (d.size() < offset + sizeof value) {
        return;
    }
    if constexpr (sizeof value == 2) {
        tarnek_put_le16(d.data(), offset, value);
    } else if constexpr (sizeof value == 4) {
        tarnek_put_le32(d.data(), offset, value);
    } else {
        tarnek_put_le64(d.data(), offset, value);
    }
}

// A realistic request with one fault of the kind a careless or broken kernel driver makes.
Bytes malformed_request(std::mt19937 &rng)
{
    Bytes d = realistic_request(rng);
    auto any = [&rng](uint64_t limit) { return std::uniform_int_distribution<uint64_t>(0, limit)(rng); };
    switch (rng() % 10) {
        case 0: d.resize(1 + any(d.size() - 1)); break;                                   // cut short
        case 1: put<uint32_t>(d, TARNEK_IPP_PAYLOAD_SIZE_OFFSET, static_cast<uint32_t>(any(5000))); break;
        case 2: put<uint32_t>(d, TARNEK_NLMSG_LEN_OFFSET, static_cast<uint32_t>(rng())); break;
        case 3:  // a slot's record offset
            put<uint64_t>(d, TARNEK_IPP_SLOT_OFFSET(any(4)), rng() % 2 ? any(4200) : (uint64_t{rng()} << 32 | rng()));
            break;
        case 4: d[TARNEK_IPP_PROCESS_NO_OFFSET] = static_cast<uint8_t>(rng()); break;
        case 5: put<uint16_t>(d, TARNEK_NLMSG_TYPE_OFFSET, static_cast<uint16_t>(1 + any(4))); break;  // control
        case 6: d.resize(protocol::NL_MSG_BUF_SIZE + 1 + any(4000), static_cast<uint8_t>(rng())); break;  // too long
        case 7: put<uint64_t>(d, TARNEK_IPP_SLOT_OFFSET(any(4)), 1 + any(7) + 8 * any(400)); break;  // misaligned
        default:                                                                          // damaged records
            for (int i = 0, n = 1 + static_cast<int>(any(16)); i < n && d.size() > 32; ++i) {
                d[32 + any(d.size() - 33)] ^= static_cast<uint8_t>(1 + rng() % 255);
            }
            break;
    }
    return d;
}

Bytes random_datagram(std::mt19937 &rng)
{
    const std::size_t length = rng() % 4 == 0 ? 1 + rng() % 8224 : 1 + rng() % 700;
    Bytes d(length);
    for (auto &b : d) {
        b = static_cast<uint8_t>(rng());
    }
    if (d.size() > 17 && rng() % 2 == 0) {
        d[17] = static_cast<uint8_t>(1 + rng() % 4);  // a known process, so the checks are reached
    }
    return d;
}

// The service's replies, read from the kernel side's socket without allocating.
class ReplyReader {
public:
    explicit ReplyReader(int fd) : fd_(fd), buffer_(2 * protocol::NL_MSG_BUF_SIZE) {}

    std::optional<Bytes> next()
    {
        pollfd ready{fd_, POLLIN, 0};
        if (poll(&ready, 1, 10000) != 1) {
            return std::nullopt;
        }
        const ssize_t n = recv(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
        if (n < 0) {
            return std::nullopt;
        }
        return Bytes(buffer_.begin(), buffer_.begin() + n);
    }

private:
    int fd_;
    Bytes buffer_;
};

void soak_requests(unsigned long total, std::mt19937 &rng)
{
    kd::ServiceSession session(kd::linked_service_calls(), kd::Transport::kNetlink);
    kd::KernelDouble &kernel = session.kernel();
    if (!session.init()) {
        fail("requests: the service did not start on the netlink transport");
        return;
    }
    kernel.observe_allocations(&observe_malloc);
    // A malloc and a calloc on a thread of no one's prove that the count sees such threads.
    const unsigned long probe_before = g_service_allocations.load();
    std::thread([] {
        void *volatile probe = std::malloc(16);
        std::free(probe);
        probe = std::calloc(1, 16);
        std::free(probe);
    }).join();
    if (g_service_allocations.load() - probe_before < 2) {
        fail("requests: the allocation count does not see other threads");
    }
    const unsigned long allocations_before = g_service_allocations.load();
    session.run();
    ReplyReader reader(kernel.kernel_fd());
    constexpr std::size_t kAhead = 8;
    std::deque<std::pair<Bytes, unsigned long>> expected;  // replies owed, in order, with the request's index
    unsigned long by_kind[kKinds] = {};
    std::map<uint16_t, unsigned long> by_status;
    unsigned long unanswered_by_design = 0;
    unsigned long replies = 0;
    const auto start = std::chrono::steady_clock::now();
    auto take_reply = [&]() {
        const auto reply = reader.next();
        if (!reply) {
            fail("requests: no reply to request " + std::to_string(expected.front().second));
            return false;
        }
        ++replies;
        if (*reply != expected.front().first) {
            fail("requests: reply to request " + std::to_string(expected.front().second) +
                 " differs from the reference: " + hex_diff(*reply, expected.front().first));
            return false;
        }
        ++by_status[tarnek_get_le16(reply->data(), TARNEK_IPP_STATUS_OFFSET)];
        expected.pop_front();
        return true;
    };
    for (unsigned long i = 0; i < total && g_failures == 0; ++i) {
        const unsigned pick = rng() % 100;
        const Kind kind = pick < 80 ? kRealistic : pick < 92 ? kMalformed : kRandom;
        const Bytes request = kind == kRealistic ? realistic_request(rng)
                              : kind == kMalformed ? malformed_request(rng)
                                                   : random_datagram(rng);
        ++by_kind[kind];
        auto reply = tarnek::service_test::reference_reply(request, service_port());
        if (!kernel.send(request)) {
            fail("requests: send of request " + std::to_string(i) + " failed");
            break;
        }
        if (!reply) {
            ++unanswered_by_design;
            continue;
        }
        expected.emplace_back(std::move(*reply), i);
        while (expected.size() > kAhead && take_reply()) {
        }
    }
    while (!expected.empty() && g_failures == 0 && take_reply()) {
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Any second reply to a request would come before the sentinel's.
    expect_exchange(kernel, tagged_dmax_request(0x5E471E5Eu), "requests: sentinel");
    const unsigned long allocations = g_service_allocations.load() - allocations_before;
    kernel.observe_allocations(nullptr);

    std::printf("requests: %lu over netlink in %.1f s (%.1f us each, %lu sent ahead at most)\n", total, seconds,
                total > 0 ? seconds * 1e6 / static_cast<double>(total) : 0.0, static_cast<unsigned long>(kAhead));
    std::printf("  %lu realistic, %lu malformed, %lu random; %lu replies, each equal to the reference; %lu netlink "
                "control messages unanswered as they should be\n",
                by_kind[kRealistic], by_kind[kMalformed], by_kind[kRandom], replies, unanswered_by_design);
    std::printf("  statuses:");
    for (const auto &entry : by_status) {
        std::printf(" %u: %lu", entry.first, entry.second);
    }
    std::printf("\n  service thread allocations after init: %lu\n", allocations);
    if (allocations != 0) {
        fail("the service thread allocated after init");
    }
}

}  // namespace

int main(int, char **argv)
{
    // The heap in use is read from the allocator's own statistics, which count blocks kept in the
    // per-thread caches as in use; without those caches the figure is exact.
    static const char kExactHeap[] = "glibc.malloc.tcache_count=0";
    const char *tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables == nullptr || std::strstr(tunables, kExactHeap) == nullptr) {
        setenv("GLIBC_TUNABLES", kExactHeap, 1);
        execv("/proc/self/exe", argv);
        std::perror("soak: cannot run itself again without the allocator's caches");
        return 2;
    }
    t_soak_thread = true;
    tarnek::bench::set_allocation_hook(&note_allocation);
    const unsigned long cycles = setting("TARNEK_SOAK_CYCLES", 1000);
    const unsigned long requests = setting("TARNEK_SOAK_REQUESTS", 1000000);
    const unsigned long seed = setting("TARNEK_SOAK_SEED", 1);
    std::printf("soak: %lu cycles, %lu requests, seed %lu\n", cycles, requests, seed);
    std::fflush(stdout);
    // The service logs every call and every rejected request.
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null_fd, STDERR_FILENO);
    close(null_fd);
    std::mt19937 rng(static_cast<std::mt19937::result_type>(seed));
    const auto start = std::chrono::steady_clock::now();
    soak_cycles(cycles, rng);
    soak_requests(requests, rng);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("soak: %s in %.1f s\n", g_failures == 0 ? "passed" : "FAILED", seconds);
    return g_failures == 0 ? 0 : 1;
}

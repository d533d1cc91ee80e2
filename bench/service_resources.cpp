// Allocations and stack of the service thread over many realistic requests. The service loop runs on
// a thread whose 128 KiB stack (what the target's C library gives a thread by default) is painted with
// a pattern first; the untouched part left at the end gives the high-water mark. Allocations are
// counted on that thread only: malloc through the kernel double's observer, the other allocators here.
//   tarnek_service_resources [--requests N] [DATAGRAM_FILE_OR_DIR...]
// Files named after the options are replayed too (e.g. the message fuzz corpus), for the stack only.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/counted_allocators.h"
#include "fixtures.h"
#include "service_session.h"
#include "tarnek/tarnek_driver.h"
#include "tarnek/tarnek_protocol.h"

namespace {

constexpr size_t kStackSize = 128 * 1024;
constexpr size_t kGuardSize = 4096;
constexpr uint8_t kPaint = 0xA5;
constexpr size_t kStackGoal = 64 * 1024;
constexpr unsigned long kDefaultRequests = 100000;

thread_local bool t_on_service_thread = false;
std::atomic<unsigned long> g_service_allocations{0};

void note_allocation()
{
    if (t_on_service_thread) {
        g_service_allocations.fetch_add(1, std::memory_order_relaxed);
    }
}

void observe_malloc(std::size_t) { note_allocation(); }

// Where the service thread's stack pointer stood when the thread began, below its descriptor and TLS.
std::atomic<uintptr_t> g_entry_sp{0};

void *service_body(void *)
{
    t_on_service_thread = true;
    // One malloc and one calloc of our own prove that the count sees this thread's allocations.
    void *volatile probe = std::malloc(16);
    std::free(probe);
    probe = std::calloc(1, 16);
    std::free(probe);
    volatile uint8_t marker = 0;
    g_entry_sp.store(reinterpret_cast<uintptr_t>(&marker));
    tarnek_daemon_run_internal(nullptr);
    t_on_service_thread = false;
    return nullptr;
}

class PaintedStack {
public:
    PaintedStack()
    {
        void *p = mmap(nullptr, kStackSize + kGuardSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                       -1, 0);
        if (p == MAP_FAILED) {
            std::perror("mmap");
            std::exit(2);
        }
        mapping_ = static_cast<uint8_t *>(p);
        mprotect(mapping_, kGuardSize, PROT_NONE);
        std::memset(base(), kPaint, kStackSize);
    }
    ~PaintedStack() { munmap(mapping_, kStackSize + kGuardSize); }
    PaintedStack(const PaintedStack &) = delete;
    PaintedStack &operator=(const PaintedStack &) = delete;

    uint8_t *base() const { return mapping_ + kGuardSize; }
    uintptr_t top() const { return reinterpret_cast<uintptr_t>(base() + kStackSize); }

    // Bytes from the top of the stack down to the deepest byte that no longer holds the paint.
    size_t high_water() const
    {
        size_t i = 0;
        while (i < kStackSize && base()[i] == kPaint) {
            ++i;
        }
        return kStackSize - i;
    }

private:
    uint8_t *mapping_ = nullptr;
};

std::vector<std::vector<uint8_t>> datagrams_in(const std::string &path)
{
    std::vector<std::string> files;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (DIR *dir = opendir(path.c_str())) {
            while (const dirent *e = readdir(dir)) {
                if (e->d_name[0] != '.') {
                    files.push_back(path + "/" + e->d_name);
                }
            }
            closedir(dir);
        }
    } else {
        files.push_back(path);
    }
    std::vector<std::vector<uint8_t>> out;
    for (const std::string &f : files) {
        std::ifstream in(f, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!bytes.empty() && bytes.size() <= 2 * tarnek::protocol::NL_MSG_BUF_SIZE) {
            out.push_back(std::move(bytes));
        }
    }
    return out;
}

}  // namespace

int main(int argc, char **argv)
{
    tarnek::bench::set_allocation_hook(&note_allocation);
    unsigned long total = kDefaultRequests;
    std::vector<std::vector<uint8_t>> extra;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--requests") == 0 && i + 1 < argc) {
            total = std::strtoul(argv[++i], nullptr, 10);
        } else {
            for (auto &d : datagrams_in(argv[i])) {
                extra.push_back(std::move(d));
            }
        }
    }
    namespace kd = tarnek::kernel_double;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> requests;
    for (const auto &r : tarnek::fixtures::realistic_requests()) {
        requests.emplace_back(r.name, r.request.bytes());
    }
    // Behind each replayed datagram, a request whose reply is known by its opaque_2.
    kd::RequestFrame marker = tarnek::fixtures::ambient_dmax_request();
    const std::vector<uint8_t> marker_request = marker.opaque(0x5A, 0x00010003u, 0x5E1E475Eu).bytes();

    kd::ServiceSession session;
    if (!session.init()) {
        std::fprintf(stderr, "service initialisation failed\n");
        return 2;
    }
    session.kernel().observe_allocations(&observe_malloc);
    PaintedStack stack;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack.base(), kStackSize);
    pthread_t thread;
    if (pthread_create(&thread, &attr, service_body, nullptr) != 0) {
        std::fprintf(stderr, "cannot start the service thread\n");
        return 2;
    }
    pthread_attr_destroy(&attr);

    bool replies_ok = true;
    for (const auto &r : requests) {
        const long length = session.round_trip(r.second);
        const uint16_t status = session.last_status();
        std::printf("  %-40s reply %4ld bytes, status %u\n", r.first.c_str(), length, status);
        replies_ok = replies_ok && length > TARNEK_IPP_SLOT_TABLE_OFFSET && status == 0;
    }

    const unsigned long before = g_service_allocations.load();
    const bool count_works = before >= 2;
    const auto start = std::chrono::steady_clock::now();
    unsigned long answered = 0;
    for (unsigned long i = 0; i < total; ++i) {
        answered += session.round_trip(requests[i % requests.size()].second) > 0 ? 1 : 0;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const unsigned long allocations = g_service_allocations.load() - before;
    const size_t realistic_high_water = stack.high_water();

    // The replayed datagrams are mostly rejected, and every rejection is logged: keep it off the terminal.
    const int saved_stderr = dup(STDERR_FILENO);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDERR_FILENO);
    unsigned long extra_answered = 0;
    for (const auto &d : extra) {
        extra_answered += session.replies_before_marker(d, marker_request) > 0 ? 1 : 0;
    }
    dup2(saved_stderr, STDERR_FILENO);
    close(null_fd);
    close(saved_stderr);

    session.kernel().wake_service();
    pthread_join(thread, nullptr);
    session.kernel().observe_allocations(nullptr);
    const size_t high_water = stack.high_water();
    const size_t above_entry = stack.top() - g_entry_sp.load();

    std::printf("%lu realistic requests of %zu kinds, %lu answered, in %.2f s (%.1f us each)\n", total,
                requests.size(), answered, seconds, total > 0 ? seconds * 1e6 / total : 0.0);
    std::printf("service thread allocations over those requests: %lu (malloc, calloc, realloc, aligned)\n",
                allocations);
    std::printf("service thread stack high-water mark: %zu bytes after the realistic requests, %zu after %zu "
                "replayed datagrams (%lu answered), of a %zu-byte stack; %zu bytes of it lie above the thread "
                "body's entry (thread descriptor, TLS, start frames)\n",
                realistic_high_water, high_water, extra.size(), extra_answered, kStackSize, above_entry);
    if (!count_works) {
        std::printf("the allocation count did not see the service thread's own test allocations\n");
    }
    const bool allocation_goal = count_works && allocations == 0 && answered == total;
    const bool stack_goal = high_water <= kStackGoal;
    std::printf("goal: no allocation on the service thread over %lu requests: %s\n", total,
                allocation_goal ? "met" : "MISSED");
    std::printf("goal: service thread stack high-water mark at most %zu bytes: %s\n", kStackGoal,
                stack_goal ? "met" : "MISSED");
    if (!replies_ok) {
        std::printf("a realistic request was not answered with an ok reply\n");
    }
    return allocation_goal && stack_goal && replies_ok ? 0 : 1;
}

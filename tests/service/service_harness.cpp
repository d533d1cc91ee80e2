// Captured standard error, the service fixture and the records of valid requests.
#include "service_harness.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <cstring>

namespace tarnek::service_test {

// Descriptor 2 becomes the pipe's write end, and read_loop() takes the bytes from the other end
// into text_ and on to saved_stderr_. When the pipe fails, saved_stderr_ stays -1, which tells the
// destructor that there is nothing to undo and no thread to join.
StderrCapture::StderrCapture()
{
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "no pipe for standard error";
        return;
    }
    // Text still buffered from before the capture must go to the original, not into the pipe.
    fflush(stderr);
    saved_stderr_ = dup(STDERR_FILENO);
    dup2(fds[1], STDERR_FILENO);
    // Descriptor 2 now holds the write end; this second one would keep the reader from ever seeing
    // the end of the pipe.
    close(fds[1]);
    read_fd_ = fds[0];
    // Started last, because read_loop() uses both descriptors without a lock.
    reader_ = std::thread([this] { read_loop(); });
}

StderrCapture::~StderrCapture()
{
    if (saved_stderr_ < 0) {
        return;
    }
    fflush(stderr);
    // Putting the original back closes the last write end of the pipe, which ends the reader.
    dup2(saved_stderr_, STDERR_FILENO);
    reader_.join();
    // Both descriptors are closed only after the join, since the reader uses them until it ends.
    close(read_fd_);
    close(saved_stderr_);
}

void StderrCapture::read_loop()
{
    char chunk[1024];
    for (;;) {
        const ssize_t n = read(read_fd_, chunk, sizeof chunk);
        if (n <= 0) {
            return;
        }
        ssize_t ignored = write(saved_stderr_, chunk, static_cast<size_t>(n));
        (void)ignored;
        // Locked only after the passing on, so a slow original standard error does not hold up the
        // waiting tests. A chunk may end in the middle of a line; text_ joins the pieces again.
        std::lock_guard<std::mutex> lock(mutex_);
        text_.append(chunk, static_cast<size_t>(n));
        changed_.notify_all();
    }
}

namespace {

const std::string kSyncMarker = "#stderr-capture-sync ";

}  // namespace

// The pipe keeps its order, so once the marker is in text_, everything written before it is there
// too. Callers must not hold mutex_, which wait_for() locks.
void StderrCapture::sync() const
{
    static std::atomic<unsigned> count{0};
    // A number of its own for each call keeps an older marker from satisfying the wait, and the
    // newline keeps "1" from matching inside "12".
    const std::string marker = kSyncMarker + std::to_string(++count) + "\n";
    ssize_t ignored = write(STDERR_FILENO, marker.data(), marker.size());
    (void)ignored;
    EXPECT_TRUE(wait_for(marker)) << "standard error capture lost its reader";
}

std::vector<std::string> StderrCapture::lines() const
{
    sync();
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text_.size()) {
        const std::size_t end = text_.find('\n', start);
        // A last line without its newline is still being written and is left out.
        if (end == std::string::npos) {
            break;
        }
        if (text_.compare(start, kSyncMarker.size(), kSyncMarker) != 0) {
            out.push_back(text_.substr(start, end - start));
        }
        start = end + 1;
    }
    return out;
}

// "I/TARNEK_DRVIER: TARNEK_DRVIER init<120>: done" gives "init: done"; with "<12a>" it gives
// nothing, as only digits may stand between the brackets.
std::optional<std::string> service_line(const std::string &line)
{
    static const std::string kPrefix = "I/TARNEK_DRVIER: TARNEK_DRVIER ";
    if (line.compare(0, kPrefix.size(), kPrefix) != 0) {
        return std::nullopt;
    }
    const std::size_t open = line.find('<', kPrefix.size());
    const std::size_t close = line.find(">: ", open == std::string::npos ? kPrefix.size() : open);
    if (open == std::string::npos || close == std::string::npos) {
        return std::nullopt;
    }
    for (std::size_t i = open + 1; i < close; ++i) {
        if (line[i] < '0' || line[i] > '9') {
            return std::nullopt;
        }
    }
    return line.substr(kPrefix.size(), open - kPrefix.size()) + ": " + line.substr(close + 3);
}

std::vector<std::string> StderrCapture::service_lines() const
{
    std::vector<std::string> out;
    for (const std::string &line : lines()) {
        if (auto s = service_line(line)) {
            out.push_back(*s);
        }
    }
    return out;
}

// Searches the raw text only, so a fragment in the "step: text" form is not found across the cut
// line number; wait_for() finds it.
bool StderrCapture::contains(const std::string &fragment) const
{
    sync();
    std::lock_guard<std::mutex> lock(mutex_);
    return text_.find(fragment) != std::string::npos;
}

bool StderrCapture::wait_for(const std::string &fragment, int timeout_ms) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return holds_locked(fragment); });
}

// The caller holds mutex_. The raw text is tried first, then each complete line in its cut form.
bool StderrCapture::holds_locked(const std::string &fragment) const
{
    if (text_.find(fragment) != std::string::npos) {
        return true;
    }
    std::size_t start = 0;
    while (start < text_.size()) {
        const std::size_t end = text_.find('\n', start);
        if (end == std::string::npos) {
            break;
        }
        const auto line = service_line(text_.substr(start, end - start));
        if (line && line->find(fragment) != std::string::npos) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

namespace {

// The entries of a /proc folder that are numbers, sorted; the descriptor that reads the folder is left
// out when asked.
std::vector<int> numbered_entries(const char *path, bool without_own_descriptor)
{
    std::vector<int> out;
    if (DIR *dir = opendir(path)) {
        const int own = dirfd(dir);
        while (const dirent *entry = readdir(dir)) {
            char *end = nullptr;
            const long value = std::strtol(entry->d_name, &end, 10);
            // Skips "." and "..", where strtol reads no digits, and names with anything after the
            // number.
            if (end != entry->d_name && *end == '\0' && (!without_own_descriptor || value != own)) {
                out.push_back(static_cast<int>(value));
            }
        }
        closedir(dir);
    }
    // readdir promises no order; sorted lists can be compared directly.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

std::vector<int> open_descriptors()
{
    return numbered_entries("/proc/self/fd", true);
}

// Counts the calling thread too, and the capture's reader while one lives.
std::size_t thread_count() { return numbered_entries("/proc/self/task", false).size(); }

void ServiceTest::SetUp()
{
    // The service tests run on the transport that the environment names (ctest runs them on both).
    session_.emplace();
    log_.emplace();
    // Waits until the capture's reader thread runs: a sanitizer's checks at a thread's start may call
    // the C library (a pipe, a malloc), and a failure switch armed by the test must not meet them.
    log_->lines();
}

void ServiceTest::TearDown()
{
    // The session goes first, so that what the service logs while stopping is still captured.
    session_.reset();
    log_.reset();
}

void ServiceTest::init_service()
{
    ASSERT_TRUE(session_->init());
    // With the ping taken here, the next datagram read is the answer to a test's own request.
    ASSERT_EQ(session_->ping().size(), 32u);
}

void ServiceTest::start_service()
{
    init_service();
    session_->run();
}

std::optional<kd::Reply> ServiceTest::next_reply(int timeout_ms) { return session_->next_reply(timeout_ms); }

kd::Reply ServiceTest::exchange(const std::vector<uint8_t> &datagram)
{
    EXPECT_TRUE(kernel().send(datagram));
    auto reply = next_reply();
    EXPECT_TRUE(reply.has_value()) << "no reply";
    // An empty reply lets the test go on after the failure is recorded; a fatal assertion cannot
    // be used in a function that returns a value.
    return reply ? *reply : kd::Reply({});
}

kd::Reply ServiceTest::exchange(const kd::RequestFrame &frame) { return exchange(frame.bytes()); }

}  // namespace tarnek::service_test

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

// Captures the process's standard error, runs the service against the kernel double, and builds
// the records that requests are made of. Text written to descriptor 2 passes through a pipe to the
// reader thread, which forwards it and appends it to text_ under mutex_, then wakes the waiters.
// lines and contains first push a marker through the same pipe to catch up; wait_for simply waits
// for text to arrive. The fixture installs the double before the capture and takes them down in
// reverse, and init_service must consume the ping before replies are matched to requests. The
// record builders feed the request functions at the end.
StderrCapture::StderrCapture()
{
    int fds[2];
    if (pipe(fds) != 0) {
        // saved_stderr_ stays -1 here, which tells the destructor that there is nothing to undo.
        ADD_FAILURE() << "no pipe for standard error";
        return;
    }
    // Text still buffered from before the capture goes to the original standard error, not into
    // the pipe.
    fflush(stderr);
    saved_stderr_ = dup(STDERR_FILENO);
    dup2(fds[1], STDERR_FILENO);
    // Leaves descriptor 2 as the write end. With this second one open, the reader would not see
    // the end of the pipe when standard error is put back.
    close(fds[1]);
    read_fd_ = fds[0];
    // Started last, because read_loop uses read_fd_ and saved_stderr_ without a lock.
    reader_ = std::thread([this] { read_loop(); });
}

StderrCapture::~StderrCapture()
{
    if (saved_stderr_ < 0) {
        return;
    }
    // Sends buffered text into the pipe while it is still connected, so that the capture gets it.
    fflush(stderr);
    // Putting the original back closes the last write end of the pipe, which ends the reader.
    dup2(saved_stderr_, STDERR_FILENO);
    // The reader drains the pipe to its end and still writes to saved_stderr_, so both descriptors
    // may be closed only after the join.
    reader_.join();
    close(read_fd_);
    close(saved_stderr_);
}

void StderrCapture::read_loop()
{
    char chunk[1024];
    for (;;) {
        // A chunk may end in the middle of a line; searches therefore work on the joined text_,
        // not on chunks.
        const ssize_t n = read(read_fd_, chunk, sizeof chunk);
        if (n <= 0) {
            return;
        }
        // Done before taking the lock, so a slow original standard error does not block the
        // threads that read text_. A failed write is ignored and the text is still kept.
        ssize_t ignored = write(saved_stderr_, chunk, static_cast<size_t>(n));
        (void)ignored;
        std::lock_guard<std::mutex> lock(mutex_);
        text_.append(chunk, static_cast<size_t>(n));
        changed_.notify_all();
    }
}

namespace {

// The fixed start by which lines() recognises and drops the markers that sync writes.
const std::string kSyncMarker = "#stderr-capture-sync ";

}  // namespace

// A pipe keeps its order, so once the marker has arrived, what was written before it is in text_.
// The number makes each marker new, or an older one would end the wait at once; the newline keeps
// marker 1 from matching inside marker 12. Call it without holding mutex_, which wait_for locks.
void StderrCapture::sync() const
{
    static std::atomic<unsigned> count{0};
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
        // A last line without its newline is unfinished and is left out.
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

// Turns "I/TARNEK_DRVIER: TARNEK_DRVIER decode_request<120>: text" into "decode_request: text".
// The part between the angle brackets must be digits, otherwise the line is not taken as the
// service's.
std::optional<std::string> service_line(const std::string &line)
{
    static const std::string kPrefix = "I/TARNEK_DRVIER: TARNEK_DRVIER ";
    if (line.compare(0, kPrefix.size(), kPrefix) != 0) {
        return std::nullopt;
    }
    const std::size_t open = line.find('<', kPrefix.size());
    // When no '<' was found, the search merely needs a valid start; the next test rejects the line
    // anyway.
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

// Searches the raw text only. A fragment in "step: text" form is not found in a service line here,
// because the line number stands between the two; "step<" is.
bool StderrCapture::contains(const std::string &fragment) const
{
    sync();
    std::lock_guard<std::mutex> lock(mutex_);
    return text_.find(fragment) != std::string::npos;
}

bool StderrCapture::wait_for(const std::string &fragment, int timeout_ms) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before the first wait, so text captured earlier, even long before
    // the call, satisfies it at once. The lock is released during the wait, which lets the reader
    // append.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return holds_locked(fragment); });
}

// The caller must hold mutex_. The raw text is tried first, then each finished line in its
// service_line form.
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
            // The whole name must be a number: "." and ".." yield no digits, and "12a" stops
            // before its end.
            if (end != entry->d_name && *end == '\0' && (!without_own_descriptor || value != own)) {
                out.push_back(static_cast<int>(value));
            }
        }
        closedir(dir);
    }
    // readdir promises no order; sorting lets two lists be compared directly.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

std::vector<int> open_descriptors()
{
    // Listing the folder opens a descriptor that would otherwise appear in its own result.
    return numbered_entries("/proc/self/fd", true);
}

// Includes the calling thread, and the capture's reader while a StderrCapture lives.
std::size_t thread_count() { return numbered_entries("/proc/self/task", false).size(); }

void ServiceTest::SetUp()
{
    // The service tests run on the transport that the environment names (ctest runs them on both).
    kernel().install();
    log_.emplace();
    // Waits until the capture's reader thread runs: a sanitizer's checks at a thread's start may call
    // the C library (a pipe, a malloc), and a failure switch armed by the test must not meet them.
    log_->lines();
}

void ServiceTest::TearDown()
{
    // Comes first, while the capture and the double are still there for the service to use as it
    // stops. It also runs for tests that started no service.
    tarnek_daemon_deinit();
    log_.reset();
    kernel().uninstall();
}

void ServiceTest::init_service()
{
    ASSERT_EQ(tarnek_daemon_init(), 0);
    // The ping must be taken here, or next_reply would return it as the answer to the first
    // request.
    const auto ping = kernel().receive(kWaitMs);
    ASSERT_TRUE(ping.has_value());
    ASSERT_EQ(ping->size(), 32u);
}

void ServiceTest::start_service()
{
    init_service();
    tarnek_daemon_run();
}

std::optional<kd::Reply> ServiceTest::next_reply(int timeout_ms)
{
    auto bytes = kernel().receive(timeout_ms);
    if (!bytes) {
        return std::nullopt;
    }
    return kd::Reply(std::move(*bytes));
}

// Pairs request and reply by order alone, so a reply left over from an earlier request would be
// returned here. Without a reply the test is marked as failed and an empty Reply is returned.
kd::Reply ServiceTest::exchange(const std::vector<uint8_t> &datagram)
{
    EXPECT_TRUE(kernel().send(datagram));
    auto reply = next_reply();
    EXPECT_TRUE(reply.has_value()) << "no reply";
    return reply ? *reply : kd::Reply({});
}

kd::Reply ServiceTest::exchange(const kd::RequestFrame &frame) { return exchange(frame.bytes()); }

namespace {

// Fills padding and unset fields with a known byte, so that a request does not carry leftover
// stack contents.
template <typename T>
T patterned(uint8_t value)
{
    T record;
    std::memset(static_cast<void *>(&record), value, sizeof record);
    return record;
}

// 12-bin period, phase references at 0, a thousand periods.
void set_timing(TARNEK_histogram_bin_data &h)
{
    h.vcsel_period = 5;
    h.reference_phase = 0;
    h.phase_start_bin = 0;
    h.reference_start_bin = 0;
    h.zero_distance_phase = 0;
    h.oscillator_frequency = 48288;
    h.periods_elapsed = 999;
    h.pulse_width = 48;
    h.spad_count = 0x2000;
    h.measurement_duration = 19200;
    h.roi_centre_spad = 199;
    h.roi_size = 0xFF;
}

}  // namespace

TARNEK_histogram_bin_data pulse_histogram()
{
    auto h = patterned<TARNEK_histogram_bin_data>(0x5A);
    TARNEK_init_histogram_bin_data_struct(100, 24, &h);
    // Called after the init function, so these values stand whatever that one wrote.
    set_timing(h);
    h.group_code[0] = 7;
    h.ambient_bin_count = 4;
    const int32_t pulse[] = {900, 2400, 700};
    for (int i = 0; i < 3; ++i) {
        // Adds to what the init call left in bins 9, 10 and 11, with the largest share, 2400, in
        // bin 10.
        h.bin_data[9 + i] += pulse[i];
    }
    return h;
}

TARNEK_dmax_calibration_data dmax_calibration()
{
    TARNEK_dmax_calibration_data cal{};
    cal.ref_spad_count = 10240;
    cal.ref_signal_rate = 2560;
    cal.ref_distance_mm = 600;
    cal.ref_reflectance = 17;
    cal.signal_scale = 256;
    return cal;
}

TARNEK_dmax_config dmax_config()
{
    auto cfg = patterned<TARNEK_dmax_config>(0);
    cfg.signal_noise_sigma = 32;
    cfg.signal_threshold_sigma = 80;
    cfg.min_total_events = 32;
    cfg.min_pulse_events = 100;
    const uint16_t reflectances[] = {5, 17, 50, 88, 100};
    // Copies 5 × 2 = 10 bytes, so the field must have room for five 16-bit entries.
    std::memcpy(cfg.dmax_reflectance, reflectances, sizeof reflectances);
    cfg.dmax_spad_count = 10240;
    cfg.ambient_rate_limit = 2000;
    return cfg;
}

TARNEK_post_process_config post_process_config(uint8_t generation)
{
    auto c = patterned<TARNEK_post_process_config>(0);
    // The generation is the only setting that varies; the gen2 fields are filled in for any value
    // of it.
    c.algo_generation = generation;
    c.target_order = 1;
    c.gen2_detect_half_width = 1;
    c.gen2_range_half_width = 1;
    c.signal_threshold_sigma = 80;
    c.threshold_ambient_gain = 4096;
    c.min_signal_events = 100;
    c.sigma_estimator_ref = 1;
    c.max_sigma = 60000;
    c.range_gain = 8192;
    c.min_phase_margin = 255;
    c.max_phase_margin = 255;
    c.xtalk_compensation_enable = 1;
    c.xtalk_plane_offset = 1000;
    c.xtalk_plane_x_gradient = 10;
    c.xtalk_monitor_min_range_mm = -2000;
    c.xtalk_monitor_max_range_mm = 1000;
    c.xtalk_monitor_max_signal_per_spad = 0xFFFF;
    c.xtalk_monitor_max_sigma = 0xFFFF;
    c.xtalk_monitor_max_range_spread_mm = 0xFFFF;
    return c;
}

TARNEK_xtalk_calibration_input calibration_input()
{
    auto in = patterned<TARNEK_xtalk_calibration_input>(0x3D);
    TARNEK_histogram_bin_data &h = in.histogram;
    TARNEK_init_histogram_bin_data_struct(10, 24, &h);
    set_timing(h);
    h.group_code[0] = 7;
    h.ambient_bin_count = 4;
    h.ambient_per_bin = 10;
    h.bin_data[4] += 600;
    h.bin_data[5] += 300;
    in.window_start_bin = 0;
    in.window_end_bin = 2;
    const uint32_t rates[] = {1000, 1080, 500, 500, 4000};
    for (int k = 0; k < TARNEK_XTALK_SAMPLES; ++k) {
        in.samples[k].valid = 1;
        // rates has five entries, so TARNEK_XTALK_SAMPLES must not exceed 5.
        in.samples[k].rate = rates[k];
    }
    // This builder sets the count for sample 4 alone; in the others it keeps the 0x3D fill.
    in.samples[4].normalising_count = 1200;
    return in;
}

TARNEK_xtalk_argument xtalk_argument()
{
    auto x = patterned<TARNEK_xtalk_argument>(0xA5);
    const TARNEK_xtalk_calibration_input in = calibration_input();
    TARNEK_xtalk_plane_model plane;
    // The shape is computed by the library from calibration_input, so a change to that input also
    // changes the histogram request. The plane is not used.
    TARNEK_xtalk_calibration_process_data(&in, &x.shape, &plane);
    return x;
}

TARNEK_dual_reflectance_histograms dual_histograms()
{
    auto d = patterned<TARNEK_dual_reflectance_histograms>(0x11);
    for (int k = 0; k < TARNEK_DUAL_PAIRS; ++k) {
        d.histograms_a[k] = pulse_histogram();
        d.histograms_a[k].ambient_per_bin = 100;
        d.histograms_b[k] = pulse_histogram();
        d.histograms_b[k].ambient_per_bin = 100;
        // Makes the pairs differ step by step: the pulse adds 2400 to bin 10 of histogram b in
        // pair 0, as in a, but in effect 2100 in pair 1.
        d.histograms_b[k].bin_data[10] -= 300 * k;
    }
    return d;
}

kd::RequestFrame hist_request(uint8_t generation)
{
    return kd::hist_process_request(dmax_calibration(), dmax_config(), post_process_config(generation),
                                    pulse_histogram(), xtalk_argument());
}

kd::RequestFrame calibration_request() { return kd::xtalk_calibration_request(calibration_input()); }

// 17 is the scalar that this process reads from its first slot; the records follow it.
kd::RequestFrame dmax_request() { return kd::ambient_dmax_request(17, dmax_calibration(), dmax_config(), pulse_histogram()); }

kd::RequestFrame dual_request() { return kd::dual_reflectance_request(dual_histograms(), 0x1234, 1); }

kd::RequestFrame reference_request(uint8_t process_no)
{
    switch (process_no) {
        case kd::kHistProcess: return hist_request(3);
        case kd::kXtalkCalibration: return calibration_request();
        case kd::kAmbientDmax: return dmax_request();
        // Any number not named above gets the dual reflectance request, not an error.
        default: return dual_request();
    }
}

}  // namespace tarnek::service_test

// Harness of the service tests: captured standard error, the fixture around the kernel double, and
// the records of valid requests.
#ifndef TARNEK_TESTS_SERVICE_HARNESS_H
#define TARNEK_TESTS_SERVICE_HARNESS_H

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kernel_double.h"
#include "tarnek/tarnek_driver.h"

namespace tarnek::service_test {

namespace kd = tarnek::kernel_double;

// Generous bound of every wait, so that a broken service fails a test instead of hanging it.
inline constexpr int kWaitMs = 10000;

// Routes standard error through a pipe while it lives; a reader thread keeps every line and passes it
// on to the original standard error, so that sanitizer reports stay visible.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;

    // Every line written to standard error so far, by any thread, in order.
    std::vector<std::string> lines() const;
    // Lines of the service, with the "I/TARNEK_DRVIER: TARNEK_DRVIER " prefix and the line number cut:
    // "step: text".
    std::vector<std::string> service_lines() const;
    bool contains(const std::string &fragment) const;
    // Waits until the text, or a service line in its "step: text" form, holds the fragment; false after
    // the bound.
    bool wait_for(const std::string &fragment, int timeout_ms = kWaitMs) const;

private:
    // Waits until the reader has taken everything written before the call.
    void sync() const;
    void read_loop();
    bool holds_locked(const std::string &fragment) const;
    int saved_stderr_ = -1;
    int read_fd_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string text_;
};

// "step: text" of one library line, or nothing for a line that is not the service's.
std::optional<std::string> service_line(const std::string &line);

// Every test starts with the double installed and standard error captured; a service that the test
// started is stopped at the end.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    kd::KernelDouble &kernel() { return kd::KernelDouble::instance(); }
    // Initialises the service and takes the ping; then starts the thread.
    void init_service();
    void start_service();
    // Sends one request and waits for its reply.
    kd::Reply exchange(const kd::RequestFrame &frame);
    kd::Reply exchange(const std::vector<uint8_t> &datagram);
    std::optional<kd::Reply> next_reply(int timeout_ms = kWaitMs);
    // Whether the transport carries a datagram of no bytes (netlink refuses to send one).
    bool sends_empty_datagrams() { return kernel().transport() == kd::Transport::kSocketPair; }

    std::optional<StderrCapture> log_;
};

// Descriptors open in the process and threads of the process, from /proc.
std::vector<int> open_descriptors();
std::size_t thread_count();

// Records of valid requests.
TARNEK_histogram_bin_data pulse_histogram();
TARNEK_dmax_calibration_data dmax_calibration();
TARNEK_dmax_config dmax_config();
TARNEK_post_process_config post_process_config(uint8_t generation);
TARNEK_xtalk_argument xtalk_argument();
TARNEK_xtalk_calibration_input calibration_input();
TARNEK_dual_reflectance_histograms dual_histograms();

// The reference request of each process, built from the records above.
kd::RequestFrame hist_request(uint8_t generation);
kd::RequestFrame calibration_request();
kd::RequestFrame dmax_request();
kd::RequestFrame dual_request();
kd::RequestFrame reference_request(uint8_t process_no);

}  // namespace tarnek::service_test

#endif

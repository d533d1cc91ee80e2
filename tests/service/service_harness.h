// Harness of the service tests: captured standard error and the fixture around a service session over
// the kernel double. The records and requests are the project's realistic ones (kernel_double/fixtures.h).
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

#include "fixtures.h"
#include "service_session.h"
#include "tarnek/tarnek_driver.h"

namespace tarnek::service_test {

namespace kd = tarnek::kernel_double;

// Generous bound of every wait, so that a broken service fails a test instead of hanging it.
inline constexpr int kWaitMs = kd::ServiceSession::kWaitMs;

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

// Every test starts with a session (the double installed) and standard error captured; the session
// stops the service at the end, also one that the test started itself.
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

    std::optional<kd::ServiceSession> session_;
    std::optional<StderrCapture> log_;
};

// Descriptors open in the process and threads of the process, from /proc.
std::vector<int> open_descriptors();
std::size_t thread_count();

// The realistic records and requests, by the names the tests use.
using fixtures::ambient_dmax_request;
using fixtures::calibration_input;
using fixtures::calibration_request;
using fixtures::dmax_calibration;
using fixtures::dmax_config;
using fixtures::dual_reflectance_histograms;
using fixtures::dual_reflectance_request;
using fixtures::histogram_request;
using fixtures::measured_histogram;
using fixtures::post_process_config;
using fixtures::realistic_requests;
using fixtures::typical_request;
using fixtures::xtalk_argument;

}  // namespace tarnek::service_test

#endif

// The kernel double's capture switch: every datagram that passes between the kernel side and the
// library written to a pcap file, laid out as an nlmon interface records netlink traffic.
#ifndef TARNEK_KERNEL_DOUBLE_CAPTURE_H
#define TARNEK_KERNEL_DOUBLE_CAPTURE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "nlmon_layout.h"

namespace tarnek::kernel_double {

inline constexpr uint32_t kCaptureSnapLength = 262144;

enum class CaptureDirection { FromKernel, ToKernel };

// Where a capture's bytes go: the file header, then each datagram's record in one piece. False when they
// could not be written; the capture then stops, so that nothing is appended to a damaged file.
using CaptureWriter = std::function<bool(const uint8_t *data, std::size_t size)>;

// Starts writing a new capture to `path` (replacing the file); false, with the reason in `error`,
// when it cannot be written. A capture already running is finished first. install() and uninstall()
// leave the capture running, so that one file can hold several services in a row.
bool start_capture(const std::string &path, std::string *error = nullptr);
// The same through `writer`, for a caller that opens and puts in place its own files; false when the
// file header could not be written.
bool start_capture(CaptureWriter writer);
// Flushes and closes the capture; nothing is recorded after it.
void stop_capture();
bool capture_running();
// Number of datagrams written since start_capture.
uint64_t captured_datagrams();

// The hook of the double's send and receive paths: records one datagram, stamped with the current time.
void capture_datagram(CaptureDirection direction, const uint8_t *data, std::size_t size);

// The 16-byte cooked header of a datagram going in `direction`.
void cooked_header(CaptureDirection direction, uint8_t out[kCookedHeaderSize]);

}  // namespace tarnek::kernel_double

#endif

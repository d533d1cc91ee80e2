// Writing the capture: a microsecond pcap file of link type 253, one record per datagram.
#include "capture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "tarnek/tarnek_protocol.h"

namespace tarnek::kernel_double {
namespace {

constexpr uint32_t kPcapMagic = 0xA1B2C3D4u;  // microsecond timestamps; readers take the byte order from it
constexpr uint16_t kPcapMajor = 2;
constexpr uint16_t kPcapMinor = 4;

struct CaptureState {
    std::mutex mutex;
    CaptureWriter writer;
    std::vector<uint8_t> record;  // one datagram's record, written in one piece
    uint64_t datagrams = 0;
};

CaptureState &state()
{
    // Built on the first call, which C++ makes safe between threads, so a capture can start before
    // other static objects exist.
    static CaptureState s;
    return s;
}

// The cooked header is big-endian whatever the host is: 0x1234 is stored as 0x12, 0x34.
void put_be16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v & 0xFFu);
}

bool write_file_header(const CaptureWriter &writer)
{
    uint8_t header[24] = {};
    tarnek_put_le32(header, 0, kPcapMagic);
    tarnek_put_le16(header, 4, kPcapMajor);
    tarnek_put_le16(header, 6, kPcapMinor);
    // Bytes 8 to 15: time zone offset and timestamp accuracy, both 0.
    tarnek_put_le32(header, 16, kCaptureSnapLength);
    tarnek_put_le32(header, 20, kNetlinkLinkType);
    return writer(header, sizeof header);
}

// Closes the writer (and with it a file it holds).
void close_locked(CaptureState &s) { s.writer = nullptr; }

bool start_locked(CaptureState &s, CaptureWriter writer)
{
    close_locked(s);
    s.datagrams = 0;
    if (!write_file_header(writer)) {
        return false;
    }
    s.writer = std::move(writer);
    return true;
}

}  // namespace

void cooked_header(CaptureDirection direction, uint8_t out[kCookedHeaderSize])
{
    std::memset(out, 0, kCookedHeaderSize);
    put_be16(out + kCookedPacketTypeOffset, direction == CaptureDirection::FromKernel ? kPacketToUserSpace : kPacketToKernel);
    put_be16(out + kCookedAddressTypeOffset, kNetlinkAddressType);
    put_be16(out + kCookedProtocolOffset, protocol::IPP_NETLINK_PROTO);
}

bool start_capture(const std::string &path, std::string *error)
{
    CaptureState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    close_locked(s);
    const std::shared_ptr<std::FILE> file(std::fopen(path.c_str(), "wb"), [](std::FILE *f) {
        if (f != nullptr) {
            std::fclose(f);
        }
    });
    // Flushed per datagram, so that a run that stops early still leaves a readable capture.
    const bool started = file != nullptr && start_locked(s, [file](const uint8_t *data, std::size_t size) {
        return std::fwrite(data, 1, size, file.get()) == size && std::fflush(file.get()) == 0;
    });
    if (!started && error != nullptr) {
        *error = "cannot write the capture " + path + ": " + std::strerror(errno);
    }
    return started;
}

bool start_capture(CaptureWriter writer)
{
    CaptureState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return start_locked(s, std::move(writer));
}

void stop_capture()
{
    CaptureState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    close_locked(s);
}

bool capture_running()
{
    CaptureState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.writer != nullptr;
}

uint64_t captured_datagrams()
{
    CaptureState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The count survives stop_capture and is reset by the next start.
    return s.datagrams;
}

void capture_datagram(CaptureDirection direction, const uint8_t *data, std::size_t size)
{
    CaptureState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.writer == nullptr) {
        return;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::size_t kept = size < kCaptureSnapLength - kCookedHeaderSize ? size : kCaptureSnapLength - kCookedHeaderSize;
    constexpr std::size_t kRecordHeader = 16 + kCookedHeaderSize;
    s.record.resize(kRecordHeader + kept);
    uint8_t *record = s.record.data();
    tarnek_put_le32(record, 0, static_cast<uint32_t>(now.tv_sec));
    tarnek_put_le32(record, 4, static_cast<uint32_t>(now.tv_nsec / 1000));
    tarnek_put_le32(record, 8, static_cast<uint32_t>(kept + kCookedHeaderSize));
    tarnek_put_le32(record, 12, static_cast<uint32_t>(size + kCookedHeaderSize));
    cooked_header(direction, record + 16);
    if (kept != 0) {
        std::memcpy(record + kRecordHeader, data, kept);
    }
    if (!s.writer(s.record.data(), s.record.size())) {
        close_locked(s);  // after a failed write (a full disk) nothing more is appended to a damaged file
        return;
    }
    ++s.datagrams;
}

}  // namespace tarnek::kernel_double

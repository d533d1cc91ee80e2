// Writing the capture: a microsecond pcap file of link type 253, one record per datagram.
#include "capture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "tarnek/tarnek_protocol.h"

namespace tarnek::kernel_double {
namespace {

constexpr uint32_t kPcapMagic = 0xA1B2C3D4u;  // microsecond timestamps; readers take the byte order from it
constexpr uint16_t kPcapMajor = 2;
constexpr uint16_t kPcapMinor = 4;

struct CaptureState {
    std::mutex mutex;
    std::FILE *file = nullptr;
    uint64_t datagrams = 0;
};

CaptureState &state()
{
    static CaptureState s;
    return s;
}

void put_be16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v & 0xFFu);
}

bool write_file_header(std::FILE *file)
{
    uint8_t header[24] = {};
    tarnek_put_le32(header, 0, kPcapMagic);
    tarnek_put_le16(header, 4, kPcapMajor);
    tarnek_put_le16(header, 6, kPcapMinor);
    // Bytes 8 to 15: time zone offset and timestamp accuracy, both 0.
    tarnek_put_le32(header, 16, kCaptureSnapLength);
    tarnek_put_le32(header, 20, kNetlinkLinkType);
    return std::fwrite(header, sizeof header, 1, file) == 1 && std::fflush(file) == 0;
}

void close_locked(CaptureState &s)
{
    if (s.file != nullptr) {
        std::fclose(s.file);
        s.file = nullptr;
    }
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
    s.datagrams = 0;
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || !write_file_header(file)) {
        if (error != nullptr) {
            *error = "cannot write the capture " + path + ": " + std::strerror(errno);
        }
        if (file != nullptr) {
            std::fclose(file);
        }
        return false;
    }
    s.file = file;
    return true;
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
    return s.file != nullptr;
}

uint64_t captured_datagrams()
{
    CaptureState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.datagrams;
}

void capture_datagram(CaptureDirection direction, const uint8_t *data, std::size_t size)
{
    CaptureState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.file == nullptr) {
        return;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::size_t kept = size < kCaptureSnapLength - kCookedHeaderSize ? size : kCaptureSnapLength - kCookedHeaderSize;
    uint8_t record[16 + kCookedHeaderSize];
    tarnek_put_le32(record, 0, static_cast<uint32_t>(now.tv_sec));
    tarnek_put_le32(record, 4, static_cast<uint32_t>(now.tv_nsec / 1000));
    tarnek_put_le32(record, 8, static_cast<uint32_t>(kept + kCookedHeaderSize));
    tarnek_put_le32(record, 12, static_cast<uint32_t>(size + kCookedHeaderSize));
    cooked_header(direction, record + 16);
    // Flushed per datagram, so that a run that stops early still leaves a readable capture.
    const bool written = std::fwrite(record, sizeof record, 1, s.file) == 1 &&
                         (kept == 0 || std::fwrite(data, kept, 1, s.file) == 1) && std::fflush(s.file) == 0;
    if (!written) {
        close_locked(s);  // after a failed write (a full disk) nothing more is appended to a damaged file
        return;
    }
    ++s.datagrams;
}

}  // namespace tarnek::kernel_double

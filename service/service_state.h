// The process-wide state of the processing service, its frame constants and its log macros.
#ifndef TARNEK_SERVICE_SERVICE_STATE_H
#define TARNEK_SERVICE_SERVICE_STATE_H

#include <linux/netlink.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/log.h"
#include "service/log_texts.h"
#include "service/process_table.h"
#include "tarnek/tarnek_protocol.h"

namespace tarnek::service {

// Both message buffers: a 16-byte netlink header plus 4096 bytes.
inline constexpr std::size_t NL_MSG_BUF_SIZE = TARNEK_NL_MSG_BUF_SIZE;
inline constexpr int IPP_NETLINK_PROTO = TARNEK_IPP_NETLINK_PROTO;
inline constexpr int kNetlinkFamily = 16;
inline constexpr int kRawSocketType = 3;
inline constexpr unsigned kNetlinkAddressLength = 12;

// Frame offsets: the netlink header, then the 16-byte ipp_header, then the argument slot table.
inline constexpr std::size_t kNlmsgLenOffset = TARNEK_NLMSG_LEN_OFFSET;
inline constexpr std::size_t kNlmsgTypeOffset = TARNEK_NLMSG_TYPE_OFFSET;
inline constexpr std::size_t kNlmsgFlagsOffset = TARNEK_NLMSG_FLAGS_OFFSET;
inline constexpr std::size_t kNlmsgPidOffset = TARNEK_NLMSG_PID_OFFSET;
inline constexpr std::size_t kIppHeaderOffset = TARNEK_IPP_HEADER_OFFSET;
inline constexpr std::size_t kIppHeaderSize = TARNEK_IPP_HEADER_SIZE;
inline constexpr std::size_t kProcessNoOffset = TARNEK_IPP_PROCESS_NO_OFFSET;
inline constexpr std::size_t kStatusOffset = TARNEK_IPP_STATUS_OFFSET;
inline constexpr std::size_t kPayloadSizeOffset = TARNEK_IPP_PAYLOAD_SIZE_OFFSET;
inline constexpr std::size_t kSlotTableOffset = TARNEK_IPP_SLOT_TABLE_OFFSET;
inline constexpr std::size_t kSlotSize = TARNEK_IPP_SLOT_SIZE;
inline constexpr std::size_t kFrameHeaderSize = kSlotTableOffset;

// Reply status codes.
inline constexpr uint16_t IPP_STATUS_OK = TARNEK_IPP_STATUS_OK;
inline constexpr uint16_t IPP_STATUS_UNKNOWN_PROCESS = TARNEK_IPP_STATUS_UNKNOWN_PROCESS;
inline constexpr uint16_t IPP_STATUS_BAD_PAYLOAD = TARNEK_IPP_STATUS_BAD_PAYLOAD;
inline constexpr uint16_t IPP_STATUS_PROCESS_ERROR_BASE = TARNEK_IPP_STATUS_PROCESS_ERROR_BASE;

// payload_size of an error reply and of the ping: the ipp_header alone.
inline constexpr uint32_t kHeaderOnlyPayload = TARNEK_IPP_HEADER_ONLY_PAYLOAD;

struct ServiceState {
    int sock_fd = 0;
    uint8_t inited = 0;
    // The one field that the controlling thread and the service thread share while both run.
    std::atomic<uint8_t> running{0};
    int pipe_fd[2] = {0, 0};
    pthread_t daemon_thread{};
    uint8_t *nlh_msg_rcv = nullptr;
    uint8_t *nlh_msg_snd = nullptr;
    msghdr msg_rcv{};
    uint32_t min_payload_size[kProcessCount] = {};
    iovec iov_rcv{};
    iovec iov_snd{};
    msghdr msg_snd{};

    // Whether daemon_thread holds a thread that has not been joined yet, so that deinit never waits
    // for a thread that was not started.
    bool thread_started = false;
    // Source address of the last received datagram, to tell the kernel from other senders.
    sockaddr_nl rcv_source{};
};

ServiceState &service_state();

// Logs one service message at level info with the tag, the name of the logging step and the line.
inline constexpr const char *kServiceTag = TARNEK_TEXT_TAG;
#define TARNEK_SERVICE_LOG(step, format, ...) TARNEK_SERVICE_LOG_AT(step, __LINE__, format, ##__VA_ARGS__)

// The same, for a helper that logs on behalf of the line that called it.
#define TARNEK_SERVICE_LOG_AT(step, line, format, ...)                                                     \
    ::tarnek::platform::log_print(::tarnek::platform::LogLevel::kInfo, ::tarnek::service::kServiceTag,     \
                                  TARNEK_TEXT_PREFIX format, ::tarnek::service::kServiceTag, step, line,   \
                                  ##__VA_ARGS__)

// Logs a failed bounds-checked clearing; the caller goes on as if it had succeeded.
#define TARNEK_SERVICE_LOG_MEMSET_ERROR(step, error) \
    TARNEK_SERVICE_LOG(step, TARNEK_TEXT_MEMSET_FAILED, step, __LINE__, error)

// Logs a failed bounds-checked copy; the caller goes on as if it had succeeded.
#define TARNEK_SERVICE_LOG_MEMCPY_ERROR(step, error) \
    TARNEK_SERVICE_LOG(step, TARNEK_TEXT_MEMCPY_FAILED, step, __LINE__, error)

// Clears a whole object with the bounds-checked fill, logging a failure under the given step name.
#define TARNEK_SERVICE_CLEAR(step, object)                                                           \
    do {                                                                                             \
        const int clear_error_ = ::tarnek::platform::memset_s(&(object), sizeof(object), 0, sizeof(object)); \
        if (clear_error_ != 0) {                                                                     \
            TARNEK_SERVICE_LOG_MEMSET_ERROR(step, clear_error_);                                     \
        }                                                                                            \
    } while (0)

}  // namespace tarnek::service

#endif

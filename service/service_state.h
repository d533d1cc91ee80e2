// The process-wide state of the processing service and its log macros.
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

// Length of the netlink address that the socket is bound to (sockaddr_nl).
inline constexpr unsigned kNetlinkAddressLength = 12;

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

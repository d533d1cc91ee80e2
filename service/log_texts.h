// Every text that the service logs: its tag, the prefix of each message, and the message formats.
#ifndef TARNEK_SERVICE_LOG_TEXTS_H
#define TARNEK_SERVICE_LOG_TEXTS_H

#include <cinttypes>

// Each message is the prefix, whose values are the tag, the name of the logging step and the source
// line, followed by one of the formats below. The tag, the prefix and the texts of the first group are
// the service's original messages and keep their original spelling, byte for byte, misspellings and
// odd wording included ("TARNEK_DRVIER", "Reveive", "baldy format hist paylaod", "runing", the
// "reception buffer" also of the send buffer, the newline inside "Daemon running\n"): the people and
// tools that read device logs search for these texts as they stand. Do not correct them.
#define TARNEK_TEXT_TAG "TARNEK_DRVIER"
#define TARNEK_TEXT_PREFIX "%s %s<%d>: "

#define TARNEK_TEXT_SOCKET_FAILED "fail to open netlink socket to %d"
#define TARNEK_TEXT_SOCKET_OPEN "socket open to id %d"
#define TARNEK_TEXT_MEMSET_FAILED "%s(%d)memset_s return error(%d)"
#define TARNEK_TEXT_BIND_FAILED "fail to bind socket to id %d"
#define TARNEK_TEXT_ALLOCATION_FAILED "Fail to allocate memory for message reception buffer"
#define TARNEK_TEXT_PIPE_FAILED "init pipe failed, rc = %d"
#define TARNEK_TEXT_PING "ping driver"
#define TARNEK_TEXT_PING_FAILED "send_ping failed"
#define TARNEK_TEXT_INIT_SUCCESS "daemon INIT success"
#define TARNEK_TEXT_FCNTL_GET_FAILED "fcntl get fail flag = %d"
#define TARNEK_TEXT_FCNTL_SET_FAILED "fcntl set fail flag = %d"
#define TARNEK_TEXT_THREAD_FAILED "create laser daemon thread failed"
#define TARNEK_TEXT_THREAD_CREATED "thread created: Daemon running\n"
#define TARNEK_TEXT_NOT_INITED "daemon is not INIT"
#define TARNEK_TEXT_LOOP_START "runing start"
#define TARNEK_TEXT_EPOLL_CREATE_FAILED "create epoll fd failed, rc=%d"
#define TARNEK_TEXT_EPOLL_CTL_FAILED "epoll ctl failed, rc=%d"
#define TARNEK_TEXT_EXIT_MESSAGE "got exit message. exit..."
#define TARNEK_TEXT_RECEIVE_FAILED "message receive failed with %d"
#define TARNEK_TEXT_LOOP_END "exit running..."
#define TARNEK_TEXT_DEINIT "Daemon_deinit rc = %d"
#define TARNEK_TEXT_PIPE_WRITE_FAILED "write a string to pipe[1] failed"
#define TARNEK_TEXT_CLOSE_PIPE_READ "close pipe[0]"
#define TARNEK_TEXT_CLOSE_PIPE_WRITE "close pipe[1]"
#define TARNEK_TEXT_CLOSE_SOCKET "Close Socket"
#define TARNEK_TEXT_FREE_RCV "free nlh_msg_rcv"
#define TARNEK_TEXT_FREE_SND "free nlh_msg_snd"
#define TARNEK_TEXT_UNKNOWN_PROCESS "Reveive an unknown process no %d"
#define TARNEK_TEXT_BAD_PAYLOAD "baldy format hist paylaod bad %d < %d"
#define TARNEK_TEXT_SEND_OK_FAILED "fail to send ok message(%d) => %d"
#define TARNEK_TEXT_SEND_ERROR_FAILED "fail to send error message(%d) => %d"

// The messages of what this library checks beyond the original service: refused calls and requests,
// and failures of its own steps.
#define TARNEK_TEXT_MEMCPY_FAILED "%s(%d)memcpy_s return error(%d)"
#define TARNEK_TEXT_DESCRIPTOR_ZERO "cannot move a new descriptor off descriptor 0, fcntl = %d"
#define TARNEK_TEXT_ALREADY_INITED "already initialised: call tarnek_daemon_deinit first"
#define TARNEK_TEXT_RELEASE_LEFTOVERS "release what the failed initialisation left set up"
#define TARNEK_TEXT_THREAD_ALREADY_STARTED "service thread already started: no second one"
#define TARNEK_TEXT_OTHER_PORT "drop message from port %u, not from the kernel"
#define TARNEK_TEXT_CONTROL_MESSAGE "netlink control message of type %d: not a request, no reply"
#define TARNEK_TEXT_TRUNCATED "message of process %d truncated: longer than %zu bytes"
#define TARNEK_TEXT_SLOT_TABLE_OUTSIDE "slot table of process %d does not fit: %d slots, %zu bytes received"
#define TARNEK_TEXT_RECORD_OUTSIDE \
    "record in slot %d of process %d does not fit: offset %" PRIu64 ", %d bytes, %zu bytes received"
#define TARNEK_TEXT_ALIGNED_COPY_FAILED "aligned copy failed(%d, %d)"

#endif

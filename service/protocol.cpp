// The processing protocol: request checks, replies and the ping, all built in place in the buffers.
#include "service/protocol.h"

#include <linux/netlink.h>
#include <sys/socket.h>

#include "platform/secure_memory.h"
#include "service/process_table.h"
#include "service/service_state.h"

namespace tarnek::service {

namespace {

ssize_t send_snd_buffer(uint32_t length)
{
    ServiceState &state = service_state();
    state.iov_snd.iov_len = length;
    return sendmsg(state.sock_fd, &state.msg_snd, 0);
}

// A reply starts as the request's ipp_header, so the opaque fields go back unchanged.
void copy_request_header()
{
    ServiceState &state = service_state();
    const int error = platform::memcpy_s(state.nlh_msg_snd + TARNEK_IPP_HEADER_OFFSET, TARNEK_IPP_HEADER_SIZE,
                                         state.nlh_msg_rcv + TARNEK_IPP_HEADER_OFFSET, TARNEK_IPP_HEADER_SIZE);
    if (error != 0) {
        TARNEK_SERVICE_LOG_MEMCPY_ERROR("ipp_reply", error);
    }
}

// Sends the reply of a request: the ok reply with the process's payload_size for code 0, otherwise
// the 32-byte error reply with the code.
void send_reply(uint16_t code, uint32_t payload_size)
{
    ServiceState &state = service_state();
    copy_request_header();
    tarnek_put_le16(state.nlh_msg_snd, TARNEK_IPP_STATUS_OFFSET, code);
    tarnek_put_le32(state.nlh_msg_snd, TARNEK_IPP_PAYLOAD_SIZE_OFFSET, payload_size);
    const ssize_t sent = send_snd_buffer(tarnek_ipp_datagram_length(payload_size));
    if (sent > 0) {
        return;
    }
    if (code == protocol::IPP_STATUS_OK) {
        TARNEK_SERVICE_LOG("ipp_reply_ok", TARNEK_TEXT_SEND_OK_FAILED, static_cast<int>(payload_size),
                           static_cast<int>(sent));
    } else {
        TARNEK_SERVICE_LOG("ipp_reply_error", TARNEK_TEXT_SEND_ERROR_FAILED, code, static_cast<int>(sent));
    }
}

void send_error_reply(uint16_t code) { send_reply(code, TARNEK_IPP_HEADER_ONLY_PAYLOAD); }

// A datagram shorter than the frame header leaves the rest of the header as zeros rather than as
// whatever an earlier request left in the buffer, so that it is judged and answered on its own bytes.
void clear_missing_header(std::size_t received)
{
    ServiceState &state = service_state();
    if (received < TARNEK_IPP_SLOT_TABLE_OFFSET) {
        const int error = platform::memset_s(state.nlh_msg_rcv + received, protocol::NL_MSG_BUF_SIZE - received, 0,
                                             TARNEK_IPP_SLOT_TABLE_OFFSET - received);
        if (error != 0) {
            TARNEK_SERVICE_LOG_MEMSET_ERROR("handle_message", error);
        }
    }
}

// Clears the reply area of a process before it runs, so that its reply carries only what this request
// produced: bytes that the processing leaves unwritten go out as zeros, never as an earlier reply's.
void clear_reply_area(uint32_t reply_payload_size)
{
    ServiceState &state = service_state();
    const std::size_t count = tarnek_ipp_datagram_length(reply_payload_size) - TARNEK_IPP_SLOT_TABLE_OFFSET;
    const int error = platform::memset_s(state.nlh_msg_snd + TARNEK_IPP_SLOT_TABLE_OFFSET,
                                         protocol::NL_MSG_BUF_SIZE - TARNEK_IPP_SLOT_TABLE_OFFSET, 0, count);
    if (error != 0) {
        TARNEK_SERVICE_LOG_MEMSET_ERROR("handle_message", error);
    }
}

// Netlink's own control messages (no-op, error, done, overrun) carry no request.
bool is_netlink_control_message(uint16_t type) { return type >= NLMSG_NOOP && type <= NLMSG_OVERRUN; }

// Whether the request's payload_size is outside the accepted range of the process; when it is, the
// bad-payload reply has been sent.
bool is_bad_input_payload(uint8_t process_no)
{
    const ServiceState &state = service_state();
    const uint32_t minimum = state.min_payload_size[process_no];
    const uint32_t size = tarnek_get_le32(state.nlh_msg_rcv, TARNEK_IPP_PAYLOAD_SIZE_OFFSET);
    // A netlink length below 16 wraps to a large limit; only the minimum then bounds the size.
    const uint32_t limit = tarnek_get_le32(state.nlh_msg_rcv, TARNEK_NLMSG_LEN_OFFSET) - TARNEK_NLMSG_HEADER_SIZE;
    if (minimum <= size && size <= limit) {
        return false;
    }
    TARNEK_SERVICE_LOG("is_bad_input_payload", TARNEK_TEXT_BAD_PAYLOAD, static_cast<int>(size),
                       static_cast<int>(minimum));
    send_error_reply(protocol::IPP_STATUS_BAD_PAYLOAD);
    return true;
}

// Sends the ok reply for status 0, else the error reply with 256 plus the status.
void ipp_reply(int8_t status, uint32_t payload_size)
{
    if (status == 0) {
        send_reply(protocol::IPP_STATUS_OK, payload_size);
        return;
    }
    // 256 plus the sign-extended status, kept in 16 bits: -4 becomes 252.
    send_error_reply(static_cast<uint16_t>(protocol::IPP_STATUS_PROCESS_ERROR_BASE + static_cast<int>(status)));
}

}  // namespace

void handle_message(const ReceivedDatagram &datagram)
{
    ServiceState &state = service_state();
    clear_missing_header(datagram.length);
    const uint16_t type = tarnek_get_le16(state.nlh_msg_rcv, TARNEK_NLMSG_TYPE_OFFSET);
    if (is_netlink_control_message(type)) {
        TARNEK_SERVICE_LOG("handle_message", TARNEK_TEXT_CONTROL_MESSAGE, type);
        return;
    }
    const uint8_t process_no = state.nlh_msg_rcv[TARNEK_IPP_PROCESS_NO_OFFSET];
    const ProcessEntry *entry = find_process(process_no);
    if (entry == nullptr) {
        TARNEK_SERVICE_LOG("handle_message", TARNEK_TEXT_UNKNOWN_PROCESS, process_no);
        send_error_reply(protocol::IPP_STATUS_UNKNOWN_PROCESS);
        return;
    }
    if (is_bad_input_payload(process_no)) {
        return;
    }
    DecodedArgs args;
    if (!decode_request(*entry, state.nlh_msg_rcv, datagram, args)) {
        send_error_reply(protocol::IPP_STATUS_BAD_PAYLOAD);
        return;
    }
    clear_reply_area(entry->reply_payload_size);
    const int8_t status = entry->run(args, state.nlh_msg_snd);
    ipp_reply(status, entry->reply_payload_size);
}

int send_ping()
{
    ServiceState &state = service_state();
    const int error = platform::memset_s(state.nlh_msg_snd + TARNEK_IPP_HEADER_OFFSET, TARNEK_IPP_HEADER_SIZE, 0,
                                         TARNEK_IPP_HEADER_SIZE);
    if (error != 0) {
        TARNEK_SERVICE_LOG_MEMSET_ERROR("send_ping", error);
    }
    tarnek_put_le32(state.nlh_msg_snd, TARNEK_IPP_PAYLOAD_SIZE_OFFSET, TARNEK_IPP_HEADER_ONLY_PAYLOAD);
    state.iov_snd.iov_len = tarnek_ipp_datagram_length(TARNEK_IPP_HEADER_ONLY_PAYLOAD);
    TARNEK_SERVICE_LOG("send_ping", TARNEK_TEXT_PING);
    return static_cast<int>(sendmsg(state.sock_fd, &state.msg_snd, 0));
}

}  // namespace tarnek::service

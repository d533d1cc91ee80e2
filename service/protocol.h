// Handling of one received message: checks, dispatch through the process table, and the one reply.
#ifndef TARNEK_SERVICE_PROTOCOL_H
#define TARNEK_SERVICE_PROTOCOL_H

#include <cstdint>

#include "service/request_layout.h"

namespace tarnek::service {

// Answers the message in nlh_msg_rcv with exactly one reply.
void handle_message(const ReceivedDatagram &datagram);

// Whether the request's payload_size is outside the accepted range of the process; when it is, the
// bad-payload reply has been sent.
bool is_bad_input_payload(uint8_t process_no);

// Sends the ok reply for status 0, else the error reply with 256 plus the status.
void ipp_reply(int8_t status, uint32_t payload_size);

// Builds the 32-byte ping in nlh_msg_snd and sends it; returns the result of the send.
int send_ping();

}  // namespace tarnek::service

#endif

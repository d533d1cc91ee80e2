// Handling of one received message: checks, dispatch through the process table, and the one reply.
#ifndef TARNEK_SERVICE_PROTOCOL_H
#define TARNEK_SERVICE_PROTOCOL_H

#include <cstdint>

#include "service/request_layout.h"

namespace tarnek::service {

// Answers the message in nlh_msg_rcv with exactly one reply.
void handle_message(const ReceivedDatagram &datagram);

// Builds the 32-byte ping in nlh_msg_snd and sends it; returns the result of the send.
int send_ping();

}  // namespace tarnek::service

#endif

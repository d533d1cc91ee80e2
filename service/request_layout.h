// Location of a request's arguments: slot table and records checked against the received datagram.
#ifndef TARNEK_SERVICE_REQUEST_LAYOUT_H
#define TARNEK_SERVICE_REQUEST_LAYOUT_H

#include <cstddef>
#include <cstdint>

#include "service/process_table.h"

namespace tarnek::service {

// What the receive step knows about the datagram beyond its bytes.
struct ReceivedDatagram {
    std::size_t length;  // bytes received into nlh_msg_rcv, at most NL_MSG_BUF_SIZE
    bool truncated;      // the datagram was longer than the buffer and lost its tail
};

// Decodes the slots of the entry into arguments. Every record must lie inside the received bytes
// (records of which only a prefix is used need only that prefix); a record that is misaligned for its
// fields, or whose unused tail lies past the datagram, is handed over as an aligned copy. Returns false,
// after logging what did not fit, when the datagram was truncated or the slot table or a record does
// not fit; nothing is then to be processed.
bool decode_request(const ProcessEntry &entry, uint8_t *nlh_msg_rcv, const ReceivedDatagram &datagram,
                    DecodedArgs &args);

}  // namespace tarnek::service

#endif

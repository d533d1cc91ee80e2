// The four processes of the protocol: their argument slots, the function called and the reply size.
#ifndef TARNEK_SERVICE_PROCESS_TABLE_H
#define TARNEK_SERVICE_PROCESS_TABLE_H

#include <cstddef>
#include <cstdint>

#include "tarnek/tarnek_protocol.h"

namespace tarnek::service {

// Process numbers 0 to 4, the highest number in the table plus one; 0 is never a process.
inline constexpr std::size_t kProcessCount = protocol::IPP_PROC_DUAL_REFLECTANCE_XTALK + 1u;

// Arguments decoded from a request's slots: record pointers and scalar values, by slot index.
struct DecodedArgs {
    void *record[TARNEK_IPP_MAX_SLOTS];
    uint16_t u16[TARNEK_IPP_MAX_SLOTS];
    uint8_t u8[TARNEK_IPP_MAX_SLOTS];
};

struct ProcessEntry {
    uint8_t process_no;
    uint32_t min_payload_size;
    uint32_t reply_payload_size;
    uint8_t slot_count;  // slots 0 to slot_count - 1 are the process's; the others are of kind NONE
    // The slot layout of the protocol header, slot by slot.
    TARNEK_ipp_slot_layout slots[TARNEK_IPP_MAX_SLOTS];
    // Calls the processing function with the decoded arguments and its outputs in the send buffer.
    int8_t (*run)(const DecodedArgs &args, uint8_t *nlh_msg_snd);
};

// The entry of a process number, or null for a number that the table does not hold.
const ProcessEntry *find_process(uint8_t process_no);

// Smallest accepted payload_size of a process number; 0 for a number without an entry.
uint32_t min_payload_size_of(uint8_t process_no);

// The most bytes that the records of one request can take when each is given an aligned copy.
inline constexpr std::size_t kAlignedCopyCapacity = 2304;

}  // namespace tarnek::service

#endif

// The four processes of the protocol: their argument slots, the function called and the reply size.
#ifndef TARNEK_SERVICE_PROCESS_TABLE_H
#define TARNEK_SERVICE_PROCESS_TABLE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "tarnek/tarnek_protocol.h"

namespace tarnek::service {

// Process numbers 0 to 4, the highest number in the table plus one; 0 is never a process.
inline constexpr std::size_t kProcessCount = TARNEK_IPP_PROC_DUAL_REFLECTANCE_XTALK + 1u;

// The most slots that a process has.
inline constexpr std::size_t kMaxSlots =
    std::max({TARNEK_IPP_SLOT_COUNT_HIST_PROCESS, TARNEK_IPP_SLOT_COUNT_XTALK_CALIBRATION,
              TARNEK_IPP_SLOT_COUNT_AMBIENT_DMAX, TARNEK_IPP_SLOT_COUNT_DUAL_REFLECTANCE_XTALK});

enum class SlotKind : uint8_t {
    kNone,    // no argument: the slot lies past the end of the process's slot table
    kRecord,  // u64 offset of a record, counted from the start of the slot table
    kU16,     // u16 scalar in the first two bytes of the slot
    kU8,      // u8 scalar in the first byte of the slot
};

struct SlotSpec {
    SlotKind kind;
    uint16_t size;   // size of the record type that the function is handed
    uint16_t used;   // leading bytes of it that the library reads or writes; these must lie in the request
    uint16_t align;  // alignment that the record's fields need
};

// Arguments decoded from a request's slots: record pointers and scalar values, by slot index.
struct DecodedArgs {
    void *record[kMaxSlots];
    uint16_t u16[kMaxSlots];
    uint8_t u8[kMaxSlots];
};

struct ProcessEntry {
    uint8_t process_no;
    uint32_t min_payload_size;
    uint32_t reply_payload_size;
    uint8_t slot_count;  // slots 0 to slot_count - 1 are the process's; the others are kNone
    SlotSpec slots[kMaxSlots];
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

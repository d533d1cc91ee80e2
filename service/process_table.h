// The four processes of the protocol: their argument slots, the function called and the reply size.
#ifndef TARNEK_SERVICE_PROCESS_TABLE_H
#define TARNEK_SERVICE_PROCESS_TABLE_H

#include <cstddef>
#include <cstdint>

namespace tarnek::service {

inline constexpr std::size_t kMaxSlots = 5;

enum class SlotKind : uint8_t {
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
    uint8_t slot_count;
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

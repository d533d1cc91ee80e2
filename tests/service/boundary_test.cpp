// The extent checks at their edges: every record of every process laid over the slot table, right after
// it and at the very end of the received bytes, and one byte short of each of these places.
// Accepted requests must get exactly the reply of the direct call, refused ones status 3 naming the slot.
#include <unistd.h>

#include <cstring>

#include "reference_reply.h"
#include "service_harness.h"

namespace tarnek::service_test {
namespace {

using Bytes = std::vector<uint8_t>;

enum class Place {
    kOverSlotTable,   // at offset 0: its first bytes are the slot table
    kOverSlotTableShort,  // at offset 0, the datagram ending one byte before the record does
    kFirst,           // right after the slot table
    kFirstShort,      // right after the slot table, the datagram ending one byte before the record does
    kEnd,             // ending at the last of 4112 received bytes
    kEndShort,        // the same place in a datagram one byte shorter
};

struct Slot {
    std::size_t size;  // bytes of the record
    std::size_t used;  // bytes that must lie in the datagram
};

// The records of each process by slot, as the protocol header lays them out; a slot of size 0 holds a
// scalar. Where the service's own reading of the layout errs, the reference reply says otherwise.
std::vector<Slot> slots_of(uint8_t process_no)
{
    std::vector<Slot> slots;
    for (uint32_t i = 0; i < tarnek_ipp_process_sizes(process_no).slot_count; ++i) {
        const TARNEK_ipp_slot_layout layout = tarnek_ipp_slot_layout(process_no, i);
        const bool record = layout.kind == TARNEK_IPP_SLOT_RECORD;
        slots.push_back({record ? layout.size : 0u, record ? layout.used : 0u});
    }
    return slots;
}

struct BoundaryCase {
    uint8_t process_no;
    std::size_t slot;
    Place place;
};

uint64_t slot_value(const Bytes &d, std::size_t slot)
{
    return tarnek_get_le64(d.data(), TARNEK_IPP_SLOT_OFFSET(slot));
}

// The request of the case: the records of the process's regular request, laid out anew.
Bytes boundary_request(const BoundaryCase &c)
{
    const Bytes regular =
        typical_request(c.process_no).opaque(0x5C, c.process_no, static_cast<uint32_t>(c.slot)).bytes();
    const std::vector<Slot> slots = slots_of(c.process_no);
    const std::size_t table = slots.size() * TARNEK_IPP_SLOT_SIZE;
    const Slot &mine = slots[c.slot];
    Bytes d(regular.begin(), regular.begin() + static_cast<std::ptrdiff_t>(TARNEK_IPP_SLOT_TABLE_OFFSET + table));
    std::vector<uint64_t> offsets(slots.size());
    for (std::size_t s = 0; s < slots.size(); ++s) {
        offsets[s] = slot_value(regular, s);  // scalars keep their value
    }
    auto place = [&](std::size_t s, uint64_t offset) {
        const std::size_t start = TARNEK_IPP_SLOT_TABLE_OFFSET + static_cast<std::size_t>(offset);
        if (d.size() < start + slots[s].size) {
            d.resize(start + slots[s].size, 0);
        }
        std::memcpy(d.data() + start, regular.data() + TARNEK_IPP_SLOT_TABLE_OFFSET + slot_value(regular, s),
                    slots[s].size);
        offsets[s] = offset;
    };
    // The other records after the given offset, 8-aligned, in slot order.
    auto place_others_from = [&](std::size_t from, bool only_before) {
        std::size_t cursor = (from + 7) / 8 * 8;
        for (std::size_t s = 0; s < slots.size(); ++s) {
            if (s == c.slot || slots[s].size == 0 || (only_before && s > c.slot)) {
                continue;
            }
            place(s, cursor);
            cursor = (cursor + slots[s].size + 7) / 8 * 8;
        }
    };
    std::size_t length = 0;
    switch (c.place) {
        case Place::kOverSlotTable:
            place(c.slot, 0);
            place_others_from(std::max(table, mine.size), false);
            length = d.size();
            break;
        case Place::kFirst:
            place(c.slot, table);
            place_others_from(table + mine.size, false);
            length = d.size();
            break;
        case Place::kOverSlotTableShort:
        case Place::kFirstShort: {
            // The slots checked before this one must fit: their records go over the slot table.
            for (std::size_t s = 0; s < c.slot; ++s) {
                if (slots[s].size != 0) {
                    place(s, 0);
                }
            }
            const std::size_t offset = c.place == Place::kOverSlotTableShort ? 0 : table;
            place(c.slot, offset);
            length = TARNEK_IPP_SLOT_TABLE_OFFSET + offset + mine.used - 1;
            break;
        }
        case Place::kEnd:
        case Place::kEndShort:
            place_others_from(table, false);
            place(c.slot, protocol::NL_MSG_BUF_SIZE - TARNEK_IPP_SLOT_TABLE_OFFSET - mine.used);
            length = c.place == Place::kEnd ? protocol::NL_MSG_BUF_SIZE : protocol::NL_MSG_BUF_SIZE - 1;
            break;
    }
    d.resize(std::max(d.size(), length), 0);
    d.resize(length);
    // Slots last: over the slot table they win over the record's first bytes, as in any request.
    for (std::size_t s = 0; s < slots.size(); ++s) {
        tarnek_put_le64(d.data(), TARNEK_IPP_SLOT_OFFSET(s), offsets[s]);
    }
    tarnek_put_le32(d.data(), TARNEK_NLMSG_LEN_OFFSET, protocol::NL_MSG_BUF_SIZE);
    tarnek_put_le32(d.data(), TARNEK_IPP_PAYLOAD_SIZE_OFFSET, tarnek_ipp_process_sizes(c.process_no).min_payload_size);
    return d;
}

bool is_short(Place place)
{
    return place == Place::kOverSlotTableShort || place == Place::kFirstShort || place == Place::kEndShort;
}

class BoundaryTest : public ServiceTest, public ::testing::WithParamInterface<BoundaryCase> {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        start_service();
    }
};

TEST_P(BoundaryTest, RecordsAreTakenUpToTheLastReceivedByteAndNotOneBeyond)
{
    const BoundaryCase &c = GetParam();
    const Bytes request = boundary_request(c);
    const auto expected = reference_reply(request, static_cast<uint32_t>(getpid()));
    ASSERT_TRUE(expected.has_value());
    const kd::Reply reply = exchange(request);
    EXPECT_EQ(reply.bytes(), *expected);
    if (is_short(c.place)) {
        EXPECT_EQ(reply.status(), protocol::IPP_STATUS_BAD_PAYLOAD);
        const std::string refusal = "decode_record: record in slot " + std::to_string(c.slot) + " of process " +
                                    std::to_string(c.process_no) + " does not fit";
        EXPECT_EQ(log_->service_lines().back().rfind(refusal, 0), 0u) << log_->service_lines().back();
    } else {
        EXPECT_NE(reply.status(), protocol::IPP_STATUS_BAD_PAYLOAD) << "a record that lies in the datagram was refused";
    }
}

std::vector<BoundaryCase> all_boundary_cases()
{
    std::vector<BoundaryCase> cases;
    for (uint8_t process_no = 1; process_no <= 4; ++process_no) {
        const std::vector<Slot> slots = slots_of(process_no);
        for (std::size_t slot = 0; slot < slots.size(); ++slot) {
            if (slots[slot].size == 0) {
                continue;
            }
            for (Place place : {Place::kOverSlotTable, Place::kOverSlotTableShort, Place::kFirst, Place::kFirstShort,
                                Place::kEnd, Place::kEndShort}) {
                // At offset 0 a record that ends inside the slot table cannot be one byte short of its
                // end without cutting the slot table first.
                const bool table_cut = place == Place::kOverSlotTableShort &&
                                       slots[slot].used - 1 < slots.size() * TARNEK_IPP_SLOT_SIZE;
                if (!table_cut) {
                    cases.push_back({process_no, slot, place});
                }
            }
        }
    }
    return cases;
}

std::string case_name(const ::testing::TestParamInfo<BoundaryCase> &info)
{
    static const char *const kPlaces[] = {"over_slot_table", "over_slot_table_short", "first", "first_short", "end",
                                          "end_short"};
    return "process" + std::to_string(info.param.process_no) + "_slot" + std::to_string(info.param.slot) + "_" +
           kPlaces[static_cast<int>(info.param.place)];
}

INSTANTIATE_TEST_SUITE_P(EveryRecord, BoundaryTest, ::testing::ValuesIn(all_boundary_cases()), case_name);

TEST_F(BoundaryTest, TheRegularRequestsMatchTheReference)
{
    for (uint8_t process_no = 1; process_no <= 4; ++process_no) {
        const Bytes request = typical_request(process_no).bytes();
        const auto expected = reference_reply(request, static_cast<uint32_t>(getpid()));
        ASSERT_TRUE(expected.has_value());
        const kd::Reply reply = exchange(request);
        EXPECT_EQ(reply.status(), protocol::IPP_STATUS_OK) << static_cast<int>(process_no);
        EXPECT_EQ(reply.bytes(), *expected) << static_cast<int>(process_no);
    }
}

}  // namespace
}  // namespace tarnek::service_test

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

constexpr std::size_t kHeader = kd::kSlotTableOffset;
constexpr std::size_t kBuffer = kd::kMessageBufferSize;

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

// The records of each process by slot; a slot of size 0 holds a scalar.
std::vector<Slot> slots_of(uint8_t process_no)
{
    const Slot cal{sizeof(TARNEK_dmax_calibration_data), TARNEK_DMAX_CALIBRATION_USED_BYTES};
    const Slot cfg{sizeof(TARNEK_dmax_config), TARNEK_DMAX_CONFIG_USED_BYTES};
    const Slot scalar{0, 0};
    switch (process_no) {
        case kd::kHistProcess:
            return {cal, cfg, {sizeof(TARNEK_post_process_config), sizeof(TARNEK_post_process_config)},
                    {sizeof(TARNEK_histogram_bin_data), sizeof(TARNEK_histogram_bin_data)},
                    {sizeof(TARNEK_xtalk_argument), sizeof(TARNEK_xtalk_argument)}};
        case kd::kXtalkCalibration:
            return {{sizeof(TARNEK_xtalk_calibration_input), sizeof(TARNEK_xtalk_calibration_input)}};
        case kd::kAmbientDmax:
            return {scalar, cal, cfg, {sizeof(TARNEK_histogram_bin_data), sizeof(TARNEK_histogram_bin_data)}};
        default:
            return {{sizeof(TARNEK_dual_reflectance_histograms), sizeof(TARNEK_dual_reflectance_histograms)}, scalar,
                    scalar};
    }
}

struct BoundaryCase {
    uint8_t process_no;
    std::size_t slot;
    Place place;
};

uint64_t slot_value(const Bytes &d, std::size_t slot)
{
    uint64_t value;
    std::memcpy(&value, d.data() + kHeader + slot * kd::kSlotSize, sizeof value);
    return value;
}

// The request of the case: the records of the process's regular request, laid out anew.
Bytes boundary_request(const BoundaryCase &c)
{
    const Bytes regular = reference_request(c.process_no).opaque(0x5C, c.process_no, static_cast<uint32_t>(c.slot)).bytes();
    const std::vector<Slot> slots = slots_of(c.process_no);
    const std::size_t table = slots.size() * kd::kSlotSize;
    const Slot &mine = slots[c.slot];
    Bytes d(regular.begin(), regular.begin() + static_cast<std::ptrdiff_t>(kHeader + table));
    std::vector<uint64_t> offsets(slots.size());
    for (std::size_t s = 0; s < slots.size(); ++s) {
        offsets[s] = slot_value(regular, s);  // scalars keep their value
    }
    auto place = [&](std::size_t s, uint64_t offset) {
        const std::size_t start = kHeader + static_cast<std::size_t>(offset);
        if (d.size() < start + slots[s].size) {
            d.resize(start + slots[s].size, 0);
        }
        std::memcpy(d.data() + start, regular.data() + kHeader + slot_value(regular, s), slots[s].size);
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
            length = kHeader + offset + mine.used - 1;
            break;
        }
        case Place::kEnd:
        case Place::kEndShort:
            place_others_from(table, false);
            place(c.slot, kBuffer - kHeader - mine.used);
            length = c.place == Place::kEnd ? kBuffer : kBuffer - 1;
            break;
    }
    d.resize(std::max(d.size(), length), 0);
    d.resize(length);
    // Slots last: over the slot table they win over the record's first bytes, as in any request.
    for (std::size_t s = 0; s < slots.size(); ++s) {
        std::memcpy(d.data() + kHeader + s * kd::kSlotSize, &offsets[s], sizeof offsets[s]);
    }
    const uint32_t netlink_length = static_cast<uint32_t>(kBuffer);
    const uint32_t payload_size = tarnek_ipp_process_sizes(c.process_no).min_payload_size;
    std::memcpy(d.data(), &netlink_length, sizeof netlink_length);
    std::memcpy(d.data() + 24, &payload_size, sizeof payload_size);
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
        EXPECT_EQ(reply.status(), kd::kStatusBadPayload);
        const std::string refusal = "decode_record: record in slot " + std::to_string(c.slot) + " of process " +
                                    std::to_string(c.process_no) + " does not fit";
        EXPECT_EQ(log_->service_lines().back().rfind(refusal, 0), 0u) << log_->service_lines().back();
    } else {
        EXPECT_NE(reply.status(), kd::kStatusBadPayload) << "a record that lies in the datagram was refused";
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
                                       slots[slot].used - 1 < slots.size() * kd::kSlotSize;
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
        const Bytes request = reference_request(process_no).bytes();
        const auto expected = reference_reply(request, static_cast<uint32_t>(getpid()));
        ASSERT_TRUE(expected.has_value());
        const kd::Reply reply = exchange(request);
        EXPECT_EQ(reply.status(), kd::kStatusOk) << static_cast<int>(process_no);
        EXPECT_EQ(reply.bytes(), *expected) << static_cast<int>(process_no);
    }
}

}  // namespace
}  // namespace tarnek::service_test

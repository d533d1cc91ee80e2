// The protocol header: the datagram length rule, the sizes and the slot layout of each process, and the
// little-endian field accessors.
#include <gtest/gtest.h>

#include <cstdint>

#include "tarnek/tarnek_protocol.h"

namespace {

// Pins the numbers of the wire protocol with literal tables, so that a change to a record, a slot
// or the length rule shows up as a failed row. Each test walks its table and names the failing
// process, slot or size in the message. The expected values are written out and not computed from
// the header, since a computed value would follow a mistake made there.
struct LengthCase {
    uint32_t payload_size;
    uint32_t length;
};

TEST(ProtocolHeader, DatagramLengthIsTheAlignedHeaderAndPayloadIn32Bits)
{
    // The rule adds the 16 header bytes and rounds up to a multiple of 4: 17 + 16 = 33 becomes 36.
    // For 0xFFFFFFFF the sum with the rounding term 3 wraps to 18, which rounds down to 16.
    const LengthCase cases[] = {
        {0, 16},           {1, 20},       {3, 20},       {4, 20},
        {16, 32},          {17, 36},      {19, 36},      {20, 36},
        {4096, 4112},      {4097, 4116},
        {0xFFFFFFEDu, 0},  // 2^32 - 19: the sum wraps to 0
        {0xFFFFFFFFu, 16},
    };
    for (const LengthCase &c : cases) {
        EXPECT_EQ(tarnek_ipp_datagram_length(c.payload_size), c.length) << c.payload_size;
        // The macro and the function state the same rule separately, so both must pass every row,
        // the wrapping ones included.
        EXPECT_EQ(TARNEK_IPP_DATAGRAM_LENGTH(c.payload_size), c.length) << c.payload_size;
    }
}

struct SizesCase {
    uint32_t process_no;
    uint32_t slot_count;
    uint32_t min_payload_size;
    uint32_t reply_payload_size;
    uint32_t reply_length;  // 0 where there is no ok reply
};

TEST(ProtocolHeader, ProcessSizesByNumber)
{
    const SizesCase cases[] = {
        {0, 0, 0, 0, 0},          {1, 5, 592, 440, 456}, {2, 1, 32, 288, 304}, {3, 4, 280, 32, 48},
        {4, 3, 3176, 200, 216}, {5, 0, 0, 0, 0},       {255, 0, 0, 0, 0},
    };
    for (const SizesCase &c : cases) {
        const TARNEK_ipp_process_sizes sizes = tarnek_ipp_process_sizes(c.process_no);
        EXPECT_EQ(sizes.slot_count, c.slot_count) << c.process_no;
        EXPECT_EQ(sizes.min_payload_size, c.min_payload_size) << c.process_no;
        EXPECT_EQ(sizes.reply_payload_size, c.reply_payload_size) << c.process_no;
        // Without this test the unknown processes would fail: a reply payload of 0 still gives a
        // length of 16, not 0.
        if (c.reply_length != 0) {
            EXPECT_EQ(tarnek_ipp_datagram_length(sizes.reply_payload_size), c.reply_length) << c.process_no;
        }
    }
}

TEST(ProtocolHeader, PingAndErrorRepliesAreTheFrameHeader)
{
    EXPECT_EQ(tarnek_ipp_datagram_length(TARNEK_IPP_HEADER_ONLY_PAYLOAD), 32u);
    EXPECT_EQ(TARNEK_IPP_SLOT_OFFSET(0u), 32u);
    // Five slots of 8 bytes follow the table's start at 32, so the records may begin at 32 + 40 =
    // 72.
    EXPECT_EQ(TARNEK_IPP_SLOT_OFFSET(TARNEK_IPP_SLOT_COUNT_HIST_PROCESS), 72u);
}

struct SlotCase {
    uint32_t process_no;
    uint32_t slot;
    const char *name;
    TARNEK_ipp_slot_kind kind;
    uint32_t size;
    // Smaller than size where a record ends in bytes that need not be sent: dmax_config has size
    // 28 but used 26.
    uint32_t used;
};

TEST(ProtocolHeader, SlotLayoutsByProcessAndSlot)
{
    // The rows one past a process's last slot, and those of the unknown processes 0 and 5, expect
    // the empty layout.
    const SlotCase cases[] = {
        {1, 0, "dmax_calibration", TARNEK_IPP_SLOT_RECORD, 10, 10},
        {1, 1, "dmax_config", TARNEK_IPP_SLOT_RECORD, 28, 26},
        {1, 2, "config", TARNEK_IPP_SLOT_RECORD, 64, 64},
        {1, 3, "histogram", TARNEK_IPP_SLOT_RECORD, 172, 172},
        {1, 4, "xtalk", TARNEK_IPP_SLOT_RECORD, 244, 244},
        {1, 5, "", TARNEK_IPP_SLOT_NONE, 0, 0},
        {2, 0, "calibration_input", TARNEK_IPP_SLOT_RECORD, 536, 536},
        {2, 1, "", TARNEK_IPP_SLOT_NONE, 0, 0},
        {3, 0, "target_reflectance", TARNEK_IPP_SLOT_U16, 2, 2},
        {3, 1, "dmax_calibration", TARNEK_IPP_SLOT_RECORD, 10, 10},
        {3, 2, "dmax_config", TARNEK_IPP_SLOT_RECORD, 28, 26},
        {3, 3, "histogram", TARNEK_IPP_SLOT_RECORD, 172, 172},
        {4, 0, "histograms", TARNEK_IPP_SLOT_RECORD, 2256, 2256},
        {4, 1, "value", TARNEK_IPP_SLOT_U16, 2, 2},
        {4, 2, "subtract_direction", TARNEK_IPP_SLOT_U8, 1, 1},
        {4, 3, "", TARNEK_IPP_SLOT_NONE, 0, 0},
        {0, 0, "", TARNEK_IPP_SLOT_NONE, 0, 0},
        {5, 0, "", TARNEK_IPP_SLOT_NONE, 0, 0},
    };
    for (const SlotCase &c : cases) {
        const TARNEK_ipp_slot_layout layout = tarnek_ipp_slot_layout(c.process_no, c.slot);
        // Compares text, so the empty layout must carry an empty string; a null name would fail
        // against it.
        EXPECT_STREQ(layout.name, c.name) << c.process_no << "/" << c.slot;
        EXPECT_EQ(layout.kind, c.kind) << c.process_no << "/" << c.slot;
        EXPECT_EQ(layout.size, c.size) << c.process_no << "/" << c.slot;
        EXPECT_EQ(layout.used, c.used) << c.process_no << "/" << c.slot;
    }
    EXPECT_EQ(TARNEK_IPP_MAX_SLOTS, 5u);
    EXPECT_EQ(tarnek_ipp_slot_layout(1, 4).align, alignof(TARNEK_xtalk_argument));
}

TEST(ProtocolHeader, FieldsAreReadAndWrittenLittleEndianAtAnyOffset)
{
    uint8_t bytes[13] = {};
    // Offsets 1 and 9 are odd on purpose: the accessors must not rely on alignment. Byte 0 has to
    // stay 0.
    tarnek_put_le64(bytes, 1, 0x0807060504030201u);
    tarnek_put_le32(bytes, 9, 0xCCBBAA99u);
    const uint8_t expected[13] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 0x99, 0xAA, 0xBB, 0xCC};
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(bytes[i], expected[i]) << i;
    }
    EXPECT_EQ(tarnek_get_le16(bytes, 1), 0x0201u);
    EXPECT_EQ(tarnek_get_le32(bytes, 3), 0x06050403u);
    EXPECT_EQ(tarnek_get_le64(bytes, 1), 0x0807060504030201u);
    tarnek_put_le16(bytes, 10, 0xFFEEu);
    EXPECT_EQ(bytes[9], 0x99);
    EXPECT_EQ(tarnek_get_le16(bytes, 10), 0xFFEEu);
    // Spans three earlier writes: 08 from the 64-bit value, 99 from the 32-bit one, then EE FF
    // from the 16-bit one.
    EXPECT_EQ(tarnek_get_le32(bytes, 8), 0xFFEE9908u);
}

}  // namespace

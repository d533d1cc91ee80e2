// The protocol header: the datagram length rule and the sizes of each process.
#include <gtest/gtest.h>

#include <cstdint>

#include "tarnek/tarnek_protocol.h"

namespace {

// A payload size and the datagram length it must give, 16 header bytes included.
struct LengthCase {
    uint32_t payload_size;
    uint32_t length;
};

TEST(ProtocolHeader, DatagramLengthIsTheAlignedHeaderAndPayloadIn32Bits)
{
    // The length is the payload plus 16, rounded up to a multiple of 4: 17 gives 33 and then 36.
    // The last row wraps too: 2^32 - 1 plus 16 is 15, which rounds up to 16.
    const LengthCase cases[] = {
        {0, 16},           {1, 20},       {3, 20},       {4, 20},
        {16, 32},          {17, 36},      {19, 36},      {20, 36},
        {4096, 4112},      {4097, 4116},
        {0xFFFFFFEDu, 0},  // 2^32 - 19: the sum wraps to 0
        {0xFFFFFFFFu, 16},
    };
    for (const LengthCase &c : cases) {
        // The function and the macro state the same rule separately, so each row checks both.
        EXPECT_EQ(tarnek_ipp_datagram_length(c.payload_size), c.length) << c.payload_size;
        EXPECT_EQ(TARNEK_IPP_DATAGRAM_LENGTH(c.payload_size), c.length) << c.payload_size;
    }
}

// Expected sizes for one process number; the reply length is the reply payload plus the 16 header
// bytes.
struct SizesCase {
    uint32_t process_no;
    uint32_t slot_count;
    uint32_t min_payload_size;
    uint32_t reply_payload_size;
    uint32_t reply_length;  // 0 where there is no ok reply
};

TEST(ProtocolHeader, ProcessSizesByNumber)
{
    // Numbers outside 1 to 4 give zero for every size, so a caller can recognise an unknown
    // process by its zeros.
    const SizesCase cases[] = {
        {0, 0, 0, 0, 0},          {1, 5, 592, 440, 456}, {2, 1, 32, 288, 304}, {3, 4, 280, 32, 48},
        {4, 3, 3176, 200, 216}, {5, 0, 0, 0, 0},       {255, 0, 0, 0, 0},
    };
    for (const SizesCase &c : cases) {
        const TARNEK_ipp_process_sizes sizes = tarnek_ipp_process_sizes(c.process_no);
        EXPECT_EQ(sizes.slot_count, c.slot_count) << c.process_no;
        EXPECT_EQ(sizes.min_payload_size, c.min_payload_size) << c.process_no;
        EXPECT_EQ(sizes.reply_payload_size, c.reply_payload_size) << c.process_no;
        // A reply payload of 0 would still give a length of 16, so rows without an ok reply are
        // left out.
        if (c.reply_length != 0) {
            EXPECT_EQ(tarnek_ipp_datagram_length(sizes.reply_payload_size), c.reply_length) << c.process_no;
        }
    }
}

TEST(ProtocolHeader, PingAndErrorRepliesAreTheFrameHeader)
{
    EXPECT_EQ(tarnek_ipp_datagram_length(TARNEK_IPP_HEADER_ONLY_PAYLOAD), 32u);
    EXPECT_EQ(TARNEK_IPP_SLOT_OFFSET(0u), 32u);
    // Process 1 has five slots of 8 bytes, so the first byte after its slot table is 32 + 40 = 72.
    EXPECT_EQ(TARNEK_IPP_SLOT_OFFSET(TARNEK_IPP_SLOT_COUNT_HIST_PROCESS), 72u);
}

}  // namespace

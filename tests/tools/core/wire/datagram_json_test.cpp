// The wire inspector: captured datagrams survive decode then encode byte for byte, and bad ones are named.
#include <gtest/gtest.h>

#include <random>

#include "tests/tools/tool_test_support.h"
#include "tools/core/common/tool_error.h"

namespace tarnek::tool {
namespace {

using testing::fixture;

// One row per captured file, with what the decoder must find in it. The length is checked before
// decoding, so a damaged or replaced fixture is told apart from a decoder fault.
struct Captured {
    const char *file;
    const char *direction;
    unsigned process;
    size_t length;
};

const Captured kCaptured[] = {
    {"ping.hex", "reply", 0, 32},
    {"xtalk_calibration_request.hex", "request", 2, 576},
    {"xtalk_calibration_reply.hex", "reply", 2, 304},
    {"hist_process_request.hex", "request", 1, 608},
    {"hist_process_reply.hex", "reply", 1, 456},
    {"ambient_dmax_request.hex", "request", 3, 296},
    {"ambient_dmax_reply.hex", "reply", 3, 48},
    {"dual_reflectance_request.hex", "request", 4, 3192},
    {"dual_reflectance_reply.hex", "reply", 4, 216},
};

// Holds no state; it only carries the table row to the two tests below, which read it with
// GetParam.
class CapturedDatagram : public ::testing::TestWithParam<Captured> {};

TEST_P(CapturedDatagram, DecodeThenEncodeGivesTheSameBytes)
{
    const Captured &c = GetParam();
    const Bytes datagram = read_datagram_file(fixture(c.file));
    // An assertion rather than an expectation: the checks below mean nothing for a file of the
    // wrong size.
    ASSERT_EQ(datagram.size(), c.length);
    // Auto makes the decoder work out the direction from the bytes, which is then compared with
    // the table.
    const json decoded = decode_datagram(datagram, Direction::Auto);
    EXPECT_EQ(decoded["direction"], c.direction);
    EXPECT_EQ(decoded["ipp_header"]["process_no"], c.process);
    // Through the text form, as a user would edit it.
    EXPECT_EQ(encode_datagram(json::parse(decoded.dump(2))), datagram);
}

TEST_P(CapturedDatagram, EveryByteIsNamedOrListed)
{
    // Arbitrary bytes everywhere but the frame fields that place the records still round-trip.
    const Captured &c = GetParam();
    Bytes datagram = read_datagram_file(fixture(c.file));
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    // Decoded before any byte changes, because the number of slots is needed to find where the
    // slot table ends.
    const json layout = decode_datagram(datagram, Direction::Auto);
    // A request's slot table holds the offsets of its records, so random values there would point
    // outside the datagram. A reply is protected only up to the slot table offset. The std::string
    // makes the comparison one of text, not of pointers.
    const size_t protected_end = c.direction == std::string("request")
                                     ? TARNEK_IPP_SLOT_TABLE_OFFSET + layout["slots"].size() * TARNEK_IPP_SLOT_SIZE
                                     : TARNEK_IPP_SLOT_TABLE_OFFSET;
    for (size_t i = protected_end; i < datagram.size(); ++i) {
        datagram[i] = static_cast<uint8_t>(rng());
    }
    const Direction direction = c.direction == std::string("request") ? Direction::Request : Direction::Reply;
    EXPECT_EQ(encode_datagram(decode_datagram(datagram, direction)), datagram);
}

// Runs both tests on each of the nine rows, giving eighteen tests.
INSTANTIATE_TEST_SUITE_P(Fixtures, CapturedDatagram, ::testing::ValuesIn(kCaptured));

TEST(Wire, RequestRecordsAreDecodedByFieldName)
{
    const json d = decode_datagram(read_datagram_file(fixture("ambient_dmax_request.hex")), Direction::Request);
    EXPECT_EQ(d["function"], "TARNEK_hist_ambient_dmax");
    EXPECT_EQ(d["arguments"]["target_reflectance"], 17);
    EXPECT_EQ(d["arguments"]["dmax_config"]["min_pulse_events"], 100);
    EXPECT_EQ(d["arguments"]["histogram"]["oscillator_frequency"], 48288);
    EXPECT_EQ(d["slots"][3]["record"], "TARNEK_histogram_bin_data");
}

TEST(Wire, ErrorRepliesAndUnknownProcessesAreDescribed)
{
    Bytes reply(32, 0);
    // The length word is set to the buffer size constant instead of being taken from the 32 bytes
    // present, so the encoder has to give back the decoded value.
    store_scalar(Kind::U32, reply.data(), protocol::NL_MSG_BUF_SIZE);
    reply[17] = 1;
    // The status 252 must be shown relative to the named base, as four below it.
    store_scalar(Kind::U16, reply.data() + 18, 252);
    store_scalar(Kind::U32, reply.data() + 24, 16);
    const json d = decode_datagram(reply, Direction::Auto);
    EXPECT_EQ(d["status"], "IPP_STATUS_PROCESS_ERROR_BASE-4");
    EXPECT_EQ(encode_datagram(d), reply);

    // The 8 bytes after the 32 bytes of headers belong to no known record, yet they must survive
    // the round trip.
    Bytes request(40, 0);
    store_scalar(Kind::U32, request.data(), 40);
    request[17] = 9;
    const json u = decode_datagram(request, Direction::Request);
    EXPECT_EQ(u["process"], "not in the process table");
    EXPECT_EQ(encode_datagram(u), request);
}

TEST(Wire, HandWrittenRequestsAreLaidOutAsTheKernelDoubleDoes)
{
    // Only a few fields are given; the encoder has to supply the lengths, the slot table and the
    // remaining fields.
    const json message = {{"ipp_header", {{"process_no", 3}, {"opaque_1", 77}}},
                          {"arguments", {{"target_reflectance", 50}, {"histogram", {{"bin_count", 12}}}}}};
    const Bytes d = encode_datagram(message);
    EXPECT_EQ(d.size(), 296u);  // padded to the minimum payload of process 3
    EXPECT_EQ(tarnek_get_le32(d.data(), 0), 296u);
    // The payload size leaves out the 16-byte netlink header: 296 - 16 = 280.
    EXPECT_EQ(tarnek_get_le32(d.data(), 24), 280u);
    EXPECT_EQ(tarnek_get_le32(d.data(), 20), 77u);
    const json back = decode_datagram(d, Direction::Request);
    EXPECT_EQ(back["arguments"]["histogram"]["bin_count"], 12);
    EXPECT_EQ(back["arguments"]["target_reflectance"], 50);
}

struct BadDatagram {
    const char *name;
    Bytes bytes;
    const char *message;
};

TEST(Wire, BadDatagramsAreNamed)
{
    // Slot 3 starts at 184 and needs 172 bytes, so it ends at 356, beyond the 300 bytes kept.
    Bytes cut = read_datagram_file(fixture("hist_process_request.hex"));
    cut.resize(300);
    Bytes far = read_datagram_file(fixture("ambient_dmax_request.hex"));
    // Slot entries are 8 bytes each from offset 32, so this overwrites the entry of slot 3.
    // Offsets count from the slot table, which is why 5000 is reported as datagram offset 5032.
    store_scalar(Kind::U64, far.data() + 32 + 3 * 8, 5000);
    const BadDatagram cases[] = {
        {"short frame", Bytes(20, 0), "truncated datagram: 20 bytes, but the netlink header and ipp_header needs 32"},
        {"cut record", cut, "truncated datagram: slot 3 (histogram) puts a 172-byte TARNEK_histogram_bin_data at datagram offset 184"},
        {"far record", far, "slot 3 (histogram) puts a 172-byte TARNEK_histogram_bin_data at datagram offset 5032"},
    };
    for (const BadDatagram &c : cases) {
        try {
            decode_datagram(c.bytes, Direction::Request);
            // Reached only if decoding succeeds; without it a missing error would pass unnoticed.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ToolError &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

}  // namespace
}  // namespace tarnek::tool

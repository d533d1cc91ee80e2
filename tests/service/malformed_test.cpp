// Malformed requests: slot tables and records that do not fit, truncated and short datagrams,
// misaligned records, and a seeded battery of random datagrams, each answered exactly once.
#include <unistd.h>

#include <cstring>
#include <random>

#include "reference_reply.h"
#include "service_harness.h"

namespace tarnek::service_test {
namespace {

using Bytes = std::vector<uint8_t>;

class MalformedTest : public ServiceTest {
protected:
    // gtest calls only the most derived SetUp(), so the base version has to be called here by
    // hand. With the service started last, a test body can send at once.
    void SetUp() override
    {
        ServiceTest::SetUp();
        start_service();
    }
};

// The ambient DMAX request with its records placed by hand: calibration at 32, configuration at the
// given offset, histogram at the given offset, all from the slot table.
kd::RequestFrame dmax_request_at(uint64_t cfg_offset, uint64_t hist_offset)
{
    const TARNEK_dmax_calibration_data cal = dmax_calibration();
    const TARNEK_dmax_config cfg = dmax_config();
    const TARNEK_histogram_bin_data hist = measured_histogram();
    kd::RequestFrame frame(protocol::IPP_PROC_AMBIENT_DMAX, 4);
    frame.slot_u16(0, 17).record_at(1, 32, &cal, sizeof cal).record_at(3, hist_offset, &hist, sizeof hist);
    frame.record_at(2, cfg_offset, &cfg, sizeof cfg);
    return frame;
}

// The log text is compared whole, so its slot, offset and sizes pin down which check refused the
// request, not just that one did.
struct RefusedCase {
    const char *name;
    // A plain function pointer, so the builders must be lambdas without captures. The frame is
    // built when the test runs, not when the suite is registered.
    kd::RequestFrame (*build)();
    std::string log;
};

class RefusedRequestTest : public MalformedTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedRequestTest, GetsTheBadPayloadReplyAndSaysWhatDidNotFit)
{
    const kd::Reply reply = exchange(GetParam().build().opaque(1, 2, 3));
    EXPECT_EQ(reply.size(), 32u);
    EXPECT_EQ(reply.netlink_length(), protocol::NL_MSG_BUF_SIZE);
    EXPECT_EQ(reply.status(), protocol::IPP_STATUS_BAD_PAYLOAD);
    EXPECT_EQ(reply.payload_size(), 16u);
    EXPECT_EQ(reply.opaque_2(), 3u);
    EXPECT_EQ(log_->service_lines().back(), GetParam().log);
}

INSTANTIATE_TEST_SUITE_P(
    Extents, RefusedRequestTest,
    ::testing::Values(
        RefusedCase{"slot_table_short",
                    [] { return histogram_request(3, true).resize(40).netlink_length(608).payload_size(592); },
                    "decode_request: slot table of process 1 does not fit: 5 slots, 40 bytes received"},
        RefusedCase{"calibration_record_past_end",
                    [] { return kd::RequestFrame(protocol::IPP_PROC_XTALK_CALIBRATION, 1).slot_u64(0, 0).resize(48); },
                    "decode_record: record in slot 0 of process 2 does not fit: offset 0, 536 bytes, 48 bytes "
                    "received"},
        RefusedCase{"histogram_one_byte_short",
                    [] { return dmax_request_at(48, 93).resize(296); },
                    "decode_record: record in slot 3 of process 3 does not fit: offset 93, 172 bytes, 296 bytes "
                    "received"},
        RefusedCase{"offset_wrapping_to_the_header",
                    [] { return ambient_dmax_request().slot_u64(3, 0xFFFFFFFFFFFFFFF0u); },
                    "decode_record: record in slot 3 of process 3 does not fit: offset 18446744073709551600, "
                    "172 bytes, 296 bytes received"},
        RefusedCase{"offset_with_the_top_bit",
                    [] { return ambient_dmax_request().slot_u64(1, 0x8000000000000000u); },
                    "decode_record: record in slot 1 of process 3 does not fit: offset 9223372036854775808, "
                    "10 bytes, 296 bytes received"},
        RefusedCase{"offset_past_the_buffer",
                    [] { return ambient_dmax_request().slot_u64(3, 5000); },
                    "decode_record: record in slot 3 of process 3 does not fit: offset 5000, 172 bytes, 296 "
                    "bytes received"},
        RefusedCase{"dmax_config_prefix_one_byte_short",
                    [] { return dmax_request_at(400 - 32 - 25, 48).resize(400); },
                    "decode_record: record in slot 2 of process 3 does not fit: offset 343, 26 bytes, 400 bytes "
                    "received"},
        RefusedCase{"crosstalk_argument_short",
                    [] { return histogram_request(3, true).slot_u64(4, 608 - 32 - 243).resize(608); },
                    "decode_record: record in slot 4 of process 1 does not fit: offset 333, 244 bytes, 608 bytes "
                    "received"},
        RefusedCase{"dual_record_short",
                    [] { return dual_reflectance_request().slot_u64(0, 3192 - 32 - 2255).resize(3192); },
                    "decode_record: record in slot 0 of process 4 does not fit: offset 905, 2256 bytes, 3192 "
                    "bytes received"},
        RefusedCase{"truncated_datagram",
                    [] { return ambient_dmax_request().pad_to(5000); },
                    "decode_request: message of process 3 truncated: longer than 4112 bytes"},
        RefusedCase{"truncated_under_a_plausible_header",
                    [] { return ambient_dmax_request().pad_to(4113).netlink_length(4112).payload_size(280); },
                    "decode_request: message of process 3 truncated: longer than 4112 bytes"}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });

// The reference requests without their tags, like the requests placed by hand that they are compared with.
kd::RequestFrame untagged(kd::RequestFrame request) { return request.opaque(0, 0, 0); }

TEST_F(MalformedTest, RecordsThatEndExactlyAtTheDatagramEndAreProcessed)
{
    const kd::Reply reference = exchange(untagged(ambient_dmax_request()));
    ASSERT_EQ(reference.status(), protocol::IPP_STATUS_OK);
    const kd::Reply at_end = exchange(dmax_request_at(48, 92).resize(296));
    EXPECT_EQ(at_end.bytes(), reference.bytes());
}

TEST_F(MalformedTest, DmaxConfigNeedsOnlyItsUsedPrefixInTheDatagram)
{
    const kd::Reply reference = exchange(untagged(ambient_dmax_request()));
    ASSERT_EQ(reference.status(), protocol::IPP_STATUS_OK);
    // 26 of the configuration's 28 bytes lie in the datagram, the last ones of the buffer.
    const kd::Reply prefix = exchange(dmax_request_at(protocol::NL_MSG_BUF_SIZE - 32 - 26, 80).resize(4112));
    EXPECT_EQ(prefix.bytes(), reference.bytes());
}

// The builder must give the same record contents as reference_request() for that process and
// change only the offsets, or the replies differ for reasons other than alignment.
struct MisalignedCase {
    uint8_t process_no;
    kd::RequestFrame (*build)();
};

class MisalignedRecordTest : public MalformedTest, public ::testing::WithParamInterface<MisalignedCase> {};

TEST_P(MisalignedRecordTest, IsProcessedAsIfItWereAligned)
{
    const kd::Reply aligned = exchange(untagged(typical_request(GetParam().process_no)));
    ASSERT_EQ(aligned.status(), protocol::IPP_STATUS_OK);
    const kd::Reply misaligned = exchange(GetParam().build());
    EXPECT_EQ(misaligned.bytes(), aligned.bytes());
}

INSTANTIATE_TEST_SUITE_P(
    Processes, MisalignedRecordTest,
    ::testing::Values(
        MisalignedCase{protocol::IPP_PROC_HIST_PROCESS,
                       [] {
                           const auto cal = dmax_calibration();
                           const auto cfg = dmax_config();
                           const auto config = post_process_config(3, true);
                           const auto hist = measured_histogram();
                           const auto xtalk = xtalk_argument();
                           kd::RequestFrame f(protocol::IPP_PROC_HIST_PROCESS, 5);
                           f.record_at(0, 41, &cal, sizeof cal).record_at(1, 53, &cfg, sizeof cfg);
                           f.record_at(2, 83, &config, sizeof config).record_at(3, 149, &hist, sizeof hist);
                           return f.record_at(4, 323, &xtalk, sizeof xtalk);
                       }},
        MisalignedCase{protocol::IPP_PROC_XTALK_CALIBRATION,
                       [] {
                           const auto input = calibration_input();
                           kd::RequestFrame f(protocol::IPP_PROC_XTALK_CALIBRATION);
                           return f.record_at(0, 10, &input, sizeof input);
                       }},
        MisalignedCase{protocol::IPP_PROC_AMBIENT_DMAX, [] { return dmax_request_at(43, 75); }},
        MisalignedCase{protocol::IPP_PROC_DUAL_REFLECTANCE_XTALK,
                       [] {
                           const auto histograms = dual_reflectance_histograms();
                           kd::RequestFrame f(protocol::IPP_PROC_DUAL_REFLECTANCE_XTALK, 3);
                           return f.record_at(0, 25, &histograms, sizeof histograms).slot_u16(1, 0x1234).slot_u8(2, 1);
                       }}),
    [](const ::testing::TestParamInfo<MisalignedCase> &info) { return std::to_string(info.param.process_no); });

TEST_F(MalformedTest, RecordsThatOverlapAreProcessedAsGiven)
{
    // The kernel driver may send such a request, so the service refuses none; the reply is what the
    // processing makes of the shared bytes, exactly as a direct call on them.
    const auto overlapping = [](std::size_t slot, uint64_t offset) {
        std::vector<uint8_t> d = histogram_request(3, true).opaque(0, 0, static_cast<uint32_t>(slot)).bytes();
        tarnek_put_le64(d.data(), TARNEK_IPP_SLOT_OFFSET(slot), offset);
        return d;
    };
    const uint64_t hist_offset = [] {
        const std::vector<uint8_t> d = histogram_request(3, true).bytes();
        return tarnek_get_le64(d.data(), TARNEK_IPP_SLOT_OFFSET(3));
    }();
    for (const auto &request : {overlapping(4, hist_offset + 100), overlapping(2, hist_offset + 8),
                                overlapping(1, hist_offset), overlapping(0, 0)}) {
        const auto expected = reference_reply(request, static_cast<uint32_t>(getpid()));
        ASSERT_TRUE(expected.has_value());
        const kd::Reply reply = exchange(request);
        EXPECT_NE(reply.status(), protocol::IPP_STATUS_BAD_PAYLOAD) << "an overlapping request was refused";
        EXPECT_EQ(reply.bytes(), *expected);
        EXPECT_EQ(reply.netlink_length(), protocol::NL_MSG_BUF_SIZE);
    }
}

class ShortDatagramTest : public MalformedTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(ShortDatagramTest, IsJudgedOnTheBytesItHas)
{
    if (GetParam() == 0 && !sends_empty_datagrams()) {
        GTEST_SKIP() << "netlink sends no datagram of no bytes";
    }
    Bytes datagram = ambient_dmax_request().opaque(0x77, 0x88, 0x99).bytes();
    datagram.resize(GetParam());
    const kd::Reply reply = exchange(datagram);
    EXPECT_EQ(reply.size(), 32u);
    EXPECT_EQ(reply.netlink_length(), protocol::NL_MSG_BUF_SIZE);
    EXPECT_EQ(reply.status(),
              GetParam() > 17 ? protocol::IPP_STATUS_BAD_PAYLOAD : protocol::IPP_STATUS_UNKNOWN_PROCESS);
    EXPECT_EQ(reply.opaque_0(), GetParam() > 16 ? 0x77 : 0);
    EXPECT_EQ(reply.opaque_2(), GetParam() > 28 ? 0x99u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ShortDatagramTest, ::testing::Values(0, 1, 4, 16, 17, 18, 24, 31, 32, 40));

// A datagram of random bytes, shaped now and then like a request so that the checks are reached.
Bytes random_datagram(std::mt19937 &rng, uint32_t index)
{
    static const std::size_t kLengths[] = {0, 17, 31, 32, 40, 48, 56, 72, 296, 608, 3192, 4111, 4112, 4113, 6000};
    std::uniform_int_distribution<int> coin(0, 3);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kLengths) - 1);
    std::size_t length = kLengths[pick(rng)];
    if (coin(rng) == 0) {
        length = std::uniform_int_distribution<std::size_t>(0, 4200)(rng);
    }
    Bytes d(length);
    for (auto &b : d) {
        b = static_cast<uint8_t>(rng());
    }
    auto put32 = [&d](std::size_t at, uint32_t v) {
        if (d.size() >= at + 4) {
            tarnek_put_le32(d.data(), at, v);
        }
    };
    if (d.size() > TARNEK_IPP_PROCESS_NO_OFFSET && coin(rng) != 0) {
        d[TARNEK_IPP_PROCESS_NO_OFFSET] = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 5)(rng));
    }
    if (coin(rng) != 0) {
        put32(TARNEK_NLMSG_LEN_OFFSET, static_cast<uint32_t>(length));
    }
    if (coin(rng) != 0) {
        put32(TARNEK_IPP_PAYLOAD_SIZE_OFFSET, static_cast<uint32_t>(length >= 16 ? length - 16 : 0));
    }
    for (std::size_t slot = 0; slot < TARNEK_IPP_MAX_SLOTS; ++slot) {
        if (coin(rng) != 0 && d.size() >= TARNEK_IPP_SLOT_OFFSET(slot + 1)) {
            const uint64_t offset = std::uniform_int_distribution<uint64_t>(0, length)(rng);
            tarnek_put_le64(d.data(), TARNEK_IPP_SLOT_OFFSET(slot), offset);
        }
    }
    put32(TARNEK_IPP_OPAQUE_2_OFFSET, index);
    return d;
}

TEST_F(MalformedTest, RandomDatagramsAreEachAnsweredExactlyOnce)
{
    std::mt19937 rng(20240611);
    for (uint32_t i = 0; i < 400; ++i) {
        const Bytes datagram = random_datagram(rng, i);
        if (datagram.empty() && !sends_empty_datagrams()) {
            continue;  // netlink sends no datagram of no bytes
        }
        ASSERT_TRUE(kernel().send(datagram)) << i;
        const auto reply = next_reply();
        ASSERT_TRUE(reply.has_value()) << "no reply to datagram " << i << " of " << datagram.size() << " bytes";
        EXPECT_EQ(reply->netlink_length(), protocol::NL_MSG_BUF_SIZE);
        if (datagram.size() >= 32) {
            EXPECT_EQ(reply->opaque_2(), i);
        }
        if (reply->status() == protocol::IPP_STATUS_OK) {
            EXPECT_EQ(reply->size(), tarnek_ipp_process_sizes(reply->process_no()).reply_payload_size + 16u);
        } else {
            EXPECT_EQ(reply->size(), 32u);
        }
    }
    // Any second answer to one of them would come before this one.
    const kd::Reply last = exchange(ambient_dmax_request().opaque(0, 0, 0xC0FFEE));
    EXPECT_EQ(last.opaque_2(), 0xC0FFEEu);
    EXPECT_FALSE(kernel().receive(0).has_value());
}

}  // namespace
}  // namespace tarnek::service_test

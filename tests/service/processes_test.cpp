// The four processes end to end: reply sizes, statuses and every output byte against direct calls.
#include <unistd.h>

#include <cstring>
#include <memory>

#include "c_caller.h"
#include "reference_reply.h"
#include "service_harness.h"

namespace tarnek::service_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Takes bytes from up to but not including to, counted from the start of the netlink header.
// Nothing is checked here: from <= to <= reply.size() must hold.
Bytes slice(const kd::Reply &reply, std::size_t from, std::size_t to)
{
    return Bytes(reply.bytes().begin() + static_cast<std::ptrdiff_t>(from),
                 reply.bytes().begin() + static_cast<std::ptrdiff_t>(to));
}

// Copies the record with its padding, so a record to be compared has to be cleared before it is
// filled, as the tests do with memset. T must be trivially copyable.
template <typename T>
Bytes bytes_of(const T &record)
{
    Bytes out(sizeof record);
    std::memcpy(out.data(), &record, sizeof record);
    return out;
}

void expect_ok_reply(const kd::Reply &reply, uint8_t process_no, std::size_t datagram_size)
{
    EXPECT_EQ(reply.size(), datagram_size);
    EXPECT_EQ(reply.netlink_length(), protocol::NL_MSG_BUF_SIZE);
    EXPECT_EQ(reply.status(), protocol::IPP_STATUS_OK);
    EXPECT_EQ(reply.process_no(), process_no);
    EXPECT_EQ(reply.payload_size(), tarnek_ipp_process_sizes(process_no).reply_payload_size);
    EXPECT_EQ(slice(reply, 32, 40), Bytes(8, 0)) << "the reply's slot area is never written";
}

class ProcessTest : public ServiceTest {
protected:
    // One service runs through the whole test, which lets a test look for traces of one request in
    // the reply to the next.
    void SetUp() override
    {
        ServiceTest::SetUp();
        start_service();
    }
};

class HistProcessTest : public ProcessTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(HistProcessTest, RepliesWithTheRangeResultsOfTheDirectCall)
{
    const uint8_t generation = GetParam();
    TARNEK_dmax_calibration_data cal = dmax_calibration();
    TARNEK_dmax_config cfg = dmax_config();
    TARNEK_post_process_config config = post_process_config(generation, true);
    const TARNEK_histogram_bin_data hist = measured_histogram();
    TARNEK_xtalk_argument xtalk = xtalk_argument();
    TARNEK_range_results expected;
    std::memset(&expected, 0, sizeof expected);  // what a fresh send buffer holds
    ASSERT_EQ(TARNEK_hist_process_data(&cal, &cfg, &config, &hist, &xtalk, &expected), 0);

    const kd::Reply reply = exchange(histogram_request(generation, true).opaque(0x42, 0xDEADBEEF, 0xFEEDF00D));
    expect_ok_reply(reply, protocol::IPP_PROC_HIST_PROCESS, 456);
    EXPECT_EQ(reply.opaque_0(), 0x42);
    EXPECT_EQ(reply.opaque_1(), 0xDEADBEEFu);
    EXPECT_EQ(reply.opaque_2(), 0xFEEDF00Du);
    EXPECT_EQ(slice(reply, 40, 456), bytes_of(expected));
    EXPECT_EQ(reply.field<uint8_t>(40 + 17), 4) << "entry capacity";
}

// These generations are processed; for 0, 1, 5 and 255 the protocol tests expect status 252.
INSTANTIATE_TEST_SUITE_P(Generations, HistProcessTest, ::testing::Values(2, 3, 4));

TEST_F(ProcessTest, CalibrationRepliesWithShapeAndPlane)
{
    const TARNEK_xtalk_calibration_input input = calibration_input();
    uint8_t area[248] = {};
    TARNEK_xtalk_bin_data shape;
    std::memset(&shape, 0, sizeof shape);
    TARNEK_xtalk_plane_model plane{};
    ASSERT_EQ(TARNEK_xtalk_calibration_process_data(&input, &shape, &plane), 0);
    std::memcpy(area, &shape, sizeof shape);

    const kd::Reply reply = exchange(calibration_request());
    expect_ok_reply(reply, protocol::IPP_PROC_XTALK_CALIBRATION, 304);
    EXPECT_EQ(slice(reply, 40, 48), Bytes(8, 0));
    EXPECT_EQ(slice(reply, 48, 296), Bytes(area, area + sizeof area));
    EXPECT_EQ(slice(reply, 296, 304), bytes_of(plane));
    EXPECT_EQ(reply.field<uint8_t>(48 + 10), 12) << "shape bin count";
}

TEST_F(ProcessTest, AmbientDmaxRepliesWithTheDistanceAtOffset40)
{
    const TARNEK_dmax_calibration_data cal = dmax_calibration();
    const TARNEK_dmax_config cfg = dmax_config();
    const TARNEK_histogram_bin_data hist = measured_histogram();
    int16_t dmax = 0;
    ASSERT_EQ(TARNEK_hist_ambient_dmax(17, &cal, &cfg, &hist, &dmax), 0);

    const kd::Reply reply = exchange(ambient_dmax_request());
    expect_ok_reply(reply, protocol::IPP_PROC_AMBIENT_DMAX, 48);
    EXPECT_EQ(reply.field<int16_t>(40), dmax);
    EXPECT_EQ(slice(reply, 42, 48), Bytes(6, 0));
    EXPECT_NE(dmax, 0) << "the reference request has a DMAX to report";
}

TEST_F(ProcessTest, DualReflectanceRepliesWithItsOutputArea)
{
    TARNEK_dual_reflectance_histograms histograms = dual_reflectance_histograms();
    uint8_t output[TARNEK_IPP_REPLY_DUAL_REFLECTANCE_SIZE] = {};
    ASSERT_EQ(TARNEK_generate_dual_reflectance_xtalk_samples(&histograms, 0, 1, output), 0);

    const kd::Reply reply = exchange(dual_reflectance_request());
    expect_ok_reply(reply, protocol::IPP_PROC_DUAL_REFLECTANCE_XTALK, 216);
    EXPECT_EQ(slice(reply, 40, 216), Bytes(output, output + sizeof output));
}

// The realistic records with every byte that the library does not read set to a pattern, and the
// histogram area of the crosstalk argument, which the processing rebuilds, filled with another.
template <typename T>
void fill(T &field, uint8_t pattern)
{
    std::memset(static_cast<void *>(&field), pattern, sizeof field);
}

TARNEK_histogram_bin_data histogram_with_unread_bytes(TARNEK_histogram_bin_data h, uint8_t pattern)
{
    fill(h.reserved_3, pattern);
    fill(h.spare, pattern);
    fill(h.reserved_133, pattern);
    fill(h.spare_word, pattern);
    fill(h.reserved_159, pattern);
    fill(h.reserved_170, pattern);
    return h;
}

std::vector<std::pair<std::string, kd::RequestFrame>> requests_with_unread_bytes()
{
    TARNEK_dmax_config cfg = dmax_config();
    fill(cfg.reserved_2, 0x6B);
    fill(cfg.reserved_26, 0x6B);
    TARNEK_post_process_config config = post_process_config(3, true);
    fill(config.reserved_7, 0x77);
    fill(config.reserved_10, 0x77);
    fill(config.reserved_18, 0x77);
    fill(config.reserved_25, 0x77);
    fill(config.reserved_34, 0x77);
    fill(config.reserved_41, 0x77);
    fill(config.reserved_60, 0x77);
    TARNEK_xtalk_argument xtalk = xtalk_argument();
    fill(xtalk.histogram, 0xA5);
    fill(xtalk.shape.reserved_1, 0xA5);
    fill(xtalk.shape.reserved_11, 0xA5);
    fill(xtalk.shape.reserved_70, 0xA5);
    const TARNEK_histogram_bin_data hist = histogram_with_unread_bytes(measured_histogram(), 0x5A);
    TARNEK_xtalk_calibration_input input = calibration_input();
    fill(input.reserved_0, 0x3D);
    fill(input.reserved_188, 0x3D);
    fill(input.reserved_534, 0x3D);
    for (TARNEK_xtalk_rate_sample &sample : input.samples) {
        fill(sample.reserved_1, 0x3D);
        fill(sample.reserved_12, 0x3D);
        fill(sample.reserved_20, 0x3D);
    }
    input.histogram = histogram_with_unread_bytes(input.histogram, 0x3D);
    TARNEK_dual_reflectance_histograms dual = dual_reflectance_histograms();
    fill(dual.reserved_0, 0x11);
    for (int k = 0; k < TARNEK_DUAL_PAIRS; ++k) {
        dual.histograms_a[k] = histogram_with_unread_bytes(dual.histograms_a[k], 0x11);
        dual.histograms_b[k] = histogram_with_unread_bytes(dual.histograms_b[k], 0x11);
    }
    return {{"histogram processing",
             kd::hist_process_request(dmax_calibration(), cfg, config, hist, xtalk)},
            {"calibration", kd::xtalk_calibration_request(input)},
            {"ambient DMAX", kd::ambient_dmax_request(17, dmax_calibration(), cfg, hist)},
            {"dual reflectance", kd::dual_reflectance_request(dual, 0, 1)}};
}

TEST_F(ProcessTest, BytesThatTheLibraryDoesNotReadLeaveEveryReplyAsItIs)
{
    const auto patterned = requests_with_unread_bytes();
    for (uint8_t process_no = 1; process_no <= 4; ++process_no) {
        const auto &request = patterned[process_no - 1u];
        const kd::Reply clean = exchange(typical_request(process_no).opaque(0, 0, 0));
        ASSERT_EQ(clean.status(), protocol::IPP_STATUS_OK) << request.first;
        const kd::Reply reply = exchange(request.second);
        EXPECT_EQ(reply.bytes(), clean.bytes()) << request.first;
    }
}

TEST_F(ProcessTest, ReplyBytesThatNoOutputCoversAreZeroWhateverCameBefore)
{
    const kd::Reply ranging = exchange(histogram_request(3, true));
    ASSERT_EQ(ranging.status(), protocol::IPP_STATUS_OK);
    ASSERT_NE(slice(ranging, 40, 216), Bytes(TARNEK_IPP_REPLY_DUAL_REFLECTANCE_SIZE, 0))
        << "the ranging reply fills the area";
    const kd::Reply dual = exchange(dual_reflectance_request());
    expect_ok_reply(dual, protocol::IPP_PROC_DUAL_REFLECTANCE_XTALK, 216);
    EXPECT_EQ(slice(dual, 40, 216), Bytes(TARNEK_IPP_REPLY_DUAL_REFLECTANCE_SIZE, 0))
        << "bytes of the ranging reply travel in the next one";
}

TEST_F(ProcessTest, ACalibrationWithoutAShapeCarriesNoShapeOfAnEarlierReply)
{
    const kd::Reply with_shape = exchange(calibration_request());
    ASSERT_EQ(with_shape.status(), protocol::IPP_STATUS_OK);
    ASSERT_EQ(with_shape.field<uint8_t>(48 + 10), 12) << "the first calibration writes a shape";
    TARNEK_xtalk_calibration_input input = calibration_input();
    input.samples[4].valid = 0;  // no shape is written without sample 4
    const kd::Reply without_shape = exchange(kd::xtalk_calibration_request(input));
    expect_ok_reply(without_shape, protocol::IPP_PROC_XTALK_CALIBRATION, 304);
    EXPECT_EQ(slice(without_shape, 40, 296), Bytes(256, 0)) << "an earlier shape went out under an ok status";
    const auto expected = reference_reply(kd::xtalk_calibration_request(input).bytes(), static_cast<uint32_t>(getpid()));
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(without_shape.bytes(), *expected);
}

// Every kind of request the service answers with an ok reply, each generation with and without
// compensation.
std::vector<std::pair<std::string, kd::RequestFrame>> ok_request_kinds()
{
    std::vector<std::pair<std::string, kd::RequestFrame>> kinds;
    for (uint8_t generation : {2, 3, 4}) {
        for (uint8_t compensation : {0, 1}) {
            TARNEK_post_process_config config = post_process_config(generation, true);
            config.xtalk_compensation_enable = compensation;
            kinds.emplace_back("generation " + std::to_string(generation) + (compensation ? " compensated" : ""),
                               kd::hist_process_request(dmax_calibration(), dmax_config(), config, measured_histogram(),
                                                        xtalk_argument()));
        }
    }
    kinds.emplace_back("calibration", calibration_request());
    kinds.emplace_back("ambient DMAX", ambient_dmax_request());
    kinds.emplace_back("dual reflectance", dual_reflectance_request());
    return kinds;
}

TEST_F(ProcessTest, EveryReplyEqualsTheDirectCallOnAClearedAreaWhateverCameBefore)
{
    const auto kinds = ok_request_kinds();
    const uint32_t port = static_cast<uint32_t>(getpid());
    for (const auto &before : kinds) {
        for (const auto &request : kinds) {
            ASSERT_EQ(exchange(before.second).status(), protocol::IPP_STATUS_OK) << before.first;
            const auto expected = reference_reply(request.second.bytes(), port);
            ASSERT_TRUE(expected.has_value());
            const kd::Reply reply = exchange(request.second);
            ASSERT_EQ(reply.status(), protocol::IPP_STATUS_OK) << request.first;
            EXPECT_EQ(reply.bytes(), *expected) << request.first << " after " << before.first;
        }
    }
}

TEST_F(ProcessTest, GenerationTwoRangesBoundsFromZeroPhases)
{
    // Generation 2 writes no phase bounds, so the range bounds come from the cleared area: a run of
    // generation 3 before it must not show through.
    ASSERT_EQ(exchange(histogram_request(3, true)).status(), protocol::IPP_STATUS_OK);
    TARNEK_dmax_calibration_data cal = dmax_calibration();
    TARNEK_dmax_config cfg = dmax_config();
    TARNEK_post_process_config config = post_process_config(2, true);
    const TARNEK_histogram_bin_data hist = measured_histogram();
    TARNEK_xtalk_argument xtalk = xtalk_argument();
    TARNEK_range_results expected;
    std::memset(&expected, 0, sizeof expected);
    ASSERT_EQ(TARNEK_hist_process_data(&cal, &cfg, &config, &hist, &xtalk, &expected), 0);
    const kd::Reply reply = exchange(histogram_request(2, true));
    expect_ok_reply(reply, protocol::IPP_PROC_HIST_PROCESS, 456);
    EXPECT_EQ(slice(reply, 40, 456), bytes_of(expected));
}

TEST(ProcessingDriverPrototype, TakesTheWholeCrosstalkArgumentFromC)
{
    TARNEK_dmax_calibration_data cal = dmax_calibration();
    TARNEK_dmax_config cfg = dmax_config();
    TARNEK_post_process_config config = post_process_config(3, true);
    const TARNEK_histogram_bin_data hist = measured_histogram();
    // The argument in a block of exactly its size, so that a write behind it shows under the sanitizer.
    auto xtalk = std::make_unique<TARNEK_xtalk_argument>(xtalk_argument());
    TARNEK_range_results results;
    std::memset(&results, 0, sizeof results);
    ASSERT_EQ(c_hist_process(&cal, &cfg, &config, &hist, xtalk.get(), &results), 0);
    EXPECT_EQ(xtalk->histogram.bin_count, xtalk->shape.bin_count) << "the expected crosstalk histogram is rebuilt";
    EXPECT_EQ(results.entry_count, 1);
}

}  // namespace
}  // namespace tarnek::service_test

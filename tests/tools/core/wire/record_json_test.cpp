// Records by field name: every layout covers its record, survives a round trip, and checks its ranges.
#include <gtest/gtest.h>

#include <random>

#include "tests/tools/tool_test_support.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/wire/record_layout.h"

namespace tarnek::tool {
namespace {

// Checks that the field tables of the wire records cover their bytes, and that conversion between
// raw bytes and JSON loses nothing and refuses bad values. The parameterised tests run once for
// each row of kLayouts, so a record is covered by them only when it has a row there. One walks the
// fields in listed order, the other sends random bytes through record_to_json and
// record_from_json. The plain tests fix the wording of errors and the omission of reserved bytes.
struct NamedLayout {
    const char *name;
    const RecordLayout &(*layout)();
};

const NamedLayout kLayouts[] = {
    {"histogram", histogram_layout},
    {"post_process_config", post_process_config_layout},
    {"range_data", range_data_layout},
    {"range_results", range_results_layout},
    {"dmax_calibration", dmax_calibration_layout},
    {"dmax_config", dmax_config_layout},
    {"xtalk_bin_data", xtalk_bin_data_layout},
    {"xtalk_argument", xtalk_argument_layout},
    {"xtalk_rate_sample", xtalk_rate_sample_layout},
    {"xtalk_calibration_input", xtalk_calibration_input_layout},
    {"xtalk_plane_model", xtalk_plane_model_layout},
    {"dual_reflectance", dual_reflectance_layout},
};

class Layout : public ::testing::TestWithParam<NamedLayout> {};

// A nested record counts with its own layout's size and a plain field with the width of its kind,
// both times the element count.
size_t field_bytes(const FieldLayout &f) { return f.count * (f.sub != nullptr ? f.sub->size : kind_width(f.kind)); }

TEST_P(Layout, FieldsTileTheRecordWithoutGapOrOverlap)
{
    const RecordLayout &layout = GetParam().layout();
    // Holds where the previous field stopped: a larger offset is a gap, a smaller one an overlap.
    // Fields must therefore be listed in offset order, and padding needs a field too.
    size_t end = 0;
    for (const FieldLayout &f : layout.fields) {
        EXPECT_EQ(f.offset, end) << layout.type_name << "." << f.name;
        end = f.offset + field_bytes(f);
    }
    EXPECT_EQ(end, layout.size) << layout.type_name;
}

TEST_P(Layout, RandomBytesSurviveTheRoundTrip)
{
    const RecordLayout &layout = GetParam().layout();
    std::mt19937 rng(11);
    std::vector<uint8_t> bytes(layout.size);
    for (uint8_t &b : bytes) {
        b = static_cast<uint8_t>(rng());
    }
    // Going through text and back also covers what dump and parse do to the values, not just the
    // object in memory.
    const json j = json::parse(record_to_json(layout, bytes.data()).dump());
    // Starts at zero, so a byte that the JSON leaves out shows up as a difference wherever the
    // random byte was not 0.
    std::vector<uint8_t> back(layout.size, 0);
    record_from_json(layout, j, back.data(), "record");
    EXPECT_EQ(back, bytes);
}

INSTANTIATE_TEST_SUITE_P(Records, Layout, ::testing::ValuesIn(kLayouts),
                         [](const auto &info) { return std::string(info.param.name); });

struct BadValue {
    const char *json;
    const char *message;
};

TEST(RecordJson, BadValuesAreNamedWithTheirRange)
{
    const BadValue cases[] = {
        {R"({"algo_generation": 256})", "config.algo_generation: 256 is out of range (u8, 0 to 255)"},
        {R"({"range_offset_mm": -32769})", "config.range_offset_mm: -32769 is out of range (i16, -32768 to 32767)"},
        {R"({"min_signal_events": 2147483648})", "config.min_signal_events: 2147483648 is out of range"},
        {R"({"range_gain": -1})", "config.range_gain: -1 is out of range (u16, 0 to 65535)"},
        {R"({"range_gain": 1.5})", "config.range_gain: expected an integer (u16, 0 to 65535), got number 1.5"},
        {R"({"range_gain": "8192"})", "config.range_gain: expected an integer"},
        {R"({"gain": 1})", "config: TARNEK_post_process_config has no field 'gain'"},
        {R"({"reserved_7": "0000"})", "config.reserved_7: expected 1 bytes, got 2"},
        {R"([1, 2])", "config: expected an object with the fields of TARNEK_post_process_config"},
    };
    for (const BadValue &c : cases) {
        std::vector<uint8_t> bytes(post_process_config_layout().size, 0);
        try {
            record_from_json(post_process_config_layout(), json::parse(c.json), bytes.data(), "config");
            ADD_FAILURE() << c.json << ": no error";
        } catch (const ToolError &e) {
            // Matches a part of the message, so a case may give just its beginning, as the
            // min_signal_events one does.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.json << " gave: " << e.what();
        }
    }
}

TEST(RecordJson, ResultsLeaveReservedBytesOutOnRequest)
{
    std::vector<uint8_t> bytes(range_results_layout().size, 0);
    const json j = record_to_json(range_results_layout(), bytes.data(), false);
    EXPECT_FALSE(j.contains("reserved_400"));
    EXPECT_FALSE(j["entries"][0].contains("reserved_75"));
    EXPECT_EQ(j["entries"].size(), 4u);
}

}  // namespace
}  // namespace tarnek::tool

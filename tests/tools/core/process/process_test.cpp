// `tarnek process` on JSON fixtures gives what the exported functions give when called directly.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/tools/tool_test_support.h"
#include "tools/core/wire/record_bytes.h"

namespace tarnek::tool {
namespace {

using testing::fixture;
using testing::library;

// The whole file goes through a string stream into one string before it is parsed. A file that
// cannot be opened leaves that string empty, so the failure shows at the parse and not at the
// open.
json read_json(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return json::parse(s.str());
}

// A record of the fixture's arguments parsed into its type, independently of the tool's runner.
template <typename T>
T argument(const json &request, const char *name, const RecordLayout &layout)
{
    T record;
    // Zeroing covers the whole record, padding included, so bytes that from_json does not write
    // are zeros and not leftovers of the stack when the library reads the record.
    std::memset(static_cast<void *>(&record), 0, sizeof record);
    // request is const, so this lookup cannot add a missing key: the fixture has to hold
    // "arguments" with an entry called name.
    from_json(layout, request["arguments"][name], record, name);
    return record;
}

// Gives the "outputs" member of the JSON the tool prints for a fixture. The status check is an
// EXPECT because an ASSERT cannot stand in a function that returns a value, so the parse is still
// tried after a failed run.
json tool_outputs(const std::string &file)
{
    int status = 0;
    const std::string out = testing::run_tool("process --format json " + fixture(file), &status);
    EXPECT_EQ(status, 0) << file;
    return json::parse(out)["outputs"];
}

// One case of HistProcess. expected_targets fixes the entry count from outside the two calls, so a
// case fails even where the tool and the direct call agree on a wrong count.
struct Process1Fixture {
    const char *file;
    unsigned expected_targets;
};

class HistProcess : public ::testing::TestWithParam<Process1Fixture> {};

TEST_P(HistProcess, MatchesTheDirectCall)
{
    const json request = read_json(fixture(GetParam().file));
    auto cal = argument<TARNEK_dmax_calibration_data>(request, "dmax_calibration", dmax_calibration_layout());
    auto cfg = argument<TARNEK_dmax_config>(request, "dmax_config", dmax_config_layout());
    auto config = argument<TARNEK_post_process_config>(request, "config", post_process_config_layout());
    const auto hist = argument<TARNEK_histogram_bin_data>(request, "histogram", histogram_layout());
    auto xtalk = argument<TARNEK_xtalk_argument>(request, "xtalk", xtalk_argument_layout());
    TARNEK_range_results results;
    // The whole record is compared below, so fields the call leaves unwritten must have a known
    // value: here, zero.
    std::memset(&results, 0, sizeof results);
    // An ASSERT, since after a failed call the comparisons below would say nothing about the
    // results.
    ASSERT_EQ(TARNEK_CALL(library(), TARNEK_hist_process_data)(&cal, &cfg, &config, &hist, &xtalk, &results), 0);
    EXPECT_EQ(results.entry_count, GetParam().expected_targets);
    EXPECT_EQ(tool_outputs(GetParam().file)["results"], to_json(range_results_layout(), results, false));
}

// The two fixtures differ in the count they expect: two entries for the first, one for the
// generation 2 request.
INSTANTIATE_TEST_SUITE_P(Fixtures, HistProcess,
                         ::testing::Values(Process1Fixture{"process1_two_targets.json", 2},
                                           Process1Fixture{"process1_gen2.json", 1}));

TEST(Process, XtalkCalibrationMatchesTheDirectCall)
{
    const json request = read_json(fixture("process2_template.json"));
    const auto input =
        argument<TARNEK_xtalk_calibration_input>(request, "calibration_input", xtalk_calibration_input_layout());
    TARNEK_xtalk_bin_data shape;
    TARNEK_xtalk_plane_model plane;
    // Both output records are cleared before the call for the same reason as the results of
    // process 1: each is compared whole.
    std::memset(&shape, 0, sizeof shape);
    std::memset(&plane, 0, sizeof plane);
    ASSERT_EQ(TARNEK_CALL(library(), TARNEK_xtalk_calibration_process_data)(&input, &shape, &plane), 0);
    const json out = tool_outputs("process2_template.json");
    EXPECT_EQ(out["shape"], to_json(xtalk_bin_data_layout(), shape, false));
    EXPECT_EQ(out["plane"], to_json(xtalk_plane_model_layout(), plane, false));
    // Fixes one value independently of the tool, so that two equally empty records do not pass.
    EXPECT_EQ(shape.bin_count, 12);
}

TEST(Process, AmbientDmaxMatchesTheDirectCall)
{
    const json request = read_json(fixture("process3_template.json"));
    const auto cal = argument<TARNEK_dmax_calibration_data>(request, "dmax_calibration", dmax_calibration_layout());
    const auto cfg = argument<TARNEK_dmax_config>(request, "dmax_config", dmax_config_layout());
    const auto hist = argument<TARNEK_histogram_bin_data>(request, "histogram", histogram_layout());
    int16_t dmax = 0;
    ASSERT_EQ(TARNEK_CALL(library(), TARNEK_hist_ambient_dmax)(request["arguments"]["target_reflectance"].get<uint16_t>(),
                                                              &cal, &cfg, &hist, &dmax),
              0);
    EXPECT_EQ(tool_outputs("process3_template.json")["dmax_mm"], dmax);
    // dmax starts at 0, so a call that returned success without writing it would be caught here,
    // even if the tool printed 0 too.
    EXPECT_GT(dmax, 0);
}

TEST(Process, DualReflectanceMatchesTheDirectCall)
{
    const json request = read_json(fixture("process4_template.json"));
    // The record is passed by pointer, and the same object is compared after the call, so what is
    // checked is the histograms as the call leaves them.
    auto histograms =
        std::make_unique<TARNEK_dual_reflectance_histograms>(argument<TARNEK_dual_reflectance_histograms>(
            request, "histograms", dual_reflectance_layout()));
    // The call needs this buffer as its last argument. Its contents are not compared; the check
    // covers the histograms alone.
    uint8_t area[176] = {};
    ASSERT_EQ(TARNEK_CALL(library(), TARNEK_generate_dual_reflectance_xtalk_samples)(
                  histograms.get(), request["arguments"]["value"].get<uint16_t>(),
                  request["arguments"]["subtract_direction"].get<uint8_t>(), area),
              0);
    EXPECT_EQ(tool_outputs("process4_template.json")["histograms"],
              to_json(dual_reflectance_layout(), *histograms, false));
}

TEST(Process, ReadsADecodedRequestDatagram)
{
    int status = 0;
    // The decoded request is piped into a second run of the tool, which reads it from standard
    // input through "-". run_tool puts the tool in front of the first command only, so the second
    // has to name TARNEK_TOOL itself.
    const std::string decoded =
        testing::run_tool("decode " + fixture("hist_process_request.hex") + " | " + std::string(TARNEK_TOOL) +
                              " process --format json -",
                          &status);
    // A shell pipeline ends with the status of its last command, so this is the status of process,
    // not of decode.
    ASSERT_EQ(status, 0);
    const json reply = decode_datagram(read_datagram_file(fixture("hist_process_reply.hex")), Direction::Reply);
    const json offline = json::parse(decoded)["outputs"]["results"];
    // What the service answered for the captured request, field by field for the entries it reported.
    EXPECT_EQ(offline["entry_count"], reply["outputs"]["results"]["entry_count"]);
    EXPECT_EQ(offline["ambient_dmax"], reply["outputs"]["results"]["ambient_dmax"]);
    EXPECT_EQ(offline["entries"][0]["peak_range_mm"], reply["outputs"]["results"]["entries"][0]["peak_range_mm"]);
}

}  // namespace
}  // namespace tarnek::tool

namespace tarnek::tool {
namespace {

TEST(Process, TableShowsADashForWhatGenerationTwoDoesNotWrite)
{
    int status = 0;
    const std::string table = testing::run_tool("process --format table " + fixture("process1_gen2.json"), &status);
    ASSERT_EQ(status, 0);
    // low_mm, high_mm and the pulse bins are not written by generation 2, and it has no DMAX.
    EXPECT_NE(table.find("        \u2014         \u2014"), std::string::npos) << table;
    // The heading must be missing altogether, not shown with a dash, while the legend checked next
    // is still printed.
    EXPECT_EQ(table.find("ambient DMAX"), std::string::npos) << table;
    EXPECT_NE(table.find("sigma: the range's standard deviation in 1/32 mm"), std::string::npos) << table;
}

TEST(Process, ALibraryStatusOtherThanZeroExitsOneAndIsNamed)
{
    const std::string request = testing::temp_path("no_generation.json");
    FILE *f = std::fopen(request.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The request gives nothing but a config with generation 7. The tool has to accept the absent
    // arguments and reach the library, whose own status is what this test is about.
    std::fputs("{\"process\": 1, \"arguments\": {\"config\": {\"algo_generation\": 7}}}", f);
    // Closing flushes the text to the file, which the tool opens by its path next.
    std::fclose(f);
    // The order of the redirections matters: standard error is first joined to the pipe, then
    // standard output alone is dropped. The other way round both would go to /dev/null and the
    // pipe would stay empty.
    const std::string command = std::string(TARNEK_TOOL) + " process --format json " + request + " 2>&1 >/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[512] = {};
    ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
    // pclose waits for the command and gives its wait status, from which WEXITSTATUS takes the
    // exit code.
    const int status = pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_STREQ(line, "tarnek: error: TARNEK_hist_process_data returned -4 (no known algorithm generation)\n");
    // The second run is for standard output. Its exit status was checked above, so it is taken
    // here and not looked at.
    int ignored = 0;
    const json out = json::parse(testing::run_tool("process --format json " + request, &ignored));
    EXPECT_EQ(out["status"], -4);  // the results are still printed
}

}  // namespace
}  // namespace tarnek::tool

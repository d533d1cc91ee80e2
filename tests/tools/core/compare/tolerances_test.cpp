// The tolerances of --fail-if-worse, what they let through, and the overrides of --set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/tool_test_support.h"
#include "tools/core/compare/comparison.h"
#include "tools/core/compare/tolerances.h"

namespace tarnek::tool {
namespace {

// Parses tolerance lists, holds them against comparisons built by hand and checks the complaints
// word for word, so no cell has to be run. Rows come from a small builder, are paired by key and
// generation, and go to worse_than, which answers with one sentence for each outcome past its
// limit. The last test turns --set words into the JSON object of overrides. Since messages are
// compared whole, a change of wording or rounding in them fails here.
TEST(Tolerances, AreReadWithTheirUnits)
{
    // A percentage is stored as a fraction, so 1% becomes 0.01, while a bare 0.05 is taken as it
    // is. The mm may be left out.
    const Tolerances t = parse_tolerances("detection=1%,bias=5mm,spread=2.5,false=0.02,changed=3");
    EXPECT_DOUBLE_EQ(t.detection, 0.01);
    EXPECT_DOUBLE_EQ(t.bias_mm, 5);
    EXPECT_DOUBLE_EQ(t.spread_mm, 2.5);
    EXPECT_DOUBLE_EQ(t.false_per_frame, 0.02);
    EXPECT_TRUE(t.check_changed);
    EXPECT_EQ(t.changed, 3u);
    EXPECT_DOUBLE_EQ(parse_tolerances("detection=0.05").detection, 0.05);
    // The flag tells "no limit given" from a limit of 0 frames, which is a limit too.
    EXPECT_FALSE(parse_tolerances("bias=0mm").check_changed);
}

TEST(Tolerances, BadPartsAreNamed)
{
    // A trailing comma leaves an empty last part, which is why that message has nothing between
    // the option and the colon.
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"detection", "--fail-if-worse detection: expected NAME=VALUE, NAME one of detection, bias, spread, false, changed"},
        {"bias=5cm", "--fail-if-worse bias=5cm: '5cm' is not a number of at least 0 (in mm)"},
        {"bias=-1", "--fail-if-worse bias=-1: '-1' is not a number of at least 0 (in mm)"},
        {"detection=1%,", "--fail-if-worse : expected NAME=VALUE, NAME one of detection, bias, spread, false, changed"},
        {"changed=1.5", "--fail-if-worse changed=1.5: '1.5' is not a whole number of frames"},
        {"speed=3", "--fail-if-worse speed=3: unknown outcome 'speed' (outcomes: detection, bias, spread, false, changed)"},
        {"false=1e3", "--fail-if-worse false=1e3: '1e3' is not a number of at least 0"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(testing::error_of([&] { parse_tolerances(c.text); }), c.message) << c.text;
    }
}

// Assigned is set equal to detected, so these rows hold no biased misses.
OutcomeRow row(unsigned true_targets, unsigned detected, double bias, double spread, unsigned false_targets)
{
    OutcomeRow r;
    r.key = "scene";
    r.generation = 3;
    r.frames = r.scored_frames = 10;
    r.true_targets = true_targets;
    r.detected = r.assigned = detected;
    r.bias_mm = bias;
    r.spread_mm = spread;
    r.false_targets = false_targets;
    return r;
}

TEST(Tolerances, OnlyWhatIsWorseByMoreThanAllowedIsNamed)
{
    Comparison c;
    // B is worse by 1 point of detection (90 to 89 of 100), by 0.5 mm of bias, measured as
    // distance from 0 (4 to 4.5), and by 0.5 mm of spread.
    c.rows.push_back({row(100, 90, -4, 10, 1), row(100, 89, 4.5, 10.5, 1)});
    c.changed_frames = 4;
    // A bias of the other sign but nearer 0 is not worse; 1 point of detection is allowed at 1 %.
    EXPECT_TRUE(worse_than(c, parse_tolerances("detection=1%,bias=1mm,spread=1mm")).empty());
    // Bias is left out here and is still reported, with 0 mm allowed: an outcome without a
    // tolerance may not get worse at all.
    const std::vector<std::string> worse = worse_than(c, parse_tolerances("detection=0.5%,spread=0.25mm,changed=3"));
    ASSERT_EQ(worse.size(), 4u);
    EXPECT_EQ(worse[0], "scene, generation 3: detection 90.0 % -> 89.0 %, 1.0 points lower, allowed 0.5");
    EXPECT_EQ(worse[1], "scene, generation 3: bias -4.0 mm -> +4.5 mm, 0.5 mm further from 0, allowed 0 mm");
    EXPECT_EQ(worse[2], "scene, generation 3: spread 10.0 mm -> 10.5 mm, 0.5 mm wider, allowed 0.25 mm");
    EXPECT_EQ(worse[3], "4 frames changed their verdict, allowed 3");
    // Identical sides are never worse, whatever the tolerances.
    c.rows[0].b = c.rows[0].a;
    // The count of changed frames is held apart from the rows, so making the rows equal does not
    // clear it.
    c.changed_frames = 0;
    EXPECT_TRUE(worse_than(c, parse_tolerances("changed=0")).empty());
}

TEST(Tolerances, RowsOfAnotherSourceArePairedByKeyAndGeneration)
{
    OutcomeRow near = row(10, 9, 1, 2, 0), far = row(10, 5, 3, 4, 1), only_b = row(10, 10, 0, 1, 0);
    near.key = "near";
    far.key = "far";
    only_b.key = "cell only in B";
    OutcomeRow far_b = far;
    far_b.detected = far_b.assigned = 3;
    // Rows of the first list come first, in their order, then those found only in the second.
    const std::vector<OutcomeChange> rows = paired_rows({near, far}, {far_b, only_b});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].a.key, "near");
    // The side without the row still carries the key, so 0 frames is what marks it as absent.
    EXPECT_EQ(rows[0].b.key, "near");
    EXPECT_EQ(rows[0].b.frames, 0u);  // B has no such row
    EXPECT_EQ(rows[1].b.detected, 3u);
    EXPECT_EQ(rows[2].a.frames, 0u);
    EXPECT_EQ(rows[2].b.key, "cell only in B");
    Comparison c;
    c.rows = rows;
    const std::vector<std::string> worse = worse_than(c, parse_tolerances("detection=10%"));
    ASSERT_EQ(worse.size(), 2u) << ::testing::PrintToString(worse);  // near lost everything, far 20 points; B's own cell is new
    EXPECT_EQ(worse[1], "far, generation 3: detection 50.0 % -> 30.0 %, 20.0 points lower, allowed 10.0");
}

TEST(Overrides, SetWordsBecomeAnArgumentsObject)
{
    const json base = json::parse(R"({"config": {"max_sigma": 100, "algo_generation": 3}})");
    // Values are read as JSON where they can be, giving a number and an array, and text stays a
    // string. The untouched algo_generation is carried over from the base, so the whole config
    // record is passed on, and dmax_config, absent there, is created.
    const json o = overrides_of({"config.max_sigma=120", "dmax_config.dmax_reflectance=[5,17,30,50,88]",
                                 "config.name=text"},
                                base);
    EXPECT_EQ(o, json::parse(R"({"config": {"max_sigma": 120, "algo_generation": 3, "name": "text"},
                                 "dmax_config": {"dmax_reflectance": [5, 17, 30, 50, 88]}})"));
    // In turn: no dot, no record, no field, no value, no equals sign.
    for (const char *bad : {"max_sigma=120", ".x=1", "config.=1", "config.max_sigma=", "config.max_sigma"}) {
        EXPECT_EQ(testing::error_of([&] { overrides_of({bad}); }),
                  std::string("--set ") + bad + ": expected RECORD.FIELD=VALUE, e.g. config.max_sigma=120")
            << bad;
    }
}

}  // namespace
}  // namespace tarnek::tool

// A grid compared on two sides: identical sides give no change; a lower sigma limit is a change of the
// generation it drops targets in only, counted frame by frame and cell by cell; the overrides reach
// every frame; a bad override is refused before any cell runs; the page overlays both sides, whose
// pictures hold their titles; changes are those of the values as shown; characterisations run apart compare
// as one run.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/tools/tool_test_support.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/compare/comparison_text.h"
#include "tools/core/compare/grid_comparison.h"
#include "tools/core/compare/tolerances.h"
#include "tools/core/pictures/characterise_picture.h"
#include "tools/core/pictures/svg_writer.h"

namespace tarnek::tool {
namespace {

CharacteriseGrid small_grid()
{
    CharacteriseGrid g = default_characterise_grid();
    g.distances_mm = {500, 1500, 3000};
    g.reflectances = {5, 50};
    g.ambients = {1000};
    g.generations = {2, 3};
    g.crosstalk = {false, true};
    g.frames = 5;
    g.seed = 3;
    return g;
}

CompareSide side(const json &overrides = json::object())
{
    return {&testing::library(), overrides, overrides.dump()};
}

TEST(GridComparison, IdenticalSidesChangeNothing)
{
    const CharacteriseGrid g = small_grid();
    const GridComparison gc = compare_grid(g, side(), side(), 3, 10);
    const Comparison &c = gc.comparison;
    EXPECT_EQ(c.row_kind, "cell");
    EXPECT_EQ(c.frames, cell_count(g) * g.frames);
    EXPECT_EQ(c.results_differ, 0u);
    EXPECT_EQ(c.changed_frames, 0u);
    EXPECT_TRUE(c.changes.empty());
    ASSERT_EQ(c.rows.size(), cell_count(g));
    for (size_t i = 0; i < c.rows.size(); ++i) {
        const OutcomeChange &row = c.rows[i];
        SCOPED_TRACE(row.a.key);
        EXPECT_EQ(row.a.key, cell_name(cell_key(g, i)));
        EXPECT_EQ(row.a.generation, cell_key(g, i).generation);
        EXPECT_EQ(row.changed_frames, 0u);
        EXPECT_EQ(row.a.detected, row.b.detected);
        EXPECT_EQ(row.a.bias_mm, row.b.bias_mm);
        EXPECT_EQ(row.a.spread_mm, row.b.spread_mm);
        EXPECT_EQ(row.a.reported, row.b.reported);
        // The row is the cell's own outcomes.
        EXPECT_EQ(row.a.true_targets, gc.a.cells[i].true_targets);
        EXPECT_EQ(row.a.detected, gc.a.cells[i].detected);
        EXPECT_EQ(row.a.assigned, gc.a.cells[i].assigned);
    }
    EXPECT_TRUE(worse_than(c, parse_tolerances("detection=0%,bias=0,spread=0,false=0,changed=0")).empty());
}

TEST(GridComparison, SigmaLimitDropsGenerationTwoOnly)
{
    const CharacteriseGrid g = small_grid();
    const GridComparison gc = compare_grid(g, side(), side({{"config", {{"max_sigma", 60}}}}), 2, 1000);
    const Comparison &c = gc.comparison;
    uint64_t changed = 0;
    for (const OutcomeChange &row : c.rows) {
        SCOPED_TRACE(row.a.key + ", generation " + std::to_string(row.a.generation));
        changed += row.changed_frames;
        if (row.a.generation == 2) {
            // Generation 2 drops every report: a target detected or missed with a bias is missed.
            EXPECT_EQ(row.b.assigned, 0u);
            EXPECT_EQ(row.changed_frames > 0, row.a.assigned > 0);
        } else {
            EXPECT_EQ(row.a.detected, row.b.detected);
            EXPECT_EQ(row.changed_frames, 0u);
        }
    }
    EXPECT_GT(changed, 0u);
    EXPECT_EQ(changed, c.changed_frames);
    ASSERT_EQ(c.changes.size(), c.changed_frames);
    for (const VerdictChange &v : c.changes) {
        EXPECT_EQ(v.generation, 2u);
        EXPECT_TRUE(v.a.find("detected") != std::string::npos || v.a.find("biased miss") != std::string::npos) << v.a;
        EXPECT_EQ(v.b.find("detected"), std::string::npos) << v.b;
        EXPECT_EQ(v.b.find("biased"), std::string::npos) << v.b;
        EXPECT_EQ(v.origin.rfind("seed ", 0), 0u) << v.origin;
    }
    // Generations 3 and 4 keep the target with a status of its own: their results differ, their verdicts not.
    EXPECT_GT(c.results_differ, c.changed_frames);
    const std::vector<std::string> worse = worse_than(c, parse_tolerances("detection=1%"));
    EXPECT_FALSE(worse.empty());
    for (const std::string &w : worse) {
        EXPECT_NE(w.find(", generation 2: detection"), std::string::npos) << w;
    }
    // At most the listed frames are kept; all are counted.
    const GridComparison few = compare_grid(g, side(), side({{"config", {{"max_sigma", 60}}}}), 2, 3);
    EXPECT_EQ(few.comparison.changes.size(), 3u);
    EXPECT_EQ(few.comparison.changed_frames, c.changed_frames);
}

// Two characterisations run apart (as cells run elsewhere and put together are) compare as compare_grid
// compares them; without their frames there is nothing to compare frame by frame.
TEST(GridComparison, CharacterisationsRunApartCompareAsOneRun)
{
    const CharacteriseGrid g = small_grid();
    const json lower = {{"config", {{"max_sigma", 60}}}};
    const GridComparison gc = compare_grid(g, side(), side(lower), 2, 1000);
    const Characterisation a = characterise(testing::library(), g, 1, true);
    const Characterisation b = characterise(testing::library(), g, 3, true, nullptr, lower);
    const Comparison c = compare_characterisations(a, b, 1000);
    EXPECT_EQ(comparison_json("grid", c, side(), side(lower)), comparison_json("grid", gc.comparison, side(), side(lower)));
    Characterisation bare = b;
    bare.frames.clear();
    const Comparison none = compare_characterisations(a, bare, 1000);
    EXPECT_TRUE(none.rows.empty());
    EXPECT_EQ(none.frames, 0u);
}

TEST(GridComparison, BadOverridesAreRefusedBeforeAnyCell)
{
    EXPECT_THROW(compare_grid(small_grid(), side(), side({{"config", {{"no_such_field", 1}}}}), 2, 10), ToolError);
    EXPECT_THROW(compare_grid(small_grid(), side({{"nothing", {{"max_sigma", 1}}}}), side(), 2, 10), ToolError);
}

TEST(GridComparison, PicturesAndPageOverlayBothSides)
{
    const CharacteriseGrid g = small_grid();
    const GridComparison gc = compare_grid(g, side(), side({{"config", {{"max_sigma", 60}}}}), 2, 10);
    for (const std::string &svg : {detection_svg(gc.a, &gc.b), bias_svg(gc.a, &gc.b), max_range_svg(gc.a, &gc.b)}) {
        EXPECT_NE(svg.find("class=\"curve-b\""), std::string::npos);
        EXPECT_NE(svg.find("class=\"curve\""), std::string::npos);
        EXPECT_NE(svg.find("B: wide pale line"), std::string::npos);
    }
    // One side alone draws as characterise does.
    EXPECT_EQ(detection_svg(gc.a).find("curve-b"), std::string::npos);
    const std::string page = comparison_page("grid", gc.comparison, side(), side(), {}, "<svg>pictures</svg>");
    EXPECT_NE(page.find("<svg>pictures</svg>"), std::string::npos);
    EXPECT_EQ(page.find("Reported against true range"), std::string::npos);
    EXPECT_NE(page.find("Outcomes per cell and generation"), std::string::npos);
    const json j = comparison_json("grid", gc.comparison, side(), side());
    EXPECT_EQ(j["rows_of"], "cell");
    EXPECT_EQ(j["rows"][0]["cell"], cell_name(cell_key(g, 0)));
}

TEST(GridComparison, CellNames)
{
    EXPECT_EQ(cell_name({1000, 17, 1000, 3, false}), "1000 mm, 17 %, ambient 1000");
    EXPECT_EQ(cell_name({250.5, 5, 0, 2, true}), "250.5 mm, 5 %, ambient 0, crosstalk on");
}

// The width an SVG declares.
double svg_width(const std::string &svg)
{
    const size_t at = svg.find("width=\"");
    return at == std::string::npos ? 0 : std::stod(svg.substr(at + 7));
}

// One generation is one column of panels, narrower than the picture's title: the picture widens to hold it.
TEST(GridComparison, OneGenerationKeepsThePicturesTitlesInside)
{
    CharacteriseGrid g = small_grid();
    g.generations = {3};
    g.crosstalk = {false};
    const Characterisation c = characterise(testing::library(), g, 2, false);
    for (const auto &[svg, title] : {std::make_pair(detection_svg(c), std::string("detection probability against "
                                                                                  "distance, 5 frames per point")),
                                     std::make_pair(max_range_svg(c), std::string("maximum range against ambient, "
                                                                                  "beside the library's ambient DMAX"))}) {
        ASSERT_NE(svg.find(title), std::string::npos) << title;
        EXPECT_GE(svg_width(svg), 74 + text_width(title, 14)) << title;
    }
}

// A change is the change of the values as shown: 138.04 -> 137.94 reads 138.0 -> 137.9 (-0.1), not (-0.0).
TEST(GridComparison, ChangesAreOfTheValuesAsShown)
{
    Comparison c;
    OutcomeRow a, b;
    a.key = b.key = "near";
    a.frames = b.frames = a.scored_frames = b.scored_frames = 10;
    a.true_targets = b.true_targets = 10;
    a.detected = b.detected = a.assigned = b.assigned = 10;
    a.spread_mm = 138.04;
    b.spread_mm = 137.94;
    a.bias_mm = -0.04;
    b.bias_mm = 0.04;
    c.rows.push_back({a, b, 0});
    const std::string text = comparison_text("x", c, side(), side());
    EXPECT_NE(text.find("138.0 -> 137.9 (-0.1)"), std::string::npos) << text;
    // -0.04 and 0.04 both show as 0.0: one value, no sign.
    EXPECT_EQ(text.find("-0.0"), std::string::npos) << text;
    EXPECT_EQ(text.find("0.0 -> 0.0"), std::string::npos) << text;
}

}  // namespace
}  // namespace tarnek::tool

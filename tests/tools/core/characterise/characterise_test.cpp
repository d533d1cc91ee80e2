// The characterisation: the Wilson interval on known values, the maximum-range search on grids whose
// detection is known, the grid's checks and seeds, and the same outputs whatever the number of threads.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/tool_test_support.h"
#include "tools/core/characterise/characterise.h"
#include "tools/core/characterise/characterise_tables.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/pictures/characterise_picture.h"

namespace tarnek::tool {
namespace {

// Published values of the 95 % Wilson score interval (to four places), and its ends at 0/n and n/n.
TEST(Wilson, KnownValues)
{
    struct Case {
        uint64_t k, n;
        double low, high;
    };
    const Case cases[] = {
        {0, 10, 0.0, 0.2775},  {10, 10, 0.7225, 1.0},   {5, 10, 0.2366, 0.7634},  {1, 20, 0.0089, 0.2361},
        {95, 100, 0.8882, 0.9785}, {0, 1, 0.0, 0.7935}, {1, 1, 0.2065, 1.0},     {50, 100, 0.4038, 0.5962},
    };
    for (const Case &c : cases) {
        const Proportion p = wilson_interval(c.k, c.n);
        SCOPED_TRACE(std::to_string(c.k) + "/" + std::to_string(c.n));
        EXPECT_DOUBLE_EQ(p.value, static_cast<double>(c.k) / static_cast<double>(c.n));
        EXPECT_NEAR(p.low, c.low, 5e-5);
        EXPECT_NEAR(p.high, c.high, 5e-5);
        EXPECT_LE(p.low, p.value);
        EXPECT_GE(p.high, p.value);
    }
    // The ends are exact, not a rounding away from 0 and 1.
    EXPECT_EQ(wilson_interval(0, 37).low, 0.0);
    EXPECT_EQ(wilson_interval(37, 37).high, 1.0);
    // No trials: nothing is known.
    const Proportion none = wilson_interval(0, 0);
    EXPECT_EQ(none.value, 0.0);
    EXPECT_EQ(none.low, 0.0);
    EXPECT_EQ(none.high, 1.0);
    // More successes than trials cannot come from the cells; they are taken as n/n.
    EXPECT_EQ(wilson_interval(12, 10).value, 1.0);
}

TEST(MaxRange, RangeAtLevel)
{
    struct Case {
        const char *name;
        std::vector<double> detection;  // at 1000, 2000, 3000, 4000 mm
        double level;
        bool found;
        double from_mm, max_mm;
        bool beyond;
    };
    const Case cases[] = {
        {"falls off", {1.0, 0.95, 0.6, 0.1}, 0.9, true, 1000, 2000, false},
        {"falls off at 50", {1.0, 0.95, 0.6, 0.1}, 0.5, true, 1000, 3000, false},
        {"exactly the level counts", {0.9, 0.9, 0.89, 0.9}, 0.9, true, 1000, 2000, false},
        {"never reaches it", {0.3, 0.2, 0.1, 0.0}, 0.5, false, 0, 0, false},
        {"the whole grid", {1.0, 1.0, 1.0, 0.99}, 0.9, true, 1000, 4000, true},
        {"a near dead zone", {0.0, 0.95, 0.97, 0.2}, 0.9, true, 2000, 3000, false},
        {"a second run is not joined", {1.0, 0.2, 1.0, 1.0}, 0.9, true, 1000, 1000, false},
    };
    const std::vector<double> distances{1000, 2000, 3000, 4000};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RangeAtLevel r = range_at_level(distances, c.detection, c.level);
        EXPECT_EQ(r.level, c.level);
        EXPECT_EQ(r.found, c.found);
        EXPECT_EQ(r.from_mm, c.from_mm);
        EXPECT_EQ(r.max_mm, c.max_mm);
        EXPECT_EQ(r.beyond_grid, c.beyond);
    }
    EXPECT_FALSE(range_at_level({}, {}, 0.5).found);
}

// A grid whose cells are made up: detection falls linearly with distance, from 1 at the nearest to 0 at
// a reach that grows with reflectance and falls with ambient; distances given out of order.
TEST(MaxRange, RowsOfAGridWhoseDetectionIsKnown)
{
    CharacteriseGrid g;
    g.distances_mm = {3000, 1000, 2000, 4000, 5000};
    g.reflectances = {10, 80};
    g.ambients = {100, 1000};
    g.generations = {3};
    g.crosstalk = {false, true};
    g.frames = 10;
    const auto reach = [](const CellKey &k) { return (k.reflectance == 80 ? 6000.0 : 3000.0) / (k.ambient == 1000 ? 2 : 1); };
    std::vector<CellRow> cells;
    for (size_t i = 0; i < cell_count(g); ++i) {
        CellRow r;
        r.key = cell_key(g, i);
        r.frames = 10;
        r.detection.value = std::max(0.0, 1.0 - r.key.distance_mm / reach(r.key));
        r.ambient_dmax_mm = r.key.crosstalk ? 100 : 300;
        cells.push_back(r);
    }
    const std::vector<MaxRangeRow> rows = max_range_rows(g, cells);
    ASSERT_EQ(rows.size(), 8u);
    // Reflectance fastest, then ambient, generation and crosstalk.
    EXPECT_EQ(rows[0].reflectance, 10);
    EXPECT_EQ(rows[1].reflectance, 80);
    EXPECT_EQ(rows[2].ambient, 1000);
    EXPECT_FALSE(rows[3].crosstalk);
    EXPECT_TRUE(rows[4].crosstalk);
    for (const MaxRangeRow &row : rows) {
        const double r = (row.reflectance == 80 ? 6000.0 : 3000.0) / (row.ambient == 1000 ? 2 : 1);
        SCOPED_TRACE(std::to_string(row.reflectance) + " % at " + std::to_string(row.ambient));
        ASSERT_EQ(row.levels.size(), kRangeLevelCount);
        for (const RangeAtLevel &l : row.levels) {
            // The farthest grid distance d with 1 - d / r >= level.
            double want = 0;
            for (double d : {1000.0, 2000.0, 3000.0, 4000.0, 5000.0}) {
                if (1.0 - d / r >= l.level - 1e-12) {
                    want = d;
                }
            }
            EXPECT_EQ(l.found, want > 0);
            EXPECT_EQ(l.max_mm, want);
            EXPECT_EQ(l.beyond_grid, want == 5000.0);
        }
        EXPECT_EQ(row.ambient_dmax_mm, row.crosstalk ? 100 : 300);
    }
    // 80 % in ambient 100 reaches 6000 mm: 0.83 at 1000 mm, so no distance reaches 90 %, and 50 % up to 3000 mm.
    EXPECT_FALSE(rows[1].levels[0].found);
    EXPECT_EQ(rows[1].levels[1].max_mm, 3000);
}

TEST(CharacteriseGrid, CellsAndSeeds)
{
    const CharacteriseGrid g = default_characterise_grid();
    EXPECT_NO_THROW(validate_grid(g));
    EXPECT_EQ(cell_count(g), 24u * 4u * 3u * 3u);
    // The distance varies fastest, the crosstalk setting slowest.
    EXPECT_EQ(cell_key(g, 1).distance_mm, 500);
    EXPECT_EQ(cell_key(g, 24).reflectance, 17);
    EXPECT_EQ(cell_key(g, 24 * 4).ambient, 1000);
    EXPECT_EQ(cell_key(g, 24 * 4 * 3).generation, 3u);
    // Every generation ranges the same histograms; other cells and frames others.
    CellKey a = cell_key(g, 0);
    CellKey b = a;
    b.generation = 4;
    EXPECT_EQ(frame_seed(1, a, 0), frame_seed(1, b, 0));
    EXPECT_NE(frame_seed(1, a, 0), frame_seed(1, a, 1));
    EXPECT_NE(frame_seed(1, a, 0), frame_seed(2, a, 0));
    b = a;
    b.crosstalk = true;
    EXPECT_NE(frame_seed(1, a, 0), frame_seed(1, b, 0));
    EXPECT_EQ(frame_scene(g, a, 3).seed, frame_seed(g.seed, a, 3));
    EXPECT_EQ(frame_scene(g, b, 0).xtalk > 0, true);
}

TEST(CharacteriseGrid, RefusesWhatCannotRun)
{
    using Change = void (*)(CharacteriseGrid &);
    const std::pair<const char *, Change> cases[] = {
        {"distances: no value given", [](CharacteriseGrid &g) { g.distances_mm.clear(); }},
        {"distance: 0 is out of range", [](CharacteriseGrid &g) { g.distances_mm = {0}; }},
        {"distance: 40000 is out of range", [](CharacteriseGrid &g) { g.distances_mm = {40000}; }},
        {"reflectance: 101 is out of range", [](CharacteriseGrid &g) { g.reflectances = {50, 101}; }},
        {"ambient: -1 is out of range", [](CharacteriseGrid &g) { g.ambients = {-1}; }},
        {"ambient: more than 1e+308", [](CharacteriseGrid &g) { g.ambients = {INFINITY}; }},
        {"reflectances: a value is given twice", [](CharacteriseGrid &g) { g.reflectances = {50, 17, 50}; }},
        {"generation 5 is out of range", [](CharacteriseGrid &g) { g.generations = {3, 5}; }},
        {"frames: 0 is out of range", [](CharacteriseGrid &g) { g.frames = 0; }},
        {"more than 100000 cells",
         [](CharacteriseGrid &g) {
             g.distances_mm.clear();
             for (int d = 1; d <= 20000; ++d) {
                 g.distances_mm.push_back(d);
             }
         }},
    };
    for (const auto &c : cases) {
        CharacteriseGrid g = default_characterise_grid();
        c.second(g);
        const std::string message = testing::error_of([&] { validate_grid(g); });
        EXPECT_NE(message.find(c.first), std::string::npos) << message;
    }
    CharacteriseGrid g = default_characterise_grid();
    g.distances_mm = {std::nan("")};
    EXPECT_THROW(validate_grid(g), UsageError);
}

// A small grid with both crosstalk settings and every generation.
CharacteriseGrid small_grid()
{
    CharacteriseGrid g;
    g.distances_mm = {500, 2500, 4500};
    g.reflectances = {5, 50};
    g.ambients = {1000};
    g.generations = {2, 3, 4};
    g.crosstalk = {false, true};
    g.frames = 6;
    g.seed = 7;
    return g;
}

// Every output of a characterisation, one after the other.
std::string all_outputs(const Characterisation &c)
{
    return characterisation_json(c).dump(2) + cells_csv(c) + max_range_csv(c) + frames_csv(c) + bias_svg(c) +
           detection_svg(c) + max_range_svg(c);
}

TEST(Characterise, SameOutputsWhateverTheThreads)
{
    const CharacteriseGrid g = small_grid();
    std::vector<size_t> told;
    const Characterisation one = characterise(testing::library(), g, 1, true);
    const Characterisation four =
        characterise(testing::library(), g, 4, true, [&](size_t done, size_t total) {
            EXPECT_EQ(total, cell_count(g));
            told.push_back(done);
            // A slow progress bar: cells finish, and the last worker leaves, while it is being drawn.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    EXPECT_EQ(all_outputs(one), all_outputs(four));
    // Progress counts up to every cell.
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front(), 0u);
    EXPECT_EQ(told.back(), cell_count(g));
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    // More threads than cells, and the grid without its frames, give the same cells.
    const Characterisation many = characterise(testing::library(), g, 64, false);
    EXPECT_EQ(cells_csv(many), cells_csv(one));
    // Without the frames kept, the frame table is its header alone.
    EXPECT_EQ(frames_csv(many), frames_csv(Characterisation{}));
}

// One cell run on its own, as a task of a distributed run would, is that cell of the grid.
TEST(Characterise, OneCellIsThatCellOfTheGrid)
{
    const CharacteriseGrid g = small_grid();
    const Characterisation all = characterise(testing::library(), g, 2, true);
    const CharacteriseSetup setup = prepare_characterise(testing::library(), g);
    for (size_t i : {size_t{0}, size_t{4}, cell_count(g) - 1}) {
        std::vector<FrameRow> frames;
        const CellRow row = run_cell(testing::library(), g, setup, i, &frames);
        Characterisation just = all;
        just.cells = {row};
        just.frames = {frames};
        Characterisation from_grid = all;
        from_grid.cells = {all.cells[i]};
        from_grid.frames = {all.frames[i]};
        EXPECT_EQ(cells_csv(just), cells_csv(from_grid));
        EXPECT_EQ(frames_csv(just), frames_csv(from_grid));
    }
}

// What the cells say agrees with the scene: a bright near target is always found, with a small bias and a
// sigma of the spread's order; a dim far one is missed; the crosstalk of the cover glass, compensated,
// leaves the near target found.
TEST(Characterise, CellsSayWhatTheSceneMakesKnown)
{
    const Characterisation c = characterise(testing::library(), small_grid(), 4, false);
    for (const CellRow &r : c.cells) {
        SCOPED_TRACE(std::to_string(r.key.distance_mm) + " mm, " + std::to_string(r.key.reflectance) + " %, gen " +
                     std::to_string(r.key.generation) + (r.key.crosstalk ? ", crosstalk" : ""));
        EXPECT_EQ(r.frames, 6u);
        EXPECT_EQ(r.true_targets, 6u);
        EXPECT_EQ(r.failed_frames, 0u);
        EXPECT_LE(r.detection.low, r.detection.value);
        EXPECT_GE(r.detection.high, r.detection.value);
        EXPECT_EQ(r.assigned, r.detected + r.biased_misses);
        if (r.key.distance_mm == 500 && r.key.reflectance == 50) {
            EXPECT_EQ(r.detected, 6u);
            EXPECT_LT(std::fabs(r.bias_mm), 100.0);
            EXPECT_GT(r.sigma_reports, 0u);
            EXPECT_GT(r.mean_sigma_mm, 0.0);
        }
        if (r.key.distance_mm == 4500 && r.key.reflectance == 5) {
            EXPECT_EQ(r.detected, 0u);
        }
        EXPECT_GT(r.ambient_dmax_mm, 0.0);
    }
}

}  // namespace
}  // namespace tarnek::tool

// Reports assigned to true targets one to one, nearest first: detections in the band, biased misses
// outside it, false targets left over; and the bias and spread of the assigned reports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tools/core/analysis/scoring.h"
#include "tools/core/analysis/sweep.h"

namespace tarnek::tool {
namespace {

TARNEK_range_results reported(const std::vector<int16_t> &ranges)
{
    TARNEK_range_results r;
    std::memset(&r, 0, sizeof r);
    r.entry_count = static_cast<uint8_t>(ranges.size());
    for (size_t i = 0; i < ranges.size(); ++i) {
        r.entries[i].peak_range_mm = ranges[i];
    }
    return r;
}

std::vector<TargetTruth> truth_at(const std::vector<Target> &targets)
{
    std::vector<TargetTruth> truth;
    for (const Target &t : targets) {
        truth.push_back({t, 0, 0.0});
    }
    return truth;
}

constexpr TargetOutcome D = TargetOutcome::Detected;
constexpr TargetOutcome B = TargetOutcome::BiasedMiss;
constexpr TargetOutcome M = TargetOutcome::Missed;

struct Case {
    const char *what;
    std::vector<Target> truth;
    std::vector<int16_t> ranges;
    std::vector<TargetOutcome> outcomes;  // per true target
    std::vector<int> entries;             // the report assigned to each true target, or -1
    unsigned false_targets;
};

TEST(Scoring, ReportsAreAssignedOneToOneNearestFirst)
{
    const Case cases[] = {
        // A dark target reported 300 to 580 mm too far: seen, biased, and not also a false target.
        {"5 % target 300 mm too far", {{1500, 5}}, {1800}, {B}, {0}, 0},
        {"5 % target just inside its 275 mm band", {{1500, 5}}, {1775}, {D}, {0}, 0},
        {"5 % target 580 mm too far", {{1500, 5}}, {2080}, {B}, {0}, 0},
        // The near target's report is its own; the far one, reported short, is a biased miss of its own
        // report, never of the near target's.
        {"two targets, far one short", {{1000, 20}, {5500, 90}}, {1022, 4973}, {D, B}, {0, 1}, 0},
        {"two targets, far one unreported", {{1000, 20}, {5500, 90}}, {1022}, {D, M}, {0, -1}, 0},
        {"two targets, reports out of order", {{1000, 20}, {5500, 90}}, {5400, 1010}, {D, D}, {1, 0}, 0},
        // Nearest first across the targets: the report goes to the true target it is nearest to, although
        // the first true target would take it too.
        {"one report between two targets", {{1000, 50}, {1200, 50}}, {1150}, {M, D}, {-1, 0}, 0},
        {"the other report left over is a biased miss", {{1000, 50}, {2400, 50}}, {1150, 1000}, {D, B}, {1, 0}, 0},
        {"two reports in one band", {{2000, 50}}, {1990, 2100}, {D}, {0}, 1},
        {"a ghost and nothing near", {{1000, 50}}, {}, {M}, {-1}, 0},
        {"no target, one report", {}, {3000}, {}, {}, 1},
        {"a report far off is still the target's own", {{1000, 50}}, {7000}, {B}, {0}, 0},
    };
    for (const Case &c : cases) {
        const FrameScore s = score_frame(truth_at(c.truth), reported(c.ranges));
        ASSERT_EQ(s.targets.size(), c.truth.size()) << c.what;
        unsigned detected = 0, biased = 0;
        for (size_t t = 0; t < c.truth.size(); ++t) {
            EXPECT_EQ(s.targets[t].outcome, c.outcomes[t]) << c.what << ", true target " << t;
            EXPECT_EQ(s.targets[t].entry, c.entries[t]) << c.what << ", true target " << t;
            if (c.entries[t] >= 0) {
                EXPECT_EQ(s.targets[t].error_mm, c.ranges[static_cast<size_t>(c.entries[t])] - c.truth[t].distance_mm)
                    << c.what;
                EXPECT_EQ(s.truth_of_entry[static_cast<size_t>(c.entries[t])], static_cast<int>(t)) << c.what;
            }
            detected += c.outcomes[t] == D ? 1 : 0;
            biased += c.outcomes[t] == B ? 1 : 0;
        }
        EXPECT_EQ(s.detected, detected) << c.what;
        EXPECT_EQ(s.biased_misses, biased) << c.what;
        EXPECT_EQ(s.misses(), c.truth.size() - detected) << c.what;
        EXPECT_EQ(s.false_targets, c.false_targets) << c.what;
    }
}

TEST(Scoring, TheSweepMarksATargetWithItsOwnReportOnly)
{
    // The far target of two, unreported: its mark would otherwise sit at the near target's range.
    const std::vector<TargetTruth> truth = truth_at({{1000, 20}, {5500, 90}});
    const TARNEK_range_results r = reported({1022});
    const FrameScore s = score_frame(truth, r);
    SweepAccumulator sweep(10, 30000);
    add_scored_frame(sweep, 3, truth, &s, r);
    const std::vector<SweepSeries> series = sweep.series();
    ASSERT_EQ(series.size(), 1u);
    ASSERT_EQ(series[0].buckets.size(), 2u);
    EXPECT_EQ(series[0].buckets[0].reported, 1u);
    EXPECT_EQ(series[0].buckets[1].reported, 0u);
    EXPECT_EQ(series[0].buckets[1].misses, 1u);
}

TEST(Scoring, SummaryGivesBiasAndSpreadOfTheAssignedReports)
{
    SummaryAccumulator totals;
    const std::vector<TargetTruth> one = truth_at({{1000, 50}});
    // Errors +10, +30 (detections) and +500 (a biased miss); a frame without truth adds nothing to them.
    for (int16_t range : {1010, 1030, 1500}) {
        const FrameScore s = score_frame(one, reported({range}));
        totals.add(3, &s);
    }
    totals.add(3, nullptr, 1);
    const std::vector<GenerationSummary> g = totals.summaries();
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].frames, 4u);
    EXPECT_EQ(g[0].true_targets, 4u);
    EXPECT_EQ(g[0].detected, 2u);
    EXPECT_EQ(g[0].biased_misses, 1u);
    EXPECT_EQ(g[0].misses(), 2u);
    EXPECT_EQ(g[0].false_targets, 0u);
    EXPECT_DOUBLE_EQ(g[0].mean_error_mm, 20.0);
    EXPECT_DOUBLE_EQ(g[0].max_error_mm, 30.0);
    EXPECT_EQ(g[0].assigned, 3u);
    EXPECT_NEAR(g[0].bias_mm, 180.0, 1e-9);
    // Sample standard deviation of 10, 30, 500.
    EXPECT_NEAR(g[0].spread_mm, std::sqrt(((170.0 * 170.0) + (150.0 * 150.0) + (320.0 * 320.0)) / 2.0), 1e-9);
}

}  // namespace
}  // namespace tarnek::tool

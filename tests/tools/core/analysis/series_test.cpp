// The time series: every frame counted, columns merged two by two and bounded, the fields of each frame
// where they belong.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/tools/tool_test_support.h"
#include "tools/core/analysis/series.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/pictures/series_picture.h"

namespace tarnek::tool {
namespace {

// Sigma is derived from the position in the list, 32 for the first target and 64 for the second,
// so a value landing in the wrong slot shows up. The caller must keep the list within the entries
// array, since nothing here checks it.
TARNEK_range_results results_with(const std::vector<std::pair<int16_t, uint8_t>> &targets)
{
    TARNEK_range_results r;
    std::memset(&r, 0, sizeof r);
    r.entry_count = static_cast<uint8_t>(targets.size());
    for (size_t i = 0; i < targets.size(); ++i) {
        r.entries[i].peak_range_mm = targets[i].first;
        r.entries[i].range_status = targets[i].second;
        r.entries[i].sigma = static_cast<uint16_t>(32 * (i + 1));
        r.entries[i].signal_events = 1000;
    }
    r.ambient_dmax[0] = 80;
    return r;
}

TEST(Series, ColumnsHoldEveryFrameAndStayBounded)
{
    // 1000 frames into 16 columns need 62.5 frames a column on average, so this cannot pass
    // without repeated merging.
    SeriesAccumulator s(16);
    const TARNEK_range_results one = results_with({{1000, 19}});
    for (int i = 1; i <= 1000; ++i) {
        // The ambient value follows the frame number, so each column's minimum and maximum can be
        // checked against the first and last frame it covers, however the frames were merged.
        s.add(i, &one, true, 1000 + i, nullptr);
    }
    EXPECT_EQ(s.frames(), 1000u);
    EXPECT_LE(s.columns().size(), 16u);
    unsigned frames = 0;
    double last = 0;
    for (const SeriesColumn &c : s.columns()) {
        frames += c.frames;
        EXPECT_GT(c.x_first, last);  // in order, none overlapping
        last = c.x_last;
        // Each frame carries one target, so a merge that dropped or doubled samples would make
        // these two counts differ.
        EXPECT_EQ(c.range[0].count, c.frames);
        EXPECT_EQ(c.ambient.min, 1000 + c.x_first);
        EXPECT_EQ(c.ambient.max, 1000 + c.x_last);
    }
    EXPECT_EQ(frames, 1000u);
}

TEST(Series, AFrameGivesEachTargetItsSlotAndMarksDropoutsAndStatuses)
{
    SeriesAccumulator s(100);
    const TARNEK_range_results two = results_with({{1000, 19}, {5000, 6}});
    const TARNEK_range_results none = results_with({});
    const std::vector<TargetTruth> truth{{{1000, 20}, 0, 0}, {{5500, 90}, 0, 0}};
    // The flag is false here although results_with stored 80 in ambient_dmax. The value must then
    // be ignored, while the next frame, with the flag true, has the same 80 taken.
    s.add(1, &two, false, 1000, &truth);
    s.add(2, &none, true, 1000, nullptr);
    // Null results stand for an error reply. The frame still takes a column of its own, so the
    // time axis keeps its place.
    s.add(3, nullptr, true, 1000, nullptr);
    ASSERT_EQ(s.columns().size(), 3u);
    const SeriesColumn &a = s.columns()[0];
    EXPECT_EQ(a.range[0].mean(), 1000);
    EXPECT_EQ(a.range[1].mean(), 5000);
    EXPECT_EQ(a.sigma[1].mean(), 2.0);  // 64 in 1/32 mm
    // The statuses are a bit set in which status n sets bit n, so merging columns can keep all of
    // them without a list.
    EXPECT_EQ(a.statuses, (uint64_t{1} << 19) | (uint64_t{1} << 6));
    EXPECT_EQ(a.dmax[0].count, 0u);  // not written by the frame's generation
    EXPECT_EQ(a.truth.min, 1000);
    EXPECT_EQ(a.truth.max, 5500);
    EXPECT_EQ(s.columns()[1].without_target, 1u);
    EXPECT_EQ(s.columns()[1].dmax[0].mean(), 80);
    EXPECT_EQ(s.columns()[2].error_replies, 1u);
    const std::string svg = series_svg("t", s, all_series_fields(), "frame");
    for (const char *cls : {"series-line", "dropout", "error-reply", "status-mark"}) {
        EXPECT_NE(svg.find(std::string("class=\"") + cls + "\""), std::string::npos) << cls;
    }
}

TEST(Series, FieldsAreNamedAsTheCommandLineNamesThem)
{
    for (SeriesField f : all_series_fields()) {
        EXPECT_EQ(parse_series_field(series_field_name(f)), f);
    }
    // The message lists the accepted names in order, so adding or renaming a field means changing
    // this text as well.
    EXPECT_EQ(testing::error_of([] { parse_series_field("phase"); }),
              "--fields: 'phase' is not one of range, sigma, status, ambient, signal, dmax");
}

}  // namespace
}  // namespace tarnek::tool

// The pictures are well-formed SVG and hold the elements they promise.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "analysis.h"
#include "svg.h"
#include "tool_test_support.h"

namespace tarnek::tool {
namespace {

// A small XML check: balanced tags, quoted attributes; returns element counts by class (and by tag name
// under "<tag>"), or fails the test.
std::map<std::string, int> parse_svg(const std::string &text)
{
    std::map<std::string, int> counts;
    std::vector<std::string> open;
    size_t i = 0;
    // Each pass handles one tag and resumes after its '>'. A raw '<' or '>' in a label or
    // attribute would be taken for markup, so the pictures must escape them.
    while ((i = text.find('<', i)) != std::string::npos) {
        const size_t end = text.find('>', i);
        if (end == std::string::npos) {
            ADD_FAILURE() << "unterminated tag at " << i;
            return counts;
        }
        std::string tag = text.substr(i + 1, end - i - 1);
        i = end + 1;
        // Declarations and comments have no closing tag, so they must not reach the stack of open
        // elements.
        if (tag.empty() || tag[0] == '?' || tag[0] == '!') {
            continue;
        }
        if (tag[0] == '/') {
            EXPECT_FALSE(open.empty()) << "closing " << tag << " without an open tag";
            if (!open.empty()) {
                // The closing tag still has its slash here: with "g" on top of the stack, "/g" is
                // expected.
                EXPECT_EQ("/" + open.back(), tag);
                open.pop_back();
            }
            continue;
        }
        const bool self_closing = tag.back() == '/';
        // Cuts at the first space or slash, so both "rect/" and "rect x=..." give "rect"; with
        // neither, the whole tag is the name.
        const std::string name = tag.substr(0, tag.find_first_of(" /"));
        EXPECT_EQ(std::count(tag.begin(), tag.end(), '"') % 2, 0) << "unbalanced quotes in <" << tag << ">";
        ++counts["<" + name + ">"];
        const size_t cls = tag.find("class=\"");
        if (cls != std::string::npos) {
            // Skips the 7 characters of class=" and reads up to the next quote. The whole value is
            // one key: class="a b" counts under "a b", not under "a" and "b".
            ++counts[tag.substr(cls + 7, tag.find('"', cls + 7) - cls - 7)];
        }
        if (!self_closing) {
            open.push_back(name);
        }
    }
    EXPECT_TRUE(open.empty()) << "unclosed <" << (open.empty() ? "" : open.back()) << ">";
    return counts;
}

TEST(Svg, HistogramPictureShowsBinsThresholdsWindowsAndRanges)
{
    Scene scene;
    scene.targets = {{1000.0, 20.0}, {5500.0, 90.0}};
    scene.seed = 5;
    const auto &lib = testing::library();
    const ProcessRequest request = scene_request(lib, scene, 3);
    const ProcessResult result = run_process(lib, request);
    const HistogramPicture picture = histogram_picture(lib, request, result, synthesise(lib, scene).truth);
    const auto counts = parse_svg(histogram_svg(picture));
    // at() throws for a class that never occurred, so a missing element fails the test instead of
    // reading as 0.
    EXPECT_EQ(counts.at("<svg>"), 1);
    EXPECT_EQ(counts.at("bin"), 12);  // the 12-bin period after the ambient group is removed
    EXPECT_EQ(counts.at("threshold"), 1);
    EXPECT_EQ(counts.at("ambient"), 1);
    EXPECT_EQ(counts.at("true-phase"), 2);
    EXPECT_EQ(counts.at("peak-phase"), 2);
    EXPECT_EQ(counts.at("range-label"), 2);
    EXPECT_GE(counts.at("pulse-window"), 2);
}

TEST(Svg, SweepPictureHasOnePointPerDetection)
{
    const std::vector<SweepSeries> series{{"generation 3", {{500, 510}, {1000, 990}}}, {"generation 4", {{500, 505}}}};
    // The title tests escaping: written raw, "<a & b>" would be pushed as an open element "a" and
    // break the tag balance.
    const auto counts = parse_svg(sweep_svg("sweep <a & b>", series, 2000));
    // Two points of the first series and one of the second; the legend has one entry per series.
    EXPECT_EQ(counts.at("point"), 3);
    EXPECT_EQ(counts.at("legend"), 2);
    EXPECT_EQ(counts.at("identity"), 1);
}

TEST(Svg, PlotCommandWritesAPicture)
{
    int status = 0;
    const std::string svg = testing::run_tool("plot histogram --target 1500:50 --generation 4", &status);
    // Stops here when the command failed, since its output need not be a picture then.
    ASSERT_EQ(status, 0);
    const auto counts = parse_svg(svg);
    EXPECT_EQ(counts.at("peak-phase"), 1);
    const std::string sweep = testing::run_tool("plot sweep --from 500 --to 2000 --step 500", &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(parse_svg(sweep).at("legend"), 3);
}

}  // namespace
}  // namespace tarnek::tool

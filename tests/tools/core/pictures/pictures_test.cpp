// The pictures are well-formed SVG and hold the elements they promise, where they promise them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "tests/tools/tool_test_support.h"
#include "tools/core/analysis/histogram_view.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/pictures/histogram_picture.h"
#include "tools/core/pictures/svg_writer.h"
#include "tools/core/pictures/sweep_picture.h"
#include "tools/core/process/requests.h"

namespace tarnek::tool {
namespace {

// Turns scenes and sweeps into SVG text, reads that text back into a flat list of elements and
// checks it against the data it was drawn from. For a histogram, draw takes a scene through
// request, processing, picture and SVG, and returns the picture together with the parsed elements.
// The tests then pick elements by class with of_class and compare their number, colour and
// position. An attribute that is missing reads as empty text or 0, so a test that relies on a
// value first has to find the element. The last tests take the same parser to the output of the
// plot commands.
struct Element {
    std::string tag;
    std::map<std::string, std::string> attrs;
    std::string cls() const { return attrs.count("class") ? attrs.at("class") : ""; }
    double num(const std::string &name) const { return attrs.count(name) ? std::stod(attrs.at(name)) : 0.0; }
    std::string style() const { return attrs.count("style") ? attrs.at("style") : ""; }
};

// A small XML check: balanced tags, quoted attributes; returns every element with its attributes, or
// fails the test.
std::vector<Element> parse_svg(const std::string &text)
{
    std::vector<Element> elements;
    // Names of the elements not yet closed, innermost last. Each closing tag must match the last
    // one, and the list must be empty at the end.
    std::vector<std::string> open;
    size_t i = 0;
    while ((i = text.find('<', i)) != std::string::npos) {
        // A tag ends at the next '>', so text and attribute values have to carry that character
        // escaped.
        const size_t end = text.find('>', i);
        if (end == std::string::npos) {
            ADD_FAILURE() << "unterminated tag at " << i;
            return elements;
        }
        std::string tag = text.substr(i + 1, end - i - 1);
        i = end + 1;
        // The XML declaration, comments and a document type are no elements and need no closing
        // tag.
        if (tag.empty() || tag[0] == '?' || tag[0] == '!') {
            continue;
        }
        if (tag[0] == '/') {
            EXPECT_FALSE(open.empty()) << "closing " << tag << " without an open tag";
            if (!open.empty()) {
                EXPECT_EQ("/" + open.back(), tag);
                open.pop_back();
            }
            continue;
        }
        const bool self_closing = tag.back() == '/';
        EXPECT_EQ(std::count(tag.begin(), tag.end(), '"') % 2, 0) << "unbalanced quotes in <" << tag << ">";
        Element e;
        // The name ends at the first space or slash, so "rect/" gives "rect".
        e.tag = tag.substr(0, tag.find_first_of(" /"));
        // At each turn the position is the space before a name. In rect x="1" y="2"/ it starts at
        // 4, finds =" at 6 and the closing quote at 9, stores x as 1 and goes on from 10. After y
        // it stands on the slash, finds no further =" and stops.
        for (size_t a = tag.find(' '); a != std::string::npos && a < tag.size();) {
            const size_t eq = tag.find("=\"", a);
            if (eq == std::string::npos) {
                break;
            }
            const size_t close = tag.find('"', eq + 2);
            e.attrs[tag.substr(a + 1, eq - a - 1)] = tag.substr(eq + 2, close - eq - 2);
            a = close + 1;
        }
        elements.push_back(e);
        if (!self_closing) {
            open.push_back(e.tag);
        }
    }
    EXPECT_TRUE(open.empty()) << "unclosed <" << (open.empty() ? "" : open.back()) << ">";
    return elements;
}

// Compares the whole class attribute, so "raw-bin" is not counted as "bin", and an element with
// two classes would be found under neither. Document order is kept.
std::vector<Element> of_class(const std::vector<Element> &all, const std::string &cls)
{
    std::vector<Element> out;
    std::copy_if(all.begin(), all.end(), std::back_inserter(out), [&](const Element &e) { return e.cls() == cls; });
    return out;
}

// Cuts the colour out of an inline style: "fill:#123456;stroke:none" gives "#123456". With no
// semicolon after it the length is far too large and substr stops at the end of the text. A style
// without a fill gives an empty string.
std::string fill_of(const Element &e)
{
    const std::string s = e.style();
    const size_t f = s.find("fill:");
    return f == std::string::npos ? "" : s.substr(f + 5, s.find(';', f) - f - 5);
}

// Keeps the numbers and the drawing made from them side by side, so that a test can hold one
// against the other.
struct Drawn {
    HistogramPicture picture;
    std::vector<Element> elements;
};

Drawn draw(const Scene &scene, uint8_t generation, CountScale scale = CountScale::Linear)
{
    const auto &lib = testing::library();
    const ProcessRequest request = scene_request(lib, scene, generation);
    const ProcessResult result = run_process(lib, request);
    // The truth comes from synthesising the same scene that the request was made from, so the true
    // marks belong to the histogram that is drawn.
    const std::vector<TargetTruth> truth = synthesise(lib, scene).truth;
    Drawn d{histogram_picture(lib, request, result, &truth), {}};
    d.elements = parse_svg(histogram_svg(d.picture, scale));
    return d;
}

// The scene shared by most histogram tests: targets at 1000 mm and 5500 mm. The wrapping test
// needs the nearer one's window to run over the end of the period, so a change of distance here
// can break it.
Scene two_targets()
{
    Scene scene;
    scene.targets = {{1000.0, 20.0}, {5500.0, 90.0}};
    scene.seed = 5;
    return scene;
}

TEST(HistogramPicture, ShowsBinsThresholdsWindowsRangesAndTruth)
{
    const Drawn d = draw(two_targets(), 3);
    EXPECT_EQ(of_class(d.elements, "bin").size(), 12u);  // the 12-bin period after the ambient group is removed
    EXPECT_EQ(of_class(d.elements, "threshold").size(), 1u);
    EXPECT_EQ(of_class(d.elements, "ambient").size(), 1u);
    EXPECT_EQ(of_class(d.elements, "zero-phase").size(), 1u);
    EXPECT_EQ(of_class(d.elements, "true-phase").size(), 2u);
    EXPECT_EQ(of_class(d.elements, "true-label").size(), 2u);
    EXPECT_EQ(of_class(d.elements, "peak-phase").size(), 2u);
    EXPECT_EQ(of_class(d.elements, "target-key").size(), 2u);
    EXPECT_EQ(of_class(d.elements, "truth-key").size(), 1u);
    EXPECT_EQ(of_class(d.elements, "count-title").size(), 1u);
    EXPECT_GE(of_class(d.elements, "mm-tick").size(), 5u);  // about 9.5 m over the period, a tick per 1000 or 2000 mm
}

TEST(HistogramPicture, WithCompensationTheRawHistogramStandsBesideTheSubtractedOneWithTheShape)
{
    const auto &lib = testing::library();
    Scene scene = two_targets();
    scene.xtalk = 2000;
    const ProcessRequest request =
        compensated_request(synthesise(lib, scene).histogram, 3, offline_xtalk_calibration(lib, 1));
    const HistogramPicture p = histogram_picture(lib, request, run_process(lib, request), nullptr);
    // These stop the test on a mismatch, since the loop below indexes all three lists by the
    // length of the first.
    ASSERT_EQ(p.raw_bins.size(), p.bins.size());
    ASSERT_EQ(p.xtalk_bins.size(), p.bins.size());
    int32_t xtalk_total = 0;
    for (size_t i = 0; i < p.bins.size(); ++i) {
        // What the ranging works on is the raw histogram less the crosstalk, never below 0.
        EXPECT_EQ(p.bins[i], std::max(0, p.raw_bins[i] - p.xtalk_bins[i])) << "bin " << i;
        xtalk_total += p.xtalk_bins[i];
    }
    // The sum may differ from the scene's 2000 events by a tenth.
    EXPECT_NEAR(xtalk_total, 2000, 200);  // the calibration's shape holds the cover glass's events
    const std::vector<Element> e = parse_svg(histogram_svg(p));
    EXPECT_EQ(of_class(e, "raw-bin").size(), p.bins.size());
    EXPECT_EQ(of_class(e, "xtalk").size(), 1u);
    // Without compensation neither is drawn.
    const Drawn plain = draw(two_targets(), 3);
    EXPECT_TRUE(plain.picture.raw_bins.empty());
    EXPECT_TRUE(of_class(plain.elements, "raw-bin").empty());
    EXPECT_TRUE(of_class(plain.elements, "xtalk").empty());
}

TEST(HistogramPicture, EachTargetHasItsOwnColourAndAWrappedWindowIsDrawnInItsParts)
{
    const Drawn d = draw(two_targets(), 3);
    ASSERT_EQ(d.picture.targets.size(), 2u);
    // The near target's window runs from bin 11 over the end of the period to bin 6: two parts,
    // never a band across the whole picture.
    const PlotTarget &near = d.picture.targets[0];
    ASSERT_GE(near.end_bin, d.picture.period) << "the fixture's first window no longer wraps";
    std::map<std::string, double> width_by_colour;
    std::map<std::string, int> parts_by_colour;
    double plot_width = 0;
    for (const Element &bin : of_class(d.elements, "bin")) {
        // Each bar is drawn 2 units narrower than its bin, so adding 2 per bar gives back the full
        // width of the plot.
        plot_width += bin.num("width") + 2;
    }
    for (const Element &w : of_class(d.elements, "pulse-window")) {
        // Both parts of a wrapped window share one fill, so adding widths by colour gives each
        // window's full width again.
        width_by_colour[fill_of(w)] += w.num("width");
        ++parts_by_colour[fill_of(w)];
    }
    ASSERT_EQ(width_by_colour.size(), 2u) << "the two windows share a colour";
    const double bin_width = plot_width / 12;
    // The end bin of a wrapped window is counted on past the period and not folded back. From bin
    // 11 to bin 6 of the next 12-bin period it is 18, and 18 - 11 + 1 gives 8 bins.
    const int near_bins = near.end_bin - near.start_bin + 1;
    const int far_bins = d.picture.targets[1].end_bin - d.picture.targets[1].start_bin + 1;
    std::vector<double> widths;
    for (const auto &kv : width_by_colour) {
        widths.push_back(kv.second / bin_width);
    }
    // The map is ordered by colour, which says nothing about which target is which, so the
    // narrower width is compared with the narrower window and the wider with the wider.
    std::sort(widths.begin(), widths.end());
    EXPECT_NEAR(widths[0], std::min(near_bins, far_bins), 0.05);
    EXPECT_NEAR(widths[1], std::max(near_bins, far_bins), 0.05);
    // Only the wrapped window is cut, so the larger number of parts is exactly 2.
    EXPECT_EQ(std::max(parts_by_colour.begin()->second, parts_by_colour.rbegin()->second), 2);
    // Peak lines, brackets and labels in the targets' colours.
    std::set<std::string> peak_colours;
    for (const Element &p : of_class(d.elements, "peak-phase")) {
        const std::string s = p.style();
        // Skips the 7 characters of "stroke:" and takes the next 7, the length of a colour written
        // as # and six digits.
        peak_colours.insert(s.substr(s.find("stroke:") + 7, 7));
    }
    EXPECT_EQ(peak_colours.size(), 2u);
    EXPECT_GE(of_class(d.elements, "window-bracket").size(), 3u);  // the wrapped window has two
}

TEST(HistogramPicture, LabelsStayOutOfTheBars)
{
    const Drawn d = draw(two_targets(), 4);
    // In SVG y grows downwards, so the top of the bars is their smallest y and the bottom the
    // largest y plus height. The starting values give way to the first bar.
    double bars_top = 1e9, bars_bottom = 0;
    for (const Element &bin : of_class(d.elements, "bin")) {
        bars_top = std::min(bars_top, bin.num("y"));
        bars_bottom = std::max(bars_bottom, bin.num("y") + bin.num("height"));
    }
    for (const char *above : {"range-label", "true-label"}) {
        for (const Element &label : of_class(d.elements, above)) {
            EXPECT_LT(label.num("y"), bars_top) << above << " drawn over the bars";
        }
    }
    for (const char *below : {"target-key", "truth-key"}) {
        for (const Element &key : of_class(d.elements, below)) {
            // The 12 units taken off keep room above the key's own y, so that the lettering stays
            // clear of the bars too.
            EXPECT_GT(key.num("y") - 12, bars_bottom) << below << " drawn over the bars";
        }
    }
}

TEST(HistogramPicture, ZeroDistanceAndTheDistanceScaleFollowTheRangeConversion)
{
    const Drawn d = draw(two_targets(), 3);
    // Zero distance at bin 1.5 (reference phase 3072), and one bin of about 794 mm.
    EXPECT_DOUBLE_EQ(d.picture.zero_phase, 3072);
    EXPECT_NEAR(d.picture.mm_per_bin, 794.1, 0.5);
    EXPECT_DOUBLE_EQ(d.picture.mm_at_zero, 0);
    // Each reported range is where the scale puts its peak phase, to within the conversion's truncation.
    for (const PlotTarget &t : d.picture.targets) {
        // A phase counts 2048 to a bin. A peak at 5120 lies 2048 past the zero phase of 3072,
        // which is one bin, or about 794 mm.
        const double mm = d.picture.mm_at_zero + (t.peak_phase - d.picture.zero_phase) / 2048 * d.picture.mm_per_bin;
        EXPECT_NEAR(mm, t.range_mm, 1.5);
    }
}

TEST(HistogramPicture, GenerationTwoWindowsSurroundThePeakBin)
{
    Scene scene;
    scene.targets = {{1500.0, 50.0}};
    const Drawn d = draw(scene, 2);
    ASSERT_EQ(d.picture.targets.size(), 1u);
    const PlotTarget &t = d.picture.targets[0];
    EXPECT_EQ(t.end_bin - t.start_bin + 1, 5);  // the 5-bin range window of the default configuration
    // Five bins have a middle one: a window from 3 to 7 gives 5, and a peak phase anywhere within
    // bin 5 is cut down to 5 as well.
    EXPECT_EQ((t.start_bin + t.end_bin) / 2, static_cast<int>(t.peak_phase / 2048));
    EXPECT_TRUE(of_class(d.elements, "threshold").empty());  // generation 2 has no per-bin threshold
}

// Where a line of the given class crosses the count axis, as a fraction of the plot height from its bottom.
double height_fraction(const Drawn &d, const std::string &cls)
{
    double top = 1e9, bottom = 0;
    for (const Element &bin : of_class(d.elements, "bin")) {
        top = std::min(top, bin.num("y"));
        bottom = std::max(bottom, bin.num("y") + bin.num("height"));
    }
    // The class must be present in the picture, since front() of an empty list is undefined.
    const Element e = of_class(d.elements, cls).front();
    // A line gives its height as y1. Other shapes give a list of points such as "40,120 60,118",
    // where the text after the first comma is read up to the space, giving 120.
    const double y = e.tag == "line" ? e.num("y1") : std::stod(e.attrs.at("points").substr(e.attrs.at("points").find(',') + 1));
    // The tallest bar reaches about 1/1.08 of the plot (linear) or less (log): measure against the bars' span.
    return (bottom - y) / (bottom - top);
}

TEST(HistogramPicture, LogScaleKeepsAmbientAndThresholdVisibleNextToAStrongNearTarget)
{
    Scene scene;
    scene.targets = {{200.0, 100.0}};  // about 150 000 events in the peak bin over an ambient of 1000
    const Drawn linear = draw(scene, 3, CountScale::Linear);
    const Drawn log = draw(scene, 3, CountScale::Log);
    // On the linear scale 1000 events beside 150 000 reach less than one hundredth of the tallest
    // bar, so both lines lie almost on the axis.
    EXPECT_LT(height_fraction(linear, "ambient"), 0.02);
    EXPECT_LT(height_fraction(linear, "threshold"), 0.02);
    EXPECT_GT(height_fraction(log, "ambient"), 0.3);
    // Being lifted off the axis is not enough: the threshold must also stay apart from the ambient
    // line, and above it.
    EXPECT_GT(height_fraction(log, "threshold") - height_fraction(log, "ambient"), 0.005);
    EXPECT_EQ(parse_count_scale("log"), CountScale::Log);
}

TEST(HistogramPicture, AmbientScaleStartsJustBelowTheAmbientLevel)
{
    Scene scene;
    scene.targets = {{1500.0, 5.0}};
    scene.ambient = 20000;
    // The pulse of a dark target stands about 1 % above a bright ambient: from 0 it is a sliver on top
    // of the bars, from just below the ambient level it is several times taller.
    const double linear = 1 - height_fraction(draw(scene, 3, CountScale::Linear), "ambient");
    const double from_ambient = 1 - height_fraction(draw(scene, 3, CountScale::FromAmbient), "ambient");
    // This is the share of the bars' span that lies above the ambient line. A pulse 1 % above the
    // ambient leaves about 0.01 when the axis starts at 0.
    EXPECT_LT(linear, 0.02);
    EXPECT_GT(from_ambient, 4 * linear);
    EXPECT_THROW(parse_count_scale("cubic"), UsageError);
}

TEST(HistogramPicture, TruthIsLeftOutOnlyWhenTheInputDoesNotKnowIt)
{
    const auto &lib = testing::library();
    const ProcessRequest request = scene_request(lib, two_targets(), 3);
    const ProcessResult result = run_process(lib, request);
    const auto unknown = parse_svg(histogram_svg(histogram_picture(lib, request, result, nullptr)));
    EXPECT_TRUE(of_class(unknown, "truth-key").empty());
    EXPECT_TRUE(of_class(unknown, "true-phase").empty());
    // An empty list is not the same as none given: the input knows the scene and it holds no
    // target, so the key for the truth is still drawn.
    const std::vector<TargetTruth> none;
    const auto empty_scene = parse_svg(histogram_svg(histogram_picture(lib, request, result, &none)));
    EXPECT_EQ(of_class(empty_scene, "truth-key").size(), 1u);
}

TEST(HistogramPicture, DataForThePageHoldsThePicture)
{
    const Drawn d = draw(two_targets(), 3);
    std::string text;
    append_picture_json(text, d.picture);
    const json j = json::parse(text);
    EXPECT_EQ(j["g"], 3);
    EXPECT_EQ(j["b"].size(), 12u);
    EXPECT_EQ(j["h"].size(), 12u);
    EXPECT_EQ(j["T"].size(), 2u);
    EXPECT_EQ(j["T"][0][3], d.picture.targets[0].range_mm);
    EXPECT_EQ(j["R"].size(), 2u);
    EXPECT_DOUBLE_EQ(j["R"][1][1].get<double>(), 5500.0);
    HistogramPicture unknown = d.picture;
    // The copy still holds the true targets, so the flag alone must turn them into null in the
    // data.
    unknown.truth_known = false;
    // The picture is appended to what the text already holds, and two JSON values in a row would
    // not parse.
    text.clear();
    append_picture_json(text, unknown);
    EXPECT_TRUE(json::parse(text)["R"].is_null());
}

TEST(Sweep, PictureShowsMarksMissesErrorsAndTheBand)
{
    SweepAccumulator sweep(5, 2000);
    // The measured distance is handed over by pointer, and a null pointer records a miss, as at
    // 1500 mm below.
    const int a = 510, b = 990, c = 505;
    sweep.add(3, 500, &a);
    sweep.add(3, 1000, &b);
    sweep.add(3, 1500, nullptr);
    sweep.add(4, 500, &c);
    sweep.add(2, 500, &c);
    // The title holds markup characters on purpose. Unescaped, "<a & b>" would be parsed as an
    // open tag that is never closed, and the next closing tag would not match it.
    const auto e = parse_svg(sweep_svg("sweep <a & b>", sweep.series(), 2000));
    // Four of the five measurements have a result: two for generation 3 and one each for
    // generations 4 and 2. The miss has no error to draw, so the error points number four too.
    EXPECT_EQ(of_class(e, "point").size(), 4u);
    EXPECT_EQ(of_class(e, "error-point").size(), 4u);
    EXPECT_EQ(of_class(e, "miss").size(), 2u);  // the miss at 1500 mm, and the legend's sample
    EXPECT_EQ(of_class(e, "band").size(), 2u);
    EXPECT_EQ(of_class(e, "identity").size(), 1u);
    EXPECT_EQ(of_class(e, "legend").size(), 3u);
    // A shape for each generation, the legend's marks the same as the points'.
    std::map<std::string, std::set<std::string>> shapes;
    for (const char *cls : {"point", "legend-mark"}) {
        for (const Element &m : of_class(e, cls)) {
            shapes[cls].insert(m.tag);
        }
    }
    EXPECT_EQ(shapes["point"], (std::set<std::string>{"circle", "rect", "polygon"}));
    EXPECT_EQ(shapes["legend-mark"], shapes["point"]);
}

TEST(Sweep, PlotCommandsWritePictures)
{
    int status = 0;
    const auto hist = parse_svg(testing::run_tool("plot histogram --target 1500:50 --generation 4 --scale log", &status));
    ASSERT_EQ(status, 0);
    EXPECT_EQ(of_class(hist, "peak-phase").size(), 1u);
    const auto sweep = parse_svg(testing::run_tool("plot sweep --from 500 --to 2000 --step 500", &status));
    ASSERT_EQ(status, 0);
    EXPECT_EQ(of_class(sweep, "legend").size(), 3u);
    // Four distances, 500 to 2000 in steps of 500, for three generations make 12 measurements,
    // each drawn as a point or a miss. The 1 taken off is the legend's sample miss.
    EXPECT_EQ(of_class(sweep, "point").size() + of_class(sweep, "miss").size() - 1, 12u);
}

TEST(Sweep, PlotHistogramDrawsTheTruthOfASceneFile)
{
    int status = 0;
    const std::string file = testing::temp_path("two.json");
    testing::run_tool("scene --target 1000:20 --target 5500:90 --as request -o " + file, &status);
    ASSERT_EQ(status, 0);
    const auto from_request = parse_svg(testing::run_tool("plot histogram " + file, &status));
    ASSERT_EQ(status, 0);
    // The plot command is given no target, so the two true phases can only come from what the
    // scene command stored in the file.
    EXPECT_EQ(of_class(from_request, "true-phase").size(), 2u);
    const std::string hist = testing::temp_path("two-histogram.json");
    testing::run_tool("scene --target 1000:20 --target 5500:90 --as histogram -o " + hist, &status);
    const auto from_histogram = parse_svg(testing::run_tool("plot histogram " + hist + " --generation 4", &status));
    ASSERT_EQ(status, 0);
    EXPECT_EQ(of_class(from_histogram, "true-phase").size(), 2u);
    // An older request file calls the scene "comment".
    const auto old = parse_svg(testing::run_tool("plot histogram " + testing::fixture("process1_two_targets.json"), &status));
    ASSERT_EQ(status, 0);
    EXPECT_EQ(of_class(old, "true-phase").size(), 2u);
}

}  // namespace
}  // namespace tarnek::tool

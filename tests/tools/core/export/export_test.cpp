// The export of frames as CSV and HDF5: one row per target and one for a frame without, the fields a
// generation does not write left empty, the format told by the output's name, numbers written exactly.
#include <gtest/gtest.h>

#include <hdf5.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/core/frame_support.h"
#include "tests/tools/tool_test_support.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/export/csv_export.h"
#include "tools/core/export/export.h"
#include "tools/core/files/output_file.h"

namespace tarnek::tool {
namespace {

using testing::ListSource;
using testing::scene_frame;

// Sets the targets alone; ambient light, crosstalk, noise and seed stay at the defaults of Scene.
Scene scene_of(std::vector<Target> targets)
{
    Scene s;
    s.targets = std::move(targets);
    return s;
}

// A small CSV reader of the test's own, so the export isn't checked with its own code. The header
// comes back as row 0. Lines are split before quotes are looked at, so a quoted field must not
// contain a line break.
std::vector<std::vector<std::string>> csv_rows(const std::string &text)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Starts with one empty field, and each comma outside quotes opens another. A line ending
        // in a comma therefore yields an empty last field, which the column counts below rely on.
        std::vector<std::string> fields(1);
        bool quoted = false;
        for (size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            // Two quotes inside a quoted field stand for one. In "two, ""quoted""" the pair before
            // the q adds a single quote and the comma stays text; of the three at the end, the
            // first two add a quote and the last closes the field. This test must come before the
            // plain quote's.
            if (c == '"' && quoted && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = !quoted;
            } else if (c == ',' && !quoted) {
                fields.emplace_back();
            } else {
                fields.back() += c;
            }
        }
        rows.push_back(fields);
    }
    return rows;
}

std::string exported(std::vector<FrameExchange> frames, ExportFormat format, const std::string &name)
{
    ListSource source(std::move(frames));
    const std::string path = testing::temp_path(name);
    OutputFile out(path);
    export_frames(source, format, out);
    // The file is put in place by the commit, so it has to come before the read.
    out.commit();
    return testing::read_whole(path);
}

size_t column(const std::string &name)
{
    const std::vector<CsvColumn> &c = csv_columns();
    for (size_t i = 0; i < c.size(); ++i) {
        if (name == c[i].name) {
            return i;
        }
    }
    // A misspelt column fails the test without ending it; the 0 returned keeps the caller's index
    // valid.
    ADD_FAILURE() << "no column " << name;
    return 0;
}

TEST(Export, CsvHasARowPerTargetAndOneForAFrameWithout)
{
    // One frame for each case: two targets with a scene name that needs quoting, a known scene
    // without targets, and a frame whose truth is taken away below.
    std::vector<FrameExchange> frames{scene_frame(scene_of({{1000, 20}, {5500, 90}}), 3, "two, \"quoted\"", 4),
                                      scene_frame(scene_of({}), 2, "empty", 0),
                                      scene_frame(scene_of({{1500, 50}}), 2, "g2", 1)};
    frames[2].truth_known = false;
    frames[2].truth.clear();
    const std::vector<std::vector<std::string>> rows = csv_rows(exported(frames, ExportFormat::Csv, "rows.csv"));
    // The header, two rows for the two targets, one for the empty frame and one for the third: 5.
    // The assertion is fatal because the rows are indexed up to 4 from here on.
    ASSERT_EQ(rows.size(), 1u + 2 + 1 + 1);
    for (const std::vector<std::string> &row : rows) {
        EXPECT_EQ(row.size(), csv_columns().size());
    }
    EXPECT_EQ(rows[0][0], "frame");
    // The two targets of frame 1, its scene quoted as RFC 4180 quotes it, its truth, what each detects.
    EXPECT_EQ(rows[1][column("frame")], "1");
    EXPECT_EQ(rows[2][column("frame")], "1");
    EXPECT_EQ(rows[1][column("scene")], "two, \"quoted\"");
    EXPECT_EQ(rows[1][column("scene_frame")], "4");
    EXPECT_EQ(rows[1][column("true_distances_mm")], "1000;5500");
    EXPECT_EQ(rows[1][column("target")], "0");
    EXPECT_EQ(rows[2][column("target")], "1");
    EXPECT_EQ(rows[1][column("detects_mm")], "1000");
    EXPECT_FALSE(rows[1][column("low_range_mm")].empty());
    EXPECT_FALSE(rows[1][column("ambient_dmax_4_mm")].empty());
    const double sigma = std::stod(rows[1][column("sigma")]);
    // Exact equality is fair: dividing by 32 changes just the binary exponent, so no rounding
    // comes in.
    EXPECT_EQ(std::stod(rows[1][column("sigma_mm")]), sigma / 32);
    // A frame that reports nothing is one row with no target.
    EXPECT_EQ(rows[3][column("frame")], "2");
    // Known truth with no distances says that the scene is empty. It has to stay distinct from
    // unknown truth, which writes 0 here.
    EXPECT_EQ(rows[3][column("truth_known")], "1");
    EXPECT_EQ(rows[3][column("true_distances_mm")], "");
    EXPECT_EQ(rows[3][column("target")], "");
    // Generation 2 writes no phase bounds, pulse bins or DMAX; a frame of unknown truth detects nothing.
    EXPECT_EQ(rows[4][column("generation")], "2");
    EXPECT_EQ(rows[4][column("truth_known")], "0");
    // Shows that the row does hold a reported target, so the empty fields after it come from the
    // generation and not from a missing result.
    EXPECT_FALSE(rows[4][column("range_mm")].empty());
    EXPECT_EQ(rows[4][column("low_range_mm")], "");
    EXPECT_EQ(rows[4][column("start_bin")], "");
    EXPECT_EQ(rows[4][column("ambient_dmax_0_mm")], "");
    EXPECT_EQ(rows[4][column("detects_mm")], "");
}

TEST(Export, TheFormatIsTheOptionsOrTheOutputsName)
{
    EXPECT_EQ(export_format("", "run.h5"), ExportFormat::Hdf5);
    EXPECT_EQ(export_format("", "run.hdf5"), ExportFormat::Hdf5);
    EXPECT_EQ(export_format("", "run.csv"), ExportFormat::Csv);
    // A dash has no extension to go by, so standard output gets CSV unless the option says
    // otherwise.
    EXPECT_EQ(export_format("", "-"), ExportFormat::Csv);
    EXPECT_EQ(export_format("hdf5", "-"), ExportFormat::Hdf5);
    // The option wins over the name, even where the two disagree.
    EXPECT_EQ(export_format("csv", "run.h5"), ExportFormat::Csv);
}

TEST(Export, NumbersAreWrittenSoThatTheyReadBackTheSame)
{
    // 2133.3333333333335 and 29999.999999999996 need all 17 significant digits to read back as the
    // same double; fewer would give a neighbour. The comparison is therefore exact, with no
    // tolerance.
    for (double v : {0.0, 1000.0, 2133.3333333333335, 86.34375, 0.1, 1e-300, 29999.999999999996}) {
        EXPECT_EQ(std::stod(exact_number(v)), v) << exact_number(v);
    }
    EXPECT_EQ(exact_number(3100.0), "3100");
    // 86.34375 is 2763 / 32, exact in binary, so it needs no further digits.
    EXPECT_EQ(exact_number(86.34375), "86.34375");
}

TEST(Export, AnInputWithoutFramesIsAnError)
{
    for (ExportFormat format : {ExportFormat::Csv, ExportFormat::Hdf5}) {
        // The source and the output are made anew for each format, so the second can't fail merely
        // because the first used them up.
        ListSource source({});
        OutputFile out(testing::temp_path("none.out"));
        EXPECT_EQ(testing::error_of([&] { export_frames(source, format, out); }),
                  "list <of> frames: no histogram-processing frame with its reply");
    }
}

// The number of rows of a dataset of the file.
hsize_t rows_of(hid_t file, const char *name)
{
    const hid_t d = H5Dopen2(file, name, H5P_DEFAULT);
    EXPECT_GE(d, 0) << name;
    const hid_t space = H5Dget_space(d);
    // Room for two dimensions, enough for a plain table and for one with a row of values per
    // frame. HDF5 fills one element per dimension, so a dataset of higher rank must not be passed
    // here.
    hsize_t dims[2] = {0, 0};
    H5Sget_simple_extent_dims(space, dims, nullptr);
    H5Sclose(space);
    H5Dclose(d);
    return dims[0];
}

TEST(Export, Hdf5HoldsEveryTableWithARowPerFrameOrTarget)
{
    // The scene is synthesised once and copied 5000 times, which gives tables of some length
    // without the cost of 5000 scenes.
    std::vector<FrameExchange> frames(5000, scene_frame(scene_of({{1000, 20}, {5500, 90}}), 3, "two", 0));
    frames.push_back(scene_frame(scene_of({}), 4, "none", 0));
    const std::string image = exported(frames, ExportFormat::Hdf5, "tables.h5");
    ASSERT_GT(image.size(), 8u);
    const hid_t file = H5Fopen(testing::temp_path("tables.h5").c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    ASSERT_GE(file, 0);
    EXPECT_EQ(rows_of(file, "frames"), frames.size());
    EXPECT_EQ(rows_of(file, "histograms"), frames.size());
    EXPECT_EQ(rows_of(file, "ambient_dmax"), frames.size());
    EXPECT_EQ(rows_of(file, "configuration/config"), frames.size());
    // The last frame has no true target, so 5001 frames give 2 x 5000 = 10000 rows.
    EXPECT_EQ(rows_of(file, "truth"), 2 * (frames.size() - 1));
    // Scenes are stored once per scene and not per frame: "two" and "none".
    EXPECT_EQ(rows_of(file, "scenes"), 2u);
    // More than 5000 rows means that some frame contributed more than one result. The exact number
    // is left to the algorithm.
    EXPECT_GT(rows_of(file, "results"), frames.size() - 1);
    // The same frames give the same bytes: no object of the file holds a time (two runs within the same
    // second would not tell).
    std::vector<std::string> timed;
    // Visits the objects of the file from the root on. The lambda captures nothing, as HDF5 takes
    // a plain function pointer, so the list travels through the void pointer. Returning 0
    // continues the walk, so all objects with a time are collected for the message.
    H5Ovisit2(
        file, H5_INDEX_NAME, H5_ITER_NATIVE,
        [](hid_t, const char *name, const H5O_info_t *info, void *data) -> herr_t {
            if (info->mtime != 0 || info->ctime != 0) {
                static_cast<std::vector<std::string> *>(data)->push_back(name);
            }
            return 0;
        },
        &timed, H5O_INFO_TIME);
    EXPECT_TRUE(timed.empty()) << "objects with times: " << ::testing::PrintToString(timed);
    H5Fclose(file);
    // Written under another name and compared as a whole, so neither the file's name nor anything
    // else that varies between two exports may enter the bytes.
    EXPECT_EQ(exported(frames, ExportFormat::Hdf5, "again.h5"), image);
}

}  // namespace
}  // namespace tarnek::tool

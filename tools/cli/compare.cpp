// `tarnek compare`: a recording, a capture or a grid of scenes through two sides, each a build of the library
// with overrides of the requests' records, and the change of every outcome per scene or cell; a gate for a
// tuning change with --fail-if-worse.
#include <memory>
#include <sys/stat.h>

#include "tools/cli/commands.h"
#include "tools/cli/grid_options.h"
#include "tools/cli/validators.h"
#include "tools/core/characterise/characterise_tables.h"
#include "tools/core/common/json.h"
#include "tools/core/common/text.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/compare/comparison.h"
#include "tools/core/compare/comparison_text.h"
#include "tools/core/compare/grid_comparison.h"
#include "tools/core/compare/tolerances.h"
#include "tools/core/driver/driver_library.h"
#include "tools/core/files/command_files.h"
#include "tools/core/files/input_file.h"
#include "tools/core/files/output_file.h"
#include "tools/core/pictures/characterise_picture.h"

namespace tarnek::tool {
namespace {

// What compare answers by its exit status: 1 for worse, so its input errors are 2, as replay's are.
constexpr int kCompareWorse = 1;
constexpr int kCompareInputError = kExitUsageError;

// Filled by the option parser and read by run through a const reference. An empty string means
// that the option was not given. side_overrides, compare_input and compare_grid_of each receive
// just the part of it that they need.
struct CompareOptions {
    std::string input;
    bool grid = false;
    GridOptions grid_options;
    std::vector<std::string> libraries;
    // The plain --set and --overrides write to side B, so `--set config.max_sigma=120` alone
    // compares A with the records as they came against B with the changed field.
    std::vector<std::string> set_a, set_b;
    std::string overrides_a, overrides_b;
    std::string fail_if_worse;
    // Set by register_compare and dereferenced by run without a null check, so it must be set
    // before the callback can run. Its count() tells whether the gate was asked for, which decides
    // both the exit status and the gate's text.
    CLI::Option *fail_option = nullptr;
    size_t max_listed = 20;
    std::string page;
    std::string json_output;
};

// A side's overrides: its JSON file, then its --set words over it.
json side_overrides(const std::string &file, const std::vector<std::string> &words)
{
    // Starts as an empty object, so a side without a file hands overrides_of a valid base to which
    // the words are added.
    json base = json::object();
    if (!file.empty()) {
        base = parse_json(read_text_file(file), file);
        // An array or a bare number is valid JSON too, but it has no records to look fields up in,
        // so it is refused here with the file's name rather than later in the middle of a
        // comparison.
        if (!base.is_object()) {
            throw UsageError(file + ": the overrides are a JSON object of records and fields, e.g. "
                                    "{\"config\": {\"max_sigma\": 120}}");
        }
    }
    return overrides_of(words, base);
}

// Whether two paths name one file, so that it is loaded once.
bool same_file(const std::string &a, const std::string &b)
{
    struct stat sa, sb;
    // Equal strings settle it without touching the disk. Otherwise device and inode are compared,
    // and since stat follows symbolic links, a link and its target count as one file. If either
    // stat fails the answer is false, and the loading of the second path is left to report the
    // problem.
    return a == b || (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
                      sa.st_ino == sb.st_ino);
}

// What one comparison gives, whatever its input: its name, rows and changed frames, and its pictures.
struct Compared {
    std::string name;
    Comparison comparison;
    std::string pictures;  // the page's pictures in place of the sweeps (a grid's), or empty
    // Merged into the top level of the JSON document by run. It must be an object even when there
    // is nothing to add, because update() takes an object.
    json extra = json::object();  // more of the JSON (a grid's axes)
};

// The recording or capture, frame by frame on both sides.
Compared compare_input(const CompareOptions &o, const CompareSide &a, const CompareSide &b)
{
    InputFile file(o.input, "recording or capture");
    const std::unique_ptr<FrameSource> frames = recording_or_capture_frames(file);
    Compared out{frames->name(), compare_frames(*frames, a, b, o.max_listed), "", json::object()};
    // Nothing compared is an error at once, with the reader's own reason if it has one. When some
    // frames were compared before the reading stopped, the result is returned with unread set, and
    // run reports that after writing the results.
    if (out.comparison.frames == 0) {
        throw ToolError(out.comparison.unread.empty() ? out.name + ": no histogram-processing frame to compare"
                                                      : out.comparison.unread,
                        kCompareInputError);
    }
    return out;
}

// The grid characterised on both sides, with both sides' pictures overlaid.
Compared compare_grid_of(const CompareOptions &o, const CharacteriseGrid &grid, const CompareSide &a,
                         const CompareSide &b)
{
    // The same grid, seeds included, goes to both sides, so a difference in a cell comes from the
    // builds or the overrides and not from another draw of noise. Each side gets its own labelled
    // bar.
    const GridComparison g = compare_grid(grid, a, b, grid_threads(o.grid_options), o.max_listed,
                                          grid_progress_bar("A "), grid_progress_bar("B "));
    Compared out;
    out.name = grid_input_name(g);
    out.comparison = g.comparison;
    // Side A is drawn as the main picture and side B is passed by pointer as the overlay. A
    // non-empty string here replaces the sweeps in the page.
    out.pictures = "<h2>Both sides' characterisation</h2>\n<div>" + detection_svg(g.a, &g.b) + "</div>\n<div>" +
                   bias_svg(g.a, &g.b) + "</div>\n<div>" + max_range_svg(g.a, &g.b) + "</div>\n";
    // Only the axes are taken from A's characterisation; they describe B as well, since both ran
    // one grid.
    out.extra["grid"] = characterisation_json(g.a)["grid"];
    return out;
}

int run(const GlobalOptions &global, const CompareOptions &o)
{
    // True in both wrong cases: with --grid and a file, both sides of the test are true, and with
    // neither, both are false. The parser already excludes the first case, but only this test
    // catches the second.
    if (o.grid == !o.input.empty()) {
        throw UsageError("compare: name a recording or capture, or --grid and the grid's options, not both");
    }
    // The grid is checked before any build is loaded, as characterise checks it.
    const CharacteriseGrid grid = o.grid ? grid_from_options(o.grid_options) : CharacteriseGrid{};
    if (o.libraries.size() > 2) {
        throw UsageError("compare: --library names the build of side A, then of side B: at most two");
    }
    // Checked before the run, which can be long, so that a wrong destination is refused before any
    // frame is processed.
    for (const auto &[file, option] : {std::make_pair(o.page, "--page"), std::make_pair(o.json_output, "--json")}) {
        if (file == "-") {
            throw UsageError(std::string(option) + " - is standard output, which the comparison's table takes. name a file");
        }
    }
    // The tolerances are parsed before the libraries load, so a misspelt outcome ends the command
    // early.
    const Tolerances tolerances = o.fail_option->count() > 0 ? parse_tolerances(o.fail_if_worse) : Tolerances{};
    // With no --library both sides take the global library, with one both take that one, and with
    // two A takes the first and B the second.
    const std::string path_a = o.libraries.empty() ? global.library : o.libraries.front();
    const std::string path_b = o.libraries.size() == 2 ? o.libraries.back() : path_a;
    CommandFiles()
        .input(path_a)
        .input(path_b)
        .input(o.input)
        .input(o.overrides_a)
        .input(o.overrides_b)
        .output(o.page, "--page")
        .output(o.json_output, "--json")
        .check();
    const json over_a = side_overrides(o.overrides_a, o.set_a);
    const json over_b = side_overrides(o.overrides_b, o.set_b);
    // Two builds of one soname load side by side from their own files (RTLD_LOCAL); one file is loaded once.
    const DriverLibrary lib_a(path_a);
    std::unique_ptr<DriverLibrary> own_b;
    // An empty path_b stands for the default library, so the path that lib_a really loaded is put
    // in its place. The test then holds and no second copy is loaded.
    if (!same_file(lib_a.path(), path_b.empty() ? lib_a.path() : path_b)) {
        own_b = std::make_unique<DriverLibrary>(path_b);
    }
    // The sides below keep raw pointers to the libraries, so lib_a and own_b must stay alive until
    // the texts and pages have been written.
    const DriverLibrary &lib_b = own_b ? *own_b : lib_a;
    const bool builds_differ = own_b != nullptr;
    const CompareSide a{&lib_a, over_a, side_name(lib_a, builds_differ, over_a)};
    const CompareSide b{&lib_b, over_b, side_name(lib_b, builds_differ, over_b)};

    const Compared compared = o.grid ? compare_grid_of(o, grid, a, b) : compare_input(o, a, b);
    const Comparison &c = compared.comparison;
    // Without --fail-if-worse the list stays empty, so the command ends with kExitOk however large
    // the changes are.
    const std::vector<std::string> worse = o.fail_option->count() > 0 ? worse_than(c, tolerances) : std::vector<std::string>{};
    std::unique_ptr<OutputFile> page = optional_output(o.page);
    std::unique_ptr<OutputFile> json_out = optional_output(o.json_output);
    if (page) {
        page->write(comparison_page(compared.name, c, a, b, worse, compared.pictures));
    }
    if (json_out) {
        json j = comparison_json(compared.name, c, a, b);
        j.update(compared.extra);
        // Set after the merge so that no extra member can replace it. An empty array means either
        // that the gate passed or that no gate was asked for.
        j["worse"] = worse;
        json_out->write(j.dump(2) + "\n");
    }
    // The page and the JSON are put in place before the table is printed, so a failure here leaves
    // no table on standard output that suggests a finished run. An entry is null when its option
    // was not given.
    commit_outputs({page.get(), json_out.get()});
    std::string text = comparison_text(compared.name, c, a, b);
    if (o.fail_option->count() > 0) {
        text += gate_text(o.fail_if_worse, worse);
    }
    write_text_file("-", text);
    if (!c.notes.empty()) {
        print_warning(c.notes);
    }
    // Thrown last, after the results for the readable part are out. It takes precedence over the
    // gate: input that breaks off gives kCompareInputError even if the frames before the break
    // were already worse.
    if (!c.unread.empty()) {
        throw ToolError(c.unread + "; the comparison is of the rest of " + compared.name, kCompareInputError);
    }
    return worse.empty() ? kExitOk : kCompareWorse;
}

}  // namespace

void register_compare(CLI::App &app, const GlobalOptions &global)
{
    // The parser keeps references to these fields and the callback runs after this function has
    // returned, so the callback holds a shared pointer to keep them alive. global is captured by
    // reference and must outlive the app.
    auto o = std::make_shared<CompareOptions>();
    CLI::App *cmd = app.add_subcommand("compare", "Run a recording, a capture or a grid of scenes through two builds or "
                                                  "two configurations and give the change of every outcome per scene "
                                                  "or cell");
    CLI::Option *file = cmd->add_option("file", o->input, "Recording of `tarnek demo --record`, or a capture (pcap, "
                                                          "pcapng); or none, with --grid");
    CLI::Option *grid = cmd->add_flag("--grid", o->grid, "Characterise a grid of scenes on both sides instead, with the "
                                                         "grid options of tarnek characterise (--distances, ...)");
    file->excludes(grid);
    cmd->add_option("--library", o->libraries, "The build of side A, then of side B (one: both sides; none: the "
                                               "tool's own library)");
    cmd->add_option("--set", o->set_b, "Side B changes a field of every request: RECORD.FIELD=VALUE, e.g. "
                                       "config.max_sigma=120; repeatable");
    cmd->add_option("--set-a", o->set_a, "Side A changes a field of every request, as --set does for B");
    cmd->add_option("--overrides", o->overrides_b, "Side B's changes as a JSON file: {\"config\": {\"max_sigma\": 120}} "
                                                   "(--set words apply over it)");
    cmd->add_option("--overrides-a", o->overrides_a, "Side A's changes as a JSON file");
    o->fail_option = cmd->add_option("--fail-if-worse", o->fail_if_worse,
                                     "Exit 1 when B is worse than A by more than TOLERANCES in any scene or cell: "
                                     "detection=1%,bias=5mm,spread=5mm,false=0.02,changed=3; an outcome not named "
                                     "may not get worse at all (changed: not checked unless named)");
    cmd->add_option("--max-listed", o->max_listed, "Changed frames listed at most (all are counted)")
        ->check(whole_number(0, 1000000))
        ->capture_default_str();
    cmd->add_option("--page", o->page, "Write an HTML page with both sides' sweeps (of a grid: its characterisation's "
                                       "pictures) overlaid to this file");
    cmd->add_option("--json", o->json_output, "Write the comparison as JSON to this file");
    // Every grid option requires --grid, so `compare run.jsonl --seed 5` is refused instead of
    // having its seed silently ignored.
    for (CLI::Option *option : add_grid_options(*cmd, o->grid_options)) {
        option->needs(grid);
    }
    cmd->footer("Exit status: 0 compared (and, with --fail-if-worse, not worse); 1 worse than the tolerances; 2 a "
                "usage or input error.\n"
                "Example: tarnek compare run.jsonl --set config.max_sigma=120 --fail-if-worse detection=1%,bias=5mm\n"
                "Example: tarnek compare --grid --frames 50 -g 2,3 --set config.max_sigma=120 --page grid.html");
    cmd->callback([&global, o] {
        int status = 0;
        try {
            status = run(global, *o);
        } catch (const ExitStatus &) {
            throw;
        } catch (const UsageError &) {
            throw;
        } catch (const ToolError &e) {
            // The message is kept and the status becomes kCompareInputError, so that a script can
            // read status 1 as worse and not as a library that failed to load.
            throw ToolError(e.what(), kCompareInputError);
        }
        if (status != kExitOk) {
            throw ExitStatus(status);  // the lines of what is worse say why
        }
    });
}

}  // namespace tarnek::tool

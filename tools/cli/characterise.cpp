// `tarnek characterise`: a grid of scenes ranged by the library called directly, on every core, with
// detection, false targets, bias, spread, sigma and the maximum range per cell, as tables and pictures.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/cli/commands.h"
#include "tools/cli/validators.h"
#include "tools/core/characterise/characterise.h"
#include "tools/core/characterise/characterise_tables.h"
#include "tools/core/common/text.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/driver/driver_library.h"
#include "tools/core/files/command_files.h"
#include "tools/core/files/output_file.h"
#include "tools/core/pictures/characterise_picture.h"

namespace tarnek::tool {
namespace {

constexpr unsigned kMaxThreads = 1024;
constexpr size_t kMaxAxisValues = 10000;

struct CharacteriseOptions {
    std::vector<std::string> distances;
    std::vector<std::string> reflectances;
    std::vector<std::string> ambients;
    std::vector<unsigned> generations;
    std::string crosstalk = "off";
    unsigned frames = 100;
    uint64_t seed = 1;
    unsigned threads = 0;  // 0: every core
    std::string json_output;
    std::string csv;
    std::string range_csv;
    std::string frames_csv;
    std::string bias_svg;
    std::string detection_svg;
    std::string range_svg;
};

// A value of an axis option: a number, or FROM:TO:STEP for the numbers from FROM to TO in steps of STEP.
void add_axis_values(const std::string &option, const std::string &item, std::vector<double> &values)
{
    const size_t colon = item.find(':');
    if (colon == std::string::npos) {
        double v = 0;
        if (!parse_decimal(item, &v)) {
            throw UsageError(option + ": '" + item + "' is not a number nor FROM:TO:STEP");
        }
        values.push_back(v);
        return;
    }
    const size_t second = item.find(':', colon + 1);
    double from = 0, to = 0, step = 0;
    if (second == std::string::npos || !parse_decimal(item.substr(0, colon), &from) ||
        !parse_decimal(item.substr(colon + 1, second - colon - 1), &to) || !parse_decimal(item.substr(second + 1), &step)) {
        throw UsageError(option + ": '" + item + "' is not a number nor FROM:TO:STEP");
    }
    if (!(step > 0) || !std::isfinite(from) || !std::isfinite(to) || !(to >= from) ||
        (to - from) / step >= kMaxAxisValues) {
        throw UsageError(option + ": '" + item + "' is no range: FROM at most TO, STEP above 0, at most " +
                         std::to_string(kMaxAxisValues) + " values");
    }
    // Counted in whole steps, so that no value drifts by repeated addition.
    const auto count = static_cast<size_t>(std::floor((to - from) / step + 1e-9)) + 1;
    for (size_t i = 0; i < count; ++i) {
        values.push_back(from + static_cast<double>(i) * step);
    }
}

// The values of an axis as given, or the default ones when the option was not given.
std::vector<double> axis(const std::string &option, const std::vector<std::string> &items,
                         const std::vector<double> &fallback)
{
    if (items.empty()) {
        return fallback;
    }
    std::vector<double> values;
    for (const std::string &item : items) {
        add_axis_values(option, item, values);
        if (values.size() > kMaxAxisValues) {
            throw UsageError(option + ": more than " + std::to_string(kMaxAxisValues) + " values");
        }
    }
    return values;
}

std::vector<bool> crosstalk_settings(const std::string &word)
{
    if (word == "on") {
        return {true};
    }
    if (word == "both") {
        return {false, true};
    }
    return {false};
}

CharacteriseGrid grid_of(const CharacteriseOptions &o)
{
    CharacteriseGrid g = default_characterise_grid();
    g.distances_mm = axis("--distances", o.distances, g.distances_mm);
    g.reflectances = axis("--reflectances", o.reflectances, g.reflectances);
    g.ambients = axis("--ambients", o.ambients, g.ambients);
    if (!o.generations.empty()) {
        g.generations = o.generations;
    }
    g.crosstalk = crosstalk_settings(o.crosstalk);
    g.frames = o.frames;
    g.seed = o.seed;
    validate_grid(g);
    return g;
}

// A bar on standard error, redrawn in place, only when standard error is a terminal.
CharacteriseProgress progress_bar()
{
    if (isatty(STDERR_FILENO) == 0) {
        return nullptr;
    }
    return [](size_t done, size_t total) {
        constexpr int kWidth = 40;
        const int filled = total > 0 ? static_cast<int>(done * kWidth / total) : kWidth;
        std::fprintf(stderr, "\r[%s%s] %zu/%zu cells", std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(kWidth - filled), ' ').c_str(), done, total);
        if (done == total) {
            std::fprintf(stderr, "\n");
        }
        std::fflush(stderr);
    };
}

// An output the command may write: the file its option names, the option, and how its text is made.
struct NamedOutput {
    std::string path;
    const char *option;
    std::function<std::string(const Characterisation &)> text;
};

// Seven, as commit_outputs takes them: in a list written out.
std::array<NamedOutput, 7> outputs_of(const CharacteriseOptions &o)
{
    return {{
        {o.json_output, "--json", [](const Characterisation &c) { return characterisation_json(c).dump(2) + "\n"; }},
        {o.csv, "--csv", cells_csv},
        {o.range_csv, "--range-csv", max_range_csv},
        {o.frames_csv, "--frames-csv", frames_csv},
        {o.bias_svg, "--bias-svg", bias_svg},
        {o.detection_svg, "--detection-svg", detection_svg},
        {o.range_svg, "--range-svg", max_range_svg},
    }};
}

void run(const GlobalOptions &global, CharacteriseOptions o)
{
    const CharacteriseGrid grid = grid_of(o);
    std::array<NamedOutput, 7> outputs = outputs_of(o);
    // With no output named, the JSON goes to standard output.
    if (std::all_of(outputs.begin(), outputs.end(), [](const NamedOutput &n) { return n.path.empty(); })) {
        outputs.front().path = "-";
    }
    CommandFiles files;
    files.input(global.library);
    for (const NamedOutput &n : outputs) {
        files.output(n.path, n.option);
    }
    files.check();
    const DriverLibrary lib(global.library);
    const unsigned threads = o.threads > 0 ? o.threads : std::max(1u, std::thread::hardware_concurrency());
    const Characterisation c = characterise(lib, grid, threads, !o.frames_csv.empty(), progress_bar());
    std::array<std::unique_ptr<OutputFile>, 7> files_open;
    for (size_t i = 0; i < outputs.size(); ++i) {
        files_open[i] = optional_output(outputs[i].path);
        if (files_open[i]) {
            files_open[i]->write(outputs[i].text(c));
        }
    }
    commit_outputs({files_open[0].get(), files_open[1].get(), files_open[2].get(), files_open[3].get(),
                    files_open[4].get(), files_open[5].get(), files_open[6].get()});
}

}  // namespace

void register_characterise(CLI::App &app, const GlobalOptions &global)
{
    auto o = std::make_shared<CharacteriseOptions>();
    CLI::App *cmd = app.add_subcommand("characterise", "Range a grid of scenes (distances x reflectances x ambient "
                                                       "levels x generations) through the library on every core: "
                                                       "detection, false targets, bias, spread, sigma, maximum range");
    cmd->add_option("--distances", o->distances,
                    "Target distances, mm: numbers or FROM:TO:STEP (default 250:6000:250)")
        ->delimiter(',');
    cmd->add_option("--reflectances", o->reflectances, "Target reflectances, percent (default 5,17,50,88)")
        ->delimiter(',');
    cmd->add_option("--ambients", o->ambients, "Ambient levels, events per bin (default 200,1000,5000)")
        ->delimiter(',');
    cmd->add_option("-g,--generations", o->generations, "Generations (default 2,3,4)")
        ->delimiter(',')
        ->check(whole_number(2, 4));
    cmd->add_option("--crosstalk", o->crosstalk,
                    "Cover-glass crosstalk, compensated over an offline calibration: off, on or both")
        ->check(one_of({"off", "on", "both"}))
        ->capture_default_str();
    cmd->add_option("-n,--frames", o->frames, "Seeded frames per cell")
        ->check(whole_number(1, kMaxCharacteriseFrames))
        ->capture_default_str();
    cmd->add_option("--seed", o->seed, "Seed of the photon noise")
        ->check(whole_number(0, UINT64_MAX))
        ->capture_default_str();
    cmd->add_option("--threads", o->threads, "Threads (default: one per core)")->check(whole_number(1, kMaxThreads));
    cmd->add_option("--json", o->json_output,
                    "JSON of the grid, the cells and the maximum range (standard output when no output is named)");
    cmd->add_option("--csv", o->csv, "CSV of the cells, one line per cell");
    cmd->add_option("--range-csv", o->range_csv,
                    "CSV of the maximum range at 90 % and 50 % detection, per reflectance, ambient, generation "
                    "and crosstalk");
    cmd->add_option("--frames-csv", o->frames_csv,
                    "CSV of every frame: the cell, frame, seed, true distance and the report assigned to it");
    cmd->add_option("--bias-svg", o->bias_svg, "Picture of bias +- spread against distance, per reflectance");
    cmd->add_option("--detection-svg", o->detection_svg, "Picture of detection probability against distance");
    cmd->add_option("--range-svg", o->range_svg, "Picture of the maximum range against ambient, with the DMAX");
    cmd->footer("Example: tarnek characterise --frames 50 --csv cells.csv --range-csv range.csv "
                "--bias-svg bias.svg --detection-svg detection.svg --range-svg range.svg");
    cmd->callback([&global, o] { run(global, *o); });
}

}  // namespace tarnek::tool

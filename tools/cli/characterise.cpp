// `tarnek characterise`: a grid of scenes ranged by the library called directly, on every core, with
// detection, false targets, bias, spread, sigma and the maximum range per cell, as tables and pictures.
#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/cli/commands.h"
#include "tools/cli/grid_options.h"
#include "tools/core/characterise/characterise.h"
#include "tools/core/characterise/characterise_tables.h"
#include "tools/core/driver/driver_library.h"
#include "tools/core/files/command_files.h"
#include "tools/core/files/output_file.h"
#include "tools/core/pictures/characterise_picture.h"

namespace tarnek::tool {
namespace {

// Ranges a grid of scenes once and makes every requested output from that single result.
// register_characterise binds the options and a callback to the parser; when the command is
// chosen, the callback passes them to run(). There outputs_of ties each file option to the
// function that makes its text, and the file names are checked before the library is loaded and
// the grid ranged. Outputs are opened and written only after the ranging, and committed together
// at the very end, so an error on the way comes before the commit.
struct CharacteriseOptions {
    GridOptions grid;
    std::string json_output;
    std::string csv;
    std::string range_csv;
    std::string frames_csv;
    std::string bias_svg;
    std::string detection_svg;
    std::string range_svg;
};

// An output the command may write: the file its option names, the option, and how its text is made.
struct NamedOutput {
    // Empty when the option was not given.
    std::string path;
    const char *option;
    // Called only for an output that was opened, so an unwanted table or picture is never made.
    std::function<std::string(const Characterisation &)> text;
};

// Seven, as commit_outputs takes them: in a list written out.
std::array<NamedOutput, 7> outputs_of(const CharacteriseOptions &o)
{
    // The JSON entry must stay first: run() sends the front entry to standard output when no file
    // is named.
    return {{
        {o.json_output, "--json", [](const Characterisation &c) { return characterisation_json(c).dump(2) + "\n"; }},
        {o.csv, "--csv", cells_csv},
        {o.range_csv, "--range-csv", max_range_csv},
        {o.frames_csv, "--frames-csv", frames_csv},
        {o.bias_svg, "--bias-svg", [](const Characterisation &c) { return bias_svg(c); }},
        {o.detection_svg, "--detection-svg", [](const Characterisation &c) { return detection_svg(c); }},
        {o.range_svg, "--range-svg", [](const Characterisation &c) { return max_range_svg(c); }},
    }};
}

void run(const GlobalOptions &global, CharacteriseOptions o)
{
    const CharacteriseGrid grid = grid_from_options(o.grid);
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
    // Comes after every name has been registered and before the ranging, so that a refused name
    // costs no computation.
    files.check();
    const DriverLibrary lib(global.library);
    // The fourth argument is true only when --frames-csv names a file, as no other output asks for
    // single frames.
    const Characterisation c = characterise(lib, grid, grid_threads(o.grid), !o.frames_csv.empty(), grid_progress_bar());
    // Slot i belongs to outputs[i] and stays null when that output is not wanted. The array owns
    // the files until run() returns; commit_outputs gets plain pointers, nulls included.
    std::array<std::unique_ptr<OutputFile>, 7> files_open;
    for (size_t i = 0; i < outputs.size(); ++i) {
        files_open[i] = optional_output(outputs[i].path);
        if (files_open[i]) {
            files_open[i]->write(outputs[i].text(c));
        }
    }
    // Reached only when every text has been made and written. An eighth output needs a pointer
    // here as well as a larger size for both arrays and for the result of outputs_of.
    commit_outputs({files_open[0].get(), files_open[1].get(), files_open[2].get(), files_open[3].get(),
                    files_open[4].get(), files_open[5].get(), files_open[6].get()});
}

}  // namespace

void register_characterise(CLI::App &app, const GlobalOptions &global)
{
    // The parser fills these options after this function has returned, so they live on the heap,
    // and the callback's copy of the pointer keeps them alive.
    auto o = std::make_shared<CharacteriseOptions>();
    CLI::App *cmd = app.add_subcommand("characterise", "Range a grid of scenes (distances x reflectances x ambient "
                                                       "levels x generations) through the library on every core: "
                                                       "detection, false targets, bias, spread, sigma, maximum range");
    add_grid_options(*cmd, o->grid);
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
    // global is held by reference and read when the callback runs, so it must outlive the parsing,
    // and a library path set by then is seen.
    cmd->callback([&global, o] { run(global, *o); });
}

}  // namespace tarnek::tool

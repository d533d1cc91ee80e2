// `tarnek plot series`: chosen fields of a recording or capture against frame number or capture time.
#include <memory>

#include "tools/cli/commands.h"
#include "tools/cli/validators.h"
#include "tools/core/analysis/series.h"
#include "tools/core/analysis/series_frames.h"
#include "tools/core/capture/frame_source.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/files/command_files.h"
#include "tools/core/files/input_file.h"
#include "tools/core/files/output_file.h"
#include "tools/core/pictures/series_picture.h"

namespace tarnek::tool {
namespace {

constexpr unsigned kMaxColumns = 2000;

struct SeriesPlotOptions {
    std::string input;
    std::vector<std::string> fields{"range", "sigma", "status", "ambient", "signal", "dmax"};
    std::string x = "frame";
    unsigned generation = 0;
    unsigned columns = 800;
    std::string output = "-";
};

void run(const SeriesPlotOptions &o)
{
    std::vector<SeriesField> fields;
    for (const std::string &name : o.fields) {
        fields.push_back(parse_series_field(name));
    }
    CommandFiles().input(o.input).output(o.output, "-o").check();
    InputFile file(o.input, "recording or capture");
    const std::unique_ptr<FrameSource> frames = recording_or_capture_frames(file);
    SeriesAccumulator series(o.columns);
    const SeriesAxis axis = o.x == "time" ? SeriesAxis::CaptureTime : SeriesAxis::Frame;
    series_of_frames(*frames, axis, o.generation, series);
    if (series.frames() == 0) {
        throw ToolError(frames->unread().empty()
                            ? frames->name() + ": no histogram-processing frame" +
                                  (o.generation != 0 ? " of generation " + std::to_string(o.generation) : "")
                            : frames->unread());
    }
    const std::string title = "time series of " + frames->name() +
                              (o.generation != 0 ? ", generation " + std::to_string(o.generation) : "");
    write_text_file(o.output, series_svg(title, series, fields, axis == SeriesAxis::Frame ? "frame" : "capture time (s)"));
    if (!frames->notes().empty()) {
        print_warning(frames->notes());
    }
    if (!frames->unread().empty()) {
        throw ToolError(frames->unread() + "; the picture was drawn from the rest of " + frames->name());
    }
}

}  // namespace

void register_plot_series(CLI::App &plot)
{
    auto s = std::make_shared<SeriesPlotOptions>();
    CLI::App *cmd = plot.add_subcommand("series", "Chosen fields of a recording or capture against frame or capture "
                                                  "time: drift, dropouts and status changes");
    cmd->add_option("file", s->input, "Recording of `tarnek demo --record`, or a capture (pcap, pcapng)")->required();
    cmd->add_option("--fields", s->fields, "Panels, in order: range (per target, with the truth), sigma, status, "
                                           "ambient, signal, dmax")
        ->delimiter(',')
        ->check(one_of({"range", "sigma", "status", "ambient", "signal", "dmax"}));
    cmd->add_option("--x", s->x, "Horizontal axis: frame (as the report numbers them) or time (a capture's time "
                                 "stamps, from its first frame)")
        ->check(one_of({"frame", "time"}))
        ->capture_default_str();
    cmd->add_option("-g,--generation", s->generation, "Only the frames of this generation")->check(whole_number(2, 4));
    cmd->add_option("--columns", s->columns, "Columns the frames are gathered in at most (a long input merges "
                                             "neighbouring frames two by two)")
        ->check(whole_number(2, kMaxColumns))
        ->capture_default_str();
    cmd->add_option("-o,--output", s->output, "SVG file (default: standard output)");
    cmd->footer("Example: tarnek plot series field.pcap --fields range,status,ambient --x time -o series.svg");
    cmd->callback([s] { run(*s); });
}

}  // namespace tarnek::tool

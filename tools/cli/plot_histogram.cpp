// `tarnek plot histogram`: the SVG picture of one histogram, of a scene or of a file.
#include <memory>

#include "tools/cli/commands.h"
#include "tools/cli/scene_options.h"
#include "tools/cli/validators.h"
#include "tools/core/analysis/histogram_view.h"
#include "tools/core/capture/input_content.h"
#include "tools/core/capture/input_kind.h"
#include "tools/core/common/json.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/driver/driver_library.h"
#include "tools/core/files/command_files.h"
#include "tools/core/files/input_file.h"
#include "tools/core/files/output_file.h"
#include "tools/core/pictures/histogram_picture.h"
#include "tools/core/process/process_runner.h"
#include "tools/core/process/requests.h"

namespace tarnek::tool {
namespace {

struct HistogramPlotOptions {
    SceneOptions scene;
    std::string request;
    unsigned generation = 3;
    std::string scale = "linear";
    std::string output = "-";
    std::vector<CLI::Option *> scene_options;
    CLI::Option *generation_option = nullptr;
};

// The options that a file makes meaningless: a file brings its own histogram, and a request its own
// configuration, so the scene's options and a request's --generation would be left unused.
void refuse_unused_options(const HistogramPlotOptions &o, const InputContent &content)
{
    if (const CLI::Option *given = first_given(o.scene_options)) {
        throw UsageError("plot histogram: " + given->get_name() + " describes a scene to draw, but " + o.request +
                         " brings its own histogram; give the scene's options without a file");
    }
    if (o.generation_option->count() > 0 && content.content != Content::Histogram) {
        throw UsageError("plot histogram: --generation is for a scene or a histogram file; " + o.request + " holds " +
                         content.words + ", whose configuration sets the generation (config.algo_generation)");
    }
}

// The request of the file the options name, checked for what it holds.
DocumentRequest request_of_file(const DriverLibrary &lib, const HistogramPlotOptions &o)
{
    InputFile file(o.request, "request file");
    const InputContent content = input_content(file, classify_input(file));
    refuse_content(file, content, {Content::Request, Content::Datagram, Content::Histogram, Content::JsonDocument},
                   "a request or histogram (JSON)", decode_hint(content, o.request));
    refuse_unused_options(o, content);
    const json doc = parse_json(read_json_text(file), o.request);
    return hist_request_of_document(lib, doc, static_cast<uint8_t>(o.generation), o.request);
}

void run(const GlobalOptions &global, const HistogramPlotOptions &o)
{
    const CountScale scale = parse_count_scale(o.scale);
    CommandFiles().input(global.library).input(o.request).output(o.output, "-o").check();
    const DriverLibrary lib(global.library);
    const DocumentRequest drawn =
        o.request.empty() ? hist_request_of_scene(lib, scene_from_options(o.scene), static_cast<uint8_t>(o.generation))
                          : request_of_file(lib, o);
    const ProcessResult result = run_process(lib, drawn.request);
    const HistogramPicture picture =
        histogram_picture(lib, drawn.request, result, drawn.truth_known ? &drawn.truth : nullptr);
    write_text_file(o.output, histogram_svg(picture, scale));
}

}  // namespace

void register_plot_histogram(CLI::App &plot, const GlobalOptions &global)
{
    auto h = std::make_shared<HistogramPlotOptions>();
    CLI::App *hist = plot.add_subcommand("histogram", "One histogram with ambient, thresholds, pulse windows, "
                                                      "peak phases and reported ranges");
    hist->add_option("request", h->request,
                     "A process-1 request JSON, a decoded request datagram, or the output of `scene --as histogram` "
                     "(default: the scene of the options); the scene's truth is drawn where the file carries it");
    h->scene_options = add_scene_options(*hist, h->scene);
    h->generation_option = hist->add_option("-g,--generation", h->generation, "Generation for a scene or a histogram file")
                               ->check(whole_number(2, 4))
                               ->capture_default_str();
    hist->add_option("--scale", h->scale,
                     "Count axis: linear (from 0), ambient (from just below the ambient level), log (decades, so "
                     "that ambient and threshold stay visible next to a strong near target)")
        ->check(one_of({"linear", "ambient", "log"}))
        ->capture_default_str();
    hist->add_option("-o,--output", h->output, "SVG file (default: standard output)");
    hist->footer("Example: tarnek plot histogram --target 1200:50 --target 3000:30 -o two.svg");
    hist->callback([&global, h] { run(global, *h); });
}

}  // namespace tarnek::tool

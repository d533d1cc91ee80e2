// `tarnek plot`: SVG pictures of one histogram and of a scene sweep.
#include <memory>

#include "analysis.h"
#include "commands.h"
#include "driver_library.h"
#include "scene_options.h"
#include "tool_error.h"

namespace tarnek::tool {
namespace {

// Draws SVG pictures of two kinds: one processed histogram, or reported against true range over a
// series of distances. The histogram path takes a request from a JSON file or builds one from the
// scene options, runs it through the driver library and draws the outcome. The sweep path takes
// the same scene options as a base, puts a single target in it and collects one series per
// generation. Each subcommand has its own options object, which its callback keeps alive until it
// runs.
struct HistogramPlotOptions {
    SceneOptions scene;
    std::string request;
    unsigned generation = 3;
    std::string output = "-";
};

// Distances are in millimetres and reflectance in percent. The defaults give 30 distances, 200 to
// 6000 in steps of 200, for each of three generations.
struct SweepPlotOptions {
    SceneOptions scene;
    double from = 200;
    double to = 6000;
    double step = 200;
    double reflectance = 50;
    std::vector<unsigned> generations{2, 3, 4};
    std::string output = "-";
};

void run_histogram(const GlobalOptions &global, const HistogramPlotOptions &o)
{
    const DriverLibrary lib(global.library);
    ProcessRequest request;
    // Stays empty when the request comes from a file, as only a synthesised scene supplies true
    // targets.
    std::vector<TargetTruth> truth;
    // A request file takes precedence: on this path neither the scene options nor `--generation`
    // is consulted.
    if (!o.request.empty()) {
        request = request_from_json(lib, parse_json(read_text_file(o.request), o.request));
        // Checked before the request is run, since the picture needs a histogram.
        if (request.process_info->number != 1) {
            throw ToolError("plot histogram: the request is for process " + std::to_string(request.process_info->number) +
                            "; only process-1 requests carry a histogram to range");
        }
    } else {
        const Scene scene = scene_from_options(o.scene);
        // Only the truth is kept from this synthesis; the request is built from the same scene by
        // the next call.
        truth = synthesise(lib, scene).truth;
        request = scene_request(lib, scene, static_cast<uint8_t>(o.generation));
    }
    const ProcessResult result = run_process(lib, request);
    write_text_file(o.output, histogram_svg(histogram_picture(lib, request, result, truth)));
}

void run_sweep(const GlobalOptions &global, const SweepPlotOptions &o)
{
    // Must come before the quotient below, which divides by the step. Equal ends are allowed and
    // give a single distance.
    if (!(o.step > 0) || !(o.from > 0) || o.to < o.from) {
        throw ToolError("plot sweep: need 0 < --from <= --to and --step > 0");
    }
    // Bounds the work before the loop starts: 200 to 6000 in steps of 1 would be 5800 intervals
    // and is refused.
    if ((o.to - o.from) / o.step > 2000) {
        throw ToolError("plot sweep: more than 2000 distances; use a larger --step");
    }
    const DriverLibrary lib(global.library);
    Scene base = scene_from_options(o.scene);
    // Replaces the targets of the scene options with one at the nearest distance; the other scene
    // settings, such as ambient and crosstalk, stay in force.
    base.targets = {{o.from, o.reflectance}};
    std::vector<double> distances;
    // Repeated addition gathers rounding errors, and the small tolerance keeps the last distance.
    // From 0.1 to 0.3 in steps of 0.1 the third value comes out just above 0.3 and would otherwise
    // be dropped.
    for (double d = o.from; d <= o.to + 1e-9; d += o.step) {
        distances.push_back(d);
    }
    std::vector<SweepSeries> series;
    for (unsigned g : o.generations) {
        series.push_back(offline_sweep(lib, base, distances, static_cast<uint8_t>(g)));
    }
    // The casts drop fractions in the title only, so a reflectance of 12.5 is shown as 12. The
    // last argument lies five percent beyond the farthest distance: 6300 for 6000.
    write_text_file(o.output, sweep_svg("reported against true range, " + std::to_string(static_cast<int>(o.reflectance)) +
                                            " % target, ambient " + std::to_string(static_cast<int>(base.ambient)),
                                        series, o.to * 1.05));
}

}  // namespace

void register_plot(CLI::App &app, const GlobalOptions &global)
{
    CLI::App *plot = app.add_subcommand("plot", "SVG pictures: one histogram, or a scene sweep");
    // Exactly one of the two pictures must be named; `tarnek plot` alone is a usage error.
    plot->require_subcommand(1);

    auto h = std::make_shared<HistogramPlotOptions>();
    CLI::App *hist = plot->add_subcommand("histogram", "One histogram with ambient, thresholds, pulse windows, "
                                                       "peak phases and reported ranges");
    hist->add_option("request", h->request, "A process-1 request JSON (default: the scene of the options)");
    add_scene_options(*hist, h->scene);
    hist->add_option("-g,--generation", h->generation, "Generation for a scene")
        ->check(CLI::IsMember({2u, 3u, 4u}))
        ->capture_default_str();
    hist->add_option("-o,--output", h->output, "SVG file (default: standard output)");
    hist->footer("Example: tarnek plot histogram --target 1200:50 --target 3000:30 -o two.svg");
    hist->callback([&global, h] { run_histogram(global, *h); });

    auto s = std::make_shared<SweepPlotOptions>();
    CLI::App *sweep = plot->add_subcommand("sweep", "Reported against true range for a target moving away, "
                                                    "per generation");
    add_scene_options(*sweep, s->scene);
    sweep->add_option("--from", s->from, "Nearest distance, mm")->capture_default_str();
    sweep->add_option("--to", s->to, "Farthest distance, mm")->capture_default_str();
    sweep->add_option("--step", s->step, "Distance step, mm")->capture_default_str();
    sweep->add_option("--reflectance", s->reflectance, "Target reflectance, percent")->capture_default_str();
    sweep->add_option("--generations", s->generations, "Generations to sweep")
        ->delimiter(',')
        ->check(CLI::IsMember({2u, 3u, 4u}));
    sweep->add_option("-o,--output", s->output, "SVG file (default: standard output)");
    sweep->footer("Example: tarnek plot sweep --from 200 --to 6000 --step 100 -o sweep.svg");
    sweep->callback([&global, s] { run_sweep(global, *s); });
}

}  // namespace tarnek::tool

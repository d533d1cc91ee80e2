// `tarnek plot`: SVG pictures of one histogram and of a scene sweep.
#include <cmath>
#include <cstring>
#include <memory>

#include "tools/core/analysis/histogram_view.h"
#include "tools/cli/validators.h"
#include "tools/cli/commands.h"
#include "tools/core/wire/record_bytes.h"
#include "tools/core/driver/driver_library.h"
#include "tools/core/capture/input_content.h"
#include "tools/cli/scene_options.h"
#include "tools/core/common/tool_error.h"

namespace tarnek::tool {
namespace {

constexpr unsigned kMaxSweepDistances = 2000;

struct HistogramPlotOptions {
    SceneOptions scene;
    std::string request;
    unsigned generation = 3;
    std::string scale = "linear";
    std::string output = "-";
    std::vector<CLI::Option *> scene_options;
    CLI::Option *generation_option = nullptr;
};

struct SweepPlotOptions {
    SceneOptions scene;
    double from = 200;
    double to = 6000;
    double step = 200;
    double reflectance = 50;
    std::vector<unsigned> generations{2, 3, 4};
    std::string output = "-";
};

// A process-1 request from a file: a request (`scene --as request`, `process --template 1`), a decoded
// request datagram, or a histogram with its scene (`scene --as histogram`) ranged with the default records.
ProcessRequest request_of_file(const DriverLibrary &lib, const json &doc, const HistogramPlotOptions &o)
{
    if (doc.is_object() && doc.contains("histogram") && !doc.contains("process") && !doc.contains("ipp_header")) {
        Scene defaults;
        ProcessRequest request = scene_request(lib, defaults, static_cast<uint8_t>(o.generation));
        TARNEK_histogram_bin_data hist;
        std::memset(&hist, 0, sizeof hist);
        TARNEK_CALL(lib, TARNEK_init_histogram_bin_data_struct)(0, TARNEK_HIST_BINS, &hist);
        from_json(histogram_layout(), doc["histogram"], hist, o.request + ": histogram");
        request.args.records["histogram"] = bytes_of(hist);
        return request;
    }
    ProcessRequest request = request_from_json(lib, doc);
    if (request.process_info->number != 1) {
        throw ToolError(o.request + ": the request is for process " + std::to_string(request.process_info->number) +
                        "; only process-1 requests carry a histogram to range");
    }
    return request;
}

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

void run_histogram(const GlobalOptions &global, const HistogramPlotOptions &o)
{
    const CountScale scale = parse_count_scale(o.scale);
    CommandFiles().input(global.library).input(o.request).output(o.output, "-o").check();
    const DriverLibrary lib(global.library);
    ProcessRequest request;
    std::vector<TargetTruth> truth;
    bool truth_known = false;
    if (!o.request.empty()) {
        InputFile file(o.request, "request file");
        const InputContent content = input_content(file, classify_input(file));
        refuse_content(file, content, {Content::Request, Content::Datagram, Content::Histogram, Content::JsonDocument},
                       "a request or histogram (JSON)", decode_hint(content, o.request));
        refuse_unused_options(o, content);
        const json doc = parse_json(read_json_text(file), o.request);
        request = request_of_file(lib, doc, o);
        // The scene's truth, where the file carries it (older files call it "comment").
        for (const char *member : {"scene", "comment"}) {
            if (!truth_known && doc.is_object() && doc.contains(member)) {
                truth = truth_from_scene_json(doc[member], o.request + ": " + member);
                truth_known = true;
            }
        }
    } else {
        const Scene scene = scene_from_options(o.scene);
        truth = synthesise(lib, scene).truth;
        truth_known = true;
        request = scene_request(lib, scene, static_cast<uint8_t>(o.generation));
    }
    const ProcessResult result = run_process(lib, request);
    write_text_file(o.output, histogram_svg(histogram_picture(lib, request, result, truth_known ? &truth : nullptr), scale));
}

void run_sweep(const GlobalOptions &global, const SweepPlotOptions &o)
{
    if (!o.scene.targets.empty()) {
        throw UsageError("plot sweep: --target is not used: the sweep moves one target from --from to --to, whose "
                         "reflectance --reflectance sets");
    }
    if (o.to < o.from) {
        throw UsageError("plot sweep: --to " + format_number(o.to) + " is nearer than --from " + format_number(o.from));
    }
    if ((o.to - o.from) / o.step > kMaxSweepDistances) {
        throw UsageError("plot sweep: " + format_number(std::floor((o.to - o.from) / o.step) + 1) +
                         " distances, out of range (1 to " + std::to_string(kMaxSweepDistances) +
                         "); use a larger --step");
    }
    CommandFiles().input(global.library).output(o.output, "-o").check();
    const DriverLibrary lib(global.library);
    Scene base = scene_from_options(o.scene);
    base.targets = {{o.from, o.reflectance}};
    std::vector<double> distances;
    for (double d = o.from; d <= o.to + 1e-9; d += o.step) {
        distances.push_back(d);
    }
    // One bucket per distance: the picture shows every sample.
    SweepAccumulator sweep(o.step / 2, o.to);
    for (unsigned g : o.generations) {
        offline_sweep(lib, base, distances, static_cast<uint8_t>(g), sweep);
    }
    write_text_file(o.output, sweep_svg("reported against true range, " + format_number(o.reflectance) +
                                            " % target, ambient " + format_number(base.ambient),
                                        sweep.series(), o.to * 1.05));
}

}  // namespace

void register_plot(CLI::App &app, const GlobalOptions &global)
{
    CLI::App *plot = app.add_subcommand("plot", "SVG pictures: one histogram, or a scene sweep");
    plot->require_subcommand(1);

    auto h = std::make_shared<HistogramPlotOptions>();
    CLI::App *hist = plot->add_subcommand("histogram", "One histogram with ambient, thresholds, pulse windows, "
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
    hist->callback([&global, h] { run_histogram(global, *h); });

    auto s = std::make_shared<SweepPlotOptions>();
    CLI::App *sweep = plot->add_subcommand("sweep", "Reported against true range for a target moving away, "
                                                    "per generation");
    add_scene_options(*sweep, s->scene);
    sweep->add_option("--from", s->from, "Nearest distance, mm")
        ->check(real_number(0, kMaxDistanceMm, "mm", true))
        ->capture_default_str();
    sweep->add_option("--to", s->to, "Farthest distance, mm")
        ->check(real_number(0, kMaxDistanceMm, "mm", true))
        ->capture_default_str();
    sweep->add_option("--step", s->step, "Distance step, mm")
        ->check(real_number(0, kMaxDistanceMm, "mm", true))
        ->capture_default_str();
    sweep->add_option("--reflectance", s->reflectance, "Target reflectance, percent")
        ->check(real_number(0, 100, "%"))
        ->capture_default_str();
    sweep->add_option("--generations", s->generations, "Generations to sweep")
        ->delimiter(',')
        ->check(whole_number(2, 4));
    sweep->add_option("-o,--output", s->output, "SVG file (default: standard output)");
    sweep->footer("Example: tarnek plot sweep --from 200 --to 6000 --step 100 -o sweep.svg");
    sweep->callback([&global, s] { run_sweep(global, *s); });
}

}  // namespace tarnek::tool

// `tarnek plot sweep`: the SVG picture of one target moved away, reported against true range.
#include <cmath>
#include <memory>

#include "tools/cli/commands.h"
#include "tools/cli/scene_options.h"
#include "tools/cli/validators.h"
#include "tools/core/analysis/sweep.h"
#include "tools/core/common/text.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/driver/driver_library.h"
#include "tools/core/files/command_files.h"
#include "tools/core/files/output_file.h"
#include "tools/core/pictures/sweep_picture.h"

namespace tarnek::tool {
namespace {

constexpr unsigned kMaxSweepDistances = 2000;

struct SweepPlotOptions {
    SceneOptions scene;
    double from = 200;
    double to = 6000;
    double step = 200;
    double reflectance = 50;
    std::vector<unsigned> generations{2, 3, 4};
    std::string output = "-";
};

// The sweep moves its one target itself, from --from to --to in at most kMaxSweepDistances steps.
void check_distances(const SweepPlotOptions &o)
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
}

void run(const GlobalOptions &global, const SweepPlotOptions &o)
{
    check_distances(o);
    CommandFiles().input(global.library).output(o.output, "-o").check();
    const DriverLibrary lib(global.library);
    const Scene base = scene_from_options(o.scene);
    const std::vector<SweepSeries> series =
        scene_sweep(lib, base, o.from, o.to, o.step, o.reflectance, o.generations);
    write_text_file(o.output, sweep_svg("reported against true range, " + format_number(o.reflectance) +
                                            " % target, ambient " + format_number(base.ambient),
                                        series, o.to * 1.05));
}

}  // namespace

void register_plot_sweep(CLI::App &plot, const GlobalOptions &global)
{
    auto s = std::make_shared<SweepPlotOptions>();
    CLI::App *sweep = plot.add_subcommand("sweep", "Reported against true range for a target moving away, "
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
    sweep->callback([&global, s] { run(global, *s); });
}

}  // namespace tarnek::tool

// `tarnek plot`: the group of the two pictures, `plot histogram` and `plot sweep`.
#include "tools/cli/commands.h"

namespace tarnek::tool {

void register_plot(CLI::App &app, const GlobalOptions &global)
{
    CLI::App *plot = app.add_subcommand("plot", "SVG pictures: one histogram, or a scene sweep");
    plot->require_subcommand(1);
    register_plot_histogram(*plot, global);
    register_plot_sweep(*plot, global);
}

}  // namespace tarnek::tool

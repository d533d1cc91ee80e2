// `tarnek plot`: the group of the pictures, `plot histogram`, `plot sweep` and `plot series`.
#include "tools/cli/commands.h"

namespace tarnek::tool {

void register_plot(CLI::App &app, const GlobalOptions &global)
{
    CLI::App *plot = app.add_subcommand("plot", "SVG pictures: one histogram, a scene sweep, or the time series of a recording or capture");
    plot->require_subcommand(1);
    register_plot_histogram(*plot, global);
    register_plot_sweep(*plot, global);
    register_plot_series(*plot);
}

}  // namespace tarnek::tool

// Placeholder while the plot subcommand is written.
#include "commands.h"

namespace tarnek::tool {

void register_plot(CLI::App &, const GlobalOptions &) {}

}  // namespace tarnek::tool

// Placeholder while the demo subcommand is written.
#include "commands.h"

namespace tarnek::tool {

void register_demo(CLI::App &, const GlobalOptions &) {}

}  // namespace tarnek::tool

// Placeholder while the report subcommand is written.
#include "commands.h"

namespace tarnek::tool {

void register_report(CLI::App &, const GlobalOptions &) {}

}  // namespace tarnek::tool

// The per-generation summary in text.
#include "tools/core/analysis/summary_table.h"

#include "tools/core/common/text.h"

namespace tarnek::tool {

// Formats the summaries into one string: the scoring rule, the column heads and a row for each
// generation in the order given. The figures are taken as they come, and only the detected share
// is worked out here.
std::string summary_table(const std::vector<GenerationSummary> &generations)
{
    std::string out = "summary (" + detection_rule_text() +
                      ")\n  reports assigned to true targets one to one, nearest first; biased: missed, its report "
                      "outside the band; bias, spread: reported - true of the assigned reports\n";
    out += strprintf("%-10s %7s %9s %9s %7s %7s %14s %13s %8s %10s %12s\n", "generation", "frames", "targets",
                     "detected", "biased", "false", "mean error mm", "max error mm", "bias mm", "spread mm",
                     "requests/s");
    for (const GenerationSummary &gs : generations) {
        // Three of four targets detected prints 75%, and a generation without true targets prints
        // 0% instead of dividing by zero. Column widths must match the heads above; the percent
        // sign takes the ninth place of "detected".
        out += strprintf("%-10u %7u %9u %8.0f%% %7u %7u %14.1f %13.0f %8.1f %10.1f %12.0f\n", gs.generation, gs.frames,
                         gs.true_targets, gs.true_targets ? 100.0 * gs.detected / gs.true_targets : 0.0,
                         gs.biased_misses, gs.false_targets, gs.mean_error_mm, gs.max_error_mm, gs.bias_mm,
                         gs.spread_mm, gs.requests_per_second);
    }
    return out;
}

}  // namespace tarnek::tool

// The grid options of `tarnek characterise` and `tarnek compare --grid`: axes as numbers and ranges, the
// generations, crosstalk, frames, seed and threads, and the progress bar of a run.
#include "tools/cli/grid_options.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "tools/cli/validators.h"
#include "tools/core/common/text.h"
#include "tools/core/common/tool_error.h"

namespace tarnek::tool {
namespace {

constexpr unsigned kMaxThreads = 1024;
// Applies to one range and to the whole axis alike, so a tiny step cannot fill the memory before
// the grid is validated.
constexpr size_t kMaxAxisValues = 10000;

// A value of an axis option: a number, or FROM:TO:STEP for the numbers from FROM to TO in steps of STEP.
void add_axis_values(const std::string &option, const std::string &item, std::vector<double> &values)
{
    // Without a colon the item is a single number. With one it must have all three parts, so
    // `250:6000` is refused because it has no step.
    const size_t colon = item.find(':');
    if (colon == std::string::npos) {
        double v = 0;
        if (!parse_decimal(item, &v)) {
            throw UsageError(option + ": '" + item + "' is not a number nor FROM:TO:STEP");
        }
        values.push_back(v);
        return;
    }
    const size_t second = item.find(':', colon + 1);
    double from = 0, to = 0, step = 0;
    if (second == std::string::npos || !parse_decimal(item.substr(0, colon), &from) ||
        !parse_decimal(item.substr(colon + 1, second - colon - 1), &to) || !parse_decimal(item.substr(second + 1), &step)) {
        throw UsageError(option + ": '" + item + "' is not a number nor FROM:TO:STEP");
    }
    // The tests on step and order are written in the negative so that a NaN fails them too. The
    // count is checked as a floating-point quotient before it is converted to an integer, since
    // converting a value that is too large would be undefined.
    if (!(step > 0) || !std::isfinite(from) || !std::isfinite(to) || !(to >= from) ||
        (to - from) / step >= kMaxAxisValues) {
        throw UsageError(option + ": '" + item + "' is no range: FROM at most TO, STEP above 0, at most " +
                         std::to_string(kMaxAxisValues) + " values");
    }
    // Counted in whole steps, so that no value drifts by repeated addition.
    const auto count = static_cast<size_t>(std::floor((to - from) / step + 1e-9)) + 1;
    for (size_t i = 0; i < count; ++i) {
        values.push_back(from + static_cast<double>(i) * step);
    }
}

// The values of an axis as given, or the default ones when the option was not given.
std::vector<double> axis(const std::string &option, const std::vector<std::string> &items,
                         const std::vector<double> &fallback)
{
    if (items.empty()) {
        return fallback;
    }
    std::vector<double> values;
    for (const std::string &item : items) {
        add_axis_values(option, item, values);
        // Tested after each item, so the list can pass the limit by at most one range before the
        // error stops it.
        if (values.size() > kMaxAxisValues) {
            throw UsageError(option + ": more than " + std::to_string(kMaxAxisValues) + " values");
        }
    }
    return values;
}

// Gives one entry for each setting the grid runs, with off ahead of on for "both". Any other word
// means off; the option's check admits only the three.
std::vector<bool> crosstalk_settings(const std::string &word)
{
    if (word == "on") {
        return {true};
    }
    if (word == "both") {
        return {false, true};
    }
    return {false};
}

}  // namespace

// Returns the options it added so that a caller can tie them to a condition, as compare does by
// making each one need --grid. The parser stores references to the fields of o, which must
// therefore outlive the parsing.
std::vector<CLI::Option *> add_grid_options(CLI::App &cmd, GridOptions &o)
{
    return {
        cmd.add_option("--distances", o.distances, "Target distances, mm: numbers or FROM:TO:STEP (default 250:6000:250)")
            ->delimiter(','),
        cmd.add_option("--reflectances", o.reflectances, "Target reflectances, percent (default 5,17,50,88)")
            ->delimiter(','),
        cmd.add_option("--ambients", o.ambients, "Ambient levels, events per bin (default 200,1000,5000)")
            ->delimiter(','),
        cmd.add_option("-g,--generations", o.generations, "Generations (default 2,3,4)")
            ->delimiter(',')
            ->check(whole_number(2, 4)),
        cmd.add_option("--crosstalk", o.crosstalk,
                       "Cover-glass crosstalk, compensated over an offline calibration: off, on or both")
            ->check(one_of({"off", "on", "both"}))
            ->capture_default_str(),
        cmd.add_option("-n,--frames", o.frames, "Seeded frames per cell")
            ->check(whole_number(1, kMaxCharacteriseFrames))
            ->capture_default_str(),
        cmd.add_option("--seed", o.seed, "Seed of the photon noise")
            ->check(whole_number(0, UINT64_MAX))
            ->capture_default_str(),
        cmd.add_option("--threads", o.threads, "Threads (default: one per core)")->check(whole_number(1, kMaxThreads)),
    };
}

// Starts from the default grid and replaces the axes that were given, so `--distances 1000` alone
// keeps the default reflectances and ambients. Validation comes last because it has to see the
// combined grid.
CharacteriseGrid grid_from_options(const GridOptions &o)
{
    CharacteriseGrid g = default_characterise_grid();
    g.distances_mm = axis("--distances", o.distances, g.distances_mm);
    g.reflectances = axis("--reflectances", o.reflectances, g.reflectances);
    g.ambients = axis("--ambients", o.ambients, g.ambients);
    if (!o.generations.empty()) {
        g.generations = o.generations;
    }
    g.crosstalk = crosstalk_settings(o.crosstalk);
    g.frames = o.frames;
    g.seed = o.seed;
    validate_grid(g);
    return g;
}

unsigned grid_threads(const GridOptions &o)
{
    // Zero means that --threads was not given. hardware_concurrency() may itself return 0 when the
    // number is unknown, and the maximum turns that into one thread.
    return o.threads > 0 ? o.threads : std::max(1u, std::thread::hardware_concurrency());
}

CharacteriseProgress grid_progress_bar(const std::string &what)
{
    // Without a terminal on standard error an empty callback is returned, which keeps the redrawn
    // lines out of log files.
    if (isatty(STDERR_FILENO) == 0) {
        return nullptr;
    }
    // The label is captured by value because the bar is used after this function has returned.
    return [what](size_t done, size_t total) {
        constexpr int kWidth = 40;
        // Multiplied before dividing, so integer division keeps the progress: 5 of 20 cells give 5
        // * 40 / 20 = 10 marks. An empty grid shows a full bar and avoids a division by zero.
        const int filled = total > 0 ? static_cast<int>(done * kWidth / total) : kWidth;
        // The carriage return goes back to the start of the line, so each call draws over the last
        // one. The width stays the same because the blanks make up for the missing marks.
        std::fprintf(stderr, "\r%s[%s%s] %zu/%zu cells", what.c_str(),
                     std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(kWidth - filled), ' ').c_str(), done, total);
        // Only the last call ends the line, so that what is printed next, such as side B's bar,
        // starts on a line of its own.
        if (done == total) {
            std::fprintf(stderr, "\n");
        }
        std::fflush(stderr);
    };
}

}  // namespace tarnek::tool

// The demo's terminal lines.
#include "tools/core/demo/demo_lines.h"

#include <algorithm>

#include "tools/core/common/text.h"
#include "tools/core/process/result_text.h"
#include "tools/core/scene/defaults.h"

namespace tarnek::tool {
namespace {

// Each line of `text` indented by two blanks and ended.
std::string indented(const std::string &text)
{
    // The indent is written ahead of each line, so "a\nb" becomes "  a\n  b\n". The text should
    // not end in a line break itself, or a line of two blanks follows it.
    std::string out = "  ";
    for (char c : text) {
        out += c;
        if (c == '\n') {
            out += "  ";
        }
    }
    return out + "\n";
}

}  // namespace

std::string service_line(const std::string &library, const Bytes &ping)
{
    return strprintf("service up: %s, ping of %zu bytes\n", library.c_str(), ping.size());
}

std::string calibration_line(const TARNEK_xtalk_bin_data &shape, const TARNEK_xtalk_plane_model &plane)
{
    std::string bins;
    for (unsigned i = 0; i < TARNEK_SHAPE_BINS; ++i) {
        // Each value brings its own leading blank, so the format below has none between the colon
        // and the bins.
        bins += " " + std::to_string(shape.bin_data[i]);
    }
    return strprintf("crosstalk calibration: plane offset %u, gradients %d %d; shape (1/1024):%s\n", plane.plane_offset,
                     plane.x_gradient, plane.y_gradient, bins.c_str());
}

std::string frame_legend()
{
    const TARNEK_dmax_config dmax = default_dmax_config();
    std::string reflectances;
    for (unsigned i = 0; i < TARNEK_DMAX_REFLECTANCES; ++i) {
        // The separator goes before each value: none before the first, " and " before the last, ",
        // " before the others, as in "a, b and c". The first is tested first, so a single value
        // gets no " and ".
        reflectances += (i == 0 ? "" : i + 1 == TARNEK_DMAX_REFLECTANCES ? " and " : ", ") +
                        std::to_string(dmax.dmax_reflectance[i]);
    }
    return "frame lines: [request/requests] generation scene frame/frames  true distances | per reported target: "
           "range, sigma, st (range status) | DMAX\n" +
           indented(range_status_legend()) +
           "  DMAX: ambient DMAX in mm for " + reflectances + " % targets (generations 3 and 4)\n";
}

std::string frame_place(unsigned done, unsigned total, unsigned generation, const std::string &scene, unsigned frame,
                        unsigned frames)
{
    // `frame` counts from 0 and is shown from 1, whereas `done` already includes this frame. There
    // is no line break, because the caller appends the frame's own line.
    return strprintf("[%3u/%u] gen %u %-14s %2u/%u  ", done, total, generation, scene.c_str(), frame + 1, frames);
}

std::string frame_line(const std::vector<TargetTruth> &truth, const TARNEK_range_results &r, uint8_t generation)
{
    std::string line = "true";
    for (size_t i = 0; i < truth.size(); ++i) {
        line += strprintf("%s %.0f", i == 0 ? "" : ",", truth[i].target.distance_mm);
    }
    line += truth.empty() ? " none |" : " mm |";
    // The count comes out of the reply, so it is capped at the size of the entries array; a larger
    // one would make the loop read past its end.
    const unsigned count = std::min<unsigned>(r.entry_count, TARNEK_MAX_ENTRIES);
    for (unsigned i = 0; i < count; ++i) {
        const TARNEK_range_data &e = r.entries[i];
        line += strprintf("%s %d mm sigma %u st %u", i == 0 ? "" : ";", e.peak_range_mm, e.sigma, e.range_status);
    }
    // A results record of zeros, which reply_record gives for a reply too short, also ends up
    // here.
    if (count == 0) {
        line += " no target";
    }
    // Generation 2 gets no DMAX part, in keeping with the legend, which names generations 3 and 4
    // for it.
    if (generation != 2) {
        line += strprintf(" | DMAX %d %d %d %d %d", r.ambient_dmax[0], r.ambient_dmax[1], r.ambient_dmax[2],
                          r.ambient_dmax[3], r.ambient_dmax[4]);
    }
    return line;
}

std::string ambient_dmax_line(unsigned reflectance, int32_t ambient_per_bin, int dmax_mm)
{
    return strprintf("ambient DMAX, %u %% target, ambient %d per bin: %d mm\n", reflectance, ambient_per_bin, dmax_mm);
}

std::string dual_reflectance_line(const Bytes &reply)
{
    // The 88 %, 17 % and 1000 mm are fixed text and repeat the values run_dual_reflectance sends;
    // change them together.
    return strprintf("dual-reflectance samples (88 %% minus 17 %% at 1000 mm): %s, %zu-byte reply\n",
                     status_name(reply_status(reply)).c_str(), reply.size());
}

}  // namespace tarnek::tool

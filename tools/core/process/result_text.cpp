// Text tables of results for the terminal.
#include "tools/core/process/result_text.h"

#include "tools/core/common/text.h"
#include "tools/core/wire/record_bytes.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace tarnek::tool {
std::string status_text(int status)
{
    switch (status) {
    case TARNEK_STATUS_OK: return "0 (ok)";
    case TARNEK_STATUS_UNKNOWN_GENERATION: return "-4 (no known algorithm generation)";
    case TARNEK_STATUS_ZERO_DIVISOR: return "-15 (a divisor is zero: oscillator frequency or period count)";
    default: return std::to_string(status);
    }
}

std::string failure_text(const ProcessResult &result)
{
    if (result.status == TARNEK_STATUS_OK) {
        return "";
    }
    return std::string(result.process_info->function) + " returned " + status_text(result.status);
}

bool writes_pulse_fields(unsigned generation) { return generation == 3 || generation == 4; }

const char *range_status_meaning(unsigned status)
{
    switch (status) {
    case TARNEK_RANGE_STATUS_VALID: return "valid";
    case TARNEK_RANGE_STATUS_SIGMA_ABOVE_LIMIT: return "sigma above max_sigma x 32";
    case TARNEK_RANGE_STATUS_PHASE_OUTSIDE_MARGINS: return "peak phase outside the phase margins";
    case TARNEK_RANGE_STATUS_GENERATION_2: return "generation 2 target";
    case TARNEK_RANGE_STATUS_MONITOR_PRESET: return "crosstalk-monitor preset";
    default: return "not a status the library writes";
    }
}

std::string range_status_legend()
{
    return "sigma: the range's standard deviation in 1/" + std::to_string(kSigmaPerMm) + " mm (" +
           std::to_string(kSigmaPerMm) + " = 1 mm)\nrange status (st): " +
           std::to_string(TARNEK_RANGE_STATUS_VALID) + " valid, " + std::to_string(TARNEK_RANGE_STATUS_SIGMA_ABOVE_LIMIT) +
           " sigma above max_sigma x 32, " + std::to_string(TARNEK_RANGE_STATUS_PHASE_OUTSIDE_MARGINS) +
           " peak phase outside the phase margins, " + std::to_string(TARNEK_RANGE_STATUS_GENERATION_2) +
           " every target of generation 2";
}

std::string results_table(const TARNEK_range_results &r, unsigned generation)
{
    const bool pulse = writes_pulse_fields(generation);
    auto cell = [pulse](int value) { return pulse ? std::to_string(value) : std::string(kNotProduced); };
    std::string out = strprintf("%-6s %6s %9s %9s %9s %7s %9s %9s %7s %6s %7s\n", "target", "status", "range_mm",
                                "low_mm", "high_mm", "sigma", "signal", "ambient", "phase", "bins", "rate");
    const unsigned count = r.entry_count > TARNEK_MAX_ENTRIES ? TARNEK_MAX_ENTRIES : r.entry_count;
    for (unsigned i = 0; i < count; ++i) {
        const TARNEK_range_data &e = r.entries[i];
        const std::string bins = pulse ? strprintf("%u-%u", e.start_bin, e.end_bin) : std::string(kNotProduced);
        // The dash is one column wide but three bytes long: pad by hand.
        auto pad = [](const std::string &text, size_t width) {
            const size_t shown = text == kNotProduced ? 1 : text.size();
            return std::string(shown < width ? width - shown : 0, ' ') + text;
        };
        out += strprintf("%-6u %6u %9d %s %s %7u %9d %9d %7u %s %7u\n", e.target_index, e.range_status,
                         e.peak_range_mm, pad(cell(e.low_range_mm), 9).c_str(), pad(cell(e.high_range_mm), 9).c_str(),
                         e.sigma, e.signal_events, e.ambient_events, e.peak_phase, pad(bins, 6).c_str(),
                         e.peak_signal_rate);
    }
    if (count == 0) {
        out += "no target\n";
    }
    if (r.entry_count > TARNEK_MAX_ENTRIES) {
        out += strprintf("(entry_count %u: beyond the four entries)\n", r.entry_count);
    }
    const TARNEK_range_data &m = r.xtalk_monitor;
    out += strprintf("xtalk monitor: status %u, range %d mm, signal %d\n", m.range_status, m.peak_range_mm,
                     m.signal_events);
    if (pulse) {
        out += strprintf("ambient DMAX (mm): %d %d %d %d %d\n", r.ambient_dmax[0], r.ambient_dmax[1],
                         r.ambient_dmax[2], r.ambient_dmax[3], r.ambient_dmax[4]);
    }
    if (count > 0) {
        out += range_status_legend() + "\n";
    }
    return out;
}

std::string result_table(const ProcessResult &result)
{
    std::string out = strprintf("process %u %s: %s returned %s\n", result.process_info->number, result.process_info->name,
                             result.process_info->function, status_text(result.status).c_str());
    switch (result.process_info->number) {
    case protocol::IPP_PROC_HIST_PROCESS: {
        const auto r = record_of<TARNEK_range_results>(result.outputs.at("results"));
        const auto config = record_of<TARNEK_post_process_config>(result.args.records.at("config"));
        out += results_table(r, config.algo_generation);
        break;
    }
    case protocol::IPP_PROC_XTALK_CALIBRATION: {
        const auto shape = record_of<TARNEK_xtalk_bin_data>(result.outputs.at("shape"));
        const auto plane = record_of<TARNEK_xtalk_plane_model>(result.outputs.at("plane"));
        out += strprintf("plane: offset %u, x gradient %d, y gradient %d\n", plane.plane_offset, plane.x_gradient,
                      plane.y_gradient);
        out += strprintf("shape (%u bins, 1/1024 of the normalising count):", shape.bin_count);
        for (unsigned i = 0; i < TARNEK_SHAPE_BINS; ++i) {
            out += strprintf(" %u", shape.bin_data[i]);
        }
        out += strprintf("\nshape zero_distance_phase %u\n", shape.zero_distance_phase);
        break;
    }
    case protocol::IPP_PROC_AMBIENT_DMAX:
        out += strprintf("ambient DMAX: %d mm\n",
                      static_cast<int16_t>(tarnek_get_le16(result.outputs.at("dmax_mm").data(), 0)));
        break;
    default: {
        const auto h = record_of<TARNEK_dual_reflectance_histograms>(result.args.records.at("histograms"));
        for (int k = 0; k < TARNEK_DUAL_PAIRS; ++k) {
            out += strprintf("pair %d: a", k);
            for (int i = 0; i < h.histograms_a[k].bin_count && i < TARNEK_HIST_BINS; ++i) {
                out += strprintf(" %d", h.histograms_a[k].bin_data[i]);
            }
            out += "\n        b";
            for (int i = 0; i < h.histograms_b[k].bin_count && i < TARNEK_HIST_BINS; ++i) {
                out += strprintf(" %d", h.histograms_b[k].bin_data[i]);
            }
            out += "\n";
        }
        break;
    }
    }
    return out;
}

}  // namespace tarnek::tool

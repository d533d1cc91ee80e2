// The frames of an input as the exports write them.
#include "tools/core/export/export_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tools/core/analysis/scoring.h"
#include "tools/core/common/text.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/process/result_text.h"
#include "tools/core/wire/datagram_layout.h"
#include "tools/core/wire/record_bytes.h"
#include "tools/core/wire/request_arguments.h"

namespace tarnek::tool {

// Turns one request and reply into the frame that the CSV and HDF5 writers share. export_frame
// first rejects what is no readable histogram-processing request, then copies the records, the
// reply's results and the match between reported and true targets. The frame keeps a pointer to
// its exchange, which detected_mm follows for the true distance, so the exchange must outlive its
// use.
unsigned ExportFrame::targets() const
{
    return reply_ok ? std::min<unsigned>(results.entry_count, TARNEK_MAX_ENTRIES) : 0;
}

bool ExportFrame::pulse_fields() const { return writes_pulse_fields(generation); }

bool export_frame(const FrameExchange &f, size_t index, ExportFrame &out)
{
    const ProcessSpec &hist = *find_process(protocol::IPP_PROC_HIST_PROCESS);
    // The length is tested first, so that process_no_of is not asked about a request that ends
    // before its slot table.
    if (f.request.size() < TARNEK_IPP_SLOT_TABLE_OFFSET || process_no_of(f.request) != hist.number) {
        return false;
    }
    RequestArguments args;
    try {
        args = request_arguments(hist, f.request);
    } catch (const ToolError &) {
        return false;  // its records do not fit in it
    }
    out.index = index;
    out.exchange = &f;
    out.histogram = record_of<TARNEK_histogram_bin_data>(args.records.at("histogram"));
    out.config = record_of<TARNEK_post_process_config>(args.records.at("config"));
    out.dmax_config = record_of<TARNEK_dmax_config>(args.records.at("dmax_config"));
    out.dmax_calibration = record_of<TARNEK_dmax_calibration_data>(args.records.at("dmax_calibration"));
    out.generation = out.config.algo_generation;
    out.reply_status = reply_status(f.reply);
    out.reply_status_name = f.reply.size() >= TARNEK_IPP_SLOT_TABLE_OFFSET ? status_name(out.reply_status) : "truncated reply";
    const OutputSpec &results = hist.outputs.front();
    out.reply_ok = out.reply_status == protocol::IPP_STATUS_OK && f.reply.size() >= results.offset + sizeof out.results;
    // The caller reuses one frame for the whole source; without the clearing, an error reply would
    // keep the previous frame's results.
    std::memset(static_cast<void *>(&out.results), 0, sizeof out.results);
    if (out.reply_ok) {
        std::memcpy(static_cast<void *>(&out.results), f.reply.data() + results.offset, sizeof out.results);
    }
    // targets() reads reply_ok and the entry count, so both must be set by now.
    out.detects.assign(out.targets(), -1);
    if (out.reply_ok && f.truth_known) {
        const FrameScore score = score_frame(f.truth, out.results);
        for (size_t i = 0; i < out.detects.size() && i < score.truth_of_entry.size(); ++i) {
            out.detects[i] = score.truth_of_entry[i];
        }
    }
    return true;
}

std::string time_text(const FrameExchange &f)
{
    return f.has_time ? strprintf("%lld.%09u", static_cast<long long>(f.seconds), f.nanoseconds) : "";
}

std::string exact_number(double value)
{
    // Whole numbers get no exponent: 1200 is written as is, where the loop below would give
    // 1.2e+03. Negative zero becomes 0.
    if (std::fabs(value) < 1e15 && value == std::floor(value)) {
        return strprintf("%.0f", value == 0.0 ? 0.0 : value);
    }
    // Stops at the first precision that reads back equal, so 0.1 takes one digit; 17 digits are
    // enough for any finite double.
    for (int digits = 1; digits < 17; ++digits) {
        const std::string text = strprintf("%.*g", digits, value);
        if (std::strtod(text.c_str(), nullptr) == value) {
            return text;
        }
    }
    return strprintf("%.17g", value);
}

double detected_mm(const ExportFrame &e, unsigned target)
{
    const int t = target < e.detects.size() ? e.detects[target] : -1;
    return t >= 0 ? e.exchange->truth[static_cast<size_t>(t)].target.distance_mm : -1.0;
}

}  // namespace tarnek::tool

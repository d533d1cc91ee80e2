// A stream of frames into a time series.
#include "tools/core/analysis/series_frames.h"

#include <cstring>

#include "tools/core/common/tool_error.h"
#include "tools/core/process/result_text.h"
#include "tools/core/wire/datagram_layout.h"
#include "tools/core/wire/record_bytes.h"
#include "tools/core/wire/request_arguments.h"

namespace tarnek::tool {
namespace {

// Reads frames from a source, decodes the request and reply of each histogram exchange and hands
// the values to a SeriesAccumulator. series_of_frames filters the frames and chooses their x, and
// add_frame_to_series does the decoding. Configuration and ambient level come from the request,
// the results from the reply, so a failed reply still adds a point with its ambient.
struct FrameRecords {
    TARNEK_post_process_config config;
    TARNEK_histogram_bin_data histogram;
    TARNEK_dmax_config dmax_config;
};

FrameRecords records_of(const FrameExchange &f)
{
    const RequestArguments args = request_arguments(*find_process(protocol::IPP_PROC_HIST_PROCESS), f.request);
    return {record_of<TARNEK_post_process_config>(args.records.at("config")),
            record_of<TARNEK_histogram_bin_data>(args.records.at("histogram")),
            record_of<TARNEK_dmax_config>(args.records.at("dmax_config"))};
}

}  // namespace

void add_frame_to_series(SeriesAccumulator &series, const FrameExchange &f, double x)
{
    const FrameRecords r = records_of(f);
    const OutputSpec &out = find_process(protocol::IPP_PROC_HIST_PROCESS)->outputs.front();
    // An OK reply too short to hold the results is treated as an error reply, which also keeps the
    // memcpy below within the reply's bytes.
    const bool ok = reply_status(f.reply) == protocol::IPP_STATUS_OK && f.reply.size() >= out.offset + sizeof(TARNEK_range_results);
    TARNEK_range_results results;
    std::memset(&results, 0, sizeof results);
    if (ok) {
        std::memcpy(&results, f.reply.data() + out.offset, sizeof results);
    }
    const bool dmax = writes_pulse_fields(r.config.algo_generation);
    if (dmax) {
        series.name_dmax_reflectances(r.dmax_config.dmax_reflectance);
    }
    series.add(x, ok ? &results : nullptr, dmax, r.histogram.ambient_per_bin, f.truth_known ? &f.truth : nullptr);
}

void series_of_frames(FrameSource &frames, SeriesAxis axis, unsigned generation, SeriesAccumulator &series)
{
    FrameExchange f;
    uint64_t number = 0;
    bool timed = false;
    double first_time = 0;
    while (frames.next(f)) {
        if (!is_histogram_request(f)) {
            continue;
        }
        // Counted before the generation filter, so a frame keeps its number in the stream: with
        // generations 3, 4, 3 and a filter of 4, the frame drawn is at x = 2.
        ++number;
        if (generation != 0 && records_of(f).config.algo_generation != generation) {
            continue;
        }
        double x = static_cast<double>(number);
        if (axis == SeriesAxis::CaptureTime) {
            if (!f.has_time) {
                throw ToolError(frames.name() + " carries no capture times (" + f.origin +
                                "): draw it against the frame number (--x frame)");
            }
            // Time zero is the first frame that passes the filter. The flag is needed because 0
            // could itself be a valid first time.
            if (!timed) {
                timed = true;
                first_time = f.time_seconds();
            }
            x = f.time_seconds() - first_time;
        }
        add_frame_to_series(series, f, x);
    }
}

}  // namespace tarnek::tool

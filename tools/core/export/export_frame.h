// A histogram-processing frame as the exports write it: where it stands in its input, its request's
// records, the service's results and what each reported target detects of the scene's truth.
#ifndef TARNEK_TOOLS_CORE_EXPORT_EXPORT_FRAME_H
#define TARNEK_TOOLS_CORE_EXPORT_EXPORT_FRAME_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tarnek/tarnek_records.h"
#include "tools/core/capture/frame_source.h"

namespace tarnek::tool {

struct ExportFrame {
    size_t index = 0;  // from 1, as the report numbers the frames
    const FrameExchange *exchange = nullptr;
    uint8_t generation = 0;
    bool reply_ok = false;
    uint16_t reply_status = 0;
    std::string reply_status_name;
    TARNEK_range_results results;  // the reply's; zeros for an error reply
    TARNEK_histogram_bin_data histogram;
    TARNEK_post_process_config config;
    TARNEK_dmax_config dmax_config;
    TARNEK_dmax_calibration_data dmax_calibration;
    std::vector<int> detects;  // per reported target: the true target it detects, or -1

    // The reported targets: none for an error reply.
    unsigned targets() const;
    // Whether the generation writes the pulse bins, the phase bounds and the DMAX values.
    bool pulse_fields() const;
};

// The frame of an exchange; false for one that is no histogram-processing request whose records fit in it.
bool export_frame(const FrameExchange &f, size_t index, ExportFrame &out);

// Reads every histogram-processing frame of the source and hands each to `take`; the count of them, and of
// the exchanges of other processes, passed over.
struct ExportCounts {
    size_t frames = 0;
    size_t other_requests = 0;
};
template <typename Take>
ExportCounts for_each_export_frame(FrameSource &source, Take take)
{
    ExportCounts counts;
    FrameExchange f;
    ExportFrame e;
    while (source.next(f)) {
        if (export_frame(f, counts.frames + 1, e)) {
            ++counts.frames;
            take(e);
        } else {
            ++counts.other_requests;
        }
    }
    return counts;
}

// The time of a frame's request in a capture, as `tarnek decode` writes it ("seconds.nanoseconds"); empty
// when the input does not say.
std::string time_text(const FrameExchange &f);
// The shortest decimal text that reads back as the same number: what an export writes of a double.
std::string exact_number(double value);
// The true distance a reported target detects, or a negative value for none (a false target, or truth not
// known).
double detected_mm(const ExportFrame &e, unsigned target);

}  // namespace tarnek::tool

#endif

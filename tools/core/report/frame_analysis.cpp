// The report's frames, each run offline and compared with the service's reply.
#include "tools/core/report/frame_analysis.h"

#include <cstring>

#include "tools/core/process/process_runner.h"
#include "tools/core/wire/datagram_layout.h"
#include "tools/core/wire/record_bytes.h"
#include "tools/core/wire/request_arguments.h"

namespace tarnek::tool {
namespace {

// Whether the service and the offline call agree: the whole results record, byte for byte, as replay
// compares a reply. The service clears its reply area before each request and the offline call starts
// from zeros, so the bytes a generation leaves alone agree too.
bool same_results(const TARNEK_range_results &a, const TARNEK_range_results &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}


}  // namespace

FrameAnalysis analyse_frame(const DriverLibrary &lib, const FrameExchange &f)
{
    const ProcessSpec &hist = *find_process(protocol::IPP_PROC_HIST_PROCESS);
    ProcessRequest request{&hist, request_arguments(hist, f.request)};
    const ProcessResult offline = run_process(lib, request);
    FrameAnalysis a;
    a.generation = record_of<TARNEK_post_process_config>(request.args.records.at("config")).algo_generation;
    const uint16_t status = reply_status(f.reply);
    a.reply_status = f.reply.size() >= TARNEK_IPP_SLOT_TABLE_OFFSET ? status_name(status) : "truncated reply";
    const OutputSpec &out = hist.outputs.front();
    a.reply_ok = status == protocol::IPP_STATUS_OK && f.reply.size() >= out.offset + sizeof a.results;
    const auto offline_results = record_of<TARNEK_range_results>(offline.outputs.at("results"));
    if (a.reply_ok) {
        std::memcpy(&a.results, f.reply.data() + out.offset, sizeof a.results);
        a.agrees = offline.status == TARNEK_STATUS_OK && same_results(offline_results, a.results);
    } else {
        // An error reply agrees when the offline call fails with the status the reply carries.
        a.results = offline_results;
        a.agrees = offline.status != TARNEK_STATUS_OK &&
                   status == static_cast<uint16_t>(protocol::IPP_STATUS_PROCESS_ERROR_BASE + offline.status);
    }
    a.picture = histogram_picture(lib, request, offline, a.results, f.truth_known ? &f.truth : nullptr);
    if (a.reply_ok && f.truth_known) {
        a.scored = true;
        a.score = score_frame(f.truth, a.results);
    }
    return a;
}

}  // namespace tarnek::tool

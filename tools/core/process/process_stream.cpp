// The requests of a capture or recording, each run offline and written as a line or a table.
#include "tools/core/process/process_stream.h"

#include "tools/core/capture/datagram_stream.h"
#include "tools/core/capture/stream_lines.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/files/output_file.h"
#include "tools/core/process/process_json.h"
#include "tools/core/process/process_runner.h"
#include "tools/core/process/result_text.h"
#include "tools/core/wire/datagram_json.h"

namespace tarnek::tool {
namespace {

// One request's line and table, and what made it fail (empty when it ran with status 0).
struct RequestOutcome {
    json line;
    std::string table;
    std::string failure;
};

// Decodes the datagram, builds the request, runs it and formats the result. A ToolError from any
// of these steps becomes this request's error line and table, so the stream goes on to the next
// one; exceptions of other types pass through.
RequestOutcome process_request(const DriverLibrary &lib, const CapturedDatagram &d)
{
    RequestOutcome o;
    o.line = {{"frame", d.frame}};
    if (d.cut_short()) {
        // Reported, not processed: the capture lacks part of the request.
        o.line["cut_short"] = cut_short_json(d);
        o.line["error"] = "cut short by the snap length: not processed";
        o.table = "not processed: cut short by the snap length\n";
        return o;
    }
    try {
        const ProcessResult result =
            run_process(lib, request_from_json(lib, decode_datagram(d.datagram, Direction::Request)));
        const json r = result_to_json(result);
        // Members are added one at a time because assigning the whole object would lose the
        // "frame" set above.
        for (auto it = r.begin(); it != r.end(); ++it) {
            o.line[it.key()] = it.value();
        }
        o.table = result_table(result);
        // A status other than 0 is not an exception: the outputs are still written, and this text
        // alone marks the request as failed.
        o.failure = failure_text(result);
    } catch (const ToolError &error) {
        o.line["error"] = error.what();
        o.table = std::string("error: ") + error.what() + "\n";
        o.failure = error.what();
    }
    return o;
}

}  // namespace

std::string StreamProcessing::failures() const
{
    if (failed == 0) {
        return "";
    }
    return std::to_string(failed) + " of " + std::to_string(requests) + " requests failed, the first in " +
           first_failure;
}

StreamProcessing process_stream(const DriverLibrary &lib, InputFile &file, const std::string &output, bool tables,
                                const Warnings &warnings)
{
    DatagramStream source(file);
    OutputFile out(output);
    StreamProcessing s;
    const auto process_one = [&](const Exchange &e) {
        // An exchange that holds no request writes nothing and is not counted.
        if (!e.request) {
            return;
        }
        const CapturedDatagram &d = *e.request;
        ++s.requests;
        const RequestOutcome o = process_request(lib, d);
        // The increment runs only when there is a failure text, and the test sees the count before
        // it. With three failures it sees 0, 1 and 2, so only the first sets first_failure and the
        // count ends at 3.
        if (!o.failure.empty() && s.failed++ == 0) {
            s.first_failure = "frame " + std::to_string(d.frame) + ": " + o.failure;
        }
        out.write(tables ? "frame " + std::to_string(d.frame) + "\n" + o.table + "\n" : o.line.dump() + "\n");
    };
    for_each_exchange(source, process_one, warnings);
    // Reached only when the whole stream has been gone through; an exception from the loop leaves
    // the output uncommitted.
    out.commit();
    return s;
}

}  // namespace tarnek::tool

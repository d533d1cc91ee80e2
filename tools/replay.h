// Replay: every request of a capture sent through the library over the kernel double, and each reply
// compared with the captured one, record by record and field by field.
#ifndef TARNEK_TOOLS_REPLAY_H
#define TARNEK_TOOLS_REPLAY_H

#include <cstdint>
#include <string>
#include <vector>

#include "driver_library.h"
#include "record_json.h"

namespace tarnek::tool {

struct ReplayOptions {
    std::string input;
    std::vector<std::string> ignore;  // fields left out of the comparison, by name or dotted path
    uint64_t max_differences = 0;     // stop once this many differences are found; 0: no limit
    std::string capture;              // also write the replay's own datagrams as a capture
};

struct FieldDifference {
    uint64_t reply_frame = 0;    // the captured reply (0: the build answered nothing)
    uint64_t request_frame = 0;  // 0 for the ping
    std::string process;         // "1" to "4", the number of an unknown process, or "ping"
    std::string record;          // netlink, ipp_header, an output of the process, unnamed_bytes, datagram
    std::string field;
    std::string captured;
    std::string replayed;
};

struct ReplaySummary {
    std::string source_notes;    // what the reader skipped, when it skipped anything
    uint64_t requests = 0;       // requests of the capture that were sent
    uint64_t identical = 0;
    uint64_t differing = 0;
    uint64_t unanswered = 0;     // sent, but the capture holds no reply to compare with
    uint64_t cut_short = 0;      // requests or replies cut short by the snap length: not compared
    uint64_t replies_without_request = 0;
    uint64_t pings = 0;
    uint64_t restarts = 0;       // pings after the first: the service was started again, as in the capture
    bool starts_with_ping = false;
    bool stopped = false;        // the limit of differences was reached
    std::vector<FieldDifference> differences;
};

// One flattened field of a decoded reply: record, dotted path inside it, and its value as text.
struct ReplyField {
    std::string record;
    std::string field;
    std::string value;
};
std::vector<ReplyField> reply_fields(const json &decoded_reply);

// Whether `name` (a field name, an indexed name or a dotted path) selects the field.
bool field_ignored(const std::vector<std::string> &ignore, const std::string &record, const std::string &field);

// The differences between two replies to the same request, in field order.
std::vector<FieldDifference> compare_replies(const std::vector<uint8_t> &captured, const std::vector<uint8_t> &replayed,
                                             const std::vector<std::string> &ignore);

// Throws ToolError for an input that is no capture or recording.
ReplaySummary replay_capture(const DriverLibrary &lib, const ReplayOptions &options);

// The summary, then one line per difference.
std::string replay_text(const ReplaySummary &summary, const ReplayOptions &options, const std::string &library);

}  // namespace tarnek::tool

#endif

// Replay: every request of a capture sent through the library over the kernel double, and each reply
// compared with the captured one, record by record and field by field.
#ifndef TARNEK_TOOLS_CORE_REPLAY_REPLAY_H
#define TARNEK_TOOLS_CORE_REPLAY_REPLAY_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/core/driver/driver_library.h"
#include "tools/core/replay/reply_comparison.h"

namespace tarnek::tool {

struct ReplayOptions {
    std::string input;
    std::vector<std::string> ignore;  // fields left out of the comparison, by name or dotted path
    uint64_t max_differences = 0;     // stop once this many differences are found; 0: no limit
    std::string capture;              // also write the replay's own datagrams as a capture
};

struct ReplaySummary {
    std::string source_name;     // the input as messages name it ("standard input" for "-")
    std::string source_notes;    // what the reader skipped, when it skipped anything
    std::string source_counts;   // the reader's counts in words: "12 frames, 0 of netlink protocol 38; ..."
    uint64_t requests = 0;       // requests of the capture, sent or not
    uint64_t identical = 0;      // sent, and the build's reply (or its silence) is the captured one
    uint64_t differing = 0;      // sent, and the build's reply differs, or the capture broke its pairing
    uint64_t unanswered = 0;     // sent, the build answered, but the capture holds no reply to compare with
    uint64_t requests_cut_short = 0;  // not sent: the snap length cut them
    uint64_t replies_cut_short = 0;   // not compared: the snap length cut them
    uint64_t replies_without_request = 0;
    uint64_t too_long = 0;       // frames longer than the service's buffer: skipped by the reader
    uint64_t damaged_lines = 0;  // lines (or blocks, of a packed file) of a recording that could not be read
    bool packed = false;         // the input is a packed recording
    std::string cut;             // where the capture file was cut, or empty
    uint64_t pings = 0;
    uint64_t restarts = 0;       // pings after the first: the service was started again, as in the capture
    bool starts_with_ping = false;
    bool stopped = false;        // the limit of differences was reached
    std::vector<FieldDifference> differences;

    // Captured frames that were not sent or not compared, for whatever reason.
    uint64_t left_out() const
    {
        return requests_cut_short + replies_cut_short + replies_without_request + too_long + damaged_lines;
    }
    // Whether anything at all was compared; a replay that compared nothing is no pass.
    bool compared_anything() const { return identical + differing != 0; }
    // Whether the build answered every captured request as the capture shows, and the capture holds
    // nothing that escaped the comparison.
    bool passes() const
    {
        return compared_anything() && differing == 0 && unanswered == 0 && left_out() == 0 && cut.empty() &&
               differences.empty();
    }
};

// Throws ToolError for an input that is no capture or recording.
ReplaySummary replay_capture(const DriverLibrary &lib, const ReplayOptions &options);

}  // namespace tarnek::tool

#endif

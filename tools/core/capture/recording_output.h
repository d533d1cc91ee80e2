// Where a run's datagrams are recorded: the packed format (by default) or JSON lines, told by the output's
// name; and the JSON line of a recorded datagram, as `tarnek demo --record run.jsonl` writes it.
#ifndef TARNEK_TOOLS_CORE_CAPTURE_RECORDING_OUTPUT_H
#define TARNEK_TOOLS_CORE_CAPTURE_RECORDING_OUTPUT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/core/capture/packed_recording.h"
#include "tools/core/common/json.h"
#include "tools/core/files/output_file.h"
#include "tools/core/scene/scene.h"

namespace tarnek::tool {

enum class RecordingFormat { Packed, JsonLines };
// JSON lines for a name that ends in ".jsonl", the packed format for every other.
RecordingFormat recording_format_for(const std::string &path);

// A recording being written into an output; finish() before the output is committed.
class RecordingOutput {
public:
    virtual ~RecordingOutput() = default;
    virtual void add(const RecordedDatagram &d) = 0;
    virtual void finish() = 0;
};
std::unique_ptr<RecordingOutput> recording_output(OutputFile &out, RecordingFormat format);

// The JSON line of a datagram of the demo: seq, exchange, direction, what it was sent for (label, scene,
// generation, frame, truth), the decoded datagram and its bytes in hex.
json recorded_line(const RecordedDatagram &d, uint64_t seq);

// The scene's truth as a recording holds it, and back, checked against a scene's limits ("WHERE.truth[0]
// .distance_mm: ... is out of range").
std::vector<RecordedTarget> recorded_truth(const std::vector<TargetTruth> &truth);
std::vector<TargetTruth> truth_of_recorded(const std::vector<RecordedTarget> &truth, const std::string &where);

}  // namespace tarnek::tool

#endif

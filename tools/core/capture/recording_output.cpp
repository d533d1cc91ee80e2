// Recordings written as packed blocks or as JSON lines.
#include "tools/core/capture/recording_output.h"

#include "tools/core/scene/scene_json.h"
#include "tools/core/wire/datagram_json.h"

namespace tarnek::tool {
namespace {

// Writes a run's datagrams into an output file as packed blocks or as JSON lines, behind one
// interface. A caller takes the format from the output's name, has recording_output make the
// matching writer, adds the datagrams in order and then calls finish(). Both writers keep a
// reference to the output, which must outlive them. The JSON writer builds its text through
// recorded_line, and the two truth functions at the end convert between a scene's targets and
// their recorded form.
class PackedOutput : public RecordingOutput {
public:
    explicit PackedOutput(OutputFile &out)
        : writer_([&out](const uint8_t *bytes, size_t size) {
              out.write(std::string_view(reinterpret_cast<const char *>(bytes), size));
          })
    {
    }
    void add(const RecordedDatagram &d) override { writer_.add(d); }
    void finish() override { writer_.finish(); }

private:
    PackedRecordingWriter writer_;
};

class JsonLinesOutput : public RecordingOutput {
public:
    explicit JsonLinesOutput(OutputFile &out) : out_(out) {}
    // The number goes up by one per datagram added, from 0, so it counts lines of this output and
    // not exchanges.
    void add(const RecordedDatagram &d) override { out_.write(recorded_line(d, seq_++).dump() + "\n"); }
    // Nothing is left to write here: add() has already handed over each line whole.
    void finish() override {}

private:
    OutputFile &out_;
    uint64_t seq_ = 0;
};

}  // namespace

RecordingFormat recording_format_for(const std::string &path)
{
    const std::string suffix = ".jsonl";
    // The length is tested first because the subtraction is unsigned and would wrap for a name
    // shorter than the suffix. "run.jsonl" has 9 characters, so the comparison starts at 3. It is
    // case-sensitive: "run.JSONL" gives the packed format.
    const bool lines = path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
    return lines ? RecordingFormat::JsonLines : RecordingFormat::Packed;
}

std::unique_ptr<RecordingOutput> recording_output(OutputFile &out, RecordingFormat format)
{
    if (format == RecordingFormat::JsonLines) {
        return std::make_unique<JsonLinesOutput>(out);
    }
    return std::make_unique<PackedOutput>(out);
}

json recorded_line(const RecordedDatagram &d, uint64_t seq)
{
    const bool request = d.direction == RecordedDirection::Request;
    json line = {{"seq", seq}, {"exchange", d.exchange}};
    line["direction"] = request ? "request" : "reply";
    if (!d.label.empty()) {
        line["label"] = d.label;
    }
    if (!d.scene.empty()) {
        line["scene"] = d.scene;
    }
    // A negative generation or frame stands for none and leaves its key out; 0 is a real value and
    // is written.
    if (d.generation >= 0) {
        line["generation"] = d.generation;
    }
    if (d.frame >= 0) {
        line["frame"] = d.frame;
    }
    // The flag, not the list's size, decides: a known truth without targets is written as [], an
    // unknown one has no key.
    if (d.truth_known) {
        json truth = json::array();
        for (const RecordedTarget &t : d.truth) {
            truth.push_back({{"distance_mm", t.distance_mm}, {"reflectance", t.reflectance}, {"phase", t.phase}});
        }
        line["truth"] = truth;
    }
    line["datagram"] = decode_datagram(d.datagram, request ? Direction::Request : Direction::Reply);
    line["bytes"] = to_hex(d.datagram.data(), d.datagram.size());
    return line;
}

std::vector<RecordedTarget> recorded_truth(const std::vector<TargetTruth> &truth)
{
    std::vector<RecordedTarget> out;
    for (const TargetTruth &t : truth) {
        out.push_back({t.target.distance_mm, t.target.reflectance, t.phase});
    }
    return out;
}

std::vector<TargetTruth> truth_of_recorded(const std::vector<RecordedTarget> &truth, const std::string &where)
{
    std::vector<TargetTruth> out;
    for (size_t i = 0; i < truth.size(); ++i) {
        const RecordedTarget &t = truth[i];
        // A recorded target has no value for the fourth argument, so 0.0 is passed. The index goes
        // into the error's place: the second target is named WHERE: truth[1].
        out.push_back(checked_truth(t.distance_mm, t.reflectance, t.phase, 0.0,
                                    where + ": truth[" + std::to_string(i) + "]"));
    }
    return out;
}

}  // namespace tarnek::tool

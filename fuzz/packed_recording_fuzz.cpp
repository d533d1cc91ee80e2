// Fuzz target: the tool's packed recording reader (zstd underneath) on any bytes. It must end with the
// records read or with one ToolError, never crash, count every record it hands out, name at most its
// bound of damaged parts, and whatever it read must be written and read back the same, whole. An input
// whose first byte is odd is taken as the records of one block, which the target packs with checksums that
// hold, so that the record parser is reached past the checksums; any other input is the file itself, with
// the file header put in front where it lacks one.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "tools/core/capture/packed_recording.h"
#include "tools/core/common/tool_error.h"

namespace {

using tarnek::tool::PackedRecordingReader;
using tarnek::tool::PackedRecordingWriter;
using tarnek::tool::RecordedDatagram;

std::vector<uint8_t> file_header()
{
    std::vector<uint8_t> out;
    PackedRecordingWriter writer([&out](const uint8_t *p, size_t n) { out.insert(out.end(), p, p + n); });
    return out;
}

std::vector<uint8_t> file_of(const uint8_t *data, size_t size)
{
    if (size > 1 && (data[0] & 1u) != 0) {
        std::vector<uint8_t> file = file_header();
        const std::vector<uint8_t> block = tarnek::tool::packed_block(data + 2, size - 2, data[1]);
        file.insert(file.end(), block.begin(), block.end());
        return file;
    }
    if (tarnek::tool::looks_like_packed_recording(data, size)) {
        return std::vector<uint8_t>(data, data + size);
    }
    std::vector<uint8_t> file = file_header();
    file.insert(file.end(), data, data + size);
    return file;
}

std::vector<RecordedDatagram> read_all(PackedRecordingReader &reader)
{
    std::vector<RecordedDatagram> out;
    RecordedDatagram d;
    while (reader.next(d)) {
        if (d.datagram.size() > tarnek::tool::kPackedMaxContent || reader.records() != out.size() + 1) {
            std::abort();
        }
        tarnek::fuzz::fold(d.datagram.data(), d.datagram.size());
        out.push_back(d);
    }
    if (reader.damaged_named().size() > PackedRecordingReader::kNamed ||
        reader.damaged_named().size() > reader.damaged_count()) {
        std::abort();
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::vector<uint8_t> file = file_of(data, size);
    std::vector<RecordedDatagram> records;
    try {
        PackedRecordingReader reader(file.data(), file.size(), "fuzz.tkr");
        records = read_all(reader);
    } catch (const tarnek::tool::ToolError &) {
        return 0;  // no packed recording, or of another version: the one error line the tool prints
    }
    // What was read is written and read back whole.
    std::vector<uint8_t> again;
    PackedRecordingWriter writer([&again](const uint8_t *p, size_t n) { again.insert(again.end(), p, p + n); });
    for (const RecordedDatagram &d : records) {
        writer.add(d);
    }
    writer.finish();
    PackedRecordingReader reader(again.data(), again.size(), "again.tkr");
    const std::vector<RecordedDatagram> back = read_all(reader);
    if (back.size() != records.size() || !reader.cut().empty() || reader.damaged_count() != 0) {
        std::abort();
    }
    for (size_t i = 0; i < back.size(); ++i) {
        if (!tarnek::tool::same_record(records[i], back[i])) {
            std::abort();
        }
    }
    return 0;
}

// The tool's packed recording format (.tkr): datagrams with what the run knew of each (its exchange, its
// scene and the scene's truth, its frame and time in a capture), in blocks compressed with zstd, each with
// its own checksums, so that a damaged or cut part of a file costs that part alone and is named.
#ifndef TARNEK_TOOLS_CORE_CAPTURE_PACKED_RECORDING_H
#define TARNEK_TOOLS_CORE_CAPTURE_PACKED_RECORDING_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/core/common/byte_source.h"

namespace tarnek::tool {

// The first bytes of every packed recording: a byte with its high bit set (a 7-bit channel damages it), the
// name, and a line feed (a text-mode copy damages it). Then the version (u16), the header's size (u16) and
// reserved flags (u32), little-endian.
constexpr size_t kPackedMagicSize = 8;
extern const uint8_t kPackedMagic[kPackedMagicSize];
constexpr size_t kPackedFileHeaderSize = 16;
constexpr uint16_t kPackedVersion = 1;

// Every block starts with a header of this size: marker, stored size, content size, records, checksum of
// the stored bytes, checksum of the header before it.
constexpr size_t kPackedBlockHeaderSize = 24;
// A block's records before compression are about this many bytes: big enough for zstd to find the
// repeats between frames, small enough that damage costs few frames.
constexpr size_t kPackedBlockContent = 256u << 10;
// What a reader accepts of a block header: no block of a writer comes near these.
constexpr uint32_t kPackedMaxContent = 8u << 20;
constexpr uint32_t kPackedMaxStored = 9u << 20;

// Whether the bytes begin as a packed recording.
bool looks_like_packed_recording(const uint8_t *bytes, size_t size);

// One block as a writer writes it, header and stored bytes, of `size` bytes of records (each a LEB128
// length and the record's fields) that count `records`: for the tests and the fuzz target, which build
// blocks of any content with checksums that hold.
std::vector<uint8_t> packed_block(const uint8_t *content, size_t size, uint32_t records);

enum class RecordedDirection : uint8_t { Request = 0, Reply = 1, Unknown = 2 };

// A true target of the scene, as the demo knew it.
struct RecordedTarget {
    double distance_mm = 0;
    double reflectance = 0;  // percent
    uint16_t phase = 0;      // 1/2048 bin, within the period
};

// One datagram of a recording with its context; what a field does not know it leaves at its default.
struct RecordedDatagram {
    RecordedDirection direction = RecordedDirection::Unknown;
    bool has_exchange = false;
    uint64_t exchange = 0;       // the demo's exchange number: a request and its reply share it
    uint64_t capture_frame = 0;  // the frame number in the capture it was read from, from 1; 0 for none
    bool has_time = false;
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
    uint32_t wire_length = 0;    // on the wire, when a capture's snap length cut the datagram; 0: its own size
    std::string label;           // what the demo sent it for: "ping", "frame", "crosstalk calibration", ...
    std::string scene;
    int32_t generation = -1;     // the configuration's generation of a frame; -1 for none
    int64_t frame = -1;          // the frame's number within its scene, from 0; -1 for none
    bool truth_known = false;    // whether `truth` is the scene's truth (which may hold no target)
    std::vector<RecordedTarget> truth;
    std::vector<uint8_t> datagram;
};

// Whether two records hold the same, bit for bit (a wire length of 0 is the datagram's own size).
bool same_record(const RecordedDatagram &a, const RecordedDatagram &b);

// Where a writer's bytes go, in pieces.
using PackedSink = std::function<void(const uint8_t *bytes, size_t size)>;

// Writes a packed recording: the file header at once, the records in blocks as they fill, and with
// finish() the last block and the end block, which counts the blocks and records; a file without it was cut.
class PackedRecordingWriter {
public:
    explicit PackedRecordingWriter(PackedSink sink, int level = 3);
    ~PackedRecordingWriter();
    PackedRecordingWriter(const PackedRecordingWriter &) = delete;
    PackedRecordingWriter &operator=(const PackedRecordingWriter &) = delete;

    void add(const RecordedDatagram &d);
    void finish();

    struct Compressor;

private:
    void write_block();

    PackedSink sink_;
    std::unique_ptr<Compressor> compressor_;
    std::vector<uint8_t> body_;  // the record being added, before its length
    std::vector<uint8_t> content_;
    uint32_t block_records_ = 0;
    uint64_t records_ = 0;
    uint32_t blocks_ = 0;
    bool finished_ = false;
};

using PackedBytes = ByteSource;

// Reads a packed recording record by record, in bounded memory. A block whose checksums do not match, that
// does not decompress or whose records do not parse is passed over and named among damaged(); a damaged
// block header is passed over up to the next block header that checks. A file that ends inside a block, or
// without the end block, was cut: cut() names where, and every record before it is read.
class PackedRecordingReader {
public:
    // Reads the file header; throws ToolError for a file that is no packed recording, or one of a version
    // this reader does not know.
    PackedRecordingReader(PackedBytes read, const std::string &name);
    // Reads a recording held in memory (the bytes must outlive the reader).
    PackedRecordingReader(const uint8_t *bytes, size_t size, const std::string &name);
    ~PackedRecordingReader();
    PackedRecordingReader(const PackedRecordingReader &) = delete;
    PackedRecordingReader &operator=(const PackedRecordingReader &) = delete;

    // The next record; false at the end of the file, or where it was cut.
    bool next(RecordedDatagram &out);
    // Empty, or where the file was cut: "run.tkr: block 9 (byte 1234): cut short: ...".
    const std::string &cut() const { return cut_; }
    // The damaged parts, each passed over: how many, and the first few in words.
    uint64_t damaged_count() const { return damaged_count_; }
    const std::vector<std::string> &damaged_named() const { return damaged_named_; }
    static constexpr size_t kNamed = 10;
    // Records handed out, and blocks read whole.
    uint64_t records() const { return records_; }
    uint64_t blocks() const { return blocks_; }
    const std::string &name() const { return name_; }

private:
    struct Input;
    bool read_block();
    bool read_end(const uint8_t *header);
    bool take_block(const uint8_t *header, uint64_t at);
    void skip_damaged(uint64_t at, const std::string &why);
    void damaged(const std::string &message);
    bool next_in_block(RecordedDatagram &out);

    std::unique_ptr<Input> in_;
    std::string name_;
    std::vector<uint8_t> content_;  // the records of the block being read
    size_t content_at_ = 0;
    uint32_t content_records_ = 0;  // records of the block not handed out yet
    uint64_t block_number_ = 0;     // blocks seen, damaged ones included
    uint64_t block_at_ = 0;         // the file offset of the block being read
    uint64_t records_ = 0;
    uint64_t blocks_ = 0;
    bool ended_ = false;
    std::string cut_;
    uint64_t damaged_count_ = 0;
    std::vector<std::string> damaged_named_;
    struct Decompressor;
    std::unique_ptr<Decompressor> decompressor_;
};

}  // namespace tarnek::tool

#endif

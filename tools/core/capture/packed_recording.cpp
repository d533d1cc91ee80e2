// The packed recording format: its blocks written and read, its damage and cuts found and named.
#include "tools/core/capture/packed_recording.h"

#include <zstd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "tarnek/tarnek_protocol.h"
#include "tools/core/common/tool_error.h"

namespace tarnek::tool {

// Stores datagram records as length-prefixed field lists, gathered into zstd-compressed blocks
// with checksummed headers, and reads them back. On writing, add() encodes and gathers records,
// write_block() compresses a full batch and hands it to the sink, and finish() must come last,
// because it writes the rest and the end block with the counts. On reading, next() takes records
// from the decompressed block and calls read_block() for more when none are left. Damage is noted
// and passed over up to the next valid header, while a cut or the end block stops the reading.
const uint8_t kPackedMagic[kPackedMagicSize] = {0x89, 'T', 'A', 'R', 'N', 'E', 'K', '\n'};

namespace {

// Both markers begin with 'T', which skip_damaged() tests before anything else in its search; a
// marker with another first letter would not be found there.
constexpr uint8_t kBlockMarker[4] = {'T', 'R', 'K', 'B'};
constexpr uint8_t kEndMarker[4] = {'T', 'R', 'K', 'E'};
// The end block's stored bytes: the number of records of the file (u64).
constexpr uint32_t kEndStored = 8;
// The header's fields, by offset.
constexpr size_t kStoredOffset = 4;
// Size of the records once decompressed; the end block is stored uncompressed and gives the same
// size here as for its stored bytes.
constexpr size_t kContentOffset = 8;
// Number of records in a data block; the end block puts the number of data blocks in this place.
constexpr size_t kRecordsOffset = 12;
constexpr size_t kStoredCrcOffset = 16;
// The last field, so that the checksum covers the 20 bytes before it and not itself.
constexpr size_t kHeaderCrcOffset = 20;

// The fields of a record, each as tag, length (LEB128) and value; a reader passes over tags it does not
// know, so that a later writer of the same version may add fields.
enum Tag : uint8_t {
    // The tag numbers are stored in files, so renumbering one would make existing recordings read
    // wrongly.
    kDirection = 1,     // 1 byte: 0 request, 1 reply, 2 unknown
    kExchange = 2,      // LEB128
    kCaptureFrame = 3,  // LEB128
    kTime = 4,          // 12 bytes: seconds (i64), nanoseconds (u32)
    kWireLength = 5,    // LEB128
    kLabel = 6,         // UTF-8 text
    kScene = 7,         // UTF-8 text
    kGeneration = 8,    // LEB128
    kFrame = 9,         // LEB128
    kTruth = 10,        // 18 bytes per target: distance_mm (f64), reflectance (f64), phase (u16)
    kDatagram = 11,     // the datagram's bytes
};
constexpr size_t kTimeBytes = 12;
// Two f64 and one u16, 8 + 8 + 2; encode_record() and decode_truth() must agree on this layout.
constexpr size_t kTargetBytes = 18;

// CRC-32 of IEEE 802.3 (reflected, polynomial 0xEDB88320), as zip and PNG use it.
const std::array<uint32_t, 256> &crc_table()
{
    // Built on the first call and shared from then on; the language makes the initialization of a
    // local static happen once, even with several threads.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                // The low bit leaves first, and the polynomial is folded in when it was set. For n
                // = 0x80, seven plain shifts give 1 and the eighth gives 0xEDB88320, which is the
                // entry t[128].
                c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    return table;
}

// Starts from all ones so that leading zero bytes change the result, and inverts at the end. An
// empty range gives 0.
uint32_t crc32(const uint8_t *p, size_t n)
{
    const std::array<uint32_t, 256> &t = crc_table();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c = t[(c ^ p[i]) & 0xFFu] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

// Seven bits to a byte, lowest first, with the top bit set on all but the last. 300 becomes 0xAC
// 0x02, and 0 still takes one byte.
void put_varint(std::vector<uint8_t> &out, uint64_t v)
{
    while (v >= 0x80) {
        out.push_back(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<uint8_t>(v));
}

// Lowest byte first, whatever the machine's byte order; bits of `v` above `bytes` bytes are
// dropped.
void put_le(std::vector<uint8_t> &out, uint64_t v, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// A size of zero is valid and leaves just the tag and a zero length, so a field can be present yet
// empty.
void put_field(std::vector<uint8_t> &out, Tag tag, const void *bytes, size_t size)
{
    out.push_back(tag);
    put_varint(out, size);
    const auto *p = static_cast<const uint8_t *>(bytes);
    out.insert(out.end(), p, p + size);
}

void put_number(std::vector<uint8_t> &out, Tag tag, uint64_t v)
{
    // Encoded aside first, because the length that precedes the value is known only afterwards. A
    // capture frame of 300 is written as 3, 2, 0xAC, 0x02.
    std::vector<uint8_t> value;
    put_varint(value, v);
    put_field(out, tag, value.data(), value.size());
}

// Copies the bit pattern rather than converting the value, so NaN payloads and the sign of zero
// survive the file; bits_double() is the inverse.
uint64_t double_bits(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

double bits_double(uint64_t bits)
{
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The body of one record, its fields in tag order.
void encode_record(const RecordedDatagram &d, std::vector<uint8_t> &body)
{
    body.clear();
    const auto direction = static_cast<uint8_t>(d.direction);
    put_field(body, kDirection, &direction, 1);
    // The flag decides, not the value, so exchange 0 is written and stays distinct from no
    // exchange.
    if (d.has_exchange) {
        put_number(body, kExchange, d.exchange);
    }
    if (d.capture_frame != 0) {
        put_number(body, kCaptureFrame, d.capture_frame);
    }
    if (d.has_time) {
        std::vector<uint8_t> time;
        // The cast keeps the two's complement bits, so negative seconds come back unchanged when
        // decode_field() casts them to int64_t.
        put_le(time, static_cast<uint64_t>(d.seconds), 8);
        put_le(time, d.nanoseconds, 4);
        put_field(body, kTime, time.data(), time.size());
    }
    // Left out when it says nothing new: zero, or the size of the datagram itself. A length of
    // 1500 for a 60-byte datagram is written as 5, 2, 0xDC, 0x0B. same_record() treats the omitted
    // forms as equal.
    if (d.wire_length != 0 && d.wire_length != d.datagram.size()) {
        put_number(body, kWireLength, d.wire_length);
    }
    if (!d.label.empty()) {
        put_field(body, kLabel, d.label.data(), d.label.size());
    }
    if (!d.scene.empty()) {
        put_field(body, kScene, d.scene.data(), d.scene.size());
    }
    // A negative generation means there is none and is not written; 0 is a real value. The same
    // holds for the frame below.
    if (d.generation >= 0) {
        put_number(body, kGeneration, static_cast<uint64_t>(d.generation));
    }
    if (d.frame >= 0) {
        put_number(body, kFrame, static_cast<uint64_t>(d.frame));
    }
    // Written even without targets, as a field of length zero, which keeps a truth known to be
    // empty apart from an unknown one.
    if (d.truth_known) {
        std::vector<uint8_t> truth;
        for (const RecordedTarget &t : d.truth) {
            put_le(truth, double_bits(t.distance_mm), 8);
            put_le(truth, double_bits(t.reflectance), 8);
            put_le(truth, t.phase, 2);
        }
        put_field(body, kTruth, truth.data(), truth.size());
    }
    put_field(body, kDatagram, d.datagram.data(), d.datagram.size());
}

// Reading a block's records: each step checks that what it takes lies in the block.
class Cursor {
public:
    // Borrows the bytes and copies nothing, so they must outlive the cursor and the pointers that
    // take() returns.
    Cursor(const uint8_t *p, size_t n) : p_(p), n_(n) {}
    // Cannot wrap below zero: varint() and take() check before they move at_, so at_ stays at or
    // below n_.
    size_t left() const { return n_ - at_; }
    size_t at() const { return at_; }
    // A LEB128 number of at most 64 bits; throws ToolError for one that runs past the end or overflows.
    uint64_t varint()
    {
        uint64_t v = 0;
        for (unsigned shift = 0; shift < 64; shift += 7) {
            if (at_ == n_) {
                throw ToolError("a number runs past the end");
            }
            const uint8_t b = p_[at_++];
            // The tenth byte has room only for bit 63, so its value may be 0 or 1. A continuation
            // bit makes it at least 128, so a number that goes on to an eleventh byte is refused
            // here as well.
            if (shift == 63 && b > 1) {
                throw ToolError("a number of more than 64 bits");
            }
            v |= static_cast<uint64_t>(b & 0x7Fu) << shift;
            if ((b & 0x80u) == 0) {
                return v;
            }
        }
        throw ToolError("a number of more than 64 bits");
    }
    // A length, checked against what is left.
    size_t length()
    {
        const uint64_t n = varint();
        // Compared while still 64 bits wide, so the narrowing to size_t below loses nothing.
        if (n > left()) {
            throw ToolError("a field of " + std::to_string(n) + " bytes runs past the end");
        }
        return static_cast<size_t>(n);
    }
    const uint8_t *take(size_t count)
    {
        // Compares with what is left instead of adding `count` to the position, since that sum
        // could wrap around.
        if (count > left()) {
            throw ToolError("a field of " + std::to_string(count) + " bytes runs past the end");
        }
        const uint8_t *p = p_ + at_;
        at_ += count;
        return p;
    }
    uint8_t byte() { return *take(1); }

private:
    const uint8_t *p_;
    size_t n_;
    size_t at_ = 0;
};

// Inverse of put_le(). The caller must have checked that `bytes` bytes are there, and `bytes` may
// be at most 8.
uint64_t le(const uint8_t *p, size_t bytes)
{
    uint64_t v = 0;
    for (size_t i = 0; i < bytes; ++i) {
        v |= static_cast<uint64_t>(p[i]) << (8 * i);
    }
    return v;
}

// The field must be exactly one number. The bytes 0xAC 0x02 give 300, a further byte is refused,
// and an empty field fails in varint().
uint64_t value_number(const uint8_t *p, size_t n, const char *what)
{
    Cursor c(p, n);
    const uint64_t v = c.varint();
    if (c.left() != 0) {
        throw ToolError(std::string(what) + ": more bytes than its number");
    }
    return v;
}

void expect_size(size_t n, size_t want, const char *what)
{
    if (n != want) {
        throw ToolError(std::string(what) + ": " + std::to_string(n) + " bytes, expected " + std::to_string(want));
    }
}

std::vector<RecordedTarget> decode_truth(const uint8_t *p, size_t n)
{
    // 36 bytes are two targets and 40 are refused; zero bytes give an empty list, the form
    // encode_record() writes for a known truth without targets.
    if (n % kTargetBytes != 0) {
        throw ToolError("truth: " + std::to_string(n) + " bytes, not a whole number of targets");
    }
    std::vector<RecordedTarget> out(n / kTargetBytes);
    for (RecordedTarget &t : out) {
        t.distance_mm = bits_double(le(p, 8));
        t.reflectance = bits_double(le(p + 8, 8));
        t.phase = static_cast<uint16_t>(le(p + 16, 2));
        p += kTargetBytes;
    }
    return out;
}

// One field of a record into `d`.
void decode_field(uint8_t tag, const uint8_t *p, size_t n, RecordedDatagram &d)
{
    // Each known tag replaces what `d` held, so of a repeated field the last one counts. A
    // ToolError leaves `d` partly filled, and next_in_block() then does not hand it out as a
    // record.
    switch (tag) {
    case kDirection:
        expect_size(n, 1, "direction");
        // Checked before the cast, so that the enum does not take a value outside its three.
        if (p[0] > static_cast<uint8_t>(RecordedDirection::Unknown)) {
            throw ToolError("direction: " + std::to_string(p[0]) + " is not 0, 1 or 2");
        }
        d.direction = static_cast<RecordedDirection>(p[0]);
        return;
    case kExchange:
        d.exchange = value_number(p, n, "exchange");
        d.has_exchange = true;
        return;
    case kCaptureFrame: d.capture_frame = value_number(p, n, "capture frame"); return;
    case kTime:
        expect_size(n, kTimeBytes, "time");
        d.seconds = static_cast<int64_t>(le(p, 8));
        d.nanoseconds = static_cast<uint32_t>(le(p + 8, 4));
        if (d.nanoseconds > 999999999u) {
            throw ToolError("time: " + std::to_string(d.nanoseconds) + " nanoseconds");
        }
        d.has_time = true;
        return;
    case kWireLength: {
        const uint64_t v = value_number(p, n, "wire length");
        if (v > std::numeric_limits<uint32_t>::max()) {
            throw ToolError("wire length: " + std::to_string(v) + " is out of range");
        }
        d.wire_length = static_cast<uint32_t>(v);
        return;
    }
    case kLabel: d.label.assign(reinterpret_cast<const char *>(p), n); return;
    case kScene: d.scene.assign(reinterpret_cast<const char *>(p), n); return;
    case kGeneration: {
        const uint64_t v = value_number(p, n, "generation");
        if (v > 255) {
            throw ToolError("generation: " + std::to_string(v) + " is out of range (0 to 255)");
        }
        d.generation = static_cast<int32_t>(v);
        return;
    }
    case kFrame: {
        const uint64_t v = value_number(p, n, "frame");
        // A larger value would turn negative in the cast and then look like a record without a
        // frame.
        if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            throw ToolError("frame: " + std::to_string(v) + " is out of range");
        }
        d.frame = static_cast<int64_t>(v);
        return;
    }
    case kTruth:
        d.truth = decode_truth(p, n);
        d.truth_known = true;
        return;
    // An empty value gives an empty datagram.
    case kDatagram: d.datagram.assign(p, p + n); return;
    // Nothing to skip here: decode_record() has already taken the value's bytes from its cursor.
    default: return;  // a field of a later writer
    }
}

void decode_record(Cursor &c, RecordedDatagram &d)
{
    const size_t size = c.length();
    // A cursor of its own confines the fields to this record, so a wrong field length fails
    // instead of reaching into the next record.
    Cursor body(c.take(size), size);
    // The caller may pass the same object again, and fields the writer left out must show their
    // defaults, not the previous record's values.
    d = RecordedDatagram{};
    while (body.left() != 0) {
        const uint8_t tag = body.byte();
        const size_t n = body.length();
        decode_field(tag, body.take(n), n, d);
    }
}

void put_block_header(uint8_t *h, const uint8_t marker[4], uint32_t stored, uint32_t content, uint32_t records,
                      uint32_t stored_crc)
{
    std::memcpy(h, marker, 4);
    tarnek_put_le32(h, kStoredOffset, stored);
    tarnek_put_le32(h, kContentOffset, content);
    tarnek_put_le32(h, kRecordsOffset, records);
    tarnek_put_le32(h, kStoredCrcOffset, stored_crc);
    // Comes last because it covers everything written above; a field changed afterwards would make
    // header_checks() refuse the block.
    tarnek_put_le32(h, kHeaderCrcOffset, crc32(h, kHeaderCrcOffset));
}

bool is_marker(const uint8_t *h, const uint8_t marker[4]) { return std::memcmp(h, marker, 4) == 0; }

// Whether 24 bytes are a block header: its marker, its own checksum and sizes a writer gives.
bool header_checks(const uint8_t *h)
{
    // The cheap test comes first, since skip_damaged() may try this at many positions.
    if (!is_marker(h, kBlockMarker) && !is_marker(h, kEndMarker)) {
        return false;
    }
    if (tarnek_get_le32(h, kHeaderCrcOffset) != crc32(h, kHeaderCrcOffset)) {
        return false;
    }
    const uint32_t stored = tarnek_get_le32(h, kStoredOffset);
    const uint32_t content = tarnek_get_le32(h, kContentOffset);
    if (is_marker(h, kEndMarker)) {
        return stored == kEndStored && content == kEndStored;
    }
    // A matching checksum does not show that the sizes are reasonable. These limits bound the
    // buffers that take_block() fills and resizes from them.
    return stored <= kPackedMaxStored && content <= kPackedMaxContent;
}

std::string plural(uint64_t n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// `end` is exclusive and must not lie before `first`: 100 and 124 give "bytes 100 to 123", 5 and 6
// give "byte 5".
std::string byte_range(uint64_t first, uint64_t end)
{
    return end - first <= 1 ? "byte " + std::to_string(first)
                            : "bytes " + std::to_string(first) + " to " + std::to_string(end - 1);
}

}  // namespace

// Equality as the format keeps it, so that a record compares equal to itself after a round trip
// although its wire length may have been left out.
bool same_record(const RecordedDatagram &a, const RecordedDatagram &b)
{
    const auto wire = [](const RecordedDatagram &d) { return d.wire_length != 0 ? d.wire_length : d.datagram.size(); };
    const auto same_target = [](const RecordedTarget &x, const RecordedTarget &y) {
        // Compared by bits: a NaN equals the same NaN, while 0.0 and -0.0 differ.
        return double_bits(x.distance_mm) == double_bits(y.distance_mm) &&
               double_bits(x.reflectance) == double_bits(y.reflectance) && x.phase == y.phase;
    };
    return a.direction == b.direction && a.has_exchange == b.has_exchange && a.exchange == b.exchange &&
           a.capture_frame == b.capture_frame && a.has_time == b.has_time && a.seconds == b.seconds &&
           a.nanoseconds == b.nanoseconds && wire(a) == wire(b) && a.label == b.label && a.scene == b.scene &&
           a.generation == b.generation && a.frame == b.frame && a.truth_known == b.truth_known &&
           std::equal(a.truth.begin(), a.truth.end(), b.truth.begin(), b.truth.end(), same_target) &&
           a.datagram == b.datagram;
}

bool looks_like_packed_recording(const uint8_t *bytes, size_t size)
{
    // The size is tested first, so that a shorter input is not read past its end.
    return size >= kPackedMagicSize && std::memcmp(bytes, kPackedMagic, kPackedMagicSize) == 0;
}

// ---- Writing ----

struct PackedRecordingWriter::Compressor {
    // May be null when memory runs out; the writer's constructor checks that before using it.
    ZSTD_CCtx *cctx = ZSTD_createCCtx();
    std::vector<uint8_t> block;  // the block being written, header and stored bytes
    ~Compressor() { ZSTD_freeCCtx(cctx); }

    // The block of `size` bytes of records into `block`.
    void compress(const uint8_t *content, size_t size, uint32_t records)
    {
        // Room for the worst case of incompressible data, with the header's place kept in front so
        // that header and data go to the sink in one piece.
        block.resize(kPackedBlockHeaderSize + ZSTD_compressBound(size));
        const size_t stored =
            ZSTD_compress2(cctx, block.data() + kPackedBlockHeaderSize, block.size() - kPackedBlockHeaderSize, content, size);
        if (ZSTD_isError(stored)) {
            throw ToolError(std::string("cannot compress the recording: ") + ZSTD_getErrorName(stored));
        }
        block.resize(kPackedBlockHeaderSize + stored);
        // The header is filled in last, since it needs the compressed size and the checksum of the
        // compressed bytes.
        put_block_header(block.data(), kBlockMarker, static_cast<uint32_t>(stored), static_cast<uint32_t>(size), records,
                         crc32(block.data() + kPackedBlockHeaderSize, stored));
    }
};

std::vector<uint8_t> packed_block(const uint8_t *content, size_t size, uint32_t records)
{
    // A fresh context with no level set, so the library's default level applies.
    PackedRecordingWriter::Compressor c;
    c.compress(content, size, records);
    return c.block;
}

PackedRecordingWriter::PackedRecordingWriter(PackedSink sink, int level)
    : sink_(std::move(sink)), compressor_(std::make_unique<Compressor>())
{
    if (compressor_->cctx == nullptr) {
        throw ToolError("cannot start the compression of the recording (out of memory)");
    }
    // The parameter stays with the context, so it holds for each block compressed later.
    ZSTD_CCtx_setParameter(compressor_->cctx, ZSTD_c_compressionLevel, level);
    // The file header is the mark, the version, the header's own size and four zero bytes: 8 + 2 +
    // 2 + 4 = 16. It goes out at once, so even a recording without records begins with it.
    std::vector<uint8_t> header(kPackedMagic, kPackedMagic + kPackedMagicSize);
    put_le(header, kPackedVersion, 2);
    put_le(header, kPackedFileHeaderSize, 2);
    put_le(header, 0, 4);
    sink_(header.data(), header.size());
    // Room beyond the target size, because the record that fills a block usually overshoots it.
    content_.reserve(kPackedBlockContent + 8192);
}

// Defined here, where Compressor is a complete type, as its unique_ptr needs. It writes nothing:
// records still gathered and the end block go out only through finish().
PackedRecordingWriter::~PackedRecordingWriter() = default;

void PackedRecordingWriter::add(const RecordedDatagram &d)
{
    if (finished_) {
        throw ToolError("a record added to a finished recording");
    }
    // Encoded into body_ first, because the record's length goes before it in the block; body_ is
    // reused to save allocations.
    encode_record(d, body_);
    put_varint(content_, body_.size());
    content_.insert(content_.end(), body_.begin(), body_.end());
    ++block_records_;
    ++records_;
    // Tested after the whole record is in, so a record is not split between blocks, and a block
    // may exceed the target by up to its last record.
    if (content_.size() >= kPackedBlockContent) {
        write_block();
    }
}

void PackedRecordingWriter::write_block()
{
    // finish() calls this whether or not records are waiting, and a block without records is not
    // written.
    if (block_records_ == 0) {
        return;
    }
    compressor_->compress(content_.data(), content_.size(), block_records_);
    sink_(compressor_->block.data(), compressor_->block.size());
    content_.clear();
    block_records_ = 0;
    // Counts data blocks for the end block, which does not count itself.
    ++blocks_;
}

void PackedRecordingWriter::finish()
{
    if (finished_) {
        return;
    }
    // The last, partly filled block must go out first, so that blocks_ includes it in the count
    // below.
    write_block();
    uint8_t end[kPackedBlockHeaderSize + kEndStored];
    // The payload comes before its header, whose checksum is taken over it.
    tarnek_put_le64(end, kPackedBlockHeaderSize, records_);
    put_block_header(end, kEndMarker, kEndStored, kEndStored, blocks_, crc32(end + kPackedBlockHeaderSize, kEndStored));
    sink_(end, sizeof end);
    // Makes a second finish() do nothing and a later add() throw.
    finished_ = true;
}

// ---- Reading ----

// The bytes of the file with a window that a block fits in; `offset` is the file offset of data().
struct PackedRecordingReader::Input {
    PackedBytes read;
    std::vector<uint8_t> buffer;
    // The unread bytes are buffer[begin, end); what lies before `begin` is used up and is
    // reclaimed by the next fill() that needs more.
    size_t begin = 0;
    size_t end = 0;
    uint64_t offset = 0;
    bool at_end = false;

    // At least `want` bytes ahead, fewer only at the end of the file; how many there are.
    size_t fill(size_t want)
    {
        if (end - begin >= want || at_end) {
            return end - begin;
        }
        if (begin > 0) {
            // Moving the rest to the front, like the resize below, invalidates pointers taken from
            // data(). Callers must copy what they need or take data() again after fill().
            std::memmove(buffer.data(), buffer.data() + begin, end - begin);
            end -= begin;
            begin = 0;
        }
        if (buffer.size() < want) {
            buffer.resize(std::max<size_t>(want, 64u << 10));
        }
        // The source may give fewer bytes than asked for, and only zero means the end. `begin` is
        // 0 by now, so `end` is the number of bytes ahead.
        while (end < want) {
            const size_t n = read(buffer.data() + end, buffer.size() - end);
            if (n == 0) {
                at_end = true;
                break;
            }
            end += n;
        }
        return end - begin;
    }
    const uint8_t *data() const { return buffer.data() + begin; }
    // Only moves the window, so `n` must not exceed what fill() reported; `offset` moves along, to
    // keep the positions in messages right.
    void consume(size_t n)
    {
        begin += n;
        offset += n;
    }
};

struct PackedRecordingReader::Decompressor {
    ZSTD_DCtx *dctx = ZSTD_createDCtx();
    ~Decompressor() { ZSTD_freeDCtx(dctx); }
};

PackedRecordingReader::PackedRecordingReader(PackedBytes read, const std::string &name)
    : in_(std::make_unique<Input>()), name_(name), decompressor_(std::make_unique<Decompressor>())
{
    in_->read = std::move(read);
    const size_t have = in_->fill(kPackedFileHeaderSize);
    // Tested before the length, so that a short file of another kind is called not a recording,
    // and only one with the right mark is called cut short.
    if (!looks_like_packed_recording(in_->data(), have)) {
        throw ToolError(name_ + ": not a packed recording (it does not begin with the format's mark)");
    }
    if (have < kPackedFileHeaderSize) {
        throw ToolError(name_ + ": cut short inside the file header (" + std::to_string(have) + " of " +
                        std::to_string(kPackedFileHeaderSize) + " bytes)");
    }
    const uint16_t version = tarnek_get_le16(in_->data(), kPackedMagicSize);
    if (version != kPackedVersion) {
        throw ToolError(name_ + ": a recording of format version " + std::to_string(version) +
                        ", which this tarnek does not read (it reads version " + std::to_string(kPackedVersion) +
                        ")");
    }
    const uint16_t header_size = tarnek_get_le16(in_->data(), kPackedMagicSize + 2);
    // A larger header is accepted and its extra bytes are skipped unread, while a smaller one
    // could not hold the fields above.
    if (header_size < kPackedFileHeaderSize) {
        throw ToolError(name_ + ": a file header of " + std::to_string(header_size) + " bytes (at least " +
                        std::to_string(kPackedFileHeaderSize) + ")");
    }
    if (in_->fill(header_size) < header_size) {
        throw ToolError(name_ + ": cut short inside the file header");
    }
    in_->consume(header_size);
    if (decompressor_->dctx == nullptr) {
        throw ToolError("cannot start the decompression of the recording (out of memory)");
    }
}

PackedRecordingReader::PackedRecordingReader(const uint8_t *bytes, size_t size, const std::string &name)
    : PackedRecordingReader(memory_bytes(bytes, size), name)
{
}

PackedRecordingReader::~PackedRecordingReader() = default;

// Counts every case but keeps only the first kNamed messages, so a badly damaged file does not
// gather them without limit. read_end() also relies on the count.
void PackedRecordingReader::damaged(const std::string &message)
{
    ++damaged_count_;
    if (damaged_named_.size() < kNamed) {
        damaged_named_.push_back(message);
    }
}

bool PackedRecordingReader::next(RecordedDatagram &out)
{
    // A loop, because a block may turn out damaged or without records and the next one must then
    // be tried. Once ended_ is set, further calls return false without reading.
    while (!next_in_block(out)) {
        if (ended_ || !read_block()) {
            return false;
        }
    }
    ++records_;
    return true;
}

bool PackedRecordingReader::next_in_block(RecordedDatagram &out)
{
    if (content_records_ == 0) {
        return false;
    }
    // Kept for the message: a record that fails takes the rest of its block with it. If the third
    // of 10 fails, 8 are passed over, and the two already handed out stand.
    const uint32_t count = content_records_;
    Cursor c(content_.data() + content_at_, content_.size() - content_at_);
    try {
        decode_record(c, out);
    } catch (const ToolError &e) {
        damaged(name_ + ": block " + std::to_string(block_number_) + " (byte " + std::to_string(block_at_) +
                "): a record does not parse (" + e.what() + "): " + plural(count, "record", "records") +
                " passed over");
        content_records_ = 0;
        return false;
    }
    // The cursor counts from content_at_, not from the start of the block, hence the addition.
    content_at_ += c.at();
    --content_records_;
    // The last record itself is good and is still returned; only the bytes behind it are reported.
    if (content_records_ == 0 && content_at_ != content_.size()) {
        damaged(name_ + ": block " + std::to_string(block_number_) + " (byte " + std::to_string(block_at_) +
                "): " + std::to_string(content_.size() - content_at_) + " bytes after its last record, passed over");
    }
    return true;
}

// Returns whether reading may go on, not whether records were found: after a damaged block it is
// true with no records waiting.
bool PackedRecordingReader::read_block()
{
    Input &in = *in_;
    const uint64_t at = in.offset;
    const size_t have = in.fill(kPackedBlockHeaderSize);
    // The file stops exactly between blocks. Without an end block, that is a cut and not a normal
    // end.
    if (have == 0) {
        cut_ = name_ + ": cut short after " + plural(block_number_, "block", "blocks") + " (at byte " +
               std::to_string(at) + "): the file ends without its end block";
        ended_ = true;
        return false;
    }
    if (have < kPackedBlockHeaderSize) {
        cut_ = name_ + ": block " + std::to_string(block_number_ + 1) + " (byte " + std::to_string(at) +
               "): cut short: the file ends " + std::to_string(have) + " bytes into its " +
               std::to_string(kPackedBlockHeaderSize) + "-byte header";
        in.consume(have);
        ended_ = true;
        return false;
    }
    if (!header_checks(in.data())) {
        skip_damaged(at, "no block header where one should be");
        return !ended_;
    }
    if (is_marker(in.data(), kEndMarker)) {
        return read_end(in.data());
    }
    return take_block(in.data(), at);
}

bool PackedRecordingReader::take_block(const uint8_t *header, uint64_t at)
{
    Input &in = *in_;
    // All fields are copied out before fill() below, which may move the buffer and leave `header`
    // pointing at stale bytes.
    const uint32_t stored = tarnek_get_le32(header, kStoredOffset);
    const uint32_t content = tarnek_get_le32(header, kContentOffset);
    const uint32_t records = tarnek_get_le32(header, kRecordsOffset);
    const uint32_t stored_crc = tarnek_get_le32(header, kStoredCrcOffset);
    // Counts every block whose header was found, damaged or not, for the messages and for
    // comparison with the end block; blocks_ counts only those that decompressed.
    ++block_number_;
    const std::string where = name_ + ": block " + std::to_string(block_number_) + " (" +
                              byte_range(at, at + kPackedBlockHeaderSize + stored) + ")";
    const size_t have = in.fill(kPackedBlockHeaderSize + stored);
    if (have < kPackedBlockHeaderSize + stored) {
        cut_ = name_ + ": block " + std::to_string(block_number_) + " (byte " + std::to_string(at) +
               "): cut short: the file ends " + std::to_string(have - kPackedBlockHeaderSize) + " bytes into its " +
               std::to_string(stored) + " stored bytes (" + plural(records, "record", "records") + ")";
        in.consume(have);
        ended_ = true;
        return false;
    }
    const uint8_t *payload = in.data() + kPackedBlockHeaderSize;
    const std::string lost = plural(records, "record", "records") + " passed over";
    // The header has its own checksum, so its stored size still holds and exactly this block can
    // be skipped without a search.
    if (crc32(payload, stored) != stored_crc) {
        damaged(where + ": damaged: its checksum does not match; its " + lost);
        in.consume(kPackedBlockHeaderSize + stored);
        return true;
    }
    content_.resize(content);
    const size_t got = ZSTD_decompressDCtx(decompressor_->dctx, content_.data(), content_.size(), payload, stored);
    // Consumed before the result is judged, so that reading goes on at the next block in either
    // case; the output already lies in content_.
    in.consume(kPackedBlockHeaderSize + stored);
    if (ZSTD_isError(got) || got != content) {
        damaged(where + ": damaged: it does not decompress to its " + std::to_string(content) + " bytes (" +
                (ZSTD_isError(got) ? ZSTD_getErrorName(got) : std::to_string(got) + " bytes") + "); its " + lost);
        content_.clear();
        return true;
    }
    // Set only after success. On the damaged paths above content_records_ is still 0, since a
    // block is read only when the previous one has no records left.
    content_at_ = 0;
    content_records_ = records;
    block_at_ = at;
    ++blocks_;
    if (records == 0 && content != 0) {
        damaged(where + ": " + std::to_string(content) + " bytes but no record, passed over");
    }
    return true;
}

bool PackedRecordingReader::read_end(const uint8_t *header)
{
    Input &in = *in_;
    const uint64_t at = in.offset;
    const uint32_t blocks = tarnek_get_le32(header, kRecordsOffset);
    const uint32_t stored_crc = tarnek_get_le32(header, kStoredCrcOffset);
    // Set first, so that every way out of this method ends the reading.
    ended_ = true;
    const size_t have = in.fill(kPackedBlockHeaderSize + kEndStored);
    if (have < kPackedBlockHeaderSize + kEndStored) {
        cut_ = name_ + ": cut short inside the end block (byte " + std::to_string(at) + ")";
        in.consume(have);
        return false;
    }
    const uint8_t *payload = in.data() + kPackedBlockHeaderSize;
    const uint64_t total = tarnek_get_le64(payload, 0);
    const bool intact = crc32(payload, kEndStored) == stored_crc;
    in.consume(kPackedBlockHeaderSize + kEndStored);
    if (!intact) {
        // The counts are compared only if nothing was damaged before, since passed-over blocks and
        // records would make them differ anyway.
        damaged(name_ + ": the end block (byte " + std::to_string(at) + ") is damaged: its checksum does not match");
    } else if (damaged_count_ == 0 && (blocks != block_number_ || total != records_ + content_records_)) {
        // Nothing damaged was seen, yet the file is not what its writer counted: blocks went missing whole.
        damaged(name_ + ": the end block counts " + plural(blocks, "block", "blocks") + " and " +
                plural(total, "record", "records") + ", the file holds " +
                plural(block_number_, "block", "blocks") + " and " +
                plural(records_ + content_records_, "record", "records"));
    }
    // Asks for a single byte, just to learn whether anything follows the end block.
    if (in.fill(1) != 0) {
        damaged(name_ + ": bytes after the end block (from byte " + std::to_string(in.offset) + "), passed over");
    }
    return false;
}

void PackedRecordingReader::skip_damaged(uint64_t at, const std::string &why)
{
    Input &in = *in_;
    // The header at this byte has already failed, so the search starts one further on, which also
    // ensures progress.
    in.consume(1);
    for (;;) {
        const size_t have = in.fill(kPackedBlockHeaderSize);
        // Too few bytes for a header, so none can follow. They are consumed so that `offset` is
        // the file's end in the message.
        if (have < kPackedBlockHeaderSize) {
            in.consume(have);
            damaged(name_ + ": " + byte_range(at, in.offset) + " (to the end of the file): damaged (" + why +
                    "); no block header after them, and no end block");
            ended_ = true;
            return;
        }
        const uint8_t *p = in.data();
        for (size_t i = 0; i + kPackedBlockHeaderSize <= have; ++i) {
            // The letter test spares the full check at most positions; the header's checksum keeps
            // a chance marker inside damaged data from being taken for a block.
            if (p[i] == 'T' && header_checks(p + i)) {
                // Stops right at the header and leaves it unread, so that the next read_block()
                // finds it as usual.
                in.consume(i);
                damaged(name_ + ": " + byte_range(at, in.offset) + ": damaged (" + why +
                        "): passed over up to the next block header");
                return;
            }
        }
        // Keeps the last 23 bytes, one short of a header, because a header may begin there and go
        // on in bytes not yet read. With 100 bytes in the window, positions 0 to 76 were tried and
        // 77 bytes are dropped.
        in.consume(have - kPackedBlockHeaderSize + 1);
    }
}

}  // namespace tarnek::tool

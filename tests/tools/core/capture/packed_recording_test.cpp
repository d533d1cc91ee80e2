// The packed recording format: what is written is read back field for field, a damaged or cut part costs
// that part alone and is named, and the tool's readers take a packed recording as they take JSON lines.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/tools/tool_test_support.h"
#include "tools/core/capture/datagram_stream.h"
#include "tools/core/capture/packed_recording.h"
#include "tools/core/capture/pairing.h"
#include "tools/core/capture/recording_frames.h"
#include "tools/core/capture/recording_output.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/files/output_file.h"
#include "tools/core/wire/datagram_file.h"

namespace tarnek::tool {
namespace {

using testing::error_of;
using testing::fixture;

// Packs records in memory: the writer hands its bytes to the callback in pieces, and appending
// them in order gives what a file would hold. The vector is declared before the writer because the
// callback keeps a reference to it.
std::vector<uint8_t> pack(const std::vector<RecordedDatagram> &records, bool finish = true)
{
    std::vector<uint8_t> file;
    PackedRecordingWriter writer([&file](const uint8_t *p, size_t n) { file.insert(file.end(), p, p + n); });
    for (const RecordedDatagram &d : records) {
        writer.add(d);
    }
    if (finish) {
        writer.finish();
    }
    return file;
}

// What one pass over a packed file gave: the records that could be read, and the reader's own
// account of what was lost. An empty cut means that the file was not found to be cut short.
struct Unpacked {
    std::vector<RecordedDatagram> records;
    std::string cut;
    uint64_t damaged = 0;
    std::vector<std::string> named;
};

// Reads until next() gives no more, and only then asks for the cut and the damage, when the reader
// has been through the whole file. One record object is reused for every call, so a field that
// next() left unset would carry over from the record before and fail a comparison.
Unpacked unpack(const std::vector<uint8_t> &file)
{
    PackedRecordingReader reader(file.data(), file.size(), "run.tkr");
    Unpacked u;
    RecordedDatagram d;
    while (reader.next(d)) {
        u.records.push_back(d);
    }
    u.cut = reader.cut();
    u.damaged = reader.damaged_count();
    u.named = reader.damaged_named();
    return u;
}

// Records whose datagrams are random bytes, which zstd cannot shrink: `count` of them fill several blocks.
std::vector<RecordedDatagram> random_records(size_t count)
{
    // The seed is fixed, so each run gets the same bytes and the damage tests meet the same data
    // every time.
    std::mt19937 random(7);
    std::vector<RecordedDatagram> out(count);
    for (size_t i = 0; i < count; ++i) {
        RecordedDatagram &d = out[i];
        d.direction = i % 2 == 0 ? RecordedDirection::Request : RecordedDirection::Reply;
        d.has_exchange = true;
        // Two neighbours share an exchange: records 0 and 1 are the request and reply of exchange
        // 0, records 2 and 3 those of exchange 1.
        d.exchange = i / 2;
        d.label = "frame";
        d.datagram.resize(600);
        for (uint8_t &b : d.datagram) {
            b = static_cast<uint8_t>(random());
        }
    }
    return out;
}

// The file offsets of the blocks, the end block last, read from their headers.
std::vector<size_t> block_offsets(const std::vector<uint8_t> &file)
{
    // Walks from header to header: the stored length is the little-endian number 4 bytes into a
    // block's header, and the next block begins right after the stored bytes. A first block at 16
    // with a 24-byte header and 1000 stored bytes puts the second at 1040. The lengths are taken
    // as they stand, so this is for undamaged files.
    std::vector<size_t> out;
    for (size_t at = kPackedFileHeaderSize; at + kPackedBlockHeaderSize <= file.size();) {
        out.push_back(at);
        at += kPackedBlockHeaderSize + tarnek_get_le32(file.data(), at + 4);
    }
    return out;
}

TEST(PackedRecording, EveryFieldIsReadBackAsItWasWritten)
{
    // The values sit at edges where a narrow or careless encoding would lose something: an
    // exchange number too big for 32 bits, seconds below zero, the last nanosecond before a full
    // second, the highest frame number that the readers accept, a 16-bit maximum in the truth, and
    // a zero byte inside the datagram.
    RecordedDatagram full;
    full.direction = RecordedDirection::Request;
    full.has_exchange = true;
    full.exchange = 123456789012ull;
    full.capture_frame = 57;
    full.has_time = true;
    full.seconds = -3;
    full.nanoseconds = 999999999;
    full.wire_length = 4000;
    full.label = "frame";
    full.scene = "two-targets";
    full.generation = 3;
    full.frame = 9999999;
    full.truth_known = true;
    full.truth = {{1000.0, 20.0, 1234}, {5500.25, 90.5, 65535}};
    full.datagram = {1, 2, 3, 0, 255};
    RecordedDatagram no_target;  // a scene known to hold no target is not a scene of unknown truth
    no_target.direction = RecordedDirection::Reply;
    no_target.truth_known = true;
    RecordedDatagram bare;  // nothing known but the bytes
    bare.datagram = {9};
    // The fullest record goes first and the emptier ones follow, so that anything left over from
    // it in the reader would show in them. The last is a record with every field at its default.
    const std::vector<RecordedDatagram> written{full, no_target, bare, RecordedDatagram{}};
    const Unpacked u = unpack(pack(written));
    ASSERT_EQ(u.records.size(), written.size());
    for (size_t i = 0; i < written.size(); ++i) {
        EXPECT_TRUE(same_record(u.records[i], written[i])) << "record " << i;
    }
    EXPECT_EQ(u.cut, "");
    EXPECT_EQ(u.damaged, 0u);
}

TEST(PackedRecording, ManyRecordsFillManyBlocksAndAllAreRead)
{
    const std::vector<RecordedDatagram> written = random_records(3000);
    const std::vector<uint8_t> file = pack(written);
    PackedRecordingReader reader(file.data(), file.size(), "run.tkr");
    RecordedDatagram d;
    size_t n = 0;
    while (reader.next(d)) {
        ASSERT_TRUE(same_record(d, written[n])) << "record " << n;
        ++n;
    }
    EXPECT_EQ(n, written.size());
    EXPECT_GT(reader.blocks(), 5u);
    // The reader counts the blocks that hold records, while block_offsets also lists the end
    // block, hence the one more.
    EXPECT_EQ(reader.blocks() + 1, block_offsets(file).size());
    EXPECT_EQ(reader.cut(), "");
}

// What each kind of damage costs and how it is named: the records read, the cut and the damaged parts.
TEST(PackedRecording, ADamagedOrCutPartCostsThatPartAloneAndIsNamed)
{
    const std::vector<RecordedDatagram> written = random_records(1500);
    const std::vector<uint8_t> good = pack(written);
    const std::vector<size_t> blocks = block_offsets(good);
    // With five offsets there are at least four blocks of records before the end block, so
    // blocks[1] and blocks[2] both hold records and have others after them.
    ASSERT_GE(blocks.size(), 5u);
    // The records of the blocks before block k + 1.
    const auto before = [&](size_t k) {
        // The record count stands 12 bytes into each block header. before(2) adds the counts of
        // blocks[0] and blocks[1], which the messages call block 1 and block 2.
        size_t n = 0;
        for (size_t i = 0; i < k; ++i) {
            n += tarnek_get_le32(good.data(), blocks[i] + 12);
        }
        return n;
    };
    // The records of the block at blocks[1] alone, which is what its damage may cost.
    const size_t second_records = before(2) - before(1);
    const size_t total = written.size();
    struct Case {
        const char *name;
        std::function<void(std::vector<uint8_t> &)> damage;
        size_t records;        // read
        const char *cut;       // a part of the cut's words, or "" for no cut
        const char *damaged;   // a part of the first damaged part's words, or "" for none
    };
    // The offsets pick the part that is hit. A block's header takes 24 bytes, so +100 falls in the
    // stored bytes and +9 in the header, and a file ending at +10 has only part of that header. A
    // cut in block 3 leaves the records of blocks 1 and 2. With block 2 taken out whole, the
    // remaining blocks are intact, and the loss shows only against the count in the end block.
    // Damage at or after the end block costs no record.
    const std::vector<Case> cases = {
        {"a byte of block 2's stored bytes", [&](std::vector<uint8_t> &f) { f[blocks[1] + 100] ^= 0x40; },
         total - second_records, "", "block 2 (bytes "},
        {"a byte of block 2's header", [&](std::vector<uint8_t> &f) { f[blocks[1] + 9] ^= 0x01; },
         total - second_records, "", "damaged (no block header where one should be): passed over up to the next block header"},
        {"cut inside block 3", [&](std::vector<uint8_t> &f) { f.resize(blocks[2] + 500); }, before(2),
         "block 3 (byte ", ""},
        {"cut inside a block header", [&](std::vector<uint8_t> &f) { f.resize(blocks[2] + 10); }, before(2),
         "the file ends 10 bytes into its 24-byte header", ""},
        {"cut before the end block", [&](std::vector<uint8_t> &f) { f.resize(blocks.back()); }, total,
         "the file ends without its end block", ""},
        {"block 2 taken out whole",
         [&](std::vector<uint8_t> &f) { f.erase(f.begin() + static_cast<long>(blocks[1]), f.begin() + static_cast<long>(blocks[2])); },
         total - second_records, "", "the end block counts "},
        {"bytes after the end block", [&](std::vector<uint8_t> &f) { f.push_back('x'); }, total, "",
         "bytes after the end block"},
        {"the end block's count damaged", [&](std::vector<uint8_t> &f) { f[f.size() - 3] ^= 0x10; }, total, "",
         "the end block (byte "},
    };
    for (const Case &c : cases) {
        // Each case damages its own copy, so the offsets measured on the good file hold for every
        // case.
        std::vector<uint8_t> file = good;
        c.damage(file);
        const Unpacked u = unpack(file);
        EXPECT_EQ(u.records.size(), c.records) << c.name;
        // Searching for an empty string always succeeds, so this check says nothing when no cut is
        // expected; the next one makes sure that the cut is then empty.
        EXPECT_NE(u.cut.find(c.cut), std::string::npos) << c.name << ": " << u.cut;
        EXPECT_EQ(u.cut.empty(), std::string(c.cut).empty()) << c.name << ": " << u.cut;
        EXPECT_EQ(u.damaged != 0, std::string(c.damaged) != "") << c.name;
        if (u.damaged != 0) {
            // The first name is looked at only when damage was counted, since front() on an empty
            // vector is undefined.
            EXPECT_NE(u.named.front().find(c.damaged), std::string::npos) << c.name << ": " << u.named.front();
            // A search backwards from position 0 can match only at the start, so this asks that
            // the message begin with the file's name.
            EXPECT_EQ(u.named.front().rfind("run.tkr: ", 0), 0u) << c.name << ": " << u.named.front();
        }
        // Every record read is one of the file's, in order.
        size_t at = 0;
        // The position in the written records only moves forward. Lost records are stepped over,
        // while a record that is altered or out of order sends the position to the end and fails
        // the assertion.
        for (const RecordedDatagram &d : u.records) {
            while (at < written.size() && !same_record(d, written[at])) {
                ++at;
            }
            ASSERT_LT(at, written.size()) << c.name << ": a record that was not written";
        }
    }
}

// A damaged block loses a run of records whole: a request before it is not paired with a reply after it
// that answers another request, though all their echoed fields are the same.
TEST(PackedRecording, ADamagedPartBreaksNoPairingAcrossIt)
{
    // Requests and replies with the echoed fields all 0, as a driver sends them; each carries its exchange
    // number in its last bytes, and random bytes that zstd cannot shrink, so that they fill several blocks.
    std::mt19937 random(11);
    std::vector<RecordedDatagram> written;
    for (uint64_t exchange = 0; exchange < 700; ++exchange) {
        for (RecordedDirection direction : {RecordedDirection::Request, RecordedDirection::Reply}) {
            RecordedDatagram d;
            d.direction = direction;
            d.has_exchange = true;
            d.exchange = exchange;
            d.datagram.assign(700, 0);
            // Bytes 0 to 63 stay zero in every datagram, so the echoed fields cannot tell one
            // exchange from another. The random part ends before the exchange number.
            for (size_t i = 64; i < 690; ++i) {
                d.datagram[i] = static_cast<uint8_t>(random());
            }
            // The 8 bytes of the number fill 692 to 699, the very end of the 700-byte datagram.
            std::memcpy(d.datagram.data() + 692, &exchange, sizeof exchange);
            written.push_back(d);
        }
    }
    std::vector<uint8_t> file = pack(written);
    const std::vector<size_t> blocks = block_offsets(file);
    ASSERT_GE(blocks.size(), 4u);
    // Block 2 starts inside an exchange, so that its damage parts a request from its reply.
    ASSERT_EQ(tarnek_get_le32(file.data(), blocks[0] + 12) % 2, 1u);
    // Requests and replies alternate, so an odd count in block 1 means that it ends with a
    // request. With 45 records, for example, the last is record 44, the request of exchange 22,
    // and its reply opens block 2. Losing block 2 then leaves that request without its reply.
    file[blocks[1] + 100] ^= 0x40;
    const std::string path = testing::temp_file("damaged-pairs.tkr", std::string(file.begin(), file.end()));
    DatagramStream source(path);
    // The exchanges are drawn from source, which must outlive them and is asked about its damage
    // once they are all read.
    ExchangeStream exchanges(source);
    Exchange e;
    // Takes the number from the datagram's own bytes and not from the recording's exchange field,
    // so a wrong pair shows whatever the pairing went by.
    const auto exchange_of = [](const CapturedDatagram &d) {
        uint64_t n = 0;
        std::memcpy(&n, d.datagram.data() + 692, sizeof n);
        return n;
    };
    // Only answered and unanswered exchanges are counted; any other kind passes without a check.
    size_t answered = 0, before_damage = 0;
    while (exchanges.next(e)) {
        if (e.kind == Exchange::Kind::Answered) {
            EXPECT_EQ(exchange_of(*e.request), exchange_of(*e.reply));
            ++answered;
        } else if (e.kind == Exchange::Kind::Unanswered) {
            // The one request expected here is the last of block 1. Its note must blame the
            // damaged part, not say that no reply was ever sent.
            EXPECT_EQ(e.note, Exchange::Note::BeforeDamage);
            EXPECT_EQ(pairing_text(e), "no reply in the recording: a damaged part, passed over, comes before the reply");
            ++before_damage;
        }
    }
    EXPECT_EQ(before_damage, 1u);
    EXPECT_GT(answered, 300u);
    // The damage is counted by parts and not by records: a whole block lost is one.
    EXPECT_EQ(source.damaged().count, 1u);
}

TEST(PackedRecording, AFileThatIsNoPackedRecordingOrOfAnotherVersionIsRefused)
{
    // Packing no records still gives a well-formed file, which the refusals below alter and the
    // last check reads as an empty recording.
    std::vector<uint8_t> file = pack({});
    std::vector<uint8_t> later = file;
    // The version begins right after the mark, so this changes the version and leaves the mark
    // whole.
    later[kPackedMagicSize] = 2;
    const std::vector<uint8_t> header_cut(file.begin(), file.begin() + 12);
    // Sixteen bytes, as long as a whole file header, so that the refusal is for the missing mark
    // and not for a file cut short.
    const std::vector<uint8_t> text = {'{', '"', 'a', '"', '}', '\n', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Building the reader is enough to be refused; next() is never called.
    const auto refusal = [](const std::vector<uint8_t> &bytes) {
        return error_of([&] { PackedRecordingReader reader(bytes.data(), bytes.size(), "run.tkr"); });
    };
    EXPECT_EQ(refusal(later),
              "run.tkr: a recording of format version 2, which this tarnek does not read (it reads version 1)");
    EXPECT_EQ(refusal(header_cut), "run.tkr: cut short inside the file header (12 of 16 bytes)");
    EXPECT_EQ(refusal(text), "run.tkr: not a packed recording (it does not begin with the format's mark)");
    EXPECT_TRUE(unpack(file).records.empty());
}

// A small run of the demo's shape: the ping, then frames with their scene and truth.
std::vector<RecordedDatagram> demo_like_records()
{
    // Gives seven records: the ping at index 0, then a request and a reply for each of three
    // frames, at 1 and 2, 3 and 4, 5 and 6. Tests that alter a record by its index rely on this
    // order.
    const Bytes request = read_datagram_file(fixture("hist_process_request.hex"));
    const Bytes reply = read_datagram_file(fixture("hist_process_reply.hex"));
    std::vector<RecordedDatagram> out;
    RecordedDatagram ping;
    ping.label = "ping";
    ping.has_exchange = true;
    ping.direction = RecordedDirection::Reply;
    ping.datagram = read_datagram_file(fixture("ping.hex"));
    out.push_back(ping);
    for (unsigned i = 0; i < 3; ++i) {
        RecordedDatagram d;
        d.label = "frame";
        d.scene = i == 2 ? "no-target" : "two-targets";
        d.generation = 3;
        d.frame = i;
        d.truth_known = true;
        // Frame 2 keeps an empty truth with truth_known set, which says that the scene is known to
        // hold no target.
        if (i != 2) {
            d.truth = {{1000.0, 20.0, 1500}, {5500.0, 90.0, 9000}};
        }
        // The same object is added twice, so request and reply share their exchange, scene and
        // truth; only the direction and the datagram change in between.
        d.has_exchange = true;
        d.exchange = i + 1;
        d.direction = RecordedDirection::Request;
        d.datagram = request;
        out.push_back(d);
        d.direction = RecordedDirection::Reply;
        d.datagram = reply;
        out.push_back(d);
    }
    return out;
}

// Writes the same records in either format, so that two files can differ in format alone. The
// recording writes through the output file, so it must be finished before that file is committed.
std::string write_recording(const std::string &name, RecordingFormat format)
{
    const std::string path = testing::temp_path(name);
    OutputFile out(path);
    const std::unique_ptr<RecordingOutput> recording = recording_output(out, format);
    for (const RecordedDatagram &d : demo_like_records()) {
        recording->add(d);
    }
    recording->finish();
    out.commit();
    return path;
}

TEST(PackedRecording, TheReadersTakeItAsTheyTakeJsonLines)
{
    // The name alone decides the format: .jsonl asks for JSON lines, while .tkr and a name without
    // an ending both give the packed form.
    EXPECT_EQ(recording_format_for("run.jsonl"), RecordingFormat::JsonLines);
    EXPECT_EQ(recording_format_for("run.tkr"), RecordingFormat::Packed);
    EXPECT_EQ(recording_format_for("run"), RecordingFormat::Packed);
    const std::string packed = write_recording("same.tkr", RecordingFormat::Packed);
    const std::string lines = write_recording("same.jsonl", RecordingFormat::JsonLines);

    // As datagrams, for decode, process and replay.
    DatagramStream a(packed), b(lines);
    // Both streams are stepped together. The loop ends with the packed one, so the check after it
    // that the other has no more catches a record missing from the packed side.
    CapturedDatagram da, db;
    size_t n = 0;
    while (a.next(da)) {
        ASSERT_TRUE(b.next(db));
        EXPECT_EQ(da.datagram, db.datagram) << n;
        EXPECT_EQ(da.direction, db.direction) << n;
        EXPECT_EQ(da.frame, db.frame) << n;
        ++n;
    }
    EXPECT_FALSE(b.next(db));
    // One ping and three pairs of request and reply.
    EXPECT_EQ(n, 7u);
    EXPECT_TRUE(a.is_packed());
    EXPECT_EQ(a.unread(), "");

    // As frames with their scenes and truth, for the report.
    RecordingReader fa(packed), fb(lines);
    FrameExchange x, y;
    n = 0;
    while (fa.next(x)) {
        ASSERT_TRUE(fb.next(y));
        EXPECT_EQ(x.request, y.request);
        EXPECT_EQ(x.reply, y.reply);
        EXPECT_EQ(x.scene, y.scene);
        EXPECT_EQ(x.frame, y.frame);
        EXPECT_EQ(x.truth_known, y.truth_known);
        // The sizes must agree before the loop below indexes both lists.
        ASSERT_EQ(x.truth.size(), y.truth.size());
        for (size_t i = 0; i < x.truth.size(); ++i) {
            EXPECT_EQ(x.truth[i].target.distance_mm, y.truth[i].target.distance_mm);
            EXPECT_EQ(x.truth[i].phase, y.truth[i].phase);
        }
        ++n;
    }
    EXPECT_FALSE(fb.next(y));
    // The ping is no frame, so seven records make three frames, and it is not reported as left out
    // either.
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(fa.unread(), "");
    EXPECT_EQ(fa.left_out(), "");
}

TEST(PackedRecording, ARecordOutsideTheScenesLimitsCostsThatRecordAlone)
{
    // The packed writer takes both values as they are; the limits are applied when the recording
    // is read as frames. The messages count records from 1, so index 1 is named record 2 and index
    // 5 record 6.
    std::vector<RecordedDatagram> records = demo_like_records();
    records[1].truth[0].distance_mm = 1e308;  // frame 0's request
    records[5].frame = 20000000;              // frame 2's request
    const std::string path = testing::temp_path("limits.tkr");
    const std::vector<uint8_t> file = pack(records);
    testing::temp_file("limits.tkr", std::string(file.begin(), file.end()));
    // The reader opens the path from temp_path, so temp_file must have put the bytes under that
    // same path for the same name.
    RecordingReader reader(path);
    FrameExchange f;
    size_t n = 0;
    // Frames 0 and 2 each lose their request, and the reply left behind makes no frame alone.
    // Frame 1 lies between them and must come through whole.
    while (reader.next(f)) {
        EXPECT_EQ(f.frame, 1);
        ++n;
    }
    EXPECT_EQ(n, 1u);
    // Asked for after the last frame, when both bad records have been met. The text gives their
    // count first and then names each with its field and its value.
    const std::string unread = reader.unread();
    EXPECT_NE(unread.find("2 damaged parts: " + path + " record 2: truth[0].distance_mm: 1e+308 is out of range"),
              std::string::npos)
        << unread;
    EXPECT_NE(unread.find(path + " record 6: frame: 20000000 is out of range (0 to 9999999)"), std::string::npos)
        << unread;
}

}  // namespace
}  // namespace tarnek::tool

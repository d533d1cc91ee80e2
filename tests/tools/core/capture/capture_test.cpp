// Netlink captures: the kernel double's writer and the tool's reader agree, bad captures give one
// clear error or a count of skipped frames, requests pair with their replies, the report reads a capture's
// answered exchanges.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "capture.h"
#include "tests/tools/core/capture/capture_files.h"
#include "tests/tools/tool_test_support.h"
#include "tools/core/capture/capture_frames.h"
#include "tools/core/capture/datagram_stream.h"
#include "tools/core/capture/input_kind.h"
#include "tools/core/capture/pairing.h"
#include "tools/core/capture/pcap_reader.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/files/input_file.h"
#include "tools/core/wire/datagram_file.h"

namespace tarnek::tool {
namespace {

using testing::datagram;
using testing::put16;
using testing::put32;
using testing::fixture;
using testing::nlmon_frame;
using testing::Pcap;
using testing::capture_temp_path;
using testing::with_opaque;
using testing::write_file;

// Drains the reader until next() returns false. The same object is filled on each turn and copied
// into the list. A ToolError passes through to the caller, and what was read until then is lost
// with it.
std::vector<CapturedDatagram> read_all(CaptureReader &reader)
{
    std::vector<CapturedDatagram> out;
    CapturedDatagram d;
    while (reader.next(d)) {
        out.push_back(d);
    }
    return out;
}

// The reader is built inside the try block, so errors in the file header are caught as well as
// errors in a frame. An empty string means the whole input was read without a ToolError.
std::string error_of(const Bytes &file)
{
    try {
        CaptureReader reader(file.data(), file.size(), "capture.pcap");
        read_all(reader);
    } catch (const ToolError &e) {
        return e.what();
    }
    return "";
}

TEST(Capture, WhatTheKernelDoubleWritesTheReaderReadsBack)
{
    namespace kd = kernel_double;
    // The process number in the temporary path keeps test processes that run at the same time from
    // overwriting each other's files.
    const std::string path = capture_temp_path("double.pcap");
    const Bytes ping = read_datagram_file(fixture("ping.hex"));
    const Bytes request = read_datagram_file(fixture("ambient_dmax_request.hex"));
    const Bytes reply = read_datagram_file(fixture("ambient_dmax_reply.hex"));
    ASSERT_TRUE(kd::start_capture(path));
    kd::capture_datagram(kd::CaptureDirection::ToKernel, ping.data(), ping.size());
    kd::capture_datagram(kd::CaptureDirection::FromKernel, request.data(), request.size());
    kd::capture_datagram(kd::CaptureDirection::ToKernel, reply.data(), reply.size());
    EXPECT_EQ(kd::captured_datagrams(), 3u);
    kd::stop_capture();
    kd::capture_datagram(kd::CaptureDirection::ToKernel, ping.data(), ping.size());  // after the stop: not written

    InputFile file(path, "capture");
    // This reader pulls its bytes through a callback instead of taking a buffer in memory. The
    // lambda holds the file by reference, so the file has to outlive the reader.
    CaptureReader reader([&file](void *buffer, size_t count) { return file.read_some(buffer, count); }, path);
    EXPECT_EQ(reader.link_type(), 253);
    const std::vector<CapturedDatagram> got = read_all(reader);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].datagram, ping);
    EXPECT_EQ(got[1].datagram, request);
    EXPECT_EQ(got[2].datagram, reply);
    EXPECT_EQ(got[0].direction, CaptureDirection::ToKernel);
    EXPECT_EQ(got[1].direction, CaptureDirection::FromKernel);
    EXPECT_EQ(got[1].packet_type, kPacketToUserSpace);
    EXPECT_EQ(got[2].packet_type, kPacketToKernel);
    // Frames are numbered from 1, as the messages and the pairing tests below also expect.
    EXPECT_EQ(got[2].frame, 3u);
    EXPECT_GT(got[0].seconds, 1600000000);  // the run's own clock
    // Seconds and nanoseconds are joined into one number, about 1.7e18 for a present-day clock,
    // which fits in 64 signed bits. Equal times are allowed because the clock may not advance
    // between two writes.
    EXPECT_LE(got[0].seconds * 1000000000 + got[0].nanoseconds, got[2].seconds * 1000000000 + got[2].nanoseconds);
    EXPECT_EQ(reader.counts().skipped(), 0u);
    std::remove(path.c_str());
}

TEST(Capture, TheCookedHeaderIsInNetworkByteOrder)
{
    uint8_t header[kCookedHeaderSize];
    kernel_double::cooked_header(kernel_double::CaptureDirection::FromKernel, header);
    // The fields are two bytes each with the high byte first: packet type 6 at the start, address
    // type 0x0338, which is 824, then ten zero bytes and protocol 38 at the end. Written in
    // little-endian order, the packet type would read 6, 0.
    const Bytes expected = {0, 6, 0x03, 0x38, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 38};
    EXPECT_EQ(Bytes(header, header + sizeof header), expected);
    kernel_double::cooked_header(kernel_double::CaptureDirection::ToKernel, header);
    EXPECT_EQ(header[1], 7);
}

TEST(Capture, FramesOfOtherKindsAreSkippedAndCounted)
{
    const Bytes request = datagram(3, 1, false);
    Pcap pcap;
    // Eleven frames go in and four come out: frames 1, 8, 10 and 11. The comment beside each frame
    // gives its reason for being kept or skipped, and the counts below must add up to the same
    // eleven.
    pcap.frame(nlmon_frame(6, 38, request))
        .frame(nlmon_frame(6, 0, request))                  // NETLINK_ROUTE
        .frame(Bytes{})                                     // zero length
        .frame(Bytes(10, 0))                                // shorter than the cooked header
        .frame(nlmon_frame(6, 38, request, 1))              // not a netlink address type
        .frame(nlmon_frame(6, 38, {}))                      // a cooked header and nothing after it
        .frame(nlmon_frame(6, 38, Bytes(4113, 0)))          // longer than the receive buffer
        .frame(nlmon_frame(6, 38, Bytes(4112, 0)))          // exactly the receive buffer
        .record(nlmon_frame(7, 38, datagram(3, 1, true)), 16 + 104857600)  // 100 MB on the wire, 32 captured
        .record(nlmon_frame(7, 38, datagram(3, 1, true)), 16 + 48)         // cut short by the snap length
        .record(nlmon_frame(7, 38, {}), 16 + 32);                          // cut right after the cooked header
    CaptureReader reader(pcap.bytes.data(), pcap.bytes.size(), "mixed.pcap");
    const std::vector<CapturedDatagram> got = read_all(reader);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_TRUE(got[3].datagram.empty());
    // The 16 bytes of cooked header are taken off the recorded length of 48. That leaves 32, which
    // tells a datagram lost to the snap length from one that was empty on the wire, as in frame 6.
    EXPECT_EQ(got[3].wire_length, 32u);
    EXPECT_EQ(got[1].datagram.size(), 4112u);
    EXPECT_TRUE(got[2].cut_short());
    EXPECT_EQ(got[2].datagram.size(), 32u);
    EXPECT_EQ(got[2].wire_length, 48u);
    EXPECT_EQ(got[2].frame, 10u);
    const CaptureCounts &c = reader.counts();
    EXPECT_EQ(c.frames, 11u);
    EXPECT_EQ(c.other_protocol, 1u);
    // These are the frame of zero length, the one of 10 bytes and the one with address type 1.
    EXPECT_EQ(c.no_cooked_header, 3u);
    EXPECT_EQ(c.empty, 1u);
    // Frame 7 is one byte over the limit. Frame 9 holds only 32 bytes but was 104857600 long on
    // the wire, so the length that was sent decides, not the length that was captured.
    EXPECT_EQ(c.too_long, 2u);
    EXPECT_EQ(c.cut_short, 2u);
    // The skipped frames are 3 + 1 + 1 + 2 = 7, which with the 4 kept gives 11. The two cut short
    // are among the 4 kept, so they stand after the semicolon and not in the skipped list.
    EXPECT_EQ(describe_counts(c), "11 frames, 4 of netlink protocol 38; skipped 3 without a netlink cooked header, 1 "
                                  "of other netlink protocols, 1 empty and 2 longer than 4112 bytes; 2 cut short by "
                                  "the snap length");
}

TEST(Capture, ACaptureOfAnotherLinkTypeHasEveryFrameSkipped)
{
    Pcap pcap(1);  // Ethernet
    pcap.frame(Bytes(60, 0xAA)).frame(Bytes(60, 0xBB));
    // Opening such a file is no error. The frames are counted by the link type of the file, before
    // their bytes are looked at for a cooked header.
    CaptureReader reader(pcap.bytes.data(), pcap.bytes.size(), "ethernet.pcap");
    EXPECT_TRUE(read_all(reader).empty());
    EXPECT_EQ(reader.counts().other_link_type, 2u);
}

TEST(Capture, BadCapturesGiveOneClearError)
{
    Pcap good;
    good.frame(nlmon_frame(6, 38, datagram(3, 1, false)));
    // A classic pcap file header is 24 bytes, so 10 bytes end in the middle of it.
    Bytes cut_header(good.bytes.begin(), good.bytes.begin() + 10);
    Bytes bad_version = good.bytes;
    // Byte 4 is the low byte of the major version, so 2.4 becomes 1.4 while the magic number stays
    // valid.
    bad_version[4] = 1;
    Bytes cut_record(good.bytes.begin(), good.bytes.end() - 5);
    // The snap length is the largest 32-bit value, so the 100 MB record below stays within what
    // the file itself declares and has to be refused for its own length.
    Pcap huge(253, 0xFFFFFFFFu);
    Bytes huge_record = huge.bytes;
    put32(huge_record, 1);
    put32(huge_record, 0);
    put32(huge_record, 104857600);  // a 100 MB record: refused before anything is read or allocated
    put32(huge_record, 104857600);
    // Only 64 bytes follow the record header. If the length were accepted, the file would count as
    // merely cut short, and error_of would return an empty string instead of the expected message.
    huge_record.resize(huge_record.size() + 64, 0);
    const struct {
        const char *name;
        Bytes file;
        const char *message;
    } cases[] = {
        {"text", Bytes{'{', '"', 'a', '"', '}'}, "capture.pcap: not a pcap or pcapng capture (the file starts with 7b 22 61 22)"},
        {"empty", Bytes{}, "capture.pcap: not a pcap or pcapng capture (the file is empty)"},
        {"cut header", cut_header, "capture.pcap: bad capture header: "},
        {"bad version", bad_version, "capture.pcap: bad capture header: "},
        {"100 MB record", huge_record, "capture.pcap: frame 1: invalid packet capture length 104857600"},
    };
    for (const auto &c : cases) {
        const std::string message = error_of(c.file);
        // rfind with position 0 tests for a prefix. The two header cases leave the end of the
        // message open, because its wording comes from the pcap library.
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.name << ": " << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << c.name;
    }
    // A file that ends inside a frame is no error of the reader: the frames before it are read, and the
    // cut is said.
    EXPECT_EQ(error_of(cut_record), "");
    // error_of throws its reader away, so a second one reads the same bytes to ask for the message
    // about the cut.
    CaptureReader reader(cut_record.data(), cut_record.size(), "capture.pcap");
    EXPECT_TRUE(read_all(reader).empty());
    EXPECT_EQ(reader.cut().rfind("capture.pcap: frame 1: truncated dump file", 0), 0u) << reader.cut();
}

TEST(Capture, ACutCaptureGivesEveryFrameBeforeTheCut)
{
    Pcap pcap;
    pcap.frame(nlmon_frame(6, 38, datagram(3, 1, false))).frame(nlmon_frame(7, 38, datagram(3, 1, true)));
    // The file header takes 24 bytes, the first frame 16 + 64 and the second 16 + 48, which makes
    // 168. The third frame brings the file to 248, so the two cuts keep 238 bytes, 54 of the 64 in
    // its data, and 175 bytes, 7 of the 16 in its record header.
    const size_t whole = pcap.bytes.size();
    pcap.frame(nlmon_frame(6, 38, datagram(3, 2, false)));
    // Cut inside the third frame's data, and inside its record header.
    for (const size_t keep : {pcap.bytes.size() - 10, whole + 7}) {
        CaptureReader reader(pcap.bytes.data(), keep, "cut.pcap");
        const std::vector<CapturedDatagram> got = read_all(reader);
        ASSERT_EQ(got.size(), 2u) << keep;
        EXPECT_EQ(got[1].frame, 2u);
        // The message names the frame that could not be completed, while the frame count below
        // stays at the two that were read whole.
        EXPECT_EQ(reader.cut().rfind("cut.pcap: frame 3: truncated dump file; tried to read ", 0), 0u) << reader.cut();
        EXPECT_EQ(reader.counts().frames, 2u);
    }
}

TEST(Capture, PcapngAndSwappedPcapAreRead)
{
    const Bytes frame = nlmon_frame(6, 38, datagram(2, 5, false));
    Bytes ng;
    // Section header block, interface description block (link type 253), one enhanced packet block.
    put32(ng, 0x0A0D0D0A); put32(ng, 28); put32(ng, 0x1A2B3C4D); put16(ng, 1); put16(ng, 0);
    // All ones in the section length mean that it is not specified. Each block repeats its total
    // length at its end, here 28, and a reader may check one against the other.
    put32(ng, 0xFFFFFFFF); put32(ng, 0xFFFFFFFF); put32(ng, 28);
    put32(ng, 1); put32(ng, 20); put16(ng, 253); put16(ng, 0); put32(ng, 262144); put32(ng, 20);
    // Block data is padded to a multiple of four bytes. This frame has 16 + 48 = 64 bytes and
    // needs no padding; one of 61 would also be rounded up to 64.
    const uint32_t padded = static_cast<uint32_t>((frame.size() + 3) & ~size_t{3});
    // The total is eight 32-bit fields, the closing length among them, plus the padded data: 32 +
    // 64 = 96. The two length fields after the timestamp give the size without padding.
    put32(ng, 6); put32(ng, 32 + padded); put32(ng, 0); put32(ng, 0); put32(ng, 1000000);
    put32(ng, static_cast<uint32_t>(frame.size())); put32(ng, static_cast<uint32_t>(frame.size()));
    ng.insert(ng.end(), frame.begin(), frame.end());
    ng.resize(ng.size() + padded - frame.size(), 0);
    put32(ng, 32 + padded);
    CaptureReader reader(ng.data(), ng.size(), "capture.pcapng");
    const std::vector<CapturedDatagram> got = read_all(reader);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].datagram[17], 2);
    // The interface block has no option for the time resolution, so the format's default of
    // microseconds applies.
    EXPECT_EQ(got[0].seconds, 1);  // 10^6 microseconds

    Pcap swapped(253, 262144, 0xD4C3B2A1u);  // written on a machine of the other byte order
    EXPECT_FALSE(error_of(swapped.bytes).empty());  // its fields are then byte-swapped too: here they are not
    // The look at the first bytes goes by the magic number, so this file is recognised as a
    // capture although reading it fails: its version bytes 02 00 read as 512 in the swapped order.
    EXPECT_TRUE(looks_like_capture(swapped.bytes.data(), swapped.bytes.size()));
}

// The exchanges of a list of (packet type, datagram) frames.
std::vector<Exchange> exchanges_of(const std::vector<std::pair<uint16_t, Bytes>> &frames, ExchangeCounts *counts)
{
    // The records all get the default time of 1 second, so the pairing under test has nothing but
    // the order and contents of the frames to go by.
    Pcap pcap;
    for (const auto &f : frames) {
        pcap.frame(nlmon_frame(f.first, 38, f.second));
    }
    const std::string path = capture_temp_path("pairs.pcap");
    write_file(path, pcap.bytes);
    // The frames take the way through a file because DatagramStream opens its input by path. The
    // source is declared before the stream that reads from it, so it is also destroyed after it.
    DatagramStream source(path);
    ExchangeStream stream(source);
    std::vector<Exchange> out;
    Exchange e;
    while (stream.next(e)) {
        out.push_back(e);
    }
    *counts = stream.counts();
    // On a POSIX system the name can be removed even while the source still has the file open.
    std::remove(path.c_str());
    return out;
}

TEST(Capture, RequestsPairWithRepliesByOrderAndOpaqueFields)
{
    ExchangeCounts counts;
    const std::vector<Exchange> got = exchanges_of(
        {{7, datagram(0, 0, true)},            // the ping
         {6, datagram(1, 10, false)},          // answered below
         {6, datagram(3, 11, false)},          // passed over by the reply to the next one
         {6, datagram(1, 12, false)},
         {7, datagram(1, 10, true)},
         {7, datagram(1, 12, true)},
         {7, datagram(4, 99, true)},           // no such request
         {6, datagram(0, 13, false)},          // unknown process: answered with status 2
         {7, datagram(0, 13, true, 2)},
         {6, datagram(2, 14, false)}},         // the capture ends before its reply
        &counts);
    // Ten frames make seven exchanges: the ping, the five requests with or without a reply, and
    // the one reply that has no request.
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[0].kind, Exchange::Kind::Ping);
    EXPECT_EQ(got[1].kind, Exchange::Kind::Answered);
    EXPECT_EQ(got[1].request->frame, 2u);
    EXPECT_EQ(got[1].reply->frame, 5u);
    // Frame 3 becomes unanswered only when frame 6 answers the later request, yet it stands before
    // that pair: the exchanges come out in the order of their requests.
    EXPECT_EQ(got[2].kind, Exchange::Kind::Unanswered);
    EXPECT_EQ(got[2].request->frame, 3u);
    EXPECT_EQ(got[3].kind, Exchange::Kind::Answered);
    EXPECT_EQ(got[3].request->frame, 4u);
    EXPECT_EQ(got[3].reply->frame, 6u);
    EXPECT_EQ(got[4].kind, Exchange::Kind::ReplyWithoutRequest);
    // A reply that reports an error status is still an answer, so the status plays no part in the
    // pairing.
    EXPECT_EQ(got[5].kind, Exchange::Kind::Answered);
    EXPECT_EQ(got[5].reply->frame, 9u);
    EXPECT_EQ(got[6].kind, Exchange::Kind::Unanswered);
    // This is the fifth request but sits at index 6 of the list, so the number follows the
    // requests and not the position among the exchanges.
    EXPECT_EQ(got[6].number, 5u);
    EXPECT_EQ(counts.requests, 5u);
    EXPECT_EQ(counts.answered, 3u);
    EXPECT_EQ(counts.unanswered, 2u);
    EXPECT_EQ(counts.pings, 1u);
    EXPECT_EQ(counts.replies_without_request, 1u);
}

TEST(Capture, AShortRequestPairsWithTheZerosItsReplyCarries)
{
    // The last byte is at offset 16, so the process number at 17 and opaque_1 at 20 lie past the
    // end of the request. The reply carries zeros there, and the two pair only if fields that are
    // absent count as zero.
    Bytes short_request(17, 0);
    short_request[16] = 9;  // opaque_0; no process number: the service reads 0
    Bytes reply = datagram(0, 0, true, 2);
    reply[16] = 9;
    ExchangeCounts counts;
    const std::vector<Exchange> got = exchanges_of({{6, short_request}, {7, reply}}, &counts);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, Exchange::Kind::Answered);
}

// A frame of a pairing case, by its token: Qn a request and Rn its reply, all with the same echoed
// fields (as the demo sends them) and told apart by a byte of content; Xn the reply with a damaged
// opaque_0; Kn and Ln a request and reply whose opaque_1 is n; C a netlink control message; P the ping.
std::pair<uint16_t, Bytes> token_frame(const std::string &token)
{
    const char kind = token[0];
    // A token without digits gets number 0. Numbers must stay below 256, because n is a single
    // byte.
    const uint8_t n = static_cast<uint8_t>(token.size() > 1 ? std::stoul(token.substr(1)) : 0);
    const bool reply = kind == 'R' || kind == 'X' || kind == 'L' || kind == 'P';
    if (kind == 'P') {
        return {7, datagram(0, 0, true)};
    }
    // Q and R frames all get opaque_1 0, so their echoed fields cannot tell one request from
    // another. K and L frames get n and can be matched by it.
    Bytes d = datagram(1, kind == 'K' || kind == 'L' ? n : 0, reply);
    // A reply is built with 32 bytes, so it has to grow before byte 40 can be written. Requests
    // have 48 already.
    d.resize(48, 0);
    // The byte lies behind the header fields, so it sets the contents of two frames apart without
    // changing what a reply echoes.
    d[40] = n;
    if (kind == 'X') {
        // The request has 0 in this field, so a nonzero value is enough to break the echo.
        d[TARNEK_IPP_OPAQUE_0_OFFSET] = 0x5A;
    }
    if (kind == 'C') {
        store_scalar(Kind::U16, d.data() + TARNEK_NLMSG_TYPE_OFFSET, 3);  // NLMSG_DONE
    }
    // A control message is sent with packet type 6, as a request is, which is why the counts
    // further down include it among the requests.
    return {reply ? 7 : 6, d};
}

// The two copy notes share one tag, since the Q or R in the frame's name already says which side
// was copied. The switch has no default, so a compiler can warn about a new note, and the question
// mark would make a comparison fail.
const char *note_tag(Exchange::Note note)
{
    switch (note) {
    case Exchange::Note::None: return "";
    case Exchange::Note::EchoMismatch: return ":order";
    case Exchange::Note::ReplyBeforeRequest: return ":before";
    case Exchange::Note::OutOfOrder: return ":swapped";
    case Exchange::Note::PassedOver: return ":passed";
    case Exchange::Note::CopyOfRequest: return ":copy";
    case Exchange::Note::BeforeRestart: return ":restart";
    case Exchange::Note::AtEnd: return ":end";
    case Exchange::Note::BeforeDamage: return ":damage";
    case Exchange::Note::ControlMessage: return ":control";
    case Exchange::Note::CopyOfReply: return ":copy";
    case Exchange::Note::NoRequest: return ":none";
    }
    return "?";
}

// The exchanges of the frames the tokens name, in the tokens' words: "Q1>R1" answered, "Q2:passed"
// without a reply, "R3:none" without a request, "P" the ping, a tag for how the pairing stands.
std::string pairing_of(const std::string &tokens)
{
    std::vector<std::string> names;
    std::vector<std::pair<uint16_t, Bytes>> frames;
    // Splits at single spaces. For the last token find returns npos, which min turns into the
    // length of the text; the next start is then past the end and the loop stops.
    for (size_t at = 0; at < tokens.size();) {
        const size_t end = std::min(tokens.find(' ', at), tokens.size());
        names.push_back(tokens.substr(at, end - at));
        frames.push_back(token_frame(names.back()));
        at = end + 1;
    }
    ExchangeCounts counts;
    std::string out;
    for (const Exchange &e : exchanges_of(frames, &counts)) {
        // Each token became one record, and frames count from 1, so frame - 1 is the index of its
        // token. Using at() turns a frame number out of range into an exception instead of a stray
        // read.
        const auto name = [&](const std::optional<CapturedDatagram> &d) { return names.at(d->frame - 1); };
        std::string one = e.kind == Exchange::Kind::Ping ? "P"
                          : e.kind == Exchange::Kind::Answered ? name(e.request) + ">" + name(e.reply)
                          : e.kind == Exchange::Kind::Unanswered ? name(e.request)
                                                                 : name(e.reply);
        // A pairing without a note adds an empty tag, so an undisturbed exchange reads as plain
        // "Q1>R1".
        out += (out.empty() ? "" : " ") + one + note_tag(e.note);
    }
    return out;
}

TEST(Capture, OneBrokenFrameBreaksOnePairing)
{
    // Each row disturbs a sequence and expects the later pairs to stay in step. Since Q and R
    // frames echo the same fields, what follows matters: after "Q2 Q3" a single R3 leaves Q2
    // passed over, while R2 and R3 answer both requests in order.
    const struct {
        const char *name;
        const char *frames;
        const char *pairing;
    } cases[] = {
        {"as the demo sends them", "P Q1 R1 Q2 R2 Q3 R3", "P Q1>R1 Q2>R2 Q3>R3"},
        {"a reply with a damaged echo", "P Q1 R1 Q2 X2 Q3 R3 Q4 R4", "P Q1>R1 Q2>X2:order Q3>R3 Q4>R4"},
        {"every reply damaged", "P Q1 X1 Q2 X2 Q3 X3", "P Q1>X1:order Q2>X2:order Q3>X3:order"},
        {"a request sent twice", "P Q1 R1 Q2 Q2 R2 Q3 R3", "P Q1>R1 Q2:copy Q2>R2 Q3>R3"},
        {"a request twice at the start", "Q1 Q1 R1 Q2 R2", "Q1>R1 Q1:copy Q2>R2"},
        {"a reply captured twice", "P Q1 R1 Q2 R2 R2 Q3 R3", "P Q1>R1 Q2>R2 R2:copy Q3>R3"},
        {"a missing reply", "P Q1 R1 Q2 Q3 R3 Q4 R4", "P Q1>R1 Q2:passed Q3>R3 Q4>R4"},
        {"a missing request", "P Q1 R1 R2 Q3 R3 Q4 R4", "P Q1>R1 R2:none Q3>R3 Q4>R4"},
        {"a reply before its request", "P Q1 R1 R2 Q2 Q3 R3", "P Q1>R1 Q2>R2:before Q3>R3"},
        {"a request before the reply to the one before", "P Q1 R1 Q2 Q3 R2 R3 Q4 R4",
         "P Q1>R1 Q2>R2 Q3>R3 Q4>R4"},
        {"two requests in flight", "P Q1 Q2 R1 Q3 R2 Q4 R3 R4", "P Q1>R1 Q2>R2 Q3>R3 Q4>R4"},
        {"two in flight, a reply missing", "P Q1 Q2 R1 Q3 R2 Q4 Q5 R4 Q6 R5 R6",
         "P Q1>R1 Q2>R2 Q3:passed Q4>R4 Q5>R5 Q6>R6"},
        {"own echoes, a reply damaged", "K1 L1 K2 L9 K3 L3", "K1>L1 K2>L9:order K3>L3"},
        {"own echoes, two replies swapped", "K1 K2 L2 L1 K3 L3", "K1>L1 K2>L2:swapped K3>L3"},
        {"a restart before a reply", "P Q1 R1 Q2 P Q3 R3", "P Q1>R1 Q2:restart P Q3>R3"},
        {"a control message", "P Q1 R1 C Q2 R2", "P Q1>R1 C:control Q2>R2"},
        {"the end before a reply", "P Q1 R1 Q2", "P Q1>R1 Q2:end"},
        {"a reply of a request before the capture", "R0 Q1 R1 Q2 R2", "R0:none Q1>R1 Q2>R2"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(pairing_of(c.frames), c.pairing) << c.name;
    }
}

TEST(Capture, PairingProblemsAreCountedAndNamed)
{
    ExchangeCounts counts;
    std::vector<std::pair<uint16_t, Bytes>> frames;
    // Counted from 1, X2 is frame 5, Q3 frame 6, Q4 frame 7 and R9 frame 11, the numbers that the
    // messages below name. X2 carries a damaged echo, R4 passes over Q3, and R9 finds no request
    // waiting.
    for (const char *t : {"P", "Q1", "R1", "Q2", "X2", "Q3", "Q4", "R4", "Q5", "R5", "R9", "Q6", "R6", "C"}) {
        frames.push_back(token_frame(t));
    }
    exchanges_of(frames, &counts);
    // The six Q frames and the control message.
    EXPECT_EQ(counts.requests, 7u);
    EXPECT_EQ(counts.answered, 5u);    // Q2 by order among them
    EXPECT_EQ(counts.unanswered, 2u);  // Q3, and the control message
    EXPECT_EQ(counts.control_messages, 1u);
    EXPECT_EQ(counts.replies_without_request, 1u);
    EXPECT_EQ(counts.paired_out_of_order, 1u);
    // The control message is counted as unanswered but gets no line of its own here, so there are
    // three messages for four irregular frames.
    ASSERT_EQ(counts.named.size(), 3u);
    EXPECT_EQ(counts.named[0], "frame 5: paired by order alone: its echoed fields are not its request's");
    EXPECT_EQ(counts.named[1], "frame 6: no reply in the capture: a later request, frame 7, was answered first");
    EXPECT_EQ(counts.named[2], "frame 11: a reply without a request: no request waiting for a reply has its echoed fields");
}

TEST(Capture, OnlyTheServicesPingIsAPing)
{
    // Each variant below changes one property of the real ping, so a check that overlooked that
    // property would fail in exactly one row.
    const Bytes ping = read_datagram_file(fixture("ping.hex"));
    Bytes longer = ping;
    longer.resize(48, 0);
    Bytes opaque = ping;
    opaque[TARNEK_IPP_OPAQUE_2_OFFSET] = 1;
    Bytes payload = ping;
    payload[TARNEK_IPP_PAYLOAD_SIZE_OFFSET] = 32;
    const struct {
        const char *name;
        Bytes datagram;
        uint16_t packet_type;
        bool ping;
    } cases[] = {
        {"the ping", ping, 7, true},
        {"from the kernel", ping, 6, false},
        {"longer", longer, 7, false},
        {"an opaque field set", opaque, 7, false},
        {"another payload size", payload, 7, false},
        {"a reply of process 1", datagram(1, 0, true), 7, false},
    };
    for (const auto &c : cases) {
        CapturedDatagram d;
        d.datagram = c.datagram;
        // The datagram is filled in by hand and not by a reader. Its length on the wire has to
        // equal its size, or it would look like one cut short.
        d.wire_length = static_cast<uint32_t>(c.datagram.size());
        d.direction = c.packet_type == 7 ? CaptureDirection::ToKernel : CaptureDirection::FromKernel;
        EXPECT_EQ(is_ping(d), c.ping) << c.name;
    }
}

TEST(Capture, WaitingRequestsAreBounded)
{
    std::vector<std::pair<uint16_t, Bytes>> frames;
    // Ten requests more than the limit, each with its own opaque_1 and no reply, so the stream has
    // to give some up before the capture ends.
    for (uint32_t i = 0; i < ExchangeStream::kMaxWaiting + 10; ++i) {
        frames.push_back({6, datagram(1, i, false)});
    }
    ExchangeCounts counts;
    const std::vector<Exchange> got = exchanges_of(frames, &counts);
    // Requests that leave the waiting list because of the limit still come out as unanswered
    // exchanges; none is dropped without a trace.
    EXPECT_EQ(got.size(), frames.size());
    EXPECT_EQ(counts.unanswered, frames.size());
    EXPECT_EQ(got.front().request->frame, 1u);  // still in capture order
}

TEST(Capture, AFailedReadIsTheErrorOfTheCapture)
{
    Pcap pcap;
    pcap.frame(nlmon_frame(6, 38, datagram(3, 1, false)));
    size_t at = 0;
    const Bytes &bytes = pcap.bytes;
    // The stream gives the file header and then fails, as a device error would.
    CaptureReader reader(
        [&](void *buffer, size_t count) -> size_t {
            if (at >= 24) {
                throw ToolError("cannot read capture.pcap: Input/output error");
            }
            // Never hands out more than is left of the 24 header bytes, so a larger request gets a
            // short read first and the error on the next call.
            const size_t n = std::min(count, size_t{24} - at);
            std::memcpy(buffer, bytes.data() + at, n);
            at += n;
            return n;
        },
        "capture.pcap");
    CapturedDatagram d;
    // The reader was built outside error_of, so the file header must have been read without
    // trouble and the failure must come from next(). The message has to arrive unchanged, without
    // a frame number put before it.
    EXPECT_EQ(testing::error_of([&] { reader.next(d); }), "cannot read capture.pcap: Input/output error");
}

TEST(Capture, InputsAreToldApartByTheirFirstBytesAndLine)
{
    Pcap pcap;
    const struct {
        const char *name;
        // A std::string can hold zero bytes. The binary case passes its length of 6 explicitly,
        // because its literal would otherwise end at the first zero. Five of the texts begin with
        // a brace once blanks are skipped, so the first character alone cannot decide.
        std::string text;
        InputKind kind;
    } cases[] = {
        {"pcap", std::string(pcap.bytes.begin(), pcap.bytes.end()), InputKind::Capture},
        {"demo recording", "{\"seq\":0,\"exchange\":0,\"direction\":\"reply\",\"label\":\"ping\",\"bytes\":\"00\"}\n",
         InputKind::DemoRecording},
        {"decoded capture", "\n  {\"seq\":0,\"kind\":\"ping\",\"direction\":\"reply\",\"frame\":1,\"bytes\":\"00\"}",
         InputKind::DecodedCapture},
        {"hex datagram", "1010000000000000", InputKind::Other},
        {"JSON request", "{\n  \"process\": 1\n}\n", InputKind::Other},
        {"one-line request", "{\"process\": 1, \"arguments\": {}}\n", InputKind::Other},
        {"binary datagram", std::string("{\x01\x00\x00\xff\n", 6), InputKind::Other},
        {"empty", "", InputKind::Other},
    };
    for (const auto &c : cases) {
        const std::string path = capture_temp_path("kind");
        write_file(path, Bytes(c.text.begin(), c.text.end()));
        InputFile file(path, "input");
        // The same file object is classified first and read afterwards, which is what lets the
        // next check notice any byte that was consumed.
        EXPECT_EQ(classify_input(file), c.kind) << c.name;
        // Nothing was taken from the input: a reader after the look still sees all of it.
        EXPECT_EQ(read_bounded(file, 1000, ""), c.text) << c.name;
        std::remove(path.c_str());
    }
}

TEST(Capture, TheReportReadsTheAnsweredExchangesOfACapture)
{
    const Bytes request = read_datagram_file(fixture("hist_process_request.hex"));
    const Bytes reply = read_datagram_file(fixture("hist_process_reply.hex"));
    // The copies of the fixture get opaque_1 values 1 to 4, so each reply belongs to one request
    // and a wrong pairing cannot pass unnoticed.
    const Bytes cut = with_opaque(request, 2);
    Bytes short_request = with_opaque(Bytes(request.begin(), request.begin() + 200), 3);
    // The length field is set to 200 and the payload size to 200 - 16 = 184, so the header agrees
    // with the shortened datagram and the missing records are what is left to object to.
    store_scalar(Kind::U32, short_request.data(), 200);
    store_scalar(Kind::U32, short_request.data() + 24, 184);
    Pcap pcap;
    pcap.frame(nlmon_frame(7, 38, datagram(0, 0, true)))                          // 1: the ping
        .frame(nlmon_frame(6, 38, with_opaque(request, 1)))                      // 2: answered by 3
        .frame(nlmon_frame(7, 38, with_opaque(reply, 1)))
        .frame(nlmon_frame(6, 0, datagram(1, 9, false)))                         // 4: another protocol
        .record(nlmon_frame(6, 38, Bytes(cut.begin(), cut.begin() + 100)), 16 + static_cast<uint32_t>(cut.size()))
        .frame(nlmon_frame(7, 38, with_opaque(reply, 2)))                        // 6: to a request cut short
        .frame(nlmon_frame(6, 38, short_request))                                // 7: records outside it
        .frame(nlmon_frame(7, 38, datagram(1, 3, true, 3)))
        .frame(nlmon_frame(6, 38, datagram(3, 5, false)))                        // 9: another process
        .frame(nlmon_frame(7, 38, datagram(3, 5, true)))
        .frame(nlmon_frame(6, 38, with_opaque(request, 4)));                     // 11: no reply
    const std::string path = capture_temp_path("report.pcap");
    write_file(path, pcap.bytes);
    InputFile file(path, "capture");
    CaptureFrameSource source(file);
    std::vector<FrameExchange> frames;
    FrameExchange f;
    while (source.next(f)) {
        frames.push_back(f);
    }
    // Frames 2 and 9 are the requests that come through. The others are the ping, the skipped
    // frame 4, the cut request 5, the short request 7 and the unanswered 11; frames 3, 6, 8 and 10
    // are replies.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].capture_frame, 2u);
    EXPECT_EQ(frames[0].request, with_opaque(request, 1));
    EXPECT_EQ(frames[0].reply, with_opaque(reply, 1));
    // A capture holds the traffic alone, without the true targets behind it, so the exchange must
    // not claim to know them.
    EXPECT_FALSE(frames[0].truth_known);
    EXPECT_EQ(frames[0].origin, path + " frame 2");
    EXPECT_EQ(frames[1].capture_frame, 9u);  // the report counts it among the requests of other processes
    // The parts stand for frame 11, the pair 5 and 6, the pair 7 and 8, and frame 4. The ping is
    // not listed, and the exchange of process 3 was handed on and so does not count as left out.
    EXPECT_EQ(source.left_out(), "1 request without a reply, 1 exchange cut short by the snap length, "
                                 "1 histogram-processing request too short for its records, "
                                 "skipped frames: 1 of other netlink protocols "
                                 "(frame 11: no reply in the capture: it ends before the reply)");
    EXPECT_EQ(source.unread(), "");
    std::remove(path.c_str());
}

}  // namespace
}  // namespace tarnek::tool

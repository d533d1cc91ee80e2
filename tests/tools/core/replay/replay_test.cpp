// Replay: replies compare field by field with the fields --ignore names left out, the differences stop at
// their limit, and every frame that escaped the comparison fails the replay.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "tests/tools/core/capture/capture_files.h"
#include "tests/tools/tool_test_support.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/driver/service_channel.h"
#include "tools/core/replay/replay.h"
#include "tools/core/replay/replay_text.h"
#include "tools/core/wire/datagram_file.h"

namespace tarnek::tool {
namespace {

using testing::datagram;
using testing::fixture;
using testing::nlmon_frame;
using testing::Pcap;
using testing::capture_temp_path;
using testing::with_opaque;
using testing::write_file;

// A name matches whole parts of the path: the field, its array, one element of the array, the
// record, or a path built from these, with or without the record in front. An empty list ignores
// nothing.
TEST(Replay, IgnoredFieldsAreSelectedByNameIndexOrPath)
{
    const std::vector<std::string> none;
    EXPECT_FALSE(field_ignored(none, "results", "entries[0].peak_range_mm"));
    for (const char *name : {"peak_range_mm", "entries", "entries[0]", "results", "results.entries",
                             "entries[0].peak_range_mm", "results.entries[0].peak_range_mm"}) {
        EXPECT_TRUE(field_ignored({name}, "results", "entries[0].peak_range_mm")) << name;
    }
    // None of these may match: another index, a piece of a field's name such as "peak", a path
    // that leaves out the level between, or a different field.
    for (const char *name : {"entries[1]", "peak", "range_mm", "results.peak_range_mm", "xtalk_monitor"}) {
        EXPECT_FALSE(field_ignored({name}, "results", "entries[0].peak_range_mm")) << name;
    }
}

TEST(Replay, RepliesCompareFieldByField)
{
    const Bytes reply = read_datagram_file(fixture("hist_process_reply.hex"));
    EXPECT_TRUE(compare_replies(reply, reply, {}).empty());

    Bytes other = reply;
    // This change must not be reported: the list below holds one difference, the one made on the
    // next line.
    store_scalar(Kind::U32, other.data() + 12, 4242);                                        // the process id
    // The sum 40 + 20 + 70 is 130, the offset the value is loaded from, so the field ends up one
    // higher than in the untouched reply.
    store_scalar(Kind::I16, other.data() + 40 + 20 + 70, load_scalar(Kind::I16, reply.data() + 130) + 1);  // entries[0]
    const std::vector<FieldDifference> d = compare_replies(reply, other, {});
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].record, "results");
    EXPECT_EQ(d[0].field, "entries[0].peak_range_mm");
    // Differences carry their values as text, so they are turned back into numbers to check the
    // step of one.
    EXPECT_EQ(std::stoi(d[0].replayed), std::stoi(d[0].captured) + 1);
    EXPECT_TRUE(compare_replies(reply, other, {"peak_range_mm"}).empty());

    Bytes error = datagram(1, 0, true, 252);
    // This error datagram may differ from the reply in more header fields than the status, so the
    // loop below looks for the status among the differences without relying on its position or on
    // their count.
    const std::vector<FieldDifference> e = compare_replies(reply, error, {});
    ASSERT_FALSE(e.empty());
    bool status_named = false;
    for (const FieldDifference &x : e) {
        // The number is printed with its symbolic form: 252 is the error base less 4, which puts
        // the base at 256.
        status_named |= x.field == "status" && x.replayed == "252 (IPP_STATUS_PROCESS_ERROR_BASE-4)";
    }
    EXPECT_TRUE(status_named);
}


TEST(Replay, FieldsOnOneSideOnlyAreNamedOnTheirSide)
{
    const Bytes reply = read_datagram_file(fixture("hist_process_reply.hex"));
    Bytes longer = reply;
    longer.insert(longer.end(), {0xAB, 0xCD, 0xEF, 0x01});
    // Four more bytes than the reply's outputs cover: present in the longer one alone, on its side.
    const std::vector<FieldDifference> more = compare_replies(reply, longer, {"length"});
    // With the length ignored, the surplus bytes are left as the one difference. They are named by
    // their position and printed as hex in the order they were appended.
    ASSERT_EQ(more.size(), 1u);
    EXPECT_EQ(more[0].record, "unnamed_bytes");
    EXPECT_EQ(more[0].field, "at 456");
    EXPECT_EQ(more[0].captured, "(absent)");
    EXPECT_EQ(more[0].replayed, "abcdef01");
    // The same pair with the arguments exchanged: the position stays the same, and the bytes and
    // "(absent)" change sides.
    const std::vector<FieldDifference> fewer = compare_replies(longer, reply, {"length"});
    ASSERT_EQ(fewer.size(), 1u);
    EXPECT_EQ(fewer[0].field, "at 456");
    EXPECT_EQ(fewer[0].captured, "abcdef01");
    EXPECT_EQ(fewer[0].replayed, "(absent)");
    // Without the ignore the datagram's length differs as well.
    EXPECT_EQ(compare_replies(reply, longer, {}).size(), 2u);
}

TEST(Replay, AnotherStatusIsOneDifferenceNamingBoth)
{
    const Bytes reply = read_datagram_file(fixture("hist_process_reply.hex"));
    // A bare error datagram has header values of its own. The three copies below take over the
    // reply's opaque ranges and pass over the status and payload size fields, so that the status
    // is what remains to be reported.
    Bytes error = datagram(1, 0, true, 252);
    std::copy(reply.begin() + TARNEK_IPP_OPAQUE_0_OFFSET, reply.begin() + TARNEK_IPP_STATUS_OFFSET,
              error.begin() + TARNEK_IPP_OPAQUE_0_OFFSET);
    std::copy(reply.begin() + TARNEK_IPP_OPAQUE_1_OFFSET, reply.begin() + TARNEK_IPP_PAYLOAD_SIZE_OFFSET,
              error.begin() + TARNEK_IPP_OPAQUE_1_OFFSET);
    std::copy(reply.begin() + TARNEK_IPP_OPAQUE_2_OFFSET, reply.begin() + TARNEK_IPP_SLOT_TABLE_OFFSET,
              error.begin() + TARNEK_IPP_OPAQUE_2_OFFSET);
    // Both directions are tried because either side of a replay may be the one that failed. In
    // neither may the outputs that one side carries add further lines.
    for (const auto &[captured, replayed] : {std::pair<Bytes, Bytes>{reply, error}, {error, reply}}) {
        const std::vector<FieldDifference> d = compare_replies(captured, replayed, {});
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].record, "ipp_header");
        EXPECT_EQ(d[0].field, "status");
    }
    const std::vector<FieldDifference> d = compare_replies(reply, error, {});
    EXPECT_EQ(d[0].captured, "0 (IPP_STATUS_OK)");
    EXPECT_EQ(d[0].replayed, "252 (IPP_STATUS_PROCESS_ERROR_BASE-4)");
    // Another process, too, is one line, not every output of the two.
    Bytes other = reply;
    // One byte of the header is enough to make this the reply of another process, while the
    // payload stays that of the original.
    other[TARNEK_IPP_PROCESS_NO_OFFSET] = 3;
    const std::vector<FieldDifference> p = compare_replies(reply, other, {});
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].field, "process_no");
}

// check_ignored_names throws for a name that no reply could have, so a misspelt option is refused
// instead of silently ignoring nothing.
TEST(Replay, IgnoredNamesMustNameAField)
{
    // The names come from the replies of several processes, as well as from the headers: dmax_mm
    // and plane belong to different outputs. A name is valid if some kind of reply has it,
    // whichever replies a capture holds. "(no error)" is what error_of gives when nothing was
    // thrown.
    for (const char *name : {"peak_range_mm", "entries[3]", "xtalk_monitor", "results.ambient_dmax", "reserved_400",
                             "netlink.nlmsg_seq", "status", "dmax_mm", "plane", "unnamed_bytes", "length", "slot_area"}) {
        EXPECT_EQ(testing::error_of([&] { check_ignored_names({name}); }), "(no error)") << name;
    }
    // "entries[4]" is one past the last element, as "entries[3]" was accepted above.
    // "results.peak_range_mm" joins two real names, but leaves out the entry between them.
    const struct {
        const char *name;
        const char *message;
    } bad[] = {
        {"peak_rang_mm", "--ignore: no reply has a field, record or path 'peak_rang_mm'"},
        {"entries[4]", "--ignore: no reply has a field, record or path 'entries[4]'"},
        {"results.peak_range_mm", "--ignore: no reply has a field, record or path 'results.peak_range_mm'"},
        {"", "--ignore: an empty name leaves nothing out"},
    };
    for (const auto &c : bad) {
        // A valid name stands first, so the check has to go on past it to find the bad one.
        const std::string message = testing::error_of([&] { check_ignored_names({"status", c.name}); });
        // Searching backwards from position 0 can match at the start alone, so this tests for a
        // prefix and lets the message go on after it.
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.name << ": " << message;
    }
    // The loop above already requires this name to throw; here the point is the exit status that
    // the exception carries.
    try {
        check_ignored_names({"peak_rang_mm"});
    } catch (const ToolError &e) {
        EXPECT_EQ(e.status(), kExitUsageError);
    }
}

// A capture of the library's own exchanges over the kernel double: the ping, then each request with the
// service's reply, the replies passed through `alter` (by their index) before they are written.
Bytes service_capture(const std::vector<Bytes> &requests, const std::function<void(size_t, Bytes &)> &alter = nullptr)
{
    Pcap pcap;
    // One channel serves the ping and all requests, so whatever state the service keeps carries
    // over from one exchange to the next, as in a real session.
    ServiceChannel channel(testing::library());
    pcap.frame(nlmon_frame(7, 38, channel.ping()));
    for (size_t i = 0; i < requests.size(); ++i) {
        Bytes reply = channel.exchange(requests[i]);
        // The reply is altered after the exchange, so the change is in the capture alone and the
        // service has not seen it. A replay of the unaltered request then gives a reply that
        // differs from the captured one.
        if (alter) {
            alter(i, reply);
        }
        // Requests are written with 6 as the first argument and the service's messages with 7;
        // both carry netlink protocol 38.
        pcap.frame(nlmon_frame(6, 38, requests[i])).frame(nlmon_frame(7, 38, reply));
    }
    return pcap.bytes;
}

// Writes the capture to a temporary file, replays it against the library under test, and removes
// the file. A max_differences of 0 sets no limit, so by default every difference is collected.
ReplaySummary replay_of(const Bytes &capture, uint64_t max_differences = 0)
{
    const std::string path = capture_temp_path("replayed.pcap");
    write_file(path, capture);
    ReplayOptions o;
    o.input = path;
    o.max_differences = max_differences;
    const ReplaySummary s = replay_capture(testing::library(), o);
    std::remove(path.c_str());
    return s;
}

TEST(Replay, StopsAtExactlyTheLimitOfDifferences)
{
    const Bytes request = read_datagram_file(fixture("hist_process_request.hex"));
    // Three replies each changed in one field, the last byte of the results record.
    const Bytes capture = service_capture({request, request, request, request}, [](size_t i, Bytes &reply) {
        // The first reply is left as it was, so the capture holds one identical exchange and three
        // that differ in one field each.
        if (i > 0) {
            reply.back() ^= 0x01;
        }
    });
    const struct {
        uint64_t limit;
        size_t lines;
        bool stopped;
    } cases[] = {{0, 3, false}, {1, 1, true}, {2, 2, true}, {3, 3, true}, {4, 3, false}};
    for (const auto &c : cases) {
        const ReplaySummary s = replay_of(capture, c.limit);
        EXPECT_EQ(s.differences.size(), c.lines) << "limit " << c.limit;
        EXPECT_EQ(s.stopped, c.stopped) << "limit " << c.limit;
        EXPECT_FALSE(s.passes());
        const std::string text = replay_text(s, ReplayOptions{}, "lib");
        EXPECT_EQ(text.find("stopped after ") != std::string::npos, c.stopped) << text;
    }
    const ReplaySummary all = replay_of(capture);
    EXPECT_EQ(all.identical, 1u);
    EXPECT_EQ(all.differing, 3u);
}

TEST(Replay, EveryFrameLeftOutFailsTheReplay)
{
    const Bytes request = read_datagram_file(fixture("hist_process_request.hex"));
    const Bytes dmax_request = read_datagram_file(fixture("ambient_dmax_request.hex"));
    Bytes ping;
    Bytes reply;
    Bytes dmax_reply;
    {
        ServiceChannel channel(testing::library());
        ping = channel.ping();
        reply = channel.exchange(request);
        dmax_reply = channel.exchange(dmax_request);
    }
    // A netlink type below the range for real messages marks a control message, which the service
    // passes over without a reply.
    Bytes control = datagram(1, 0, false);
    store_scalar(Kind::U16, control.data() + TARNEK_NLMSG_TYPE_OFFSET, 1);  // NLMSG_NOOP
    // Builds a capture of the ping and one request with its reply, then adds the extra frames in
    // the order given. With cut_reply the reply is stored as its first 100 bytes, but with its
    // full length on record, which is how a capture marks a shortened frame.
    const auto capture = [&](std::initializer_list<std::pair<uint16_t, Bytes>> extra, bool cut_reply = false) {
        Pcap p;
        p.frame(nlmon_frame(7, 38, ping)).frame(nlmon_frame(6, 38, request));
        if (cut_reply) {
            const Bytes whole = nlmon_frame(7, 38, reply);
            p.record(Bytes(whole.begin(), whole.begin() + 100), static_cast<uint32_t>(whole.size()));
        } else {
            p.frame(nlmon_frame(7, 38, reply));
        }
        for (const auto &f : extra) {
            p.frame(nlmon_frame(f.first, 38, f.second));
        }
        return p.bytes;
    };
    // Each row adds one irregularity to the clean capture and says which counter takes it. Silence
    // on both sides counts as identical, hence 2 for the control message. A reply ahead of its
    // request counts once, as differing, not as left out and unanswered. With the reply cut short
    // the request is not counted as unanswered: the lost frame alone is.
    const struct {
        const char *name;
        Bytes capture;
        bool passes;
        uint64_t identical, differing, unanswered, left_out;
    } cases[] = {
        {"clean", capture({}), true, 1, 0, 0, 0},
        {"a control message, unanswered by both", capture({{6, control}}), true, 2, 0, 0, 0},
        {"a request without a captured reply", capture({{6, request}}), false, 1, 0, 1, 0},
        {"a reply without a request", capture({{7, datagram(3, 9, true)}}), false, 1, 0, 0, 1},
        {"a reply cut short", capture({}, true), false, 0, 0, 0, 1},
        {"a frame longer than the buffer", capture({{6, Bytes(5000, 0)}}), false, 1, 0, 0, 1},
        {"a reply before its request", capture({{7, dmax_reply}, {6, dmax_request}}), false, 1, 1, 0, 0},
        {"a reply captured twice", capture({{7, reply}}), false, 1, 0, 0, 1},
    };
    for (const auto &c : cases) {
        const ReplaySummary s = replay_of(c.capture);
        EXPECT_EQ(s.passes(), c.passes) << c.name;
        EXPECT_EQ(s.identical, c.identical) << c.name;
        EXPECT_EQ(s.differing, c.differing) << c.name;
        EXPECT_EQ(s.unanswered, c.unanswered) << c.name;
        EXPECT_EQ(s.left_out(), c.left_out) << c.name;
        // None of these irregularities may make the replay start again.
        EXPECT_EQ(s.restarts, 0u) << c.name;
    }
}

TEST(Replay, NothingComparedIsNoPass)
{
    // Link type 1 is Ethernet, so this frame is skipped for its link type, before its bytes could
    // matter.
    Pcap ethernet(1);
    ethernet.frame(Bytes(60, 0xAA));
    const Bytes request = read_datagram_file(fixture("hist_process_request.hex"));
    Pcap cut;
    const Bytes whole = nlmon_frame(6, 38, request);
    // The record keeps 60 bytes of the request but states the full length, so the request is
    // counted and not sent.
    cut.record(Bytes(whole.begin(), whole.begin() + 60), static_cast<uint32_t>(whole.size()));
    Pcap pings;
    pings.frame(nlmon_frame(7, 38, read_datagram_file(fixture("ping.hex")))).frame(nlmon_frame(6, 38, request));
    // The request has a ping on either side, and neither may be taken for its reply.
    pings.frame(nlmon_frame(7, 38, read_datagram_file(fixture("ping.hex"))));
    // Each text is the part of the message that sets its case apart. It is searched for within the
    // whole message, so it may stop early, as "(0 frames" does.
    const struct {
        const char *name;
        Bytes capture;
        const char *why;
    } cases[] = {
        {"another link type", ethernet.bytes, "nothing was compared: it holds no request of netlink protocol 38 (1 frame, "
                                             "0 of netlink protocol 38; skipped 1 of another link type)"},
        {"a header alone", Pcap().bytes, "nothing was compared: it holds no request of netlink protocol 38 (0 frames"},
        {"every frame cut short", cut.bytes, "nothing was compared: 1 request, none with a captured reply to compare "
                                             "the build's with (1 cut short (not sent))"},
        {"every reply a ping", pings.bytes, "nothing was compared: 1 request, none with a captured reply"},
    };
    for (const auto &c : cases) {
        const ReplaySummary s = replay_of(c.capture);
        // With nothing compared there are no differences either, so passes() must not rest on
        // their absence.
        EXPECT_FALSE(s.compared_anything()) << c.name;
        EXPECT_FALSE(s.passes()) << c.name;
        const std::string why = nothing_compared(s, ReplayOptions{});
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
        // The reason has to fit on a single line.
        EXPECT_EQ(why.find('\n'), std::string::npos) << c.name;
    }
}

TEST(Replay, ARequestTheServiceDoesNotAnswerIsToldWithoutATimeOut)
{
    const Bytes request = read_datagram_file(fixture("hist_process_request.hex"));
    Bytes control = request;
    store_scalar(Kind::U16, control.data() + TARNEK_NLMSG_TYPE_OFFSET, 3);  // NLMSG_DONE
    ServiceChannel channel(testing::library());
    // Each answer is known once the service has gone on to its next receive: no time-out, which would
    // throw, and the reply after the silence is the next request's own.
    for (int i = 0; i < 3; ++i) {
        // Three silent messages in a row show that an unanswered one leaves nothing behind that
        // would upset the next.
        EXPECT_FALSE(channel.answer_of(control).has_value());
    }
    const std::optional<Bytes> reply = channel.answer_of(request);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply_status(*reply), protocol::IPP_STATUS_OK);
    // The length is checked against what process 1 replies with, so that a late or foreign message
    // is not taken for the answer.
    EXPECT_EQ(reply->size(), reply_length(find_process(1)->reply_payload));
}

TEST(Replay, ACutCaptureIsReplayedUpToTheCut)
{
    const Bytes request = read_datagram_file(fixture("hist_process_request.hex"));
    // The frames are the ping (1), the first request and reply (2, 3) and the second request and
    // reply (4, 5). Taking 30 bytes off the end therefore cuts frame 5, the number the message
    // below names.
    Bytes capture = service_capture({request, request});
    capture.resize(capture.size() - 30);  // inside the last reply
    const ReplaySummary s = replay_of(capture);
    // The exchange before the cut is still compared and counted. The damage at the end does not
    // discard it, but it does keep the replay from passing.
    EXPECT_EQ(s.identical, 1u);
    EXPECT_EQ(s.unanswered, 1u);  // the request before the cut, its reply lost with it
    EXPECT_NE(s.cut.find(": frame 5: truncated dump file; tried to read "), std::string::npos) << s.cut;
    EXPECT_FALSE(s.passes());
    const std::string text = replay_text(s, ReplayOptions{}, "lib");
    EXPECT_NE(text.find("\ncapture cut short: "), std::string::npos) << text;
}

// A packed recording loses blocks, not lines, and is a recording, not a capture, where it was cut.
TEST(Replay, APackedRecordingsLossIsNamedInItsOwnWords)
{
    // The summary is filled in directly and no replay is run, so this checks the wording alone:
    // with packed set, damaged_lines are printed as damaged parts and the cut is that of a
    // recording.
    ReplaySummary s;
    s.source_name = "run.tkr";
    s.packed = true;
    s.damaged_lines = 2;
    s.cut = "run.tkr: block 6 (byte 137737): cut short";
    const std::string text = replay_text(s, ReplayOptions{}, "lib");
    EXPECT_NE(text.find("; left out 2: 2 damaged parts\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nrecording cut short: run.tkr: block 6"), std::string::npos) << text;
}


}  // namespace
}  // namespace tarnek::tool

// The replay's summary and differences as text.
#include "tools/core/replay/replay_text.h"

#include <tuple>
#include <vector>

#include "tools/core/common/text.h"
#include "tools/core/wire/datagram_layout.h"

namespace tarnek::tool {
namespace {

unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

// "a, b and c" of the non-zero counts, each with its words for one and for many.
std::string counted(const std::vector<std::tuple<uint64_t, std::string, std::string>> &counts)
{
    std::vector<std::string> parts;
    for (const auto &[n, one, many] : counts) {
        if (n != 0) {
            parts.push_back(std::to_string(n) + " " + (n == 1 ? one : many));
        }
    }
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        out += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    }
    return out;
}

std::string left_out_text(const ReplaySummary &s)
{
    const std::string buffer = std::to_string(protocol::NL_MSG_BUF_SIZE);
    return counted({{s.requests_cut_short, "request cut short (not sent)", "requests cut short (not sent)"},
                    {s.replies_cut_short, "reply cut short (not compared)", "replies cut short (not compared)"},
                    {s.replies_without_request, "reply without a request", "replies without a request"},
                    {s.too_long, "frame longer than " + buffer + " bytes (skipped)",
                     "frames longer than " + buffer + " bytes (skipped)"},
                    {s.damaged_lines, s.packed ? "damaged part" : "damaged line",
                     s.packed ? "damaged parts" : "damaged lines"}});
}

std::string where_text(const FieldDifference &d)
{
    if (d.process == "ping") {
        return strprintf("frame %llu (ping)", ull(d.reply_frame));
    }
    std::string where;
    if (d.reply_frame != 0 && d.request_frame != 0) {
        where = strprintf("frame %llu (reply to frame %llu", ull(d.reply_frame), ull(d.request_frame));
    } else if (d.request_frame != 0) {
        where = strprintf("frame %llu (request", ull(d.request_frame));
    } else {
        where = strprintf("frame %llu (reply", ull(d.reply_frame));
    }
    where += (d.pairing.empty() ? "" : "; " + d.pairing) + ")";
    return d.process.empty() ? where : where + ", process " + d.process;
}

}  // namespace

std::string replay_text(const ReplaySummary &s, const ReplayOptions &o, const std::string &library)
{
    std::string out = "replay of " + s.source_name + " through " + library + "\n";
    if (!s.source_notes.empty()) {
        out += s.source_notes + "\n";
    }
    out += strprintf("requests %llu: identical %llu, differing %llu, unanswered %llu", ull(s.requests), ull(s.identical),
                     ull(s.differing), ull(s.unanswered));
    if (s.left_out() != 0) {
        out += strprintf("; left out %llu: ", ull(s.left_out())) + left_out_text(s);
    }
    out += "\n";
    if (!s.cut.empty()) {
        out += std::string(s.packed ? "recording" : "capture") + " cut short: " + s.cut +
               "; every frame before it was replayed\n";
    }
    if (s.pings != 0) {
        out += strprintf("pings %llu, service restarts %llu\n", ull(s.pings), ull(s.restarts));
    }
    if (!s.starts_with_ping) {
        out += "note: the capture does not begin with the service's ping, so it may start in the middle of a session; "
               "each reply depends only on its own request, so this changes no comparison\n";
    }
    std::string ignored = "netlink.nlmsg_pid (the process id)";
    for (const std::string &name : o.ignore) {
        ignored += ", " + name;
    }
    out += "not compared: " + ignored + "\n";
    if (!s.differences.empty()) {
        out += "\ndifferences (captured, then replayed):\n";
    }
    for (const FieldDifference &d : s.differences) {
        out += where_text(d) + (d.text.empty() ? ", record " + d.record + ", field " + d.field + ": " + d.captured + ", " +
                                                     d.replayed
                                               : ": " + d.text) +
               "\n";
    }
    if (s.stopped) {
        out += strprintf("stopped after %zu differences\n", s.differences.size());
    }
    return out;
}

std::string nothing_compared(const ReplaySummary &s, const ReplayOptions &)
{
    std::string why;
    if (s.requests == 0) {
        why = "it holds no request of netlink protocol " + std::to_string(protocol::IPP_NETLINK_PROTO) + " (" +
              s.source_counts + ")";
    } else {
        why = std::to_string(s.requests) + (s.requests == 1 ? " request" : " requests") +
              ", none with a captured reply to compare the build's with";
        const std::string details =
            counted({{s.unanswered, "without a reply in the capture", "without a reply in the capture"},
                     {s.requests_cut_short, "cut short (not sent)", "cut short (not sent)"},
                     {s.replies_cut_short, "reply cut short", "replies cut short"},
                     {s.replies_without_request, "reply without a request", "replies without a request"}});
        why += details.empty() ? "" : " (" + details + ")";
    }
    return s.source_name + ": nothing was compared: " + why + (s.cut.empty() ? "" : "; " + s.cut);
}


}  // namespace tarnek::tool

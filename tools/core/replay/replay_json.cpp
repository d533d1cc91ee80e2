// The replay's summary and differences as JSON.
#include "tools/core/replay/replay_json.h"

#include "tools/core/replay/replay_text.h"

namespace tarnek::tool {
namespace {

json difference_json(const FieldDifference &d)
{
    return {{"reply_frame", d.reply_frame}, {"request_frame", d.request_frame}, {"process", d.process},
            {"pairing", d.pairing},         {"record", d.record},               {"field", d.field},
            {"captured", d.captured},       {"replayed", d.replayed},           {"text", d.text}};
}

}  // namespace

json replay_json(const ReplaySummary &s, const ReplayOptions &o, const std::string &library)
{
    json out = {{"source", s.source_name},
                {"library", library},
                {"source_notes", s.source_notes},
                {"source_counts", s.source_counts},
                {"requests", s.requests},
                {"identical", s.identical},
                {"differing", s.differing},
                {"unanswered", s.unanswered},
                {"left_out", s.left_out()},
                {"requests_cut_short", s.requests_cut_short},
                {"replies_cut_short", s.replies_cut_short},
                {"replies_without_request", s.replies_without_request},
                {"too_long", s.too_long},
                {"damaged_lines", s.damaged_lines},
                {"cut", s.cut},
                {"pings", s.pings},
                {"restarts", s.restarts},
                {"starts_with_ping", s.starts_with_ping},
                {"stopped", s.stopped},
                {"compared_anything", s.compared_anything()},
                {"passes", s.passes()},
                {"ignored", o.ignore}};
    json differences = json::array();
    for (const FieldDifference &d : s.differences) {
        differences.push_back(difference_json(d));
    }
    out["differences"] = std::move(differences);
    if (s.compared_anything()) {
        out["text"] = replay_text(s, o, library);
    } else {
        out["nothing_compared"] = nothing_compared(s, o);
    }
    return out;
}

}  // namespace tarnek::tool

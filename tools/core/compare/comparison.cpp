// Both sides of a comparison frame by frame: each request with the side's overrides, run offline with the
// side's build, scored against the frame's truth and gathered per scene and generation.
#include "tools/core/compare/comparison.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "tools/core/analysis/scoring.h"
#include "tools/core/common/text.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/process/process_runner.h"
#include "tools/core/process/result_text.h"
#include "tools/core/wire/record_bytes.h"
#include "tools/core/wire/request_arguments.h"

namespace tarnek::tool {
namespace {

// Buckets of the sweeps: 10 mm of true distance, as the report gathers them.
constexpr double kSweepBucketMm = 10;
constexpr double kSweepMaxMm = 30000;

// One frame on one side: its status, its results and their score.
struct SideFrame {
    int status = TARNEK_STATUS_OK;
    // Has no initial value of its own. run_side fills it for a refused frame too, because
    // compare_frames compares the bytes whatever the status.
    TARNEK_range_results results;
    // True only for an OK status and a known truth; `score` means nothing otherwise.
    bool scored = false;
    FrameScore score;
    std::string verdict;
};

// The outcomes of a row as they grow, with the running spread of its assigned reports.
struct RowTotals {
    OutcomeRow row;
    RunningSpread errors;
    OutcomeRow finished() const
    {
        // `row` itself never receives the count, bias and spread. They are taken from `errors`
        // into a copy here, so a row has them only once it is finished.
        OutcomeRow r = row;
        r.assigned = errors.count();
        r.bias_mm = errors.mean();
        r.spread_mm = errors.spread();
        return r;
    }
};

const char *outcome_word(TargetOutcome outcome)
{
    switch (outcome) {
    case TargetOutcome::Detected: return "detected";
    case TargetOutcome::BiasedMiss: return "biased miss";
    default: return "missed";
    }
}

std::string reported_text(const TARNEK_range_results &r)
{
    // The count comes from the record, so it is capped before it is used as an index. add_to_row
    // applies the same cap to its total.
    const unsigned count = std::min<unsigned>(r.entry_count, TARNEK_MAX_ENTRIES);
    if (count == 0) {
        return "no target";
    }
    std::string text;
    for (unsigned i = 0; i < count; ++i) {
        text += strprintf("%s%d mm st %u", i > 0 ? ", " : "", r.entries[i].peak_range_mm, r.entries[i].range_status);
    }
    return text;
}

// The verdict of a frame: what a reader of the comparison asks of it.
std::string verdict_of(const FrameExchange &f, const SideFrame &s)
{
    // compare_frames takes two frames as changed when these texts differ, so the wording decides
    // what counts. With a truth, the text holds true distances and outcomes, and a report that
    // moves from 1200 to 1203 mm with the same outcome changes nothing. Without one, the reported
    // distances are in the text and the same move is a change.
    if (s.status != TARNEK_STATUS_OK) {
        return refused_verdict(s.status);
    }
    if (!s.scored) {
        return reported_text(s.results);
    }
    std::vector<std::pair<double, TargetOutcome>> targets;
    for (size_t t = 0; t < f.truth.size(); ++t) {
        // Truth and score share the index: score.targets must hold one entry for each true target,
        // in the order of f.truth.
        targets.emplace_back(f.truth[t].target.distance_mm, s.score.targets[t].outcome);
    }
    return scored_verdict(targets, s.score.false_targets);
}

SideFrame run_side(const CompareSide &side, const FrameExchange &f)
{
    const ProcessSpec &hist = *find_process(protocol::IPP_PROC_HIST_PROCESS);
    // The frame's own arguments are built first and handed on as the base for the side's
    // overrides. `f` stays untouched, so the other side starts from the same request. `side.lib`
    // is null by default and must be set before this runs.
    ProcessRequest request{&hist, request_arguments(hist, f.request)};
    request.args = arguments_from_json(hist, side.overrides, std::move(request.args));
    const ProcessResult result = run_process(*side.lib, request);
    SideFrame s;
    s.status = result.status;
    s.results = record_of<TARNEK_range_results>(result.outputs.at("results"));
    if (s.status == TARNEK_STATUS_OK && f.truth_known) {
        s.scored = true;
        s.score = score_frame(f.truth, s.results);
    }
    s.verdict = verdict_of(f, s);
    return s;
}

void add_to_row(RowTotals &t, const FrameExchange &f, const SideFrame &s)
{
    OutcomeRow &r = t.row;
    ++r.frames;
    if (s.status != TARNEK_STATUS_OK) {
        ++r.refused;
        // A refused frame still adds its true targets, so a refusal lowers the detection rate: two
        // of two detected in one frame and a refused frame with two more give 2 / 4. It does not
        // raise scored_frames, so false targets per frame are an average over scored frames only.
        r.true_targets += f.truth_known ? static_cast<unsigned>(f.truth.size()) : 0;
        return;
    }
    // Counted before the test for a score, so frames without a truth have their reports included.
    r.reported += std::min<unsigned>(s.results.entry_count, TARNEK_MAX_ENTRIES);
    if (!s.scored) {
        return;
    }
    ++r.scored_frames;
    r.true_targets += s.score.true_targets;
    r.detected += s.score.detected;
    r.biased_misses += s.score.biased_misses;
    r.false_targets += s.score.false_targets;
    for (const TargetScore &ts : s.score.targets) {
        // A biased miss has an assigned report as well, so its error goes into bias and spread
        // along with those of the detected targets.
        if (ts.outcome != TargetOutcome::Missed) {
            t.errors.add(ts.error_mm);
        }
    }
}

// The rows of both sides, keyed by scene and generation in the order they first appear.
class RowBook {
public:
    // The row's index, made when the scene and generation are new.
    size_t row(const std::string &scene, unsigned generation)
    {
        const auto key = std::make_pair(scene, generation);
        auto it = index_.find(key);
        if (it == index_.end()) {
            // The new index is the size before the vectors grow. `a_`, `b_` and `changed_` must
            // always grow together, since one index serves all three; the map only finds it, and
            // the vectors keep the order of first appearance.
            it = index_.emplace(key, a_.size()).first;
            a_.emplace_back();
            b_.emplace_back();
            changed_.push_back(0);
            a_.back().row.key = b_.back().row.key = scene;
            a_.back().row.generation = b_.back().row.generation = generation;
        }
        return it->second;
    }
    // The reference lasts until row() adds another row, which may move the vector's storage.
    // compare_frames therefore calls row() first for each frame.
    RowTotals &a(size_t row) { return a_[row]; }
    RowTotals &b(size_t row) { return b_[row]; }
    void count_changed(size_t row) { ++changed_[row]; }
    std::vector<OutcomeChange> finished() const
    {
        std::vector<OutcomeChange> out;
        for (size_t i = 0; i < a_.size(); ++i) {
            out.push_back({a_[i].finished(), b_[i].finished(), changed_[i]});
        }
        return out;
    }

private:
    std::map<std::pair<std::string, unsigned>, size_t> index_;
    std::vector<RowTotals> a_, b_;
    std::vector<uint64_t> changed_;
};

std::vector<SweepSeries> labelled(std::vector<SweepSeries> series, const std::string &side, unsigned look)
{
    for (SweepSeries &s : series) {
        s.label = side + ", generation " + std::to_string(s.generation);
        s.look = look;
    }
    return series;
}

// Where a frame's outcomes are gathered: its scene, or the whole input when the source names none.
std::string scene_of(const FrameExchange &f) { return f.scene.empty() ? "all frames" : f.scene; }

}  // namespace

std::string side_name(const DriverLibrary &lib, bool builds_differ, const json &overrides)
{
    // The build is left out only when both sides share it and the overrides already tell them
    // apart. With differing builds and overrides, the name is the path, " with " and the overrides
    // as JSON.
    std::string name = builds_differ || overrides.empty() ? lib.path() : "";
    if (!overrides.empty()) {
        name += (name.empty() ? "" : " with ") + overrides.dump();
    }
    return name;
}

Comparison compare_frames(FrameSource &frames, const CompareSide &a, const CompareSide &b, size_t max_listed)
{
    Comparison c;
    RowBook book;
    SweepAccumulator sweep_a(kSweepBucketMm, kSweepMaxMm), sweep_b(kSweepBucketMm, kSweepMaxMm);
    FrameExchange f;
    while (frames.next(f)) {
        // Skipped before the count, so frame numbers run over histogram requests alone.
        if (!is_histogram_request(f)) {
            continue;
        }
        ++c.frames;
        const SideFrame sa = run_side(a, f);
        const SideFrame sb = run_side(b, f);
        // The generation is read from the request as it came, before any override. Both sides thus
        // land in the same row even when one of them overrides algo_generation.
        const unsigned generation =
            record_of<TARNEK_post_process_config>(request_arguments(*find_process(protocol::IPP_PROC_HIST_PROCESS),
                                                                    f.request)
                                                      .records.at("config"))
                .algo_generation;
        const size_t row = book.row(scene_of(f), generation);
        add_to_row(book.a(row), f, sa);
        add_to_row(book.b(row), f, sb);
        if (sa.scored) {
            add_scored_frame(sweep_a, generation, f.truth, &sa.score, sa.results);
        }
        if (sb.scored) {
            add_scored_frame(sweep_b, generation, f.truth, &sb.score, sb.results);
        }
        // This is stricter than the verdict: a distance that differs by 1 mm counts here even when
        // both verdicts read the same.
        if (sa.status != sb.status || std::memcmp(&sa.results, &sb.results, sizeof sa.results) != 0) {
            ++c.results_differ;
        }
        if (sa.verdict != sb.verdict) {
            ++c.changed_frames;
            book.count_changed(row);
            // The limit only cuts the list. The counts above have already been raised, so
            // changed_frames can be larger than changes.size().
            if (c.changes.size() < max_listed) {
                c.changes.push_back({c.frames, f.origin, scene_of(f), generation, sa.verdict, sb.verdict});
            }
        }
    }
    c.rows = book.finished();
    c.sweep_a = labelled(sweep_a.series(), "A", 2);
    c.sweep_b = labelled(sweep_b.series(), "B", 3);
    // Asked for after the loop, once the source has been read to its end.
    c.notes = frames.notes();
    c.unread = frames.unread();
    return c;
}

std::string scored_verdict(const std::vector<std::pair<double, TargetOutcome>> &targets, unsigned false_targets)
{
    std::string text;
    for (size_t t = 0; t < targets.size(); ++t) {
        text += strprintf("%s%.0f mm %s", t > 0 ? ", " : "", targets[t].first, outcome_word(targets[t].second));
    }
    // With no true targets there is nothing to separate, and the verdict is just "0 false".
    return text + (text.empty() ? "" : "; ") + std::to_string(false_targets) + " false";
}

std::string refused_verdict(int status) { return "refused: " + status_text(status); }

std::vector<OutcomeChange> paired_rows(const std::vector<OutcomeRow> &a, const std::vector<OutcomeRow> &b)
{
    const auto same = [](const OutcomeRow &x, const OutcomeRow &y) {
        return x.key == y.key && x.generation == y.generation;
    };
    const auto empty_like = [](const OutcomeRow &r) {
        OutcomeRow e;
        e.key = r.key;
        e.generation = r.generation;
        return e;
    };
    std::vector<OutcomeChange> out;
    for (const OutcomeRow &ra : a) {
        const auto it = std::find_if(b.begin(), b.end(), [&](const OutcomeRow &rb) { return same(ra, rb); });
        // changed_frames is left at 0, since totals cannot tell which frames changed. Keys must be
        // unique within a side: only the first matching row of `b` is paired, and a second one
        // would not be added below either.
        out.push_back({ra, it != b.end() ? *it : empty_like(ra)});
    }
    for (const OutcomeRow &rb : b) {
        if (std::none_of(a.begin(), a.end(), [&](const OutcomeRow &ra) { return same(ra, rb); })) {
            out.push_back({empty_like(rb), rb});
        }
    }
    return out;
}

json overrides_of(const std::vector<std::string> &words, json base)
{
    for (const std::string &word : words) {
        const size_t eq = word.find('=');
        const size_t dot = word.find('.');
        // The first dot has to come before the first "=", with a field between them.
        // "config.gain=1.5" passes, as its later dot belongs to the value; "config=1.5" and
        // "config.=5" are refused.
        if (eq == std::string::npos || dot == std::string::npos || dot == 0 || dot + 1 >= eq || eq + 1 >= word.size()) {
            throw UsageError("--set " + word + ": expected RECORD.FIELD=VALUE, e.g. config.max_sigma=120");
        }
        const std::string record = word.substr(0, dot);
        const std::string field = word.substr(dot + 1, eq - dot - 1);
        const std::string text = word.substr(eq + 1);
        // Parsing with exceptions off gives a discarded value for text that is not JSON, such as a
        // bare word, which is then kept as a string.
        json value = json::parse(text, nullptr, false);
        if (value.is_discarded()) {
            value = text;
        }
        // Fields already in the record survive, so several words can fill one record. An entry
        // that is not an object is replaced by an empty one.
        if (!base.contains(record) || !base[record].is_object()) {
            base[record] = json::object();
        }
        base[record][field] = value;
    }
    return base;
}

}  // namespace tarnek::tool

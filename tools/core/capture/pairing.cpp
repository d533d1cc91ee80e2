// Requests paired with their replies as the service answers them, and the words for what broke a pairing.
#include "tools/core/capture/pairing.h"

#include <algorithm>
#include <numeric>

#include "tools/core/wire/datagram_layout.h"

namespace tarnek::tool {
namespace {

// What a reply echoes of its request.
struct Key {
    uint8_t opaque_0;
    uint8_t process_no;
    uint32_t opaque_1;
    uint32_t opaque_2;
    bool operator==(const Key &o) const
    {
        return opaque_0 == o.opaque_0 && process_no == o.process_no && opaque_1 == o.opaque_1 && opaque_2 == o.opaque_2;
    }
};

Key key_of(const std::vector<uint8_t> &d)
{
    return {header_u8(d, TARNEK_IPP_OPAQUE_0_OFFSET), header_u8(d, TARNEK_IPP_PROCESS_NO_OFFSET),
            header_u32(d, TARNEK_IPP_OPAQUE_1_OFFSET), header_u32(d, TARNEK_IPP_OPAQUE_2_OFFSET)};
}

}  // namespace

std::string pairing_text(const Exchange &e)
{
    const std::string related = std::to_string(e.related_frame);
    switch (e.note) {
    case Exchange::Note::None: return "";
    case Exchange::Note::EchoMismatch: return "paired by order alone: its echoed fields are not its request's";
    case Exchange::Note::ReplyBeforeRequest: return "the reply comes before its request";
    case Exchange::Note::OutOfOrder: return "the reply comes out of order among the replies";
    case Exchange::Note::PassedOver:
        return e.related_frame != 0 ? "no reply in the capture: a later request, frame " + related +
                                          ", was answered first"
                                    : "no reply in the capture: too many later requests were answered first";
    case Exchange::Note::CopyOfRequest:
        return "no reply in the capture: a copy of request frame " + related + ", which took the reply";
    case Exchange::Note::BeforeRestart:
        return "no reply in the capture: the service started again (its ping in frame " + related +
               ") before answering";
    case Exchange::Note::AtEnd: return "no reply in the capture: it ends before the reply";
    case Exchange::Note::BeforeDamage:
        return "no reply in the recording: a damaged part, passed over, comes before the reply";
    case Exchange::Note::ControlMessage: return "a netlink control message, which the service does not answer";
    case Exchange::Note::CopyOfReply: return "a reply without a request: a copy of reply frame " + related;
    case Exchange::Note::NoRequest: return "a reply without a request: no request waiting for a reply has its echoed fields";
    }
    return "";
}

namespace {

// What the matching charges for giving a reply to a request that already holds one (a reply just before
// it, or one paired with it by order), more than any distance: a matching that spares it comes first.
constexpr uint64_t kFallbackCost = uint64_t{1} << 40;

// The steps of the matching's table: a request left without a reply of the piece, a reply left without a
// waiting request, a request and a reply paired.
enum : uint8_t { kSkipRequest = 1, kSkipReply = 2, kMatch = 3 };

uint64_t first_frame(const Exchange &e)
{
    const uint64_t request = e.request ? e.request->frame : UINT64_MAX;
    const uint64_t reply = e.reply ? e.reply->frame : UINT64_MAX;
    return std::min(request, reply);
}

uint64_t distance(size_t a, size_t b) { return a > b ? a - b : b - a; }

}  // namespace

void ExchangeStream::emit_answered(CapturedDatagram request, CapturedDatagram reply, Exchange::Note note,
                                   uint64_t related)
{
    Exchange e;
    e.kind = Exchange::Kind::Answered;
    e.note = note;
    e.related_frame = related;
    e.request = std::move(request);
    e.reply = std::move(reply);
    ++counts_.answered;
    emitted_.push_back(std::move(e));
}

void ExchangeStream::emit_unanswered(Waiting &w, Exchange::Note note, uint64_t related)
{
    if (w.fallback) {
        emit_answered(std::move(w.request), std::move(*w.fallback), w.fallback_note, 0);
        return;
    }
    Exchange e;
    e.kind = Exchange::Kind::Unanswered;
    e.note = note;
    e.related_frame = related;
    e.request = std::move(w.request);
    ++counts_.unanswered;
    counts_.control_messages += note == Exchange::Note::ControlMessage ? 1 : 0;
    emitted_.push_back(std::move(e));
}

void ExchangeStream::emit_unpaired(RunReply r)
{
    Exchange e;
    e.kind = Exchange::Kind::ReplyWithoutRequest;
    e.note = r.copy_of != 0 ? Exchange::Note::CopyOfReply : Exchange::Note::NoRequest;
    e.related_frame = r.copy_of;
    e.reply = std::move(r.reply);
    ++counts_.replies_without_request;
    emitted_.push_back(std::move(e));
}

void ExchangeStream::flush_emitted()
{
    // Sorted through an index rather than in place: an exchange is large to move, and GCC 12 at -O3
    // warns falsely about the optional reply of the element insertion sort holds aside.
    std::vector<size_t> order(emitted_.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
        return first_frame(emitted_[a]) < first_frame(emitted_[b]);
    });
    for (size_t index : order) {
        Exchange &e = emitted_[index];
        if (e.request) {
            e.number = ++numbered_;
        }
        counts_.paired_out_of_order += e.kind == Exchange::Kind::Answered && e.pairing_broken() ? 1 : 0;
        if (e.pairing_broken() && counts_.named.size() < ExchangeCounts::kNamed) {
            // The frame that broke the pairing: the reply, unless it is the reply that is missing.
            const uint64_t frame = e.reply ? e.reply->frame : e.request->frame;
            counts_.named.push_back("frame " + std::to_string(frame) + ": " + pairing_text(e));
        }
        ready_.push_back(std::move(e));
    }
    emitted_.clear();
}

void ExchangeStream::loose_to_next(const CapturedDatagram *request, Waiting *entry)
{
    // A reply that paired with nothing, just before a request whose echoed fields it carries, may be
    // that request's reply with the two frames swapped; it is kept for the request until a reply of its
    // own comes. A copy of a reply is not taken so.
    size_t taken = loose_.size();
    if (request != nullptr) {
        const Key key = key_of(request->datagram);
        for (size_t i = loose_.size(); i-- > 0;) {
            if (loose_[i].copy_of == 0 && key_of(loose_[i].reply.datagram) == key) {
                taken = i;
                break;
            }
        }
    }
    for (size_t i = 0; i < loose_.size(); ++i) {
        if (i == taken) {
            entry->fallback = std::move(loose_[i].reply);
            entry->fallback_note = Exchange::Note::ReplyBeforeRequest;
        } else {
            emit_unpaired(std::move(loose_[i]));
        }
    }
    loose_.clear();
}

void ExchangeStream::take_request(const CapturedDatagram &d)
{
    ++counts_.requests;
    const bool after_reply = !run_.empty();
    resolve_run();
    if (is_control_message(d)) {
        // The service answers none: it waits for no reply, and no reply belongs to it.
        Waiting w;
        w.request = d;
        emit_unanswered(w, Exchange::Note::ControlMessage, 0);
        return;
    }
    Waiting w;
    w.request = d;
    if (!after_reply && !waiting_.empty() && waiting_.back().request.datagram == d.datagram) {
        w.copy_of = waiting_.back().request.frame;
    }
    loose_to_next(&d, &w);
    waiting_.push_back(std::move(w));
    if (waiting_.size() > kMaxWaiting) {
        Waiting oldest = std::move(waiting_.front());
        waiting_.pop_front();
        emit_unanswered(oldest, Exchange::Note::PassedOver, 0);
    }
}

void ExchangeStream::take(const CapturedDatagram &d)
{
    if (direction_of(d) == CaptureDirection::FromKernel) {
        take_request(d);
        return;
    }
    if (is_ping(d)) {
        resolve_run();
        end_session(Exchange::Note::BeforeRestart, d.frame);
        Exchange e;
        e.kind = Exchange::Kind::Ping;
        e.reply = d;
        ++counts_.pings;
        emitted_.push_back(std::move(e));
        return;
    }
    RunReply r;
    r.reply = d;
    if (!run_.empty() && run_.back().reply.datagram == d.datagram) {
        r.copy_of = run_.back().reply.frame;
    }
    run_.push_back(std::move(r));
    if (run_.size() >= kMaxRun) {
        resolve_run();
    }
}

void ExchangeStream::end_session(Exchange::Note note, uint64_t related)
{
    loose_to_next(nullptr, nullptr);
    for (Waiting &w : waiting_) {
        emit_unanswered(w, note, related);
    }
    waiting_.clear();
    depth_ = -1;
}

void ExchangeStream::resolve_run()
{
    while (!run_.empty()) {
        resolve_piece(std::min(run_.size(), kMaxRun));
    }
}

// One piece of a run of replies being resolved against the waiting requests: the matching and what it
// makes of each request.
struct ExchangeStream::Piece {
    enum class Fate { Waits, Answered, Dead };  // dead: its reply is not in the capture
    size_t n = 0;                               // waiting requests
    size_t m = 0;                               // replies of the piece
    size_t offset = 0;                          // reply j is expected to answer waiting request j + offset
    size_t first = 0;                           // the oldest waiting request the matching considers
    std::vector<Key> request_keys;              // of the waiting requests from `first` on
    std::vector<Key> reply_keys;
    std::vector<long> reply_of;    // per waiting request: the reply of the piece it took, or -1
    std::vector<long> request_of;  // per reply: the waiting request it answers, or -1
    long last = -1;                // the last waiting request answered
    std::vector<Fate> fate;
    std::vector<Exchange::Note> note;
    std::vector<uint64_t> related;
    std::vector<bool> taken;   // a dead request that took an unmatched reply
    std::vector<bool> placed;  // an unmatched reply that went to a request
    size_t target(size_t j) const { return j + offset; }
};

void ExchangeStream::resolve_piece(size_t m)
{
    // Replies left from an earlier piece of the same run came before other replies, not before a request.
    loose_to_next(nullptr, nullptr);
    Piece p;
    p.n = waiting_.size();
    p.m = m;
    // Where the replies are expected: after them, as many requests wait as the capture's rhythm leaves
    // waiting (unknown at first: then the replies answer the oldest requests).
    const size_t depth = depth_ < 0 ? 0 : static_cast<size_t>(depth_);
    p.offset = depth_ >= 0 && p.n > depth + m ? p.n - depth - m : 0;
    match_piece(p);
    judge_waiting(p);
    place_unmatched(p);
    emit_piece(p);
    run_.erase(run_.begin(), run_.begin() + static_cast<std::ptrdiff_t>(m));
}

void ExchangeStream::match_piece(Piece &p)
{
    // Requests older than the last kMaxRun are matched by nothing now: the matching's work stays bounded.
    p.first = p.n > kMaxRun ? p.n - kMaxRun : 0;
    p.request_keys.resize(p.n - p.first);
    for (size_t i = 0; i < p.request_keys.size(); ++i) {
        p.request_keys[i] = key_of(waiting_[p.first + i].request.datagram);
    }
    p.reply_keys.resize(p.m);
    for (size_t j = 0; j < p.m; ++j) {
        p.reply_keys[j] = key_of(run_[j].reply.datagram);
    }
    fill_matching(p);
    trace_matching(p);
    for (size_t i = 0; i < p.n; ++i) {
        p.last = p.reply_of[i] >= 0 ? static_cast<long>(i) : p.last;
    }
}

// The table of the monotone matching of requests to replies with equal echoed fields: most pairs first,
// then the least distance from where each reply is expected. Entry (i, j) is the best of the first i
// requests with the first j replies, and the step that reached it.
void ExchangeStream::fill_matching(Piece &p)
{
    const size_t w = p.request_keys.size();
    const size_t m = p.m;
    const size_t columns = m + 1;
    pairs_.assign((w + 1) * columns, 0);
    cost_.assign((w + 1) * columns, 0);
    step_.assign((w + 1) * columns, 0);
    for (size_t i = 0; i <= w; ++i) {
        for (size_t j = 0; j <= m; ++j) {
            const size_t at = i * columns + j;
            bool have = false;
            const auto offer = [&](uint32_t pairs, uint64_t cost, uint8_t step) {
                if (!have || pairs > pairs_[at] || (pairs == pairs_[at] && cost < cost_[at])) {
                    pairs_[at] = pairs;
                    cost_[at] = cost;
                    step_[at] = step;
                    have = true;
                }
            };
            if (i > 0 && j > 0 && p.request_keys[i - 1] == p.reply_keys[j - 1]) {
                const size_t from = (i - 1) * columns + (j - 1);
                const uint64_t charge = distance(p.first + i - 1, p.target(j - 1)) +
                                        (waiting_[p.first + i - 1].fallback ? kFallbackCost : 0);
                offer(pairs_[from] + 1, cost_[from] + charge, kMatch);
            }
            if (i > 0) {
                offer(pairs_[at - columns], cost_[at - columns], kSkipRequest);
            }
            if (j > 0) {
                offer(pairs_[at - 1], cost_[at - 1], kSkipReply);
            }
        }
    }
}

// The pairs of the best matching, followed back from its last entry.
void ExchangeStream::trace_matching(Piece &p)
{
    const size_t columns = p.m + 1;
    p.reply_of.assign(p.n, -1);
    p.request_of.assign(p.m, -1);
    for (size_t i = p.request_keys.size(), j = p.m; i > 0 || j > 0;) {
        const uint8_t step = step_[i * columns + j];
        if (step == kMatch) {
            p.reply_of[p.first + i - 1] = static_cast<long>(j - 1);
            p.request_of[j - 1] = static_cast<long>(p.first + i - 1);
            --i;
            --j;
        } else if (step == kSkipRequest) {
            --i;
        } else {
            --j;
        }
    }
}

void ExchangeStream::judge_waiting(Piece &p)
{
    using Fate = Piece::Fate;
    const size_t n = p.n;
    p.fate.assign(n, Fate::Waits);
    p.note.assign(n, Exchange::Note::PassedOver);
    p.related.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        if (p.reply_of[i] >= 0) {
            p.fate[i] = Fate::Answered;
        } else if (static_cast<long>(i) < p.last) {
            p.fate[i] = Fate::Dead;  // a later request was answered: the service answers in order
        }
    }
    // Copies of a request: the one without the reply is named as the copy, and a copy after the answered
    // one is not left waiting for a reply that went to the first.
    for (size_t i = 1; i < n; ++i) {
        if (waiting_[i].copy_of != waiting_[i - 1].request.frame || p.reply_of[i] >= 0 || waiting_[i].fallback) {
            continue;
        }
        const bool after_answered = p.fate[i - 1] == Fate::Answered;
        if (after_answered || (p.fate[i - 1] == Fate::Dead && p.note[i - 1] == Exchange::Note::CopyOfRequest)) {
            p.fate[i] = Fate::Dead;
            p.note[i] = Exchange::Note::CopyOfRequest;
            p.related[i] = after_answered ? waiting_[i - 1].request.frame : p.related[i - 1];
        }
    }
    for (size_t i = 0; i + 1 < n; ++i) {
        if (p.fate[i] == Fate::Dead && p.fate[i + 1] == Fate::Answered &&
            waiting_[i + 1].copy_of == waiting_[i].request.frame) {
            p.note[i] = Exchange::Note::CopyOfRequest;
            p.related[i] = waiting_[i + 1].request.frame;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        if (p.fate[i] != Fate::Dead || p.note[i] != Exchange::Note::PassedOver) {
            continue;
        }
        for (size_t k = i + 1; k < n; ++k) {
            if (p.fate[k] == Fate::Answered) {
                p.related[i] = waiting_[k].request.frame;
                break;
            }
        }
    }
}

void ExchangeStream::place_unmatched(Piece &p)
{
    // Replies that matched nothing: a reply with the echoed fields of a request it could not be matched to
    // in order (two replies swapped); else, by order, a reply between the same answered neighbours as a
    // dead or waiting request (a reply whose echoed fields were damaged); else a reply that may come
    // before the next request. A request that takes one while still waiting keeps it in case no reply
    // of its own comes. A copy of a reply is taken by none.
    p.taken.assign(p.n, false);
    p.placed.assign(p.m, false);
    for (size_t j = 0; j < p.m; ++j) {
        const long u = unmatched_reply(p, j) ? nearest_free_request(p, j, 0, p.n, true) : -1;
        if (u >= 0) {
            place_reply(p, j, static_cast<size_t>(u), Exchange::Note::OutOfOrder);
        }
    }
    for (size_t j = 0; j < p.m; ++j) {
        if (!unmatched_reply(p, j)) {
            continue;
        }
        const std::pair<size_t, size_t> between = answered_neighbours(p, j);
        const long u = nearest_free_request(p, j, between.first, between.second, false);
        if (u >= 0) {
            place_reply(p, j, static_cast<size_t>(u), Exchange::Note::EchoMismatch);
        }
    }
}

// A dead request takes the reply at once; a waiting one keeps it in case no reply of its own comes.
void ExchangeStream::place_reply(Piece &p, size_t j, size_t u, Exchange::Note how)
{
    p.placed[j] = true;
    if (p.fate[u] == Piece::Fate::Dead) {
        emit_answered(std::move(waiting_[u].request), run_[j].reply, how, 0);
        p.taken[u] = true;
    } else {
        waiting_[u].fallback = run_[j].reply;
        waiting_[u].fallback_note = how;
    }
}

// Whether a request may still take a reply that matched nothing.
bool ExchangeStream::free_request(const Piece &p, size_t u) const
{
    return p.fate[u] != Piece::Fate::Answered && !p.taken[u] && !waiting_[u].fallback &&
           p.note[u] != Exchange::Note::CopyOfRequest;
}

// Whether reply j is still to be placed: matched to nothing, placed nowhere, and no copy of a reply.
bool ExchangeStream::unmatched_reply(const Piece &p, size_t j) const
{
    return p.request_of[j] < 0 && !p.placed[j] && run_[j].copy_of == 0;
}

// The free request in [low, high) nearest to where reply j is expected (with the reply's echoed fields
// when `same_echo`), or -1.
long ExchangeStream::nearest_free_request(const Piece &p, size_t j, size_t low, size_t high, bool same_echo) const
{
    long best = -1;
    for (size_t u = low; u < high; ++u) {
        if (free_request(p, u) && (!same_echo || key_of(waiting_[u].request.datagram) == p.reply_keys[j]) &&
            (best < 0 || distance(u, p.target(j)) < distance(static_cast<size_t>(best), p.target(j)))) {
            best = static_cast<long>(u);
        }
    }
    return best;
}

// The waiting requests between the requests that answered the matched replies before and after reply j.
std::pair<size_t, size_t> ExchangeStream::answered_neighbours(const Piece &p, size_t j)
{
    size_t low = 0;
    size_t high = p.n;
    for (size_t k = j; k-- > 0;) {
        if (p.request_of[k] >= 0) {
            low = static_cast<size_t>(p.request_of[k]) + 1;
            break;
        }
    }
    for (size_t k = j + 1; k < p.m; ++k) {
        if (p.request_of[k] >= 0) {
            high = static_cast<size_t>(p.request_of[k]);
            break;
        }
    }
    return {low, high};
}

void ExchangeStream::emit_piece(Piece &p)
{
    using Fate = Piece::Fate;
    for (size_t i = 0; i < p.n; ++i) {
        if (p.fate[i] == Fate::Answered) {
            if (waiting_[i].fallback) {
                RunReply spare;
                spare.reply = std::move(*waiting_[i].fallback);
                emit_unpaired(std::move(spare));
            }
            emit_answered(std::move(waiting_[i].request), run_[static_cast<size_t>(p.reply_of[i])].reply,
                          Exchange::Note::None, 0);
        } else if (p.fate[i] == Fate::Dead && !p.taken[i]) {
            emit_unanswered(waiting_[i], p.note[i], p.related[i]);
        }
    }
    for (size_t j = 0; j < p.m; ++j) {
        if (p.request_of[j] < 0 && !p.placed[j]) {
            loose_.push_back(std::move(run_[j]));
        }
    }
    std::deque<Waiting> left;
    for (size_t i = 0; i < p.n; ++i) {
        if (p.fate[i] == Fate::Waits) {
            left.push_back(std::move(waiting_[i]));
        }
    }
    waiting_ = std::move(left);
    if (p.last >= 0) {
        depth_ = static_cast<long>(waiting_.size());
    }
}

bool ExchangeStream::next(Exchange &out)
{
    CapturedDatagram d;
    while (ready_.empty() && !ended_) {
        if (source_.next(d)) {
            // A packed recording's damaged part lost a whole run of records: what waits lost its reply.
            if (source_.is_packed() && source_.damaged().count != damaged_parts_) {
                damaged_parts_ = source_.damaged().count;
                resolve_run();
                end_session(Exchange::Note::BeforeDamage, 0);
            }
            take(d);
        } else {
            ended_ = true;
            resolve_run();
            end_session(Exchange::Note::AtEnd, 0);
        }
        flush_emitted();
    }
    if (ready_.empty()) {
        return false;
    }
    out = std::move(ready_.front());
    ready_.pop_front();
    return true;
}

std::string stream_notes(const DatagramStream &source, const ExchangeCounts &counts)
{
    const CaptureCounts c = source.counts();
    std::string pairing;
    const auto add = [&pairing](uint64_t n, const char *one, const char *many) {
        if (n != 0) {
            pairing += (pairing.empty() ? "" : ", ") + std::to_string(n) + " " + (n == 1 ? one : many);
        }
    };
    add(counts.unanswered - counts.control_messages, "request without a reply", "requests without a reply");
    add(counts.control_messages, "netlink control message (never answered)", "netlink control messages (never answered)");
    add(counts.replies_without_request, "reply without a request", "replies without a request");
    add(counts.paired_out_of_order, "reply paired out of order", "replies paired out of order");
    if (!counts.named.empty()) {
        pairing += " (";
        for (size_t i = 0; i < counts.named.size(); ++i) {
            pairing += (i == 0 ? "" : "; ") + counts.named[i];
        }
        pairing += ")";
    }
    std::string damaged = source.damaged().describe();
    if (c.skipped() == 0 && c.cut_short == 0 && c.unknown_direction == 0 && pairing.empty() && damaged.empty()) {
        return "";
    }
    return source.name() + ": " + describe_counts(c) + (pairing.empty() ? "" : "; " + pairing) +
           (damaged.empty() ? "" : "; " + damaged);
}

}  // namespace tarnek::tool

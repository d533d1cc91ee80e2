// Exchanges: the requests of a datagram stream paired with their replies, and what broke a pairing.
#ifndef TARNEK_TOOLS_CORE_CAPTURE_PAIRING_H
#define TARNEK_TOOLS_CORE_CAPTURE_PAIRING_H

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/core/capture/datagram_stream.h"

namespace tarnek::tool {

struct Exchange {
    enum class Kind { Answered, Unanswered, Ping, ReplyWithoutRequest };
    // How the pairing of this exchange stands, beyond its kind; None for a request and reply paired by
    // their echoed fields in the order the service answers.
    enum class Note {
        None,
        EchoMismatch,        // Answered by order alone: the reply's echoed fields differ from the request's
        ReplyBeforeRequest,  // Answered: the reply comes before its request in the capture
        OutOfOrder,          // Answered: the reply comes out of order among the replies (two swapped)
        PassedOver,          // Unanswered: a later request (related_frame) was answered first
        CopyOfRequest,       // Unanswered: a copy of the request in related_frame, which took the reply
        BeforeRestart,       // Unanswered: the service started again (its ping in related_frame) first
        AtEnd,               // Unanswered: the input ends before its reply
        BeforeDamage,        // Unanswered: a damaged part of a packed recording, passed over, comes first
        ControlMessage,      // Unanswered: a netlink control message, which the service does not answer
        CopyOfReply,         // ReplyWithoutRequest: a copy of the reply in related_frame
        NoRequest,           // ReplyWithoutRequest: no request waiting for a reply has its echoed fields
    };
    Kind kind = Kind::Answered;
    Note note = Note::None;
    uint64_t related_frame = 0;
    uint64_t number = 0;                      // 1-based, counting answered and unanswered requests
    std::optional<CapturedDatagram> request;  // Answered, Unanswered
    std::optional<CapturedDatagram> reply;    // Answered, Ping, ReplyWithoutRequest
    // Whether the capture shows the pairing broken at this exchange: a reply paired other than by its
    // echoed fields in order, a request whose reply is missing, or a reply without a request. A control
    // message is not: the service answers none.
    bool pairing_broken() const { return note != Note::None && note != Note::ControlMessage; }
};

// The note in words, naming the frames: "the reply comes before its request", "a copy of request frame
// 8, which took the reply"; empty for Note::None.
std::string pairing_text(const Exchange &e);

struct ExchangeCounts {
    uint64_t requests = 0;
    uint64_t answered = 0;
    uint64_t unanswered = 0;
    uint64_t control_messages = 0;  // among the unanswered: the service answers none of them
    uint64_t pings = 0;
    uint64_t replies_without_request = 0;
    uint64_t paired_out_of_order = 0;  // answered, but with a note: by order alone, reply first, swapped
    // The first few exchanges that broke the pairing, in words ("frame 12: reply before its request,
    // frame 13"), for the messages that name them.
    std::vector<std::string> named;
    static constexpr size_t kNamed = 10;
};

// Pairs requests with replies as the service answers them: one request at a time, in the order
// received, every reply a copy of its request's echoed fields (opaque_0, process_no, opaque_1, opaque_2)
// and coming after it. The replies that follow a run of requests are matched to the waiting requests
// by those fields and in order together, as many as can be; among equal matchings the one that keeps
// as many requests waiting as the capture's own rhythm does (none for a driver that waits for each
// reply). A damaged frame then breaks one pairing, not the ones after it: a reply whose echoed fields
// match nothing is paired by order with a request left without a reply between the same neighbours,
// a reply that came just before its request is paired with it, a copy of a request or reply is named
// as one. The service's ping ends a session: what still waits was never answered; so does a damaged part
// of a packed recording, a run of records passed over whole, lest a request before it take a reply after
// it that answers another. Requests come out in
// capture order within each resolved run; memory stays bounded.
class ExchangeStream {
public:
    explicit ExchangeStream(DatagramStream &source) : source_(source) {}
    bool next(Exchange &out);
    const ExchangeCounts &counts() const { return counts_; }

    // Requests waiting for a reply beyond this many are taken as unanswered, and a run of replies is
    // matched in pieces of at most this many, so memory and the matching's work stay bounded.
    static constexpr size_t kMaxWaiting = 1024;
    static constexpr size_t kMaxRun = 256;

private:
    struct Waiting {
        CapturedDatagram request;
        std::optional<CapturedDatagram> fallback;  // a reply it takes if no reply matches it
        Exchange::Note fallback_note = Exchange::Note::None;
        uint64_t copy_of = 0;                     // the request before it, when byte for byte the same
    };
    struct RunReply {
        CapturedDatagram reply;
        uint64_t copy_of = 0;  // the reply before it in the run, when byte for byte the same
    };
    struct Piece;

    void take(const CapturedDatagram &d);
    void take_request(const CapturedDatagram &d);
    void resolve_run();
    void resolve_piece(size_t count);
    void match_piece(Piece &p);
    void fill_matching(Piece &p);
    void trace_matching(Piece &p);
    void judge_waiting(Piece &p);
    void place_unmatched(Piece &p);
    void place_reply(Piece &p, size_t j, size_t u, Exchange::Note how);
    bool free_request(const Piece &p, size_t u) const;
    bool unmatched_reply(const Piece &p, size_t j) const;
    long nearest_free_request(const Piece &p, size_t j, size_t low, size_t high, bool same_echo) const;
    static std::pair<size_t, size_t> answered_neighbours(const Piece &p, size_t j);
    void emit_piece(Piece &p);
    void end_session(Exchange::Note note, uint64_t related);
    void loose_to_next(const CapturedDatagram *request, Waiting *entry);
    void emit_answered(CapturedDatagram request, CapturedDatagram reply, Exchange::Note note, uint64_t related);
    void emit_unanswered(Waiting &w, Exchange::Note note, uint64_t related);
    void emit_unpaired(RunReply r);
    void flush_emitted();

    DatagramStream &source_;
    std::deque<Waiting> waiting_;
    std::vector<RunReply> run_;      // replies since the last request
    std::vector<RunReply> loose_;    // replies of the last run that paired with nothing
    long depth_ = -1;                // requests the capture's driver leaves waiting after its replies; -1 unknown
    std::vector<Exchange> emitted_;  // resolved by the step in hand, put in capture order
    std::deque<Exchange> ready_;
    ExchangeCounts counts_;
    uint64_t numbered_ = 0;
    bool ended_ = false;
    uint64_t damaged_parts_ = 0;  // of a packed recording, passed over so far
    // Scratch of the matching, kept to spare allocations.
    std::vector<uint32_t> pairs_;
    std::vector<uint64_t> cost_;
    std::vector<uint8_t> step_;
};

// A line for standard error after reading a stream: what was skipped and what did not pair, or empty
// when every datagram was of the protocol and every request had its reply.
std::string stream_notes(const DatagramStream &source, const ExchangeCounts &counts);

}  // namespace tarnek::tool

#endif

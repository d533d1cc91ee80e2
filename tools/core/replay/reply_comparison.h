// Two replies to the same request compared field by field, by the names of the decoded datagram, with
// the fields that --ignore leaves out.
#ifndef TARNEK_TOOLS_CORE_REPLAY_REPLY_COMPARISON_H
#define TARNEK_TOOLS_CORE_REPLAY_REPLY_COMPARISON_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/core/common/json.h"

namespace tarnek::tool {

// One line of the differences: a field that differs (record and field set), or something about the
// exchange as a whole (`text` set): a reply the capture or the build lacks, a pairing the capture broke,
// a frame that could not be sent or compared.
struct FieldDifference {
    uint64_t reply_frame = 0;    // the captured reply (0: the capture holds none)
    uint64_t request_frame = 0;  // the captured request (0: none, or the ping)
    std::string process;         // "1" to "4", the number of an unknown process, or "ping"
    std::string pairing;         // how the capture pairs the two, when not as the service answers
    std::string record;          // netlink, ipp_header, an output of the process, unnamed_bytes, datagram
    std::string field;
    std::string captured;
    std::string replayed;
    std::string text;            // a line about the exchange as a whole, instead of a field
};

// One flattened field of a decoded reply: record, dotted path inside it, and its value as text.
struct ReplyField {
    std::string record;
    std::string field;
    std::string value;
};
std::vector<ReplyField> reply_fields(const json &decoded_reply);

// Whether `name` (a field name, an indexed name or a dotted path) selects the field.
bool field_ignored(const std::vector<std::string> &ignore, const std::string &record, const std::string &field);
// Throws UsageError for a name of --ignore that selects no field of any reply (a typo), or is empty.
void check_ignored_names(const std::vector<std::string> &ignore);

// The differences between two replies to the same request, in field order. Replies of different
// statuses or processes differ in that, not in the outputs one of them lacks: one line for each.
std::vector<FieldDifference> compare_replies(const std::vector<uint8_t> &captured, const std::vector<uint8_t> &replayed,
                                             const std::vector<std::string> &ignore);

}  // namespace tarnek::tool

#endif

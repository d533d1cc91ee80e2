// Replies flattened into named fields and compared.
#include "tools/core/replay/reply_comparison.h"

#include <map>
#include <set>

#include "tools/core/common/tool_error.h"
#include "tools/core/wire/datagram_json.h"
#include "tools/core/wire/datagram_layout.h"

namespace tarnek::tool {
namespace {

// The netlink port of every message the service sends is its process id, which differs between runs.
const std::vector<std::string> kAlwaysIgnored{"netlink.nlmsg_pid"};

// Strings come out bare, without JSON quotes, and other values as their JSON text, so the number 5
// and the string "5" read the same.
std::string value_text(const json &v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// Walks depth first and adds one field per scalar, so an empty object or array adds none. Object
// keys join with dots and array indexes attach without one: {"a":{"b":[5,6]}} gives a.b[0] = 5 and
// a.b[1] = 6. The record is passed down unchanged and is not part of the path.
void flatten(const json &v, const std::string &record, const std::string &path, std::vector<ReplyField> &out)
{
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            flatten(it.value(), record, path.empty() ? it.key() : path + "." + it.key(), out);
        }
    } else if (v.is_array()) {
        for (size_t i = 0; i < v.size(); ++i) {
            flatten(v[i], record, path + "[" + std::to_string(i) + "]", out);
        }
    } else {
        out.push_back({record, path, value_text(v)});
    }
}

// "entries[3]" gives "entries"; with no bracket, find returns npos and substr keeps the whole
// component.
std::string base_name(const std::string &component) { return component.substr(0, component.find('[')); }

// "results.entries[3].sigma" gives "results", "entries[3]" and "sigma". The result has at least
// one part, since the text after the last dot is added even when it is empty.
std::vector<std::string> split_path(const std::string &path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t dot; (dot = path.find('.', start)) != std::string::npos; start = dot + 1) {
        parts.push_back(path.substr(start, dot - start));
    }
    parts.push_back(path.substr(start));
    return parts;
}

// The fields of every reply the service can send (an ok reply of each process, an error reply), by
// which --ignore names are checked.
const std::vector<std::pair<std::string, std::string>> &reply_field_names()
{
    // Built once, on the first call; later calls return the same list.
    static const std::vector<std::pair<std::string, std::string>> names = [] {
        // The set drops repeats, while the vector keeps the order in which names were first met.
        std::set<std::pair<std::string, std::string>> seen;
        std::vector<std::pair<std::string, std::string>> out;
        const auto add = [&](const std::string &record, const std::string &field) {
            if (seen.insert({record, field}).second) {
                out.push_back({record, field});
            }
        };
        std::vector<Bytes> replies;
        for (const ProcessSpec &p : process_table()) {
            // Each process gets two zero-filled replies, one with its full payload and one with
            // the header alone, because the two decode into different fields.
            for (const uint32_t payload : {p.reply_payload, static_cast<uint32_t>(TARNEK_IPP_HEADER_ONLY_PAYLOAD)}) {
                Bytes reply(reply_length(payload), 0);
                tarnek_put_le32(reply.data(), TARNEK_NLMSG_LEN_OFFSET, protocol::NL_MSG_BUF_SIZE);
                reply[TARNEK_IPP_PROCESS_NO_OFFSET] = p.number;
                tarnek_put_le16(reply.data(), TARNEK_IPP_STATUS_OFFSET,
                                payload == p.reply_payload ? protocol::IPP_STATUS_OK : protocol::IPP_STATUS_BAD_PAYLOAD);
                tarnek_put_le32(reply.data(), TARNEK_IPP_PAYLOAD_SIZE_OFFSET, payload);
                replies.push_back(std::move(reply));
            }
        }
        // The names come from the same decoding and flattening that a comparison uses, so a name
        // is checked against paths spelled as compare_replies will see them. Only the names are
        // kept; the zero values do not matter.
        for (const Bytes &reply : replies) {
            for (const ReplyField &f : reply_fields(decode_datagram(reply, Direction::Reply))) {
                add(f.record, f.field);
            }
        }
        add("datagram", "bytes");  // replies too short to decode are compared byte for byte
        return out;
    }();
    return names;
}

}  // namespace

// The order in which fields are added here is the order in which differing_fields reports them.
// Sections that the decoded reply lacks are skipped.
std::vector<ReplyField> reply_fields(const json &d)
{
    std::vector<ReplyField> out;
    if (d.contains("length")) {
        out.push_back({"datagram", "length", value_text(d["length"])});
    }
    for (const char *record : {"netlink", "ipp_header"}) {
        if (d.contains(record)) {
            flatten(d[record], record, "", out);
        }
    }
    // Runs before the outputs are added, so it goes over the length and frame fields only.
    for (ReplyField &f : out) {
        if (f.record == "ipp_header" && f.field == "status") {
            // The value must still be plain decimal text here, since std::stoul throws on text
            // that does not start with a number. The number stays in front and the name follows in
            // brackets.
            f.value += " (" + status_name(static_cast<uint16_t>(std::stoul(f.value))) + ")";
        }
    }
    // The slot area goes in whole as one value, so however many of its bytes change, it makes one
    // difference.
    if (d.contains("slot_area")) {
        out.push_back({"slot_area", "bytes", value_text(d["slot_area"])});
    }
    if (d.contains("outputs")) {
        for (auto it = d["outputs"].begin(); it != d["outputs"].end(); ++it) {
            // An object is flattened with the output's name as the record. Anything else, an array
            // included, becomes a single field called "value".
            if (it.value().is_object()) {
                flatten(it.value(), it.key(), "", out);
            } else {
                out.push_back({it.key(), "value", value_text(it.value())});
            }
        }
    }
    if (d.contains("unnamed_bytes")) {
        // The offset is part of the field's name, so runs that start at different offsets in the
        // two replies are different fields, each absent on the other side.
        for (const json &run : d["unnamed_bytes"]) {
            out.push_back({"unnamed_bytes", "at " + value_text(run["offset"]), value_text(run["hex"])});
        }
    }
    return out;
}

// A name matches any unbroken run of whole components of record.field. Only the last component of
// the run may drop its index. For record "results" and field "entries[3].sigma", the names
// "results", "entries", "entries[3]", "results.entries", "entries[3].sigma" and "sigma" match, but
// "entries.sigma" does not. Naming a record or an inner node therefore selects everything below
// it.
bool field_ignored(const std::vector<std::string> &ignore, const std::string &record, const std::string &field)
{
    const std::vector<std::string> parts = split_path(record + "." + field);
    for (const std::string &name : ignore) {
        for (size_t i = 0; i < parts.size(); ++i) {
            std::string joined;
            for (size_t j = i; j < parts.size(); ++j) {
                const std::string prefix = joined.empty() ? "" : joined + ".";
                if (name == prefix + parts[j] || name == prefix + base_name(parts[j])) {
                    return true;
                }
                // The component is carried on with its index, which is why a longer name must
                // spell out the indexes before its last part.
                joined = prefix + parts[j];
            }
        }
    }
    return false;
}

// Tries each name alone, with the same field_ignored that the comparison uses, so an accepted name
// can select at least one known field. The first name that fails ends the check.
void check_ignored_names(const std::vector<std::string> &ignore)
{
    for (const std::string &name : ignore) {
        if (name.empty()) {
            throw UsageError("--ignore: an empty name leaves nothing out; name a field, record or dotted path");
        }
        bool selects = false;
        for (const auto &f : reply_field_names()) {
            if (field_ignored({name}, f.first, f.second)) {
                selects = true;
                break;
            }
        }
        if (!selects) {
            throw UsageError("--ignore: no reply has a field, record or path '" + name +
                             "' (such as peak_range_mm, entries[3], xtalk_monitor, results.ambient_dmax)");
        }
    }
}

namespace {

using FieldPair = std::pair<std::vector<ReplyField>, std::vector<ReplyField>>;

// The fields of both replies; when one is too short to decode, both are compared byte for byte.
FieldPair fields_of(const std::vector<uint8_t> &captured, const std::vector<uint8_t> &replayed)
{
    // Both decodings share one try block, so a failure in either reply turns both into hex. With
    // one side decoded and the other in hex, every field would be reported as absent from the
    // other side.
    try {
        return {reply_fields(decode_datagram(captured, Direction::Reply)),
                reply_fields(decode_datagram(replayed, Direction::Reply))};
    } catch (const ToolError &) {
        // The record and field are the "datagram" and "bytes" that reply_field_names adds by hand,
        // so --ignore accepts them too.
        return {{{"datagram", "bytes", to_hex(captured.data(), captured.size())}},
                {{"datagram", "bytes", to_hex(replayed.data(), replayed.size())}}};
    }
}

// The value of an ipp_header field, or "" where the fields hold none.
std::string header_field(const std::vector<ReplyField> &fields, const char *name)
{
    for (const ReplyField &f : fields) {
        if (f.record == "ipp_header" && f.field == name) {
            return f.value;
        }
    }
    // Two replies compared as hex both end here, so compare_replies finds their status and process
    // equal and keeps the hex fields.
    return std::string();
}

// Only the frame's own fields, its payload size aside.
void keep_frame_fields(std::vector<ReplyField> &fields)
{
    std::vector<ReplyField> kept;
    for (ReplyField &f : fields) {
        // The test on the record also drops the datagram length, slot area, outputs and unnamed
        // bytes.
        if ((f.record == "netlink" || f.record == "ipp_header") && f.field != "payload_size") {
            kept.push_back(std::move(f));
        }
    }
    fields = std::move(kept);
}

// The fields whose values differ, and those on one side only, in the captured reply's order, then the
// replayed one's; the fields named in `ignore`, and the process id, left out.
std::vector<FieldDifference> differing_fields(const std::vector<ReplyField> &a, const std::vector<ReplyField> &b,
                                              const std::vector<std::string> &ignore)
{
    // The replayed values by record and field, for lookup only; the order of the result comes from
    // the two vectors.
    std::map<std::pair<std::string, std::string>, std::string> theirs;
    for (const ReplyField &f : b) {
        theirs[{f.record, f.field}] = f.value;
    }
    std::vector<FieldDifference> out;
    // Every difference passes through here, so both ignore lists apply alike to changed and to
    // one-sided fields. The frame numbers, process, pairing and text keep their defaults.
    auto note = [&](const std::string &record, const std::string &field, const std::string &x, const std::string &y) {
        if (!field_ignored(kAlwaysIgnored, record, field) && !field_ignored(ignore, record, field)) {
            FieldDifference d;
            d.record = record;
            d.field = field;
            d.captured = x;
            d.replayed = y;
            out.push_back(std::move(d));
        }
    };
    std::set<std::pair<std::string, std::string>> seen;
    for (const ReplyField &f : a) {
        seen.insert({f.record, f.field});
        const auto it = theirs.find({f.record, f.field});
        if (it == theirs.end()) {
            note(f.record, f.field, f.value, "(absent)");
        } else if (it->second != f.value) {
            note(f.record, f.field, f.value, it->second);
        }
    }
    // Fields present in both replies were settled in the first pass, so this one adds only those
    // the captured reply lacks.
    for (const ReplyField &f : b) {
        if (!seen.count({f.record, f.field})) {
            note(f.record, f.field, "(absent)", f.value);
        }
    }
    return out;
}

}  // namespace

// An empty result means that the replies agree in everything but the ignored fields.
std::vector<FieldDifference> compare_replies(const std::vector<uint8_t> &captured, const std::vector<uint8_t> &replayed,
                                             const std::vector<std::string> &ignore)
{
    auto [a, b] = fields_of(captured, replayed);
    // Replies of another status or process are not laid out alike: they differ in that, and in the
    // frame's own fields, not in every output one of them lacks or the size that follows from it.
    if (header_field(a, "status") != header_field(b, "status") ||
        header_field(a, "process_no") != header_field(b, "process_no")) {
        // Both sides are cut down alike; cutting only one would make the other's outputs show up
        // as absent.
        keep_frame_fields(a);
        keep_frame_fields(b);
    }
    return differing_fields(a, b, ignore);
}

}  // namespace tarnek::tool

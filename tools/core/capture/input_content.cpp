// Naming what an input holds: captures, recordings, single JSON documents, datagrams, binary data.
#include "tools/core/capture/input_content.h"

#include <algorithm>
#include <cctype>

#include "tools/core/common/tool_error.h"
#include "tools/core/wire/datagram_file.h"
#include "tools/core/wire/datagram_json.h"
#include "tools/core/wire/record_json.h"

namespace tarnek::tool {
namespace {

// Enough of the input to tell binary data from text, and a datagram's bytes from other data.
constexpr size_t kLookAt = 4096;

bool is_text_byte(unsigned char c) { return c >= 0x20 || c == '\t' || c == '\n' || c == '\r'; }

bool looks_binary(InputFile &file)
{
    const std::string_view head = file.peek(kLookAt);
    return std::any_of(head.begin(), head.end(), [](char c) { return !is_text_byte(static_cast<unsigned char>(c)); });
}

// One JSON object, by the members that the tool's documents carry; Unknown for another object, such as
// a line of JSON lines.
InputContent object_content(const json &doc)
{
    if (!doc.is_object()) {
        return {};
    }
    if (doc.contains("process") && doc["process"].is_number() && doc.contains("arguments")) {
        return {Content::Request, "one request (the JSON that `tarnek process` reads)"};
    }
    if (doc.contains("ipp_header") || doc.contains("netlink")) {
        const bool reply = doc.contains("direction") && doc["direction"] == "reply";
        return {Content::Datagram, reply ? "one reply datagram (the JSON of `tarnek decode`)"
                                         : "one request datagram (the JSON of `tarnek decode`)"};
    }
    if (doc.contains("histogram") && doc.contains("scene")) {
        return {Content::Histogram, "one histogram (the JSON of `tarnek scene --as histogram`)"};
    }
    if (doc.contains("generations") && doc.contains("requests")) {
        return {Content::Summary, "a summary (the JSON of `tarnek demo --summary-json`)"};
    }
    return {};
}

// A JSON object that starts the input: its first line when that is a whole object (a line of JSON
// lines, or a document on one line), else the whole document when it is one.
InputContent json_content(InputFile &file)
{
    // Only an input that begins as an object is looked at further, and its first line at most as far as
    // a line of JSON lines goes.
    const std::string_view start = file.peek(kLookAt);
    const size_t first = start.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || start[first] != '{') {
        return {};
    }
    const std::string_view head = file.peek(kMaxRecordingLine);
    const std::string_view line = head.substr(first, head.find('\n', first) - first);
    const json object = json::parse(line.begin(), line.end(), nullptr, false);
    if (!object.is_discarded()) {
        return object_content(object);
    }
    const std::string_view whole = file.peek(kMaxJsonBytes + 1);
    if (whole.size() > kMaxJsonBytes) {
        return {};
    }
    const json doc = json::parse(whole.begin(), whole.end(), nullptr, false);
    if (doc.is_discarded()) {
        return {};
    }
    const InputContent known = object_content(doc);
    return known.content != Content::Unknown ? known : InputContent{Content::JsonDocument, "one JSON document"};
}

// Bytes that no text holds: one datagram when its netlink length is its own size or the service's
// buffer size, as the service writes it.
InputContent binary_content(InputFile &file)
{
    const std::string_view head = file.peek(protocol::NL_MSG_BUF_SIZE + 1);
    if (head.size() >= TARNEK_IPP_SLOT_TABLE_OFFSET && head.size() <= protocol::NL_MSG_BUF_SIZE) {
        const uint32_t length = tarnek_get_le32(reinterpret_cast<const uint8_t *>(head.data()), TARNEK_NLMSG_LEN_OFFSET);
        if (length == head.size() || length == protocol::NL_MSG_BUF_SIZE) {
            return {Content::DatagramBytes, "the bytes of one datagram"};
        }
    }
    return {Content::Binary, "binary data"};
}

}  // namespace

InputContent input_content(InputFile &file, InputKind kind)
{
    switch (kind) {
    case InputKind::Capture: return {Content::Capture, "a capture (pcap or pcapng)"};
    case InputKind::PackedRecording:
        return {Content::PackedRecording, "a recording (the packed format of `tarnek demo --record`)"};
    case InputKind::DemoRecording:
        return {Content::Recording, "a recording (the JSON lines of `tarnek demo --record`)"};
    case InputKind::DecodedCapture:
        return {Content::DecodedCapture, "JSON lines of datagrams (as `tarnek decode CAPTURE` writes them)"};
    case InputKind::Other: break;
    }
    if (looks_binary(file)) {
        return binary_content(file);
    }
    const std::string_view head = file.peek(kMaxDatagramText + 1);
    // As a datagram file's hex is read: digits, with white space, ':', '-' and "0x" between them.
    if (head.size() <= kMaxDatagramText && head.find_first_of("0123456789abcdefABCDEF") != std::string_view::npos &&
        head.find_first_not_of("0123456789abcdefABCDEFxX:- \t\r\n") == std::string_view::npos) {
        return {Content::DatagramHex, "one datagram in hex"};
    }
    return json_content(file);
}

void refuse_content(const InputFile &file, const InputContent &content, const std::vector<Content> &accepted,
                    const std::string &wanted, const std::string &hint)
{
    if (content.content == Content::Unknown ||
        std::find(accepted.begin(), accepted.end(), content.content) != accepted.end()) {
        return;
    }
    throw ToolError(file.name() + " holds " + content.words + ", not " + wanted + (hint.empty() ? "" : ": " + hint));
}

std::string decode_hint(const InputContent &content, const std::string &path)
{
    switch (content.content) {
    case Content::DatagramBytes:
    case Content::DatagramHex: return "`tarnek decode " + path + "` gives its JSON";
    case Content::Capture:
    case Content::PackedRecording: return "`tarnek decode " + path + "` gives its datagrams as JSON lines";
    default: return "";
    }
}

}  // namespace tarnek::tool

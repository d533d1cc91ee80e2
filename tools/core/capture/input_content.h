// What an input holds, told and said in words for a command that cannot read that kind of file.
#ifndef TARNEK_TOOLS_CORE_CAPTURE_INPUT_CONTENT_H
#define TARNEK_TOOLS_CORE_CAPTURE_INPUT_CONTENT_H

#include <string>
#include <vector>

#include "tools/core/capture/datagram_stream.h"
#include "tools/core/files/input_file.h"

namespace tarnek::tool {

enum class Content {
    Capture,          // pcap or pcapng
    PackedRecording,  // `tarnek demo --record` in the packed format
    Recording,        // JSON lines of `tarnek demo --record`
    DecodedCapture,   // JSON lines of `tarnek decode CAPTURE`
    Request,          // {"process": N, "arguments": ...}
    Datagram,         // one datagram as `tarnek decode` writes it
    Histogram,        // `tarnek scene --as histogram`
    Summary,          // `tarnek demo --summary-json`
    JsonDocument,     // one JSON document of another shape
    DatagramBytes,    // one datagram's bytes
    DatagramHex,      // one datagram in hex
    Binary,           // other bytes that no text holds
    Unknown,          // other text, such as JSON lines of other objects: the command's reader names it
};

struct InputContent {
    Content content = Content::Unknown;
    std::string words;  // "a capture (pcap or pcapng)", "one request (...)"; empty for Unknown
};

// What the input holds, from its kind and its first bytes (at most a JSON document's worth, looked at
// and left to be read).
InputContent input_content(InputFile &file, InputKind kind);

// Refuses, with a ToolError naming what the file holds, an input whose content is not among `accepted`:
// "FILE holds <words>, not <wanted>" and, when given, ": <hint>". Unknown content is always let through.
void refuse_content(const InputFile &file, const InputContent &content, const std::vector<Content> &accepted,
                    const std::string &wanted, const std::string &hint = "");

// What `tarnek decode` makes of such a file, for the message of a command that wants JSON: for a datagram
// "`tarnek decode PATH` gives its JSON", for a capture the JSON lines of its datagrams; else empty.
std::string decode_hint(const InputContent &content, const std::string &path);

}  // namespace tarnek::tool

#endif

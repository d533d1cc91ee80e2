// The wire inspector: `tarnek decode` and `tarnek encode`.
#include <memory>

#include "tools/core/capture/stream_lines.h"
#include "tools/cli/validators.h"
#include "tools/cli/commands.h"
#include "tools/core/capture/input_content.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/wire/datagram_json.h"

namespace tarnek::tool {
namespace {

struct DecodeOptions {
    std::string input;
    std::string hex;
    std::string as = "auto";
    std::string output = "-";
};

struct EncodeOptions {
    std::string input;
    std::string output;
};

Direction parse_direction(const std::string &as)
{
    if (as == "request") {
        return Direction::Request;
    }
    if (as == "reply") {
        return Direction::Reply;
    }
    return Direction::Auto;
}

void run_decode(const DecodeOptions &o)
{
    if (o.input.empty() == o.hex.empty()) {
        throw UsageError("decode: give either a datagram FILE or --hex DIGITS");
    }
    CommandFiles().input(o.input).output(o.output, "-o").check();
    std::unique_ptr<InputFile> file;
    if (o.hex.empty()) {
        file = std::make_unique<InputFile>(o.input, "datagram file, capture or recording");
        const InputKind kind = classify_input(*file);
        const InputContent content = input_content(*file, kind);
        if (is_datagram_stream(kind)) {
            if (o.as != "auto") {
                throw UsageError("decode: --as " + o.as + " applies to a single datagram; " + file->name() + " holds " +
                                 content.words + ", whose frames say their direction");
            }
            decode_stream(*file, o.output);  // a capture or a recording: every datagram, one JSON line each
            return;
        }
        const bool json_of_datagram = content.content == Content::Request || content.content == Content::Datagram;
        refuse_content(*file, content, {Content::DatagramBytes, Content::DatagramHex, Content::Binary},
                       "a datagram (its bytes or hex), capture or recording",
                       json_of_datagram ? "`tarnek encode " + o.input + "` gives its bytes" : "");
    }
    const Bytes datagram = file ? read_datagram(*file) : checked_datagram(from_hex(o.hex, "--hex"), "--hex");
    write_text_file(o.output, decode_datagram(datagram, parse_direction(o.as)).dump(2) + "\n");
}

// A request as `tarnek process` reads it, {"process": N, "arguments": ...}, as the datagram JSON that
// lays it out: the process number in the ipp_header. The scene's truth that may ride along is no part
// of the datagram.
json datagram_of_request(const json &request)
{
    for (auto it = request.begin(); it != request.end(); ++it) {
        if (it.key() != "process" && it.key() != "arguments" && it.key() != "scene" && it.key() != "comment") {
            throw ToolError("unknown member '" + it.key() + "' of a request (expected \"process\" and \"arguments\")");
        }
    }
    return {{"ipp_header", {{"process_no", request["process"]}}}, {"arguments", request["arguments"]}};
}

void run_encode(const EncodeOptions &o)
{
    const std::string output = o.output.empty() ? "-" : o.output;
    CommandFiles().input(o.input).output(output, "-o").check();
    InputFile file(o.input, "JSON file");
    const InputContent content = input_content(file, classify_input(file));
    std::string hint = decode_hint(content, o.input);
    if (content.content == Content::Recording || content.content == Content::DecodedCapture) {
        hint = "each line holds one datagram, its bytes in hex under \"bytes\"";
    } else if (content.content == Content::DatagramBytes || content.content == Content::DatagramHex) {
        hint = "it is a datagram already; " + hint;
    }
    refuse_content(file, content, {Content::Request, Content::Datagram, Content::JsonDocument},
                   "the JSON of one datagram", hint);
    json message = parse_json(read_json_text(file), o.input);
    if (content.content == Content::Request) {
        message = datagram_of_request(message);
    }
    const Bytes datagram = encode_datagram(message);
    if (o.output.empty()) {
        write_text_file("-", to_hex(datagram.data(), datagram.size()) + "\n");
    } else {
        write_text_file(o.output, std::string(datagram.begin(), datagram.end()));
    }
}

}  // namespace

void register_wire(CLI::App &app, const GlobalOptions &)
{
    auto decode = std::make_shared<DecodeOptions>();
    CLI::App *d = app.add_subcommand("decode", "Turn a captured datagram (binary or hex) into annotated JSON");
    d->add_option("file", decode->input,
                  "Datagram file: raw bytes, or hex digits (white space, ':' and '-' ignored), at most one datagram "
                  "(" + std::to_string(kNetlinkBufferSize) +
                      " bytes); or a capture (pcap, pcapng) or recording, decoded datagram by datagram into JSON "
                      "lines; - for standard input");
    d->add_option("--hex", decode->hex, "The datagram as hex digits on the command line");
    d->add_option("--as", decode->as, "Read it as a request, a reply, or guess from the netlink length")
        ->check(one_of({"auto", "request", "reply"}))
        ->capture_default_str();
    d->add_option("-o,--output", decode->output, "Where to write the JSON (default: standard output)");
    d->footer("Example: tarnek decode capture.bin > capture.json");
    d->callback([decode] { run_decode(*decode); });

    auto encode = std::make_shared<EncodeOptions>();
    CLI::App *e = app.add_subcommand("encode", "Turn annotated JSON (as decode writes it) back into the datagram");
    e->add_option("file", encode->input, "JSON file, or - for standard input")->required();
    e->add_option("-o,--output", encode->output, "Write the raw bytes here (default: hex on standard output)");
    e->footer("Example: tarnek encode capture.json -o capture-again.bin && cmp capture.bin capture-again.bin");
    e->callback([encode] { run_encode(*encode); });
}

}  // namespace tarnek::tool

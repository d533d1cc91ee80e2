// `tarnek decode`: a datagram (bytes or hex), a capture or a recording as annotated JSON.
#include <memory>

#include "tools/cli/commands.h"
#include "tools/cli/validators.h"
#include "tools/core/capture/input_content.h"
#include "tools/core/capture/input_kind.h"
#include "tools/core/capture/stream_lines.h"
#include "tools/core/common/json.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/files/command_files.h"
#include "tools/core/files/input_file.h"
#include "tools/core/files/output_file.h"
#include "tools/core/wire/datagram_file.h"
#include "tools/core/wire/datagram_json.h"

namespace tarnek::tool {
namespace {

// Exactly one of input and hex may be filled, which run checks. The default "auto" also serves as
// the mark that --as was not used, since a stream accepts no other value.
struct DecodeOptions {
    std::string input;
    std::string hex;
    std::string as = "auto";
    std::string output = "-";
};

// The parser admits only auto, request and reply, so whatever falls through to the end is auto.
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

// A capture or a recording: every datagram, one JSON line each.
void decode_datagrams_of(InputFile &file, const InputContent &content, const DecodeOptions &o)
{
    // One direction forced on a whole stream would misread the frames that go the other way, so an
    // explicit --as is refused rather than ignored.
    if (o.as != "auto") {
        throw UsageError("decode: --as " + o.as + " applies to a single datagram; " + file.name() + " holds " +
                         content.words + ", whose frames say their direction");
    }
    // Warnings go through the callback, apart from the JSON lines, and decoding writes to the
    // output by itself; run has nothing left to do afterwards.
    decode_stream(file, o.output, print_warning);
}

void run(const DecodeOptions &o)
{
    // Equal emptiness covers both mistakes, neither source given and both given.
    if (o.input.empty() == o.hex.empty()) {
        throw UsageError("decode: give either a datagram FILE or --hex DIGITS");
    }
    CommandFiles().input(o.input).output(o.output, "-o").check();
    // Stays null for --hex, and the null pointer is what later selects the source of the bytes.
    std::unique_ptr<InputFile> file;
    if (o.hex.empty()) {
        file = std::make_unique<InputFile>(o.input, "datagram file, capture or recording");
        const InputKind kind = classify_input(*file);
        const InputContent content = input_content(*file, kind);
        // Streams leave here, before refuse_content, whose list names just the contents that can
        // be read as a single datagram.
        if (is_datagram_stream(kind)) {
            decode_datagrams_of(*file, content, o);
            return;
        }
        // These two are JSON forms of a datagram, which encode can turn into bytes, so the refusal
        // points the user there. For other contents the hint is empty.
        const bool json_of_datagram = content.content == Content::Request || content.content == Content::Datagram;
        // Binary content that was not recognised as a datagram is let through as well, so that a
        // damaged or unusual one can still be tried by the decoder.
        refuse_content(*file, content, {Content::DatagramBytes, Content::DatagramHex, Content::Binary},
                       "a datagram (its bytes or hex), capture or recording",
                       json_of_datagram ? "`tarnek encode " + o.input + "` gives its bytes" : "");
    }
    // Both sources end as the same Bytes value, so --as and the decoding below treat a file and
    // command-line digits alike. The digits pass through checked_datagram here, with "--hex" as
    // the name to use in an error.
    const Bytes datagram = file ? read_datagram(*file) : checked_datagram(from_hex(o.hex, "--hex"), "--hex");
    write_text_file(o.output, decode_datagram(datagram, parse_direction(o.as)).dump(2) + "\n");
}

}  // namespace

void register_decode(CLI::App &app)
{
    auto decode = std::make_shared<DecodeOptions>();
    CLI::App *d = app.add_subcommand("decode", "Turn a captured datagram (binary or hex) into annotated JSON");
    d->add_option("file", decode->input,
                  "Datagram file: raw bytes, or hex digits (white space, ':' and '-' ignored), at most one datagram "
                  "(" + std::to_string(protocol::NL_MSG_BUF_SIZE) +
                      " bytes); or a capture (pcap, pcapng) or recording, decoded datagram by datagram into JSON "
                      "lines; - for standard input");
    d->add_option("--hex", decode->hex, "The datagram as hex digits on the command line");
    d->add_option("--as", decode->as, "Read it as a request, a reply, or guess from the netlink length")
        ->check(one_of({"auto", "request", "reply"}))
        ->capture_default_str();
    d->add_option("-o,--output", decode->output, "Where to write the JSON (default: standard output)");
    d->footer("Example: tarnek decode capture.bin > capture.json");
    // The shared pointer is captured by value, so the options outlive this function and are still
    // there when the parser calls back.
    d->callback([decode] { run(*decode); });
}

}  // namespace tarnek::tool

// `tarnek encode`: annotated JSON (as decode writes it), or a request, back into the datagram.
#include <memory>

#include "tools/cli/commands.h"
#include "tools/core/capture/input_content.h"
#include "tools/core/capture/input_kind.h"
#include "tools/core/common/json.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/files/command_files.h"
#include "tools/core/files/input_file.h"
#include "tools/core/files/output_file.h"
#include "tools/core/process/process_json.h"
#include "tools/core/wire/datagram_json.h"

namespace tarnek::tool {
namespace {

// An empty output is not the same as "-": empty writes hex digits to standard output, while `-o -`
// writes the raw bytes there.
struct EncodeOptions {
    std::string input;
    std::string output;
};

// What the refusal of a file that holds no JSON of a datagram tells the user to do instead.
std::string hint_for(const InputContent &content, const std::string &path)
{
    // Streams hold many datagrams, so there is no single one to encode. The user is told where the
    // bytes already stand in each line.
    if (content.content == Content::Recording || content.content == Content::DecodedCapture) {
        return "each line holds one datagram, its bytes in hex under \"bytes\"";
    }
    const std::string hint = decode_hint(content, path);
    // Bytes and hex digits are already what encode would produce, so that is said first and the
    // general hint about decoding follows it.
    if (content.content == Content::DatagramBytes || content.content == Content::DatagramHex) {
        return "it is a datagram already; " + hint;
    }
    return hint;
}

void run(const EncodeOptions &o)
{
    // Only the file check uses this name. The choice of format further down must look at o.output
    // itself, because the default would otherwise be taken for a request for raw bytes.
    const std::string output = o.output.empty() ? "-" : o.output;
    CommandFiles().input(o.input).output(output, "-o").check();
    InputFile file(o.input, "JSON file");
    const InputContent content = input_content(file, classify_input(file));
    // JSON of no recognised kind is let through too, and encode_datagram then decides whether it
    // describes a datagram.
    refuse_content(file, content, {Content::Request, Content::Datagram, Content::JsonDocument},
                   "the JSON of one datagram", hint_for(content, o.input));
    json message = parse_json(read_json_text(file), o.input);
    // A request holds the records alone, so it is first turned into the annotated form. After this
    // step both kinds of input take the same path through encode_datagram.
    if (content.content == Content::Request) {
        message = datagram_of_request(message);
    }
    const Bytes datagram = encode_datagram(message);
    if (o.output.empty()) {
        // Hex with a line end keeps a terminal readable; the raw form below adds nothing, so that
        // the file compares equal to the original datagram byte for byte.
        write_text_file("-", to_hex(datagram.data(), datagram.size()) + "\n");
    } else {
        write_text_file(o.output, std::string(datagram.begin(), datagram.end()));
    }
}

}  // namespace

void register_encode(CLI::App &app)
{
    auto encode = std::make_shared<EncodeOptions>();
    CLI::App *e = app.add_subcommand("encode", "Turn annotated JSON (as decode writes it) back into the datagram");
    e->add_option("file", encode->input, "JSON file, or - for standard input")->required();
    e->add_option("-o,--output", encode->output, "Write the raw bytes here (default: hex on standard output)");
    e->footer("Example: tarnek encode capture.json -o capture-again.bin && cmp capture.bin capture-again.bin");
    // The callback shares ownership of the options, which the parser fills after this function has
    // returned.
    e->callback([encode] { run(*encode); });
}

}  // namespace tarnek::tool

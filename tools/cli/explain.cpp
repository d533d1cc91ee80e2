// `tarnek explain`: one histogram-processing frame run step by step through the library's exported steps,
// with what each step decided, in words (or JSON) and in a picture.
#include <memory>

#include "tools/cli/commands.h"
#include "tools/cli/validators.h"
#include "tools/core/capture/frame_source.h"
#include "tools/core/capture/input_content.h"
#include "tools/core/capture/input_kind.h"
#include "tools/core/common/json.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/driver/driver_library.h"
#include "tools/core/explain/explain.h"
#include "tools/core/explain/explain_input.h"
#include "tools/core/explain/explain_text.h"
#include "tools/core/files/command_files.h"
#include "tools/core/files/input_file.h"
#include "tools/core/files/output_file.h"
#include "tools/core/pictures/explain_picture.h"
#include "tools/core/process/requests.h"

namespace tarnek::tool {
namespace {

struct ExplainOptions {
    std::string input;
    // Zero means not given, both here and in capture_frame. That works because the two options
    // accept numbers from 1 on.
    uint64_t frame = 0;
    uint64_t capture_frame = 0;
    unsigned generation = 3;
    // The generation has a default of 3, so its value cannot show whether the user typed it.
    // count() on this option can, and both frame functions need to know in order to refuse a
    // generation that would have no effect.
    CLI::Option *generation_option = nullptr;
    std::string format = "text";
    std::string output = "-";
    std::string svg;
    std::string scale = "linear";
};

// A frame of a recording or capture, picked by --frame or --capture-frame.
ExplainedFrame frame_of_stream(InputFile &file, InputKind kind, const ExplainOptions &o)
{
    // Frames in a stream bring their own configuration, so a generation from the command line is
    // refused instead of being dropped without a word.
    if (o.generation_option->count() > 0) {
        throw UsageError("explain: --generation is for a histogram file; the frames of " + o.input +
                         " carry their configuration");
    }
    // Equal when both numbers are missing and when both are given, so past this point exactly one
    // of them is set. The capture form is suggested for a capture file.
    if ((o.frame == 0) == (o.capture_frame == 0)) {
        throw UsageError("explain: " + o.input + " holds many frames: name one with --frame N (as the report numbers "
                         "them)" + std::string(kind == InputKind::Capture ? " or --capture-frame N" : ""));
    }
    // A recording has no capture numbering, so such a number could not be matched to any of its
    // frames.
    if (o.capture_frame != 0 && kind != InputKind::Capture && kind != InputKind::DecodedCapture) {
        throw UsageError("explain: --capture-frame names a frame of a capture; " + o.input +
                         " is a recording: use --frame N");
    }
    const std::unique_ptr<FrameSource> frames = frames_of(file, kind);
    // Both numbers are passed on, and the one that is zero tells pick_frame which numbering not to
    // use.
    return pick_frame(*frames, {o.frame, o.capture_frame});
}

// One request document: a request, a decoded request datagram, or a histogram with its scene.
ExplainedFrame frame_of_document(const DriverLibrary &lib, InputFile &file, InputKind kind, const ExplainOptions &o)
{
    // A document holds a single request, so a frame number most likely means that the wrong file
    // was named. It is refused rather than ignored.
    if (o.frame != 0 || o.capture_frame != 0) {
        throw UsageError("explain: --frame and --capture-frame pick a frame of a recording or capture; " + o.input +
                         " holds one request");
    }
    const InputContent content = input_content(file, kind);
    refuse_content(file, content, {Content::Request, Content::Datagram, Content::Histogram, Content::JsonDocument},
                   "a request, histogram, recording or capture", decode_hint(content, o.input));
    // Only a histogram comes without a configuration. For a request or a decoded datagram, `-g 4`
    // would contradict or repeat config.algo_generation, so the message points to that field.
    if (o.generation_option->count() > 0 && content.content != Content::Histogram) {
        throw UsageError("explain: --generation is for a histogram file; " + o.input + " holds " + content.words +
                         ", whose configuration sets the generation (config.algo_generation)");
    }
    // The cast loses nothing, as the option is limited to 2 to 4. The value matters for a
    // histogram, from which the request still has to be built.
    const DocumentRequest doc = hist_request_of_document(lib, parse_json(read_json_text(file), o.input),
                                                         static_cast<uint8_t>(o.generation), o.input);
    // The input's path becomes the title in the text, JSON and picture, since a single document
    // has no frame number to be named by.
    return {doc.request, doc.truth_known, doc.truth, o.input};
}

void run(const GlobalOptions &global, const ExplainOptions &o)
{
    // Parsed before the library is loaded and the input opened, so a bad scale fails with nothing
    // done.
    const CountScale scale = parse_count_scale(o.scale);
    CommandFiles().input(global.library).input(o.input).output(o.output, "-o").output(o.svg, "--svg").check();
    const DriverLibrary lib(global.library);
    InputFile file(o.input, "request, recording or capture");
    const InputKind kind = classify_input(file);
    // Both branches give the same ExplainedFrame, so the steps below do not depend on where the
    // request came from.
    const ExplainedFrame frame =
        is_datagram_stream(kind) ? frame_of_stream(file, kind, o) : frame_of_document(lib, file, kind, o);
    // The truth is passed as a pointer into frame, or null when it is not known. Null keeps an
    // unknown truth from being taken for a scene without targets.
    const Explanation e = explain_request(lib, frame.request, frame.truth_known ? &frame.truth : nullptr);
    OutputFile out(o.output);
    out.write(o.format == "json" ? explanation_json(e, frame.title).dump(2) + "\n" : explanation_text(e, frame.title));
    // The picture is optional, and both outputs are written in full before either is committed, so
    // the text and the picture in place come from the same run.
    std::unique_ptr<OutputFile> picture = optional_output(o.svg);
    if (picture) {
        picture->write(explanation_svg(e, frame.title, scale));
    }
    commit_outputs({&out, picture.get()});
    // Tested after the commit on purpose: when the steps disagree with the driver, the explanation
    // is what one needs to find out where, so it must be in place before the error ends the
    // command.
    if (!e.same_as_driver) {
        throw ToolError("the steps' results differ from those of TARNEK_hist_process_data on the same records");
    }
}

}  // namespace

void register_explain(CLI::App &app, const GlobalOptions &global)
{
    auto o = std::make_shared<ExplainOptions>();
    CLI::App *cmd = app.add_subcommand("explain", "Run one histogram-processing frame step by step through the "
                                                  "library's exported steps and say what each decided, and why a "
                                                  "true target was missed");
    cmd->add_option("file", o->input,
                    "A process-1 request (JSON, as `scene --as request` or `process --template 1` writes it), a "
                    "decoded request datagram, a histogram of `scene --as histogram`, or a recording or capture "
                    "with --frame N")
        ->required();
    // The lower limit of 1 is needed by the code as well as by the numbering, because 0 marks an
    // option that was not given. The same holds for --capture-frame.
    cmd->add_option("--frame", o->frame, "The frame of a recording or capture, as the report numbers them (from 1)")
        ->check(whole_number(1, UINT64_MAX));
    cmd->add_option("--capture-frame", o->capture_frame,
                    "The frame of a capture by its number in the capture (the one Wireshark shows)")
        ->check(whole_number(1, UINT64_MAX));
    // The option itself is kept next to its value so that the frame functions can ask whether it
    // was used.
    o->generation_option = cmd->add_option("-g,--generation", o->generation, "Generation for a histogram file")
                               ->check(whole_number(2, 4))
                               ->capture_default_str();
    cmd->add_option("--format", o->format, "How to write the explanation")
        ->check(one_of({"text", "json"}))
        ->capture_default_str();
    cmd->add_option("-o,--output", o->output, "File of the explanation (default: standard output)");
    cmd->add_option("--svg", o->svg, "SVG picture of the last pass: bins, thresholds, pulses, verdicts");
    cmd->add_option("--scale", o->scale, "Count axis of the picture: linear, ambient, log")
        ->check(one_of({"linear", "ambient", "log"}))
        ->capture_default_str();
    cmd->footer("Exit status 1 also when the steps' results differ from TARNEK_hist_process_data's on the same "
                "records (the explanation is written first).\n"
                "Example: tarnek demo --record run.jsonl && tarnek explain run.jsonl --frame 40 --svg frame40.svg");
    cmd->callback([&global, o] { run(global, *o); });
}

}  // namespace tarnek::tool

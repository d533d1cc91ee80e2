// `tarnek scene`: a histogram record synthesised from a physical scene.
#include <memory>

#include "tools/cli/commands.h"
#include "tools/cli/scene_options.h"
#include "tools/cli/validators.h"
#include "tools/core/common/json.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/driver/driver_library.h"
#include "tools/core/files/command_files.h"
#include "tools/core/files/output_file.h"
#include "tools/core/process/requests.h"
#include "tools/core/scene/scene_json.h"

namespace tarnek::tool {
namespace {

// Synthesises a histogram from the scene on the command line and writes it in one of three forms.
// The forms build on each other: the histogram document comes straight from the scene and its
// synthesis, the request document adds a configuration for a generation, and the datagram is
// encoded from that request document. Parsing fills a shared options object, and the subcommand's
// callback then checks the options, loads the driver library and writes one output.
struct SceneCommand {
    SceneOptions scene;
    std::string as = "histogram";
    unsigned generation = 3;
    std::string output = "-";
    CLI::Option *generation_option = nullptr;
};

void run(const GlobalOptions &global, const SceneCommand &o)
{
    // The default generation cannot be told from a typed `-g 3` by its value, so the option's
    // count decides. Left at its default, the generation is simply unused for a histogram.
    if (o.as == "histogram" && o.generation_option->count() > 0) {
        throw UsageError("scene: --generation sets the configuration of a request; --as histogram writes the "
                         "histogram alone (--as request or datagram carry a configuration)");
    }
    CommandFiles().input(global.library).output(o.output, "-o").check();
    const DriverLibrary lib(global.library);
    const Scene scene = scene_from_options(o.scene);
    const SynthesisedScene s = synthesise(lib, scene);
    if (o.as == "histogram") {
        write_text_file(o.output, histogram_document(scene, s).dump(2) + "\n");
        return;
    }
    // The option's check limits the generation to 2 to 4, so the narrowing to a byte loses
    // nothing.
    const json request = scene_request_document(scene, s, static_cast<uint8_t>(o.generation));
    if (o.as == "request") {
        write_text_file(o.output, request.dump(2) + "\n");
        return;
    }
    // Built from the document that `--as request` prints, so both forms describe the same request.
    const Bytes datagram = request_document_datagram(request);
    if (o.output == "-") {
        write_text_file("-", to_hex(datagram.data(), datagram.size()) + "\n");
    } else {
        // The string is built from an iterator pair, so its length is that of the datagram and
        // zero bytes inside it are kept.
        write_text_file(o.output, std::string(datagram.begin(), datagram.end()));
    }
}

}  // namespace

void register_scene(CLI::App &app, const GlobalOptions &global)
{
    auto o = std::make_shared<SceneCommand>();
    CLI::App *cmd = app.add_subcommand("scene", "Synthesise a histogram record from a physical scene "
                                                "(docs/scene-model.md)");
    add_scene_options(*cmd, o->scene);
    cmd->add_option("--as", o->as,
                    "histogram: the record with the scene's truth; request: a process-1 request for "
                    "`tarnek process`; datagram: the request datagram (hex on standard output, bytes to a file)")
        ->check(one_of({"histogram", "request", "datagram"}))
        ->capture_default_str();
    // The parser owns the option; the pointer is kept so that run can ask whether the user gave
    // it. It stays valid as long as the subcommand exists.
    o->generation_option = cmd->add_option("-g,--generation", o->generation, "Generation of the request's configuration")
                               ->check(whole_number(2, 4))
                               ->capture_default_str();
    cmd->add_option("-o,--output", o->output, "Output file (default: standard output)");
    cmd->footer("Example: tarnek scene --target 1200:50 --target 3000:20 --ambient 2000 --seed 7 --as request "
                "> two.json && tarnek process two.json");
    cmd->callback([&global, o] { run(global, *o); });
}

}  // namespace tarnek::tool

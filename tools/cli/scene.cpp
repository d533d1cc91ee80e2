// `tarnek scene`: a histogram record synthesised from a physical scene.
#include <cstring>
#include <memory>

#include "tools/cli/validators.h"
#include "tools/cli/commands.h"
#include "tools/core/scene/defaults.h"
#include "tools/core/driver/driver_library.h"
#include "tools/cli/scene_options.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/wire/datagram_json.h"

namespace tarnek::tool {
namespace {

struct SceneCommand {
    SceneOptions scene;
    std::string as = "histogram";
    unsigned generation = 3;
    std::string output = "-";
    CLI::Option *generation_option = nullptr;
};

json request_json(const TARNEK_histogram_bin_data &hist, const SceneCommand &o, const Scene &scene)
{
    TARNEK_post_process_config config = default_post_process_config(static_cast<uint8_t>(o.generation));
    config.range_gain = scene.range_gain;
    config.range_offset_mm = scene.range_offset_mm;
    TARNEK_xtalk_argument xtalk;
    std::memset(&xtalk, 0, sizeof xtalk);
    return {{"process", 1},
            {"arguments",
             {{"dmax_calibration", to_json(dmax_calibration_layout(), default_dmax_calibration(), false)},
              {"dmax_config", to_json(dmax_config_layout(), default_dmax_config(), false)},
              {"config", to_json(post_process_config_layout(), config, false)},
              {"histogram", to_json(histogram_layout(), hist, false)},
              {"xtalk", to_json(xtalk_argument_layout(), xtalk, false)}}}};
}

void run(const GlobalOptions &global, const SceneCommand &o)
{
    if (o.as == "histogram" && o.generation_option->count() > 0) {
        throw UsageError("scene: --generation sets the configuration of a request; --as histogram writes the "
                         "histogram alone (--as request or datagram carry a configuration)");
    }
    CommandFiles().input(global.library).output(o.output, "-o").check();
    const DriverLibrary lib(global.library);
    const Scene scene = scene_from_options(o.scene);
    const SynthesisedScene s = synthesise(lib, scene);
    if (o.as == "histogram") {
        const json out = {{"scene", scene_to_json(scene, s.truth)}, {"histogram", to_json(histogram_layout(), s.histogram)}};
        write_text_file(o.output, out.dump(2) + "\n");
        return;
    }
    json request = request_json(s.histogram, o, scene);
    if (o.as == "request") {
        request["scene"] = scene_to_json(scene, s.truth);
        write_text_file(o.output, request.dump(2) + "\n");
        return;
    }
    const ProcessSpec &hist = *find_process(TARNEK_IPP_PROC_HIST_PROCESS);
    const Bytes datagram = build_request(hist, arguments_from_json(hist, request["arguments"]));
    if (o.output == "-") {
        write_text_file("-", to_hex(datagram.data(), datagram.size()) + "\n");
    } else {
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
    o->generation_option = cmd->add_option("-g,--generation", o->generation, "Generation of the request's configuration")
                               ->check(whole_number(2, 4))
                               ->capture_default_str();
    cmd->add_option("-o,--output", o->output, "Output file (default: standard output)");
    cmd->footer("Example: tarnek scene --target 1200:50 --target 3000:20 --ambient 2000 --seed 7 --as request "
                "> two.json && tarnek process two.json");
    cmd->callback([&global, o] { run(global, *o); });
}

}  // namespace tarnek::tool

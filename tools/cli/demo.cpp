// `tarnek demo`: the kernel-driver simulator run against the real library.
#include <iostream>
#include <memory>

#include "tools/cli/commands.h"
#include "tools/cli/validators.h"
#include "tools/core/capture/recording_output.h"
#include "tools/core/demo/demo.h"
#include "tools/core/driver/capture_switch.h"
#include "tools/core/driver/driver_library.h"
#include "tools/core/driver/service_log.h"
#include "tools/core/files/command_files.h"
#include "tools/core/files/output_file.h"
#include "tools/core/scene/demo_scenes.h"

namespace tarnek::tool {
namespace {

// The scene settings are kept apart in DemoOptions because run_demo takes them as they are. The
// strings beside them are destinations, and an empty one means that this output is not wanted.
struct DemoCommand {
    DemoOptions demo;
    std::string record;
    std::string summary_json;
    std::string capture;
    std::string service_log;
};

void run(const GlobalOptions &global, const DemoCommand &o)
{
    // The settings are validated before the library is loaded or an output is opened, so a bad
    // scene or frame count leaves no trace on the disk.
    validate_demo(o.demo);
    // Standard output is listed without an option name because demo uses it on every run. Listing
    // it together with the named outputs lets check() see the full set of destinations at once.
    CommandFiles()
        .input(global.library)
        .output("-", "")
        .output(o.record, "--record")
        .output(o.capture, "--capture")
        .output(o.summary_json, "--summary-json")
        .output(service_log_file(o.service_log), "--service-log")
        .check();
    const DriverLibrary lib(global.library);
    // Every output is open before the run, and each is put in place only when the whole run has worked.
    OutputFile standard_output("-");
    const std::unique_ptr<OutputFile> record = optional_output(o.record);
    // The recording writes into *record and does not own it. It is declared after record and so
    // destroyed before it, an order that must be kept. The format follows from the file's name,
    // for example JSON lines for a name ending in .jsonl.
    const std::unique_ptr<RecordingOutput> recording =
        record ? recording_output(*record, recording_format_for(o.record)) : nullptr;
    CaptureSwitch capture(o.capture);
    const std::unique_ptr<OutputFile> summary_json = optional_output(o.summary_json);
    ServiceLog service_log(o.service_log);
    // Given a null recording when --record is absent, so the simulator runs the same way with or
    // without one.
    const DemoSummary summary = run_demo(lib, o.demo, std::cout, recording.get());
    // The recording has to be finished before its file is committed below, or the file could be
    // put in place without its end.
    if (recording) {
        recording->finish();
    }
    if (summary_json) {
        summary_json->write(summary_to_json(summary).dump(2) + "\n");
    }
    // Finished ahead of the commit, so an error from the service log still stops the other outputs
    // from being put in place.
    service_log.finish();
    // capture.stop() ends the capture after the run and hands over its output for the same commit.
    // The entries for options that were not given are null.
    commit_outputs({&standard_output, record.get(), capture.stop(), summary_json.get()});
}

}  // namespace

void register_demo(CLI::App &app, const GlobalOptions &global)
{
    auto o = std::make_shared<DemoCommand>();
    CLI::App *cmd = app.add_subcommand("demo", "Load tarnek_driver.so as the driver host does, play the kernel "
                                               "driver and range a built-in set of scenes");
    // The list in the help is built from demo_scene_names(), so a new scene shows up there without
    // a change to this text. The separator goes before each name but the first.
    std::string names;
    for (const std::string &n : demo_scene_names()) {
        names += (names.empty() ? "" : ", ") + n;
    }
    cmd->add_option("--scenes", o->demo.scenes, "Scenes to play (default: all but near): " + names)->delimiter(',');
    cmd->add_option("-n,--frames", o->demo.frames, "Frames per scene and generation")
        ->check(whole_number(1, kMaxDemoFrames))
        ->capture_default_str();
    // Takes values separated by commas, and the range check applies to each value: `-g 2,4` runs
    // two generations, while `-g 2,5` is refused.
    cmd->add_option("-g,--generation", o->demo.generations, "Generations to run, e.g. 3 or 2,4")
        ->check(whole_number(2, 4))
        ->delimiter(',');
    cmd->add_option("--seed", o->demo.seed, "Seed of the photon noise")
        ->check(whole_number(0, UINT64_MAX))
        ->capture_default_str();
    cmd->add_option("--record", o->record,
                    "Write every request and reply with its scene and truth to this file: packed (zstd blocks, "
                    "docs/tools.md), or as JSON lines when the name ends in .jsonl");
    cmd->add_option("--summary-json", o->summary_json, "Write the summary as JSON to this file");
    cmd->add_option("--capture", o->capture,
                    "Write every datagram (ping, requests, replies) to this file as a netlink capture (pcap, "
                    "link type 253), as an nlmon interface records it");
    add_service_log_option(*cmd, o->service_log);
    cmd->footer("Example: tarnek demo --scenes near-to-far,two-targets --frames 20 --record run.tkr && "
                "tarnek report run.tkr -o run.html");
    // The options are shared with the callback, whereas global is only referenced and must live as
    // long as the app.
    cmd->callback([&global, o] { run(global, *o); });
}

}  // namespace tarnek::tool

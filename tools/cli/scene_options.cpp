// The scene options of the command line: their registration, the targets they parse and the scene they
// describe.
#include "tools/cli/scene_options.h"

#include <cmath>
#include <cstdlib>

#include "tools/cli/validators.h"
#include "tools/core/common/text.h"
#include "tools/core/common/tool_error.h"

namespace tarnek::tool {

// Turns command-line text into a scene in two stages. Registration binds most options directly to
// the fields of a scene held in the options object, with range checks made by the parser; targets,
// group codes, the VCSEL period and the noise flag go to separate members. After parsing, a second
// step copies that scene, merges the separate members into it and parses each target, so a
// malformed target is reported only then. The list of registered options lets a command find out
// whether the user gave one of them.
Target parse_target(const std::string &text)
{
    // "1200" has no colon, so the whole text is the distance and the reflectance is 50. "1200:50"
    // splits into both parts. "1200:" leaves an empty reflectance and "1:2:3" leaves "2:3";
    // neither reads as a number, so both are refused.
    const size_t colon = text.find(':');
    const std::string distance = text.substr(0, colon);
    const std::string reflectance = colon == std::string::npos ? "50" : text.substr(colon + 1);
    auto number = [&](const std::string &s, const char *what, double min, double max, const char *unit,
                      bool min_excluded) {
        double v = 0;
        const std::string range = range_text(min, max, unit, min_excluded);
        if (!parse_decimal(s, &v)) {
            throw UsageError("--target " + text + ": " + what + " '" + s + "' is not a number (" + range + ")");
        }
        // Distance excludes its minimum and reflectance includes it, so "0:50" is refused and
        // "1200:0" accepted. A text such as "1e999" reads as infinity and fails the upper bound.
        if (!(min_excluded ? v > min : v >= min) || !(v <= max)) {
            throw UsageError("--target " + text + ": " + what + " " + s + " is out of range (" + range + ")");
        }
        return v;
    };
    return {number(distance, "distance", 0.0, kMaxDistanceMm, "mm", true),
            number(reflectance, "reflectance", 0.0, 100.0, "%", false)};
}

std::vector<CLI::Option *> add_scene_options(CLI::App &cmd, SceneOptions &o)
{
    // The command may already have options, such as its help flag. Their number marks where the
    // new ones begin: with one present, the returned slice starts at index 1, which is `--target`.
    const size_t before = cmd.get_options().size();
    // The parser writes through references into `o`, so `o` must stay alive at the same address
    // until parsing is done.
    Scene &s = o.scene;
    // Kept as text without a check here; parse_target reads and checks each one when the scene is
    // built.
    cmd.add_option("-t,--target", o.targets,
                   "A target as DISTANCE_MM[:REFLECTANCE_PERCENT] (reflectance 50 when left out; distance more than "
                   "0 and at most 30000 mm); repeat for more");
    cmd.add_option("--ambient", s.ambient, "Ambient events per bin of one group")
        ->check(real_number(0, kMaxBinMean, "events per bin"))
        ->capture_default_str();
    cmd.add_option("--signal-scale", s.signal_scale, "Signal events over the pulse of a 100 % target at 1000 mm")
        ->check(real_number(0, kMaxSignalScale, "events"))
        ->capture_default_str();
    cmd.add_option("--xtalk", s.xtalk, "Crosstalk events over the pulse, at zero distance")
        ->check(real_number(0, kMaxBinMean, "events"))
        ->capture_default_str();
    cmd.add_option("--pulse-width", s.sensor.pulse_width,
                   "Pulse width in sixteenths of a bin, at most the period (16 per bin)")
        ->check(whole_number(1, 0xFFFF))
        ->capture_default_str();
    cmd.add_option("--vcsel-period", o.vcsel_period, "VCSEL period code (2c + 2 bins)")
        ->check(whole_number(0, kMaxVcselPeriodCode))
        ->capture_default_str();
    // The list must hold exactly six codes. When the option is absent the vector stays empty,
    // which scene_from_options takes as leaving the scene's own codes alone.
    cmd.add_option("--group-codes", o.group_codes,
                   "The six group codes (0 to 15; 7 and 15 are ambient groups), e.g. 7,0,1,2,0,1")
        ->check(whole_number(0, 15))
        ->delimiter(',')
        ->expected(6);
    cmd.add_option("--oscillator-frequency", s.sensor.oscillator_frequency, "Oscillator frequency word")
        ->check(whole_number(1, 0xFFFF))
        ->capture_default_str();
    cmd.add_option("--periods", s.sensor.periods_elapsed, "periods_elapsed (periods accumulated minus one)")
        ->check(whole_number(0, 0xFFFFFFFFu))
        ->capture_default_str();
    cmd.add_option("--spad-count", s.sensor.spad_count, "Effective SPAD count, 8 fractional bits")
        ->check(whole_number(1, 0xFFFF))
        ->capture_default_str();
    cmd.add_option("--reference-phase", s.sensor.reference_phase, "Phase of zero distance, 1/2048 bin")
        ->check(whole_number(0, 0xFFFF))
        ->capture_default_str();
    cmd.add_option("--range-gain", s.range_gain, "range_gain that distances are mapped with")
        ->check(whole_number(1, 0xFFFF))
        ->capture_default_str();
    cmd.add_option("--range-offset", s.range_offset_mm, "range_offset_mm that distances are mapped with")
        ->check(whole_number(-32768, 32767, "mm"))
        ->capture_default_str();
    cmd.add_option("--seed", s.seed, "Seed of the photon noise")
        ->check(whole_number(0, UINT64_MAX))
        ->capture_default_str();
    cmd.add_flag("--no-noise", o.no_noise, "Mean counts, rounded, instead of Poisson draws");
    const std::vector<CLI::Option *> all = cmd.get_options();
    return std::vector<CLI::Option *>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
}

// Searches in the order of the vector, not in the order typed. With the list from
// add_scene_options, `--seed 1 --target 900` yields `--target`, because that was registered first.
const CLI::Option *first_given(const std::vector<CLI::Option *> &options)
{
    for (const CLI::Option *option : options) {
        if (option->count() > 0) {
            return option;
        }
    }
    return nullptr;
}

Scene scene_from_options(const SceneOptions &o)
{
    // Works on a copy, so the options stay unchanged and a second call does not add the targets
    // twice.
    Scene scene = o.scene;
    // The parser has held the code to at most kMaxVcselPeriodCode; this function narrows it
    // without checking again, as it does the group codes.
    scene.sensor.vcsel_period = static_cast<uint8_t>(o.vcsel_period);
    if (!o.group_codes.empty()) {
        // Bounded by both lengths, so a shorter list leaves the remaining codes as they were and a
        // longer one cannot write past the array.
        for (size_t i = 0; i < o.group_codes.size() && i < scene.sensor.group_codes.size(); ++i) {
            scene.sensor.group_codes[i] = static_cast<uint8_t>(o.group_codes[i]);
        }
    }
    for (const std::string &t : o.targets) {
        scene.targets.push_back(parse_target(t));
    }
    scene.noise = !o.no_noise;
    return scene;
}

}  // namespace tarnek::tool

// The scene model refuses the scenes that make no physical sense, naming the value and its range.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/tools/tool_test_support.h"
#include "tools/core/common/tool_error.h"
#include "tools/core/scene/scene.h"

namespace tarnek::tool {
namespace {

// Returns the text of the UsageError that synthesise throws for the scene, or the marker "(no
// error)" when it accepts it. The marker contains none of the expected messages, so a refusal that
// goes missing shows up as a failed search. An exception of another type is not caught here and
// fails the test.
std::string scene_error(const Scene &scene)
{
    try {
        synthesise(testing::library(), scene);
    } catch (const UsageError &e) {
        return e.what();
    }
    return "(no error)";
}

TEST(SceneValues, PhysicallySenselessScenesAreRefusedWithTheirRange)
{
    struct Case {
        const char *name;
        // Applied to a scene that is already valid, so the altered value alone must cause the
        // refusal.
        std::function<void(Scene &)> change;
        // Matched as a substring, so a case may give just the part of the message that matters to
        // it.
        const char *message;
    };
    // The range cases follow from one bin of 38362112 mm at oscillator frequency 1, shrinking in
    // proportion as the frequency rises. Twelve bins span 460345344 mm, and dividing by 14049
    // gives about 32767.1, reported as 32768 and refused, while 14050 gives about 32764.8 and
    // fits. At 48288 the period spans about 9533.3 mm, so an offset of 23234 ends just past 32767.
    // The near bright target has an allowed distance and reflectance; it is refused for the count
    // they produce together.
    const Case cases[] = {
        {"ambient overflowing the counts", [](Scene &s) { s.ambient = 5e9; },
         "ambient 5000000000 is out of range (0 to 1000000 events per bin)"},
        {"negative ambient", [](Scene &s) { s.ambient = -1; }, "ambient -1 is out of range (0 to 1000000 events per bin)"},
        {"signal scale", [](Scene &s) { s.signal_scale = 1e12; },
         "signal scale 1000000000000 is out of range (0 to 1000000000 events)"},
        {"a near bright target", [](Scene &s) { s.targets = {{10.0, 100.0}}; },
         "the scene puts a mean of 45229416 events into bin 0 of the period, out of range (0 to 1000000 events per bin)"},
        {"distance", [](Scene &s) { s.targets = {{0.0, 50.0}}; },
         "target distance 0 mm is out of range (more than 0 and at most 30000 mm)"},
        {"far", [](Scene &s) { s.targets = {{30000.5, 50.0}}; },
         "target distance 30000.5 mm is out of range (more than 0 and at most 30000 mm)"},
        {"reflectance", [](Scene &s) { s.targets = {{1000.0, 101.0}}; },
         "target reflectance 101 % is out of range (0 to 100 %)"},
        {"pulse wider than the period", [](Scene &s) { s.sensor.pulse_width = 200; },
         "pulse width 200 is out of range (1 to 192 sixteenths of a bin: at most the 12-bin period)"},
        {"no period", [](Scene &s) { s.sensor.vcsel_period = 127; }, "vcsel_period 127 decodes to no usable period"},
        {"no oscillator", [](Scene &s) { s.sensor.oscillator_frequency = 0; },
         "oscillator_frequency 0 is out of range (1 to 65535)"},
        // A 1000 mm target would be reported at 18974 mm with a valid status: the period's ranges wrap.
        {"slowest oscillator", [](Scene &s) { s.sensor.oscillator_frequency = 1; },
         "the scene's 12-bin period maps to ranges from 0 to 460345344 mm (oscillator frequency 1, one bin 38362112 "
         "mm), beyond the -32768 to 32767 mm a reported range can hold, so ranges would wrap: raise "
         "--oscillator-frequency to at least 14050, or shorten --vcsel-period"},
        {"oscillator just too slow", [](Scene &s) { s.sensor.oscillator_frequency = 14049; },
         "maps to ranges from 0 to 32768 mm"},
        {"long period", [](Scene &s) { s.sensor.vcsel_period = 20; },
         "the scene's 42-bin period maps to ranges from 0 to 33367 mm (oscillator frequency 48288, one bin 794 mm)"},
        {"large gain", [](Scene &s) { s.range_gain = 65535; }, "so ranges would wrap: shorten --vcsel-period, or lower "
                                                              "--range-gain or --range-offset"},
        {"large offset", [](Scene &s) { s.range_offset_mm = 23234; }, "maps to ranges from 23234 to 32768 mm"},
        {"too near to count", [](Scene &s) { s.targets = {{1e-300, 50.0}}; },
         "the scene puts a mean of more than 1e+308 events into bin 0"},
    };
    for (const Case &c : cases) {
        // A fresh scene for each case keeps one change from leaking into the next.
        Scene scene;
        scene.targets = {{1500.0, 50.0}};
        c.change(scene);
        // The streamed text is evaluated only on failure, so the scene is synthesised a second
        // time only then.
        EXPECT_NE(scene_error(scene).find(c.message), std::string::npos) << c.name << ": " << scene_error(scene);
    }
    Scene fine;
    fine.targets = {{200.0, 100.0}};  // the nearest, brightest target of the demo's range stays allowed
    EXPECT_EQ(scene_error(fine), "(no error)");
    // The edges of the ranges a period may span: the slowest oscillator that fits, the longest period,
    // the largest offsets.
    const std::function<void(Scene &)> allowed[] = {
        [](Scene &s) { s.sensor.oscillator_frequency = 14050; },
        [](Scene &s) { s.sensor.vcsel_period = 19; },
        [](Scene &s) { s.range_offset_mm = -32768; },
        [](Scene &s) { s.range_offset_mm = 23233; },
    };
    // These sit one step inside refused values above: 14050 against 14049, period 19 against 20,
    // offset 23233 against 23234. The offset -32768 puts the start of the period exactly on the
    // lowest range a report can hold.
    for (const auto &change : allowed) {
        Scene scene;
        scene.targets = {{1500.0, 50.0}};
        change(scene);
        EXPECT_EQ(scene_error(scene), "(no error)");
    }
}

}  // namespace
}  // namespace tarnek::tool

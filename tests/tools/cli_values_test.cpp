// Numbers on the command line: strict parsing, messages that name the range, plain formatting; texts
// as a terminal may show them; and the scene values that make no physical sense.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "tools/cli/validators.h"
#include "tools/core/scene/scene.h"
#include "tools/cli/scene_options.h"
#include "tools/core/common/tool_error.h"
#include "tool_test_support.h"

namespace tarnek::tool {
namespace {

// Checks the numbers and texts a user meets on the command line, from parsing to refusal.
// Validators and parse_decimal judge typed text, format_number turns values back into text, and
// printable escapes bytes that should not reach a terminal raw. The scene tests start from a valid
// scene, change one thing and let synthesise judge it, so the limits are checked on the scene's
// values as well as on typed text. Refused scenes and targets arrive as UsageError, which small
// helpers turn into strings for comparison.
std::string check(const CLI::Validator &v, std::string text) { return v(text); }

TEST(CliValues, WholeNumbersNameTheirRange)
{
    const CLI::Validator frames = whole_number(1, 10000);
    EXPECT_EQ(check(frames, "12"), "");
    EXPECT_EQ(check(frames, "10000"), "");
    EXPECT_EQ(check(frames, "0"), "0 is out of range (1 to 10000)");
    EXPECT_EQ(check(frames, "10001"), "10001 is out of range (1 to 10000)");
    EXPECT_EQ(check(frames, "-3"), "-3 is out of range (1 to 10000)");
    EXPECT_EQ(check(frames, "abc"), "'abc' is not a whole number (1 to 10000)");
    EXPECT_EQ(check(frames, "1.5"), "'1.5' is not a whole number (1 to 10000)");
    EXPECT_EQ(check(frames, ""), "'' is not a whole number (1 to 10000)");
    const CLI::Validator seed = whole_number(0, std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(check(seed, "18446744073709551615"), "");
    EXPECT_EQ(check(seed, "18446744073709551616"), "18446744073709551616 is out of range (0 to 18446744073709551615)");
    // A plain unsigned conversion such as strtoull turns "-1" into 18446744073709551615, which
    // this range would accept, so the sign has to count before the limits are compared.
    EXPECT_EQ(check(seed, "-1"), "-1 is out of range (0 to 18446744073709551615)");
    const CLI::Validator offset = whole_number(-32768, 32767, "mm");
    EXPECT_EQ(check(offset, "-32768"), "");
    EXPECT_EQ(check(offset, "-32769"), "-32769 is out of range (-32768 to 32767 mm)");
}

TEST(CliValues, RealNumbersNameTheirRange)
{
    const CLI::Validator ambient = real_number(0, 1e6, "events per bin");
    EXPECT_EQ(check(ambient, "2000.5"), "");
    // The typed "1e12" is repeated as it stands, while the limit given as 1e6 is written out as
    // 1000000.
    EXPECT_EQ(check(ambient, "1e12"), "1e12 is out of range (0 to 1000000 events per bin)");
    EXPECT_EQ(check(ambient, "-5"), "-5 is out of range (0 to 1000000 events per bin)");
    // NaN compares false with both limits, so a check for "below low or above high" alone would
    // let it through; the word is refused as no number instead.
    EXPECT_EQ(check(ambient, "nan"), "'nan' is not a number (0 to 1000000 events per bin)");
    EXPECT_EQ(check(ambient, "inf"), "'inf' is not a number (0 to 1000000 events per bin)");
    const CLI::Validator distance = real_number(0, 30000, "mm", true);
    EXPECT_EQ(check(distance, "0"), "0 is out of range (more than 0 and at most 30000 mm)");
}

TEST(CliValues, OnlyDecimalNumbersAreNumbers)
{
    struct Case {
        const char *text;
        bool number;
        double value;
    };
    // Several refused rows are texts that strtod would take in whole or in part: it reads 0x10 as
    // 16, skips the blank before 12, and stops after the 1 in 1e. Acceptance therefore depends on
    // the whole text.
    const Case cases[] = {
        {"1500", true, 1500}, {"-2.5", true, -2.5}, {"+7", true, 7},     {"1e6", true, 1e6},  {"2E-3", true, 2e-3},
        {".5", true, 0.5},    {"5.", true, 5},      {"0", true, 0},      {"0x10", false, 0},  {"0X1p4", false, 0},
        {"inf", false, 0},    {"-infinity", false, 0}, {"nan", false, 0}, {"NAN(1)", false, 0}, {"", false, 0},
        {".", false, 0},      {"-", false, 0},      {"1e", false, 0},    {"1e+", false, 0},   {"e5", false, 0},
        {" 12", false, 0},    {"12 ", false, 0},    {"1,5", false, 0},   {"12x", false, 0},   {"1..2", false, 0},
    };
    for (const Case &c : cases) {
        double v = -1;
        EXPECT_EQ(parse_decimal(c.text, &v), c.number) << c.text;
        if (c.number) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    // Beyond a double, still a number written in decimal: the range check refuses it by its text.
    double huge = 0;
    EXPECT_TRUE(parse_decimal("1e999", &huge));
    EXPECT_EQ(check(real_number(0, 30000, "mm", true), "1e999"), "1e999 is out of range (more than 0 and at most 30000 mm)");
    EXPECT_EQ(check(real_number(0, 30000, "mm", true), "0x10"), "'0x10' is not a number (more than 0 and at most 30000 mm)");
}

TEST(CliValues, NumbersAreWrittenAsPeopleWriteThem)
{
    EXPECT_EQ(format_number(0), "0");
    // Negative zero equals 0 but comes out of printf-style formatting as "-0", so the sign has to
    // be dropped.
    EXPECT_EQ(format_number(-0.0), "0");
    EXPECT_EQ(format_number(1500), "1500");
    EXPECT_EQ(format_number(0.25), "0.25");
    // The %g format would give 1e+12 here; this value is written out in full, and the exponent
    // form remains for sizes such as 1e300.
    EXPECT_EQ(format_number(1e12), "1000000000000");
    EXPECT_EQ(format_number(1e300), "1e+300");
    EXPECT_EQ(format_number(-32.5), "-32.5");
    EXPECT_EQ(format_number(HUGE_VAL), "more than 1e+308");
    EXPECT_EQ(format_number(-HUGE_VAL), "less than -1e+308");
    EXPECT_EQ(format_number(std::nan("")), "an undefined number");
}

TEST(CliValues, MessagesShowNoRawBytes)
{
    EXPECT_EQ(printable("plain text, 1500 mm — “quoted” ü"), "plain text, 1500 mm — “quoted” ü");
    // The nul is added as a char because a literal converted to std::string ends at its first nul.
    // Tab is escaped like the other control characters.
    const std::string controls = std::string("bell\a nul") + '\0' + " tab\t esc\x1b del\x7f";
    EXPECT_EQ(printable(controls), "bell\\x07 nul\\x00 tab\\x09 esc\\x1B del\\x7F");
    // Bytes that are no UTF-8: a lone continuation byte, a cut sequence, an overlong lead, a byte past F4,
    // a lead before another lead (the first bytes of a capture).
    EXPECT_EQ(printable("\x80 \xE2\x80 \xC0\xAF \xF8 \xD4\xC3"), "\\x80 \\xE2\\x80 \\xC0\\xAF \\xF8 \\xD4\\xC3");
    // The text ends while a three-byte sequence still lacks its last byte, so the remaining length
    // matters before reading on. The two bytes present are escaped singly.
    EXPECT_EQ(printable("cut at the end \xE2\x82"), "cut at the end \\xE2\\x82");
}

// Turns a UsageError from synthesise into its message, copied into the returned string before the
// exception object goes away. Other exceptions pass through and fail the calling test.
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
    // The message is a fragment that has to occur somewhere in the error, so a row can pin down
    // only the part it is about. The change holds just the difference from a valid scene.
    struct Case {
        const char *name;
        std::function<void(Scene &)> change;
        const char *message;
    };
    // With the 12-bin period a pulse may be 12 * 16 = 192 sixteenths wide. At oscillator frequency
    // 1 a bin is 38362112 mm, and twelve make 460345344 mm, far beyond a reported range. At the
    // default frequency the twelve bins span 32768 - 23234 = 9534 mm, so an offset of 23234 ends
    // one millimetre past the limit of 32767, as does the frequency 14049 without an offset.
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
        Scene scene;
        // Set before the change is applied, so that rows with targets of their own replace it, and
        // the other rows can be refused only for what they change.
        scene.targets = {{1500.0, 50.0}};
        c.change(scene);
        EXPECT_NE(scene_error(scene).find(c.message), std::string::npos) << c.name << ": " << scene_error(scene);
    }
    // The 10 mm target above has the same reflectance yet is refused, for its 45229416 events in
    // one bin: nearness is limited by the mean count per bin, not by a fixed shortest distance.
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
    // Three of these sit next to a refused value: 14050 beside 14049, period 19 beside 20, and
    // offset 23233 beside 23234, where 23233 + 9534 = 32767 just fits. The offset -32768 starts
    // the span exactly on the lower limit.
    for (const auto &change : allowed) {
        Scene scene;
        scene.targets = {{1500.0, 50.0}};
        change(scene);
        EXPECT_EQ(scene_error(scene), "(no error)");
    }
}

TEST(SceneValues, TargetsOnTheCommandLineNameTheirRange)
{
    // Both returns build a std::string, since a lambda without a declared return type needs them
    // to agree.
    auto message = [](const std::string &text) {
        try {
            parse_target(text);
        } catch (const UsageError &e) {
            return std::string(e.what());
        }
        return std::string("(no error)");
    };
    // Without a colon the whole text is read as the distance, so the refusal speaks of that part
    // alone.
    EXPECT_EQ(message("0"), "--target 0: distance 0 is out of range (more than 0 and at most 30000 mm)");
    EXPECT_EQ(message("1000:200"), "--target 1000:200: reflectance 200 is out of range (0 to 100 %)");
    EXPECT_EQ(message("12x"), "--target 12x: distance '12x' is not a number (more than 0 and at most 30000 mm)");
    EXPECT_EQ(message("0x10"), "--target 0x10: distance '0x10' is not a number (more than 0 and at most 30000 mm)");
    EXPECT_EQ(message("inf"), "--target inf: distance 'inf' is not a number (more than 0 and at most 30000 mm)");
    EXPECT_EQ(message("1000:nan"), "--target 1000:nan: reflectance 'nan' is not a number (0 to 100 %)");
    EXPECT_EQ(message("1500:20"), "(no error)");
}

}  // namespace
}  // namespace tarnek::tool

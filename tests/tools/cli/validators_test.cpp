// Numbers and targets on the command line: strict parsing, and messages that name the range.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "tests/tools/tool_test_support.h"
#include "tools/cli/scene_options.h"
#include "tools/cli/validators.h"
#include "tools/core/common/tool_error.h"

namespace tarnek::tool {
namespace {

// Pins down which numbers the command line accepts and the exact wording of each refusal.
// Validators from whole_number and real_number run through one small helper, which takes its text
// by value because a CLI::Validator may rewrite the string it is given; an empty result means
// accepted. parse_decimal is tested directly for what counts as a number, and parse_target for
// reporting the same kinds of refusal as a UsageError. The tests share no state.
std::string check(const CLI::Validator &v, std::string text) { return v(text); }

TEST(CliValues, WholeNumbersNameTheirRange)
{
    // Both ends of the range are accepted, with 0 and 10001 as the nearest refusals. A refused
    // number appears bare, while text that is no whole number appears in quotes, which keeps even
    // an empty argument visible as ''.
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
    // One more than the 64-bit maximum: arithmetic that wrapped would read it as 0, which is in
    // range, so the overflow has to be noticed while parsing.
    EXPECT_EQ(check(seed, "18446744073709551616"), "18446744073709551616 is out of range (0 to 18446744073709551615)");
    EXPECT_EQ(check(seed, "-1"), "-1 is out of range (0 to 18446744073709551615)");
    const CLI::Validator offset = whole_number(-32768, 32767, "mm");
    EXPECT_EQ(check(offset, "-32768"), "");
    EXPECT_EQ(check(offset, "-32769"), "-32769 is out of range (-32768 to 32767 mm)");
}

TEST(CliValues, RealNumbersNameTheirRange)
{
    const CLI::Validator ambient = real_number(0, 1e6, "events per bin");
    EXPECT_EQ(check(ambient, "2000.5"), "");
    EXPECT_EQ(check(ambient, "1e12"), "1e12 is out of range (0 to 1000000 events per bin)");
    EXPECT_EQ(check(ambient, "-5"), "-5 is out of range (0 to 1000000 events per bin)");
    EXPECT_EQ(check(ambient, "nan"), "'nan' is not a number (0 to 1000000 events per bin)");
    EXPECT_EQ(check(ambient, "inf"), "'inf' is not a number (0 to 1000000 events per bin)");
    // The fourth argument excludes the lower bound, so 0 itself is refused and the wording changes
    // from "0 to" to "more than 0 and at most".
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
    const Case cases[] = {
        {"1500", true, 1500}, {"-2.5", true, -2.5}, {"+7", true, 7},     {"1e6", true, 1e6},  {"2E-3", true, 2e-3},
        {".5", true, 0.5},    {"5.", true, 5},      {"0", true, 0},      {"0x10", false, 0},  {"0X1p4", false, 0},
        {"inf", false, 0},    {"-infinity", false, 0}, {"nan", false, 0}, {"NAN(1)", false, 0}, {"", false, 0},
        {".", false, 0},      {"-", false, 0},      {"1e", false, 0},    {"1e+", false, 0},   {"e5", false, 0},
        {" 12", false, 0},    {"12 ", false, 0},    {"1,5", false, 0},   {"12x", false, 0},   {"1..2", false, 0},
    };
    for (const Case &c : cases) {
        // Starts at a value that no accepted row expects, so a parse that reports success without
        // storing its result fails below.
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

TEST(SceneValues, TargetsOnTheCommandLineNameTheirRange)
{
    // Only UsageError is caught; another exception type would escape and fail the test.
    auto message = [](const std::string &text) {
        try {
            parse_target(text);
        } catch (const UsageError &e) {
            return std::string(e.what());
        }
        return std::string("(no error)");
    };
    EXPECT_EQ(message("0"), "--target 0: distance 0 is out of range (more than 0 and at most 30000 mm)");
    // The prefix repeats the whole argument and the rest names only the part at fault: 1000 passes
    // as the distance, then 200 is refused as the reflectance.
    EXPECT_EQ(message("1000:200"), "--target 1000:200: reflectance 200 is out of range (0 to 100 %)");
    EXPECT_EQ(message("12x"), "--target 12x: distance '12x' is not a number (more than 0 and at most 30000 mm)");
    EXPECT_EQ(message("0x10"), "--target 0x10: distance '0x10' is not a number (more than 0 and at most 30000 mm)");
    EXPECT_EQ(message("inf"), "--target inf: distance 'inf' is not a number (more than 0 and at most 30000 mm)");
    EXPECT_EQ(message("1000:nan"), "--target 1000:nan: reflectance 'nan' is not a number (0 to 100 %)");
    EXPECT_EQ(message("1500:20"), "(no error)");
}

}  // namespace
}  // namespace tarnek::tool

// Text for people: numbers as a person writes them, and messages as a terminal may show them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tools/core/common/text.h"

namespace tarnek::tool {
namespace {

TEST(Text, NumbersAreWrittenAsPeopleWriteThem)
{
    EXPECT_EQ(format_number(0), "0");
    EXPECT_EQ(format_number(-0.0), "0");
    EXPECT_EQ(format_number(1500), "1500");
    EXPECT_EQ(format_number(0.25), "0.25");
    EXPECT_EQ(format_number(1e12), "1000000000000");
    EXPECT_EQ(format_number(1e300), "1e+300");
    EXPECT_EQ(format_number(-32.5), "-32.5");
    EXPECT_EQ(format_number(HUGE_VAL), "more than 1e+308");
    EXPECT_EQ(format_number(-HUGE_VAL), "less than -1e+308");
    EXPECT_EQ(format_number(std::nan("")), "an undefined number");
}

TEST(Text, MessagesShowNoRawBytes)
{
    EXPECT_EQ(printable("plain text, 1500 mm — “quoted” ü"), "plain text, 1500 mm — “quoted” ü");
    const std::string controls = std::string("bell\a nul") + '\0' + " tab\t esc\x1b del\x7f";
    EXPECT_EQ(printable(controls), "bell\\x07 nul\\x00 tab\\x09 esc\\x1B del\\x7F");
    // Bytes that are no UTF-8: a lone continuation byte, a cut sequence, an overlong lead, a byte past F4,
    // a lead before another lead (the first bytes of a capture).
    EXPECT_EQ(printable("\x80 \xE2\x80 \xC0\xAF \xF8 \xD4\xC3"), "\\x80 \\xE2\\x80 \\xC0\\xAF \\xF8 \\xD4\\xC3");
    EXPECT_EQ(printable("cut at the end \xE2\x82"), "cut at the end \\xE2\\x82");
}

TEST(Text, WordsForAShellAreQuotedOnlyWhereAShellWouldReadThemApart)
{
    EXPECT_EQ(shell_word("run.jsonl"), "run.jsonl");
    EXPECT_EQ(shell_word("/tmp/field-2,a+b@c=1:2%.pcap"), "/tmp/field-2,a+b@c=1:2%.pcap");
    EXPECT_EQ(shell_word("my run.jsonl"), "'my run.jsonl'");
    EXPECT_EQ(shell_word("it's $HOME;`x`"), "'it'\\''s $HOME;`x`'");
    EXPECT_EQ(shell_word(""), "''");
}

}  // namespace
}  // namespace tarnek::tool

// The top-level members of a JSON object, found without parsing their values.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tools/core/common/json_members.h"

namespace tarnek::tool {
namespace {

// Runs split_object over a table of texts, each with the verdict expected and, where it is
// accepted, its members as unescaped key and raw value text. The two readers that turn such raw
// text into an integer or a string are then tried by themselves.
struct SplitCase {
    const char *text;
    bool ok;
    std::vector<std::pair<std::string, std::string>> members;
};

TEST(JsonMembers, SplitsTheTopLevelOnly)
{
    // The nested row puts closing brackets and an escaped quote inside strings, so counting
    // brackets without following the strings would end the value of d too early. Values keep their
    // quotes and escapes.
    const SplitCase cases[] = {
        {R"({})", true, {}},
        {R"( {"a": 1, "b" : "x"} )", true, {{"a", "1"}, {"b", "\"x\""}}},
        {R"({"d": {"e": [1, {"f": "}]"}], "g": "\"{"}, "h": true})", true,
         {{"d", R"({"e": [1, {"f": "}]"}], "g": "\"{"})"}, {"h", "true"}}},
        {R"({"k\u0065y": null})", true, {{"key", "null"}}},
        {R"({"a": 1,})", false, {}},
        {R"({"a" 1})", false, {}},
        {R"({"a": {"b": 1})", false, {}},
        {R"({"a": "unterminated})", false, {}},
        {R"({"a": 1} trailing)", false, {}},
        {R"([1, 2])", false, {}},
        {R"()", false, {}},
    };
    for (const SplitCase &c : cases) {
        std::vector<JsonMember> members;
        ASSERT_EQ(split_object(c.text, members), c.ok) << c.text;
        if (!c.ok) {
            continue;
        }
        ASSERT_EQ(members.size(), c.members.size()) << c.text;
        for (size_t i = 0; i < members.size(); ++i) {
            EXPECT_EQ(members[i].key, c.members[i].first) << c.text;
            EXPECT_EQ(std::string(members[i].value), c.members[i].second) << c.text;
        }
    }
    int64_t v = 0;
    EXPECT_TRUE(member_integer("-42", &v));
    EXPECT_EQ(v, -42);
    EXPECT_FALSE(member_integer("4.5", &v));
    std::string_view s;
    EXPECT_TRUE(member_plain_string("\"near-to-far\"", &s));
    EXPECT_EQ(s, "near-to-far");
    // The result is a view, which cannot hold an unescaped copy, so a string with an escape is
    // refused.
    EXPECT_FALSE(member_plain_string("\"a\\\"b\"", &s));
}

// A reply datagram of the service carrying `results`.

}  // namespace
}  // namespace tarnek::tool

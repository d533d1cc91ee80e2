// What an input holds, told by its first bytes and named in the message that refuses it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/tools/tool_test_support.h"
#include "tools/core/capture/input_content.h"
#include "tools/core/capture/input_kind.h"
#include "tools/core/files/input_file.h"
#include "tools/core/wire/datagram_file.h"

namespace tarnek::tool {
namespace {

using testing::error_of;
using testing::read_whole;

// What a file holds, told from its first bytes, each kind by what the tool itself writes.
TEST(InputContent, EachKindOfFileIsToldByItsFirstBytes)
{
    // The fixture is hex text that is read into raw bytes here, so the "datagram bytes" case feeds
    // the bytes themselves and not their hex.
    const Bytes request_bytes = read_datagram_file(testing::fixture("hist_process_request.hex"));
    const std::string request = read_whole(testing::fixture("process1_two_targets.json"));
    // Each piece is given its length of 8, since a string made from a bare literal would end at
    // the first zero byte. Together they make 24 bytes, a capture header with nothing after it.
    std::string capture_header = std::string("\xD4\xC3\xB2\xA1\x02\x00\x04\x00", 8) + std::string(8, '\0') +
                                 std::string("\x00\x00\x04\x00\xFD\x00\x00\x00", 8);
    struct Case {
        const char *name;
        std::string text;
        Content content;
    };
    const Case cases[] = {
        {"capture", capture_header, Content::Capture},
        {"recording", R"({"seq":0,"exchange":0,"direction":"reply","label":"ping","bytes":"00"})" "\n", Content::Recording},
        {"decoded capture", R"({"seq":0,"kind":"ping","direction":"reply","bytes":"00"})" "\n", Content::DecodedCapture},
        {"request", request, Content::Request},
        {"request on one line", R"({"process": 3, "arguments": {}})", Content::Request},
        {"datagram", "{\n  \"direction\": \"reply\",\n  \"netlink\": {}, \"ipp_header\": {}\n}\n", Content::Datagram},
        {"histogram", "{\n\"scene\": {}, \"histogram\": {}\n}", Content::Histogram},
        {"summary", "{\n\"generations\": [], \"requests\": 5, \"seconds\": 0.1\n}", Content::Summary},
        {"other document", "{\n\"colour\": \"blue\"\n}", Content::JsonDocument},
        {"datagram bytes", std::string(request_bytes.begin(), request_bytes.end()), Content::DatagramBytes},
        {"datagram hex", "10 10 00 00 00 00\n0x01:02-03\n", Content::DatagramHex},
        {"binary", std::string("\x01\x02\x03\xFF", 4) + std::string(5000, 'x'), Content::Binary},
        {"JSON lines of other objects", "{\"a\": 1}\n{\"a\": 2}\n", Content::Unknown},
        {"text", "hello, world\n", Content::Unknown},
        {"empty", "", Content::Unknown},
        {"malformed JSON", "{\n\"a\": \n", Content::Unknown},
    };
    for (const Case &c : cases) {
        const std::string path = testing::temp_file("content", c.text);
        InputFile file(path, "file");
        // classify_input looks at the file first and its answer is handed to input_content, so two
        // looks come before the read below. Every case gives temp_file the same name, so the name
        // cannot tell the kinds apart.
        const InputContent got = input_content(file, classify_input(file));
        EXPECT_EQ(got.content, c.content) << c.name << ": " << got.words;
        // The words are empty exactly when the kind is Unknown; a known kind without words would
        // leave a refusal with nothing to say.
        EXPECT_EQ(got.words.empty(), c.content == Content::Unknown) << c.name;
        // The whole text must still come out after both looks, so that a command can go on to read
        // the file from its first byte.
        EXPECT_EQ(read_bounded(file, 1u << 20, ""), c.text) << c.name << ": looking at the file took from it";
    }
}

TEST(InputContent, AFileIsRefusedByWhatItHolds)
{
    const std::string path = testing::temp_file("request.json", read_whole(testing::fixture("process1_two_targets.json")));
    InputFile file(path, "recording or capture");
    const InputContent content = input_content(file, classify_input(file));
    // Request is not among the accepted kinds, so the call throws. The message joins the path, the
    // content's own words and the wanted kinds as the last argument phrases them.
    EXPECT_EQ(error_of([&] { refuse_content(file, content, {Content::Recording}, "a recording or capture"); }),
              path + " holds one request (the JSON that `tarnek process` reads), not a recording or capture");
    EXPECT_EQ(error_of([&] { refuse_content(file, content, {Content::Request}, "anything"); }), "(no error)");
    // Even an empty list of accepted kinds refuses nothing when the content is a default
    // InputContent.
    EXPECT_EQ(error_of([&] { refuse_content(file, InputContent{}, {}, "anything"); }), "(no error)")
        << "what has no name is left to the command's reader";
}

}  // namespace
}  // namespace tarnek::tool

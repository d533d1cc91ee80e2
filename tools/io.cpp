// File and JSON input and output shared by the subcommands.
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "commands.h"
#include "tool_error.h"

namespace tarnek::tool {

std::string read_text_file(const std::string &path)
{
    // Standard input is read until it ends, so on a terminal the call waits for end of input.
    if (path == "-") {
        return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw ToolError("cannot open " + path);
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_text_file(const std::string &path, const std::string &text)
{
    if (path == "-") {
        std::cout << text;
        std::cout.flush();
        return;
    }
    std::ofstream out(path, std::ios::binary);
    out << text;
    // A failed open sets the stream's fail state and makes the insertion do nothing, so this one
    // test reports it too.
    if (!out) {
        throw ToolError("cannot write " + path);
    }
}

json parse_json(const std::string &text, const std::string &source)
{
    try {
        return json::parse(text);
    } catch (const json::parse_error &e) {
        // The library's text begins like "[json.exception.parse_error.101] parse error at ...";
        // only what follows "] " is kept. It must be cut here, because fail() in main.cpp strips
        // that prefix only at the start of a message, and here the source name comes first.
        std::string message = e.what();
        const size_t bracket = message.find("] ");
        if (message.rfind("[json.exception", 0) == 0 && bracket != std::string::npos) {
            message = message.substr(bracket + 2);
        }
        throw ToolError(source + ": malformed JSON: " + message);
    }
}

}  // namespace tarnek::tool

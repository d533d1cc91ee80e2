// Reading one datagram from a file, as bytes or hex.
#include "tools/core/wire/datagram_file.h"

#include <algorithm>
#include <cctype>

#include "tools/core/common/json.h"
#include "tools/core/common/tool_error.h"

namespace tarnek::tool {

Bytes checked_datagram(Bytes datagram, const std::string &source)
{
    if (datagram.size() > protocol::NL_MSG_BUF_SIZE) {
        throw ToolError(source + " holds " + std::to_string(datagram.size()) + " bytes; a datagram is at most " +
                        std::to_string(protocol::NL_MSG_BUF_SIZE) + " bytes");
    }
    return datagram;
}

Bytes read_datagram_file(const std::string &path)
{
    InputFile file(path, "datagram file");
    return read_datagram(file);
}

Bytes read_datagram(InputFile &file)
{
    const std::string raw = read_bounded(file, kMaxDatagramText,
                                         "a datagram is at most " + std::to_string(protocol::NL_MSG_BUF_SIZE) +
                                             " bytes, or " + std::to_string(kMaxDatagramText) + " characters of hex");
    const bool text = !raw.empty() && std::all_of(raw.begin(), raw.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return std::isxdigit(u) || std::isspace(u) || c == ':' || c == '-' || c == 'x' || c == 'X';
    });
    if (text) {
        return checked_datagram(from_hex(raw, file.name()), file.name());
    }
    return checked_datagram(Bytes(raw.begin(), raw.end()), file.name());
}

}  // namespace tarnek::tool

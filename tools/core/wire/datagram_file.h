// Datagram files: one datagram as raw bytes or as hex text, read with a bound and checked against the
// service's buffers.
#ifndef TARNEK_TOOLS_CORE_WIRE_DATAGRAM_FILE_H
#define TARNEK_TOOLS_CORE_WIRE_DATAGRAM_FILE_H

#include <cstddef>
#include <string>

#include "tools/core/files/input_file.h"
#include "tools/core/wire/datagram_layout.h"

namespace tarnek::tool {

// The most text a hex datagram file may hold: the digits of the longest datagram with a separator
// after every byte, and room for line breaks.
constexpr size_t kMaxDatagramText = 16384;

// Reads a datagram file ("-" for standard input): raw bytes, or hex text when the file holds only hex
// digits and separators. Reads at most kMaxDatagramText bytes, and refuses a datagram longer than the
// service's buffers (protocol::NL_MSG_BUF_SIZE).
Bytes read_datagram_file(const std::string &path);
// The same from an input already open.
Bytes read_datagram(InputFile &file);
// The datagram itself when it fits the service's buffers; `source` names it in the message.
Bytes checked_datagram(Bytes datagram, const std::string &source);

}  // namespace tarnek::tool

#endif

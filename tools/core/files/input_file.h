// Every file the tool reads is opened here: a directory, a device or a socket is refused with its name,
// and no input is read past its bound, whole or line by line.
#ifndef TARNEK_TOOLS_CORE_FILES_INPUT_FILE_H
#define TARNEK_TOOLS_CORE_FILES_INPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnek::tool {

// An input opened for reading: a regular file or a pipe, "-" meaning standard input. Directories,
// devices and sockets are refused when named as files, since they are never what the tool reads and a
// device such as /dev/zero never ends.
class InputFile {
public:
    // `what` says what the file should hold ("datagram file", "recording"), for the messages.
    InputFile(const std::string &path, const std::string &what);
    ~InputFile();
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    // Reads up to `count` bytes; returns how many, 0 at the end of the input.
    size_t read_some(void *buffer, size_t count);
    // The input's next bytes, up to `count` of them (fewer at its end), left in place for the reads after
    // it: how a command tells a capture from a datagram or a recording, also on a pipe.
    std::string_view peek(size_t count);
    // The file's name as messages give it ("standard input" for "-").
    const std::string &name() const { return name_; }
    // The size of a regular file, or -1 for a pipe or a terminal.
    int64_t regular_size() const { return size_; }

private:
    void release();
    size_t read_file(void *buffer, size_t count);

    std::string ahead_;  // bytes peeked at and not read yet, from ahead_used_ on
    size_t ahead_used_ = 0;
    int fd_ = -1;
    bool owned_ = false;
    int64_t size_ = -1;
    std::string name_;
};

// The whole input, refused once it holds more than `limit` bytes; `limit_text` says what the limit is for
// ("a datagram is at most N bytes"). This is the one place where inputs are read whole.
std::string read_bounded(InputFile &file, size_t limit, const std::string &limit_text);

// Lines of an input one at a time, none longer than `max_line` bytes, without their "\n" or "\r\n".
class LineReader {
public:
    LineReader(InputFile &file, size_t max_line);
    // The next line (valid until the next call); false at the end of the input.
    bool next(std::string_view &line);
    // The number of the line last returned, from 1.
    size_t line_number() const { return number_; }

private:
    bool fill();

    InputFile &file_;
    size_t max_line_;
    std::vector<char> buffer_;
    size_t begin_ = 0;
    size_t end_ = 0;
    bool at_end_ = false;
    size_t number_ = 0;
};

// A JSON document (a request, a decoded datagram) is at most this long.
constexpr size_t kMaxJsonBytes = 16u << 20;
// A line of a recording is at most this long (a line of the demo is about 7 KB, one of a process-4
// exchange some 100 KB).
constexpr size_t kMaxRecordingLine = 1u << 20;

// Reads a whole JSON document, "-" meaning standard input.
std::string read_text_file(const std::string &path);
// The same from an input already open.
std::string read_json_text(InputFile &file);

}  // namespace tarnek::tool

#endif

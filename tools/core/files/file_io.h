// Every file the tool reads or writes goes through here: inputs are opened safely and read with a bound,
// so that a directory, a device or an endless stream is refused with its name; outputs are checked before
// the work, appear only whole and never replace what is not a regular file.
#ifndef TARNEK_TOOLS_FILE_IO_H
#define TARNEK_TOOLS_FILE_IO_H

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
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

// Where an output goes, found by following symbolic links to what they name.
struct OutputTarget {
    enum class Kind {
        StandardOutput,  // "-"
        Replaced,        // a regular file, or a name not taken yet: written beside it and put in its place
        AsItIs,          // a device, a named pipe, a socket, or a descriptor named through /proc: opened and written
    };
    Kind kind = Kind::Replaced;
    std::string path;  // for Replaced, the file itself after every link (its folder holds the new file)
    bool exists = false;
};
// Throws ToolError for a directory, a link loop or a folder that does not exist.
OutputTarget output_target(const std::string &path);

// An output written in pieces. "-" is standard output. A regular file, or a name not taken yet, is written
// to a new file beside it (beside the link's target for a symbolic link), created exclusively under a name
// no one can foresee, and commit() puts it in place with the old file's mode and owner: until then, and
// after a failure, the old file stays as it was. Anything else (a device, a named pipe, a socket) is
// opened and written as it is, never replaced; each piece written reaches it at once.
class OutputFile {
public:
    explicit OutputFile(const std::string &path);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    void write(std::string_view text);
    // Writes, syncs and closes, then puts the file in place; without it a replacement is removed.
    void commit();
    // The output as messages name it ("standard output" for "-").
    const std::string &name() const { return name_; }

private:
    friend void commit_outputs(std::initializer_list<OutputFile *> outputs);
    void open_replacement(const OutputTarget &target);
    void release();
    void open_as_it_is(const OutputTarget &target);
    void flush_buffer();
    void write_all(std::string_view text);
    // Everything written reaches the file and its descriptor is closed; the replacement is not in place yet.
    void finish();
    void put_in_place();
    [[noreturn]] void fail(const std::string &reason);

    std::string path_;
    std::string name_;
    OutputTarget target_;
    std::string temporary_;  // the replacement being written, until it is put in place
    std::string buffer_;
    int fd_ = -1;
    bool finished_ = false;
    bool committed_ = false;
};

// Commits the outputs of one run together (null ones are left out): every one is written out before
// any is put in place, so that a write that fails (a full disk) leaves every old file as it was.
void commit_outputs(std::initializer_list<OutputFile *> outputs);

// An output opened at once, or null for an empty path (an option not given).
std::unique_ptr<OutputFile> optional_output(const std::string &path);

// Writes a whole file, "-" meaning standard output.
void write_text_file(const std::string &path, std::string_view text);

// The files one command names, checked before it reads or writes anything. An output that is one of the
// inputs, or that another output names too, is refused with a UsageError: files are compared by device
// and inode (for a name not taken yet, by its folder and name), so that another spelling of a path or a
// hard link counts as the same file; devices and sockets, which hold nothing to destroy, are not compared.
// Every output must then be writable: a directory, a folder that does not exist or a file that may not
// be written is refused by name (ToolError) before the work starts.
class CommandFiles {
public:
    // An input file; "-" is standard input; an empty path is none.
    CommandFiles &input(const std::string &path);
    // An output given by `option` ("-o", "--record"); "-" is standard output; an empty path is none.
    CommandFiles &output(const std::string &path, const std::string &option);
    void check() const;

private:
    struct Named {
        std::string path;
        std::string option;
    };
    std::vector<Named> inputs_;
    std::vector<Named> outputs_;
};

}  // namespace tarnek::tool

#endif

// Every file the tool writes goes through here: outputs are checked before the work, appear only whole
// and never replace what is not a regular file.
#ifndef TARNEK_TOOLS_CORE_FILES_OUTPUT_FILE_H
#define TARNEK_TOOLS_CORE_FILES_OUTPUT_FILE_H

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace tarnek::tool {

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

}  // namespace tarnek::tool

#endif

// The files of one command checked together before it reads or writes anything: no output is one of its
// inputs or another of its outputs, and every output can be written.
#ifndef TARNEK_TOOLS_CORE_FILES_COMMAND_FILES_H
#define TARNEK_TOOLS_CORE_FILES_COMMAND_FILES_H

#include <string>
#include <vector>

namespace tarnek::tool {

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

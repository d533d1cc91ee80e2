// The check of a command's inputs and outputs against each other.
#include "tools/core/files/command_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include "tools/core/common/tool_error.h"
#include "tools/core/files/names.h"
#include "tools/core/files/output_file.h"

namespace tarnek::tool {
namespace {

// What an output is compared by: device and inode of the file, or of its folder with its name when the
// name is not taken yet. Devices and sockets, which hold nothing to destroy, are not compared.
struct FileIdentity {
    // False until a status is read, so an identity whose stat failed equals nothing, not even
    // itself.
    bool compared = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string leaf;
    bool operator==(const FileIdentity &o) const
    {
        // The leaf stays empty for a file that exists; for names not taken yet it tells apart two
        // new files in one folder, which share that folder's device and inode.
        return compared && o.compared && device == o.device && inode == o.inode && leaf == o.leaf;
    }
};

FileIdentity identity_of(const struct stat &st)
{
    FileIdentity id;
    // Pipes count as well as regular files, so two outputs into one named pipe are refused, while
    // two into /dev/null pass.
    id.compared = S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode);
    id.device = st.st_dev;
    id.inode = st.st_ino;
    return id;
}

FileIdentity input_identity(const std::string &path)
{
    struct stat st;
    // Both calls describe the file behind the name: stat() follows links, and fstat() sees the
    // file a shell redirected, so "- < a.json" matches an output a.json.
    const int rc = path == "-" ? ::fstat(STDIN_FILENO, &st) : ::stat(path.c_str(), &st);
    return rc == 0 ? identity_of(st) : FileIdentity{};
}

FileIdentity output_identity(const std::string &path, const OutputTarget &target)
{
    struct stat st;
    if (target.kind == OutputTarget::Kind::StandardOutput) {
        return ::fstat(STDOUT_FILENO, &st) == 0 ? identity_of(st) : FileIdentity{};
    }
    if (target.exists) {
        return ::stat(path.c_str(), &st) == 0 ? identity_of(st) : FileIdentity{};
    }
    // No file to stat yet, so the folder stands in: "out/a" and "./out/a" both give the inode of
    // out with leaf "a".
    if (::stat(folder_of(target.path).c_str(), &st) != 0) {
        return {};
    }
    FileIdentity id = identity_of(st);
    // identity_of() left this false, since a folder is neither a regular file nor a pipe.
    id.compared = true;
    id.leaf = leaf_of(target.path);
    return id;
}

}  // namespace

CommandFiles &CommandFiles::input(const std::string &path)
{
    if (!path.empty()) {
        inputs_.push_back({path, ""});
    }
    return *this;
}

CommandFiles &CommandFiles::output(const std::string &path, const std::string &option)
{
    if (!path.empty()) {
        outputs_.push_back({path, option});
    }
    return *this;
}

void CommandFiles::check() const
{
    const auto label = [](const Named &out) {
        return out.path == "-" ? std::string(kStandardOutput) : out.option + " " + out.path;
    };
    std::vector<FileIdentity> seen;
    // Outputs are taken in the order they were added, and the first conflict or unwritable output
    // throws.
    for (const Named &out : outputs_) {
        // Standard output is one output, whatever it is: a terminal takes no two streams either.
        for (size_t i = 0; i < seen.size() && out.path == "-"; ++i) {
            // Compared by name, because a terminal's identity is never compared and would let a
            // second "-" through.
            if (outputs_[i].path == "-") {
                throw UsageError(out.option + " - is standard output, which " +
                                 (outputs_[i].option.empty() ? "the command's own lines take"
                                                             : outputs_[i].option + " -") +
                                 " already; name a file");
            }
        }
        // output_target() throws here for an output that cannot be written, before its identity is
        // taken.
        const FileIdentity id = output_identity(out.path, output_target(out.path));
        for (const Named &in : inputs_) {
            if (id == input_identity(in.path)) {
                throw UsageError(label(out) + " is the same file as the input " +
                                 (in.path == "-" ? kStandardInput : in.path) +
                                 ": writing it would destroy what is read; name another file");
            }
        }
        for (size_t i = 0; i < seen.size(); ++i) {
            if (id == seen[i]) {
                throw UsageError(label(out) + " is the same file as " + label(outputs_[i]) +
                                 ": both would be written into one file; name another file for one of them");
            }
        }
        // Pushed even when not compared, so that seen[i] keeps belonging to outputs_[i].
        seen.push_back(id);
    }
}

}  // namespace tarnek::tool

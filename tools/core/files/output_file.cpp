// Checked, whole-or-nothing writing of outputs that never replaces what is not a regular file.
#include "tools/core/files/output_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <utility>

#include "tools/core/common/tool_error.h"
#include "tools/core/files/names.h"

namespace tarnek::tool {
namespace {

// The replacement's buffer: large pieces for a file, while a device, pipe or socket gets each piece at once.
constexpr size_t kOutputBuffer = 1u << 20;
// As many links as the system itself follows in one path.
constexpr int kMaxLinks = 40;
// Room left in a file name for the replacement's prefix and suffix.
constexpr size_t kMaxLeafInTemporary = 200;


// Whether a link lies in /proc, where /dev/stdout, /dev/fd/N and /proc/self/fd/N name open descriptors
// (a pipe, a terminal, a file opened by the shell) rather than files to replace.
bool in_proc(const std::string &folder)
{
    struct statfs fs;
    return ::statfs(folder.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

std::string link_target(const std::string &link)
{
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) {
        errno = n < 0 ? errno : n == 0 ? ENOENT : ENAMETOOLONG;
        return "";
    }
    target.resize(static_cast<size_t>(n));
    return target[0] == '/' ? target : folder_of(link) + "/" + target;
}

bool writable(const std::string &path, int mode) { return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0; }

// Random letters for the name of a replacement, which no one can foresee and so cannot place a link at.
std::string unforeseeable_letters()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string out;
    for (int i = 0; i < 12; ++i) {
        out += letters[random() % (sizeof letters - 1)];
    }
    return out;
}

int connect_socket(const std::string &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

[[noreturn]] void refuse_output(const std::string &path, int error)
{
    throw ToolError("cannot write " + path + ": " + std::strerror(error));
}

// What `path` names after every link: a regular file or a name not taken yet (to be replaced), or
// anything else, and a descriptor named through /proc, which is written as it is.
OutputTarget follow_links(const std::string &path)
{
    OutputTarget t;
    std::string p = path;
    for (int links = 0;; ++links) {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                refuse_output(path, errno);
            }
            break;  // a name not taken yet
        }
        if (S_ISDIR(st.st_mode)) {
            throw ToolError(path + " is a directory, not a file to write");
        }
        if (!S_ISLNK(st.st_mode)) {
            t.exists = true;
            t.kind = S_ISREG(st.st_mode) ? OutputTarget::Kind::Replaced : OutputTarget::Kind::AsItIs;
            break;
        }
        if (links == kMaxLinks) {
            refuse_output(path, ELOOP);
        }
        if (in_proc(folder_of(p))) {
            t.kind = OutputTarget::Kind::AsItIs;
            t.exists = true;
            t.path = path;
            return t;
        }
        const std::string next = link_target(p);
        if (next.empty()) {
            refuse_output(path, errno);
        }
        p = next;
    }
    t.path = p;
    return t;
}

// The replacement is made in the file's folder, which must be one and take new files; a file that is
// there must be one the user may write.
void check_replaceable(const std::string &path, const OutputTarget &t)
{
    struct stat folder;
    if (::stat(folder_of(t.path).c_str(), &folder) != 0) {
        refuse_output(path, errno);
    }
    if (!S_ISDIR(folder.st_mode)) {
        refuse_output(path, ENOTDIR);
    }
    if (t.exists && !writable(t.path, W_OK)) {
        refuse_output(path, errno);
    }
    if (!writable(folder_of(t.path), W_OK | X_OK)) {
        const std::string reason = system_error();
        if (t.exists) {
            throw ToolError("cannot write " + path + ": its folder " + folder_of(t.path) +
                            " takes no new file, which replacing it whole needs (" + reason + ")");
        }
        refuse_output(path, errno);
    }
}

// The replacements being written, which a signal that ends the run (Ctrl-C, a closed pipe, a kill) removes
// before the run ends as the signal says: a failed run leaves nothing beside its outputs. The handler
// needs nothing but atomic loads and unlink(), so the set is a fixed row of slots.
class ReplacementsOnSignal {
public:
    // Installs the handler, and holds back the signals it handles until the returned mask is restored:
    // a signal between a replacement's creation and its tracking would leave the file behind.
    static sigset_t hold()
    {
        install();
        sigset_t ending;
        sigset_t previous;
        sigemptyset(&ending);
        for (const int number : kEnding) {
            sigaddset(&ending, number);
        }
        ::pthread_sigmask(SIG_BLOCK, &ending, &previous);
        return previous;
    }

    static void release(const sigset_t &previous) { ::pthread_sigmask(SIG_SETMASK, &previous, nullptr); }

    static void track(const char *path)
    {
        for (std::atomic<const char *> &slot : slots_) {
            const char *empty = nullptr;
            if (slot.compare_exchange_strong(empty, path)) {
                return;
            }
        }
    }

    static void untrack(const char *path)
    {
        for (std::atomic<const char *> &slot : slots_) {
            const char *held = path;
            slot.compare_exchange_strong(held, nullptr);
        }
    }

private:
    static void remove_all_and_end(int signal)
    {
        for (std::atomic<const char *> &slot : slots_) {
            if (const char *path = slot.load()) {
                ::unlink(path);
            }
        }
        ::signal(signal, SIG_DFL);
        ::raise(signal);  // delivered as the handler returns, with its own effect
    }

    // Only where the signal would end the run: one that is ignored (nohup) stays ignored.
    static void install()
    {
        static std::once_flag once;
        std::call_once(once, [] {
            for (const int number : kEnding) {
                struct sigaction old {};
                if (::sigaction(number, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
                    struct sigaction handler {};
                    handler.sa_handler = remove_all_and_end;
                    sigemptyset(&handler.sa_mask);
                    ::sigaction(number, &handler, nullptr);
                }
            }
        });
    }

    static constexpr int kEnding[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
    static constexpr size_t kSlots = 32;  // more outputs than any command has
    static std::atomic<const char *> slots_[kSlots];
};

std::atomic<const char *> ReplacementsOnSignal::slots_[ReplacementsOnSignal::kSlots];

}  // namespace

OutputTarget output_target(const std::string &path)
{
    if (path == "-") {
        OutputTarget t;
        t.kind = OutputTarget::Kind::StandardOutput;
        return t;
    }
    const OutputTarget t = follow_links(path);
    if (t.kind == OutputTarget::Kind::Replaced) {
        check_replaceable(path, t);
    }
    return t;  // anything else is opened as it is, and opening it says whether it may be written
}

OutputFile::OutputFile(const std::string &path)
    : path_(path), name_(path == "-" ? kStandardOutput : path), target_(output_target(path))
{
    try {
        switch (target_.kind) {
        case OutputTarget::Kind::StandardOutput: break;
        case OutputTarget::Kind::Replaced: open_replacement(target_); break;
        case OutputTarget::Kind::AsItIs: open_as_it_is(target_); break;
        }
    } catch (...) {
        release();  // no destructor runs for an output that was never opened
        throw;
    }
}

void OutputFile::open_replacement(const OutputTarget &target)
{
    struct stat old;
    const bool replaces = target.exists && ::stat(target.path.c_str(), &old) == 0;
    const std::string stem = folder_of(target.path) + "/." + leaf_of(target.path).substr(0, kMaxLeafInTemporary) + ".";
    // Created exclusively, never through a link: a name that is taken, by anything, is not used.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        std::string candidate = stem + unforeseeable_letters() + ".tmp";
        const sigset_t previous = ReplacementsOnSignal::hold();
        fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, replaces ? 0600 : 0666);
        const int open_error = errno;
        if (fd_ >= 0) {
            temporary_ = std::move(candidate);  // moved, not copied: nothing here may fail with the signals held
            ReplacementsOnSignal::track(temporary_.c_str());
        }
        ReplacementsOnSignal::release(previous);  // a signal held back meanwhile is handled here
        if (fd_ < 0 && open_error != EEXIST) {
            errno = open_error;
            fail(system_error());
        }
    }
    if (fd_ < 0) {
        fail(std::strerror(EEXIST));
    }
    if (replaces) {
        // The new file is the old one's: its owner and group where this user may give them, and its mode.
        if (::fchown(fd_, old.st_uid, old.st_gid) != 0 && ::fchown(fd_, static_cast<uid_t>(-1), old.st_gid) != 0) {
            errno = 0;  // a file of another group than this user's keeps the user's group
        }
        if (::fchmod(fd_, old.st_mode & 07777) != 0) {
            fail(system_error());
        }
    }
}

void OutputFile::open_as_it_is(const OutputTarget &target)
{
    struct stat st;
    if (::stat(target.path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
        fd_ = connect_socket(target.path);
    } else {
        // A named pipe waits here for its reader, as a shell's redirection does.
        do {
            fd_ = ::open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        } while (fd_ < 0 && errno == EINTR);
    }
    if (fd_ < 0) {
        fail(system_error());
    }
    // A file reached through /dev/stdout or /proc/self/fd was opened by the shell, maybe to append to:
    // the text goes after what it holds, which a shell's ">" has already emptied.
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_APPEND);
    }
}

OutputFile::~OutputFile() { release(); }

void OutputFile::release()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ReplacementsOnSignal::untrack(temporary_.c_str());
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

void OutputFile::fail(const std::string &reason) { throw ToolError("cannot write " + name_ + ": " + reason); }

void OutputFile::write(std::string_view text)
{
    if (target_.kind == OutputTarget::Kind::StandardOutput) {
        if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
            fail(system_error());
        }
        return;
    }
    // The buffer never grows past its size: a piece that does not fit goes after what it holds.
    if (buffer_.size() + text.size() > kOutputBuffer) {
        flush_buffer();
    }
    if (target_.kind == OutputTarget::Kind::AsItIs || text.size() >= kOutputBuffer) {
        write_all(text);
        return;
    }
    buffer_.append(text);
}

void OutputFile::flush_buffer()
{
    write_all(buffer_);
    buffer_.clear();
}

void OutputFile::write_all(std::string_view text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            fail(n < 0 ? system_error() : std::strerror(ENOSPC));
        }
        done += static_cast<size_t>(n);
    }
}

void OutputFile::finish()
{
    if (finished_) {
        return;
    }
    if (target_.kind == OutputTarget::Kind::StandardOutput) {
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            fail(system_error());
        }
        finished_ = true;
        return;
    }
    flush_buffer();
    // On the disk before it takes the old file's place, so that the place never holds a part of it.
    if (target_.kind == OutputTarget::Kind::Replaced && ::fsync(fd_) != 0) {
        fail(system_error());
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        fail(system_error());
    }
    finished_ = true;
}

void OutputFile::put_in_place()
{
    if (!temporary_.empty()) {
        if (::rename(temporary_.c_str(), target_.path.c_str()) != 0) {
            fail(system_error());
        }
        ReplacementsOnSignal::untrack(temporary_.c_str());
        temporary_.clear();
    }
    committed_ = true;
}

void OutputFile::commit()
{
    finish();
    put_in_place();
}

void commit_outputs(std::initializer_list<OutputFile *> outputs)
{
    for (OutputFile *out : outputs) {
        if (out != nullptr) {
            out->finish();
        }
    }
    for (OutputFile *out : outputs) {
        if (out != nullptr) {
            out->put_in_place();
        }
    }
}

std::unique_ptr<OutputFile> optional_output(const std::string &path)
{
    return path.empty() ? nullptr : std::make_unique<OutputFile>(path);
}

void write_text_file(const std::string &path, std::string_view text)
{
    OutputFile out(path);
    out.write(text);
    out.commit();
}

}  // namespace tarnek::tool

// Safe opening and bounded reading of inputs.
#include "tools/core/files/input_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/core/common/tool_error.h"
#include "tools/core/files/names.h"

namespace tarnek::tool {
namespace {

// Why a file of this type cannot be read as an input, or nullptr when it can.
const char *unreadable_kind(mode_t mode, bool standard_input)
{
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    // A terminal on standard input is the user typing; a named device is never an input file.
    if ((S_ISCHR(mode) || S_ISBLK(mode)) && !standard_input) {
        return "a device";
    }
    return nullptr;
}

}  // namespace

InputFile::InputFile(const std::string &path, const std::string &what)
{
    const bool standard_input = path == "-";
    name_ = standard_input ? kStandardInput : path;
    if (standard_input) {
        fd_ = STDIN_FILENO;
    } else {
        // Non-blocking only for the open, so that a FIFO without a writer cannot hang it.
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0) {
            throw ToolError("cannot open " + name_ + ": " + system_error());
        }
        owned_ = true;
    }
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        const std::string reason = system_error();
        release();
        throw ToolError("cannot read " + name_ + ": " + reason);
    }
    if (const char *kind = unreadable_kind(st.st_mode, standard_input)) {
        release();
        throw ToolError(name_ + " is " + kind + ", not a " + what);
    }
    if (owned_ && S_ISFIFO(st.st_mode)) {
        // A pipe opened without blocking reads as ended until its first writer comes, so wait for that
        // writer here, as a blocking open would. The wait is on this same descriptor: opening the pipe
        // again could miss a writer that came and went in between, and then wait for one that never
        // returns, while its data sat in the pipe. Readiness also reports a writer that has come and
        // already closed, whose data is still to be read.
        pollfd writer{fd_, POLLIN, 0};
        while (::poll(&writer, 1, -1) < 0 && errno == EINTR) {
        }
    }
    if (owned_) {
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags >= 0) {
            ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
        }
    }
    size_ = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
}

InputFile::~InputFile() { release(); }

void InputFile::release()
{
    if (owned_ && fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
    owned_ = false;
}

size_t InputFile::read_some(void *buffer, size_t count)
{
    if (ahead_used_ < ahead_.size()) {
        const size_t n = std::min(count, ahead_.size() - ahead_used_);
        std::memcpy(buffer, ahead_.data() + ahead_used_, n);
        ahead_used_ += n;
        if (ahead_used_ == ahead_.size()) {
            ahead_.clear();
            ahead_used_ = 0;
        }
        return n;
    }
    return read_file(buffer, count);
}

std::string_view InputFile::peek(size_t count)
{
    char chunk[65536];
    while (ahead_.size() - ahead_used_ < count) {
        const size_t n = read_file(chunk, std::min(sizeof chunk, count - (ahead_.size() - ahead_used_)));
        if (n == 0) {
            break;
        }
        ahead_.append(chunk, n);
    }
    return std::string_view(ahead_).substr(ahead_used_, count);
}

size_t InputFile::read_file(void *buffer, size_t count)
{
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, count);
        if (n >= 0) {
            return static_cast<size_t>(n);
        }
        if (errno != EINTR) {
            throw ToolError("cannot read " + name_ + ": " + system_error());
        }
    }
}

std::string read_bounded(InputFile &file, size_t limit, const std::string &limit_text)
{
    if (file.regular_size() > static_cast<int64_t>(limit)) {
        throw ToolError(file.name() + " is " + std::to_string(file.regular_size()) + " bytes long; " + limit_text);
    }
    // Never more than one byte past the limit is read: that byte is how an over-long input is told.
    std::string out;
    char chunk[65536];
    for (;;) {
        const size_t n = file.read_some(chunk, std::min(sizeof chunk, limit + 1 - out.size()));
        if (n == 0) {
            return out;
        }
        out.append(chunk, n);
        if (out.size() > limit) {
            throw ToolError(file.name() + " holds more than " + std::to_string(limit) + " bytes; " + limit_text);
        }
    }
}

LineReader::LineReader(InputFile &file, size_t max_line) : file_(file), max_line_(max_line)
{
    buffer_.resize(std::min<size_t>(max_line + 1, 1u << 20));
}

bool LineReader::fill()
{
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ == buffer_.size()) {
        if (buffer_.size() > max_line_) {
            throw ToolError(file_.name() + " line " + std::to_string(number_ + 1) + " is longer than " +
                            std::to_string(max_line_) + " bytes");
        }
        buffer_.resize(std::min(buffer_.size() * 2, max_line_ + 1));
    }
    const size_t n = file_.read_some(buffer_.data() + end_, buffer_.size() - end_);
    end_ += n;
    return n > 0;
}

bool LineReader::next(std::string_view &line)
{
    size_t scanned = begin_;
    for (;;) {
        const void *nl = std::memchr(buffer_.data() + scanned, '\n', end_ - scanned);
        if (nl != nullptr || at_end_) {
            const size_t stop = nl != nullptr ? static_cast<size_t>(static_cast<const char *>(nl) - buffer_.data()) : end_;
            if (nl == nullptr && stop == begin_) {
                return false;
            }
            size_t length = stop - begin_;
            if (length > max_line_) {
                throw ToolError(file_.name() + " line " + std::to_string(number_ + 1) + " is longer than " +
                                std::to_string(max_line_) + " bytes");
            }
            if (length > 0 && buffer_[begin_ + length - 1] == '\r') {
                --length;
            }
            line = std::string_view(buffer_.data() + begin_, length);
            begin_ = nl != nullptr ? stop + 1 : stop;
            ++number_;
            return true;
        }
        const size_t seen = end_ - begin_;
        if (!fill()) {
            at_end_ = true;
        }
        scanned = begin_ + seen;
    }
}

std::string read_text_file(const std::string &path)
{
    InputFile file(path, "JSON file");
    return read_json_text(file);
}

std::string read_json_text(InputFile &file) { return read_bounded(file, kMaxJsonBytes, "a JSON document is at most 16 MiB"); }

}  // namespace tarnek::tool

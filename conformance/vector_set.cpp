// Reading, writing and checking the two files of a conformance set.
#include "conformance/vector_set.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "conformance/calls.h"
#include "conformance/md5.h"

namespace tarnek::conformance {

namespace {

// An array of eight chars with no terminating zero, so sizeof kMagic is exactly the number of
// bytes that write_set emits and parse_vectors compares.
constexpr char kMagic[8] = {'T', 'A', 'R', 'N', 'E', 'K', 'C', 'V'};
constexpr uint32_t kFormat = 1;
// The trailing space is part of the prefix: digest_text puts the version right after it and
// parse_digest takes the rest of the line, so "# tarnek_driver conformance set v1" yields "v1".
constexpr const char *kTitle = "# tarnek_driver conformance set ";

// Pads with zeros but never cuts: 7 becomes "0007" and 12345 stays "12345".
std::string four_digits(unsigned index)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04u", index);
    return text;
}

// Reads the vectors file front to back; every read past its end fails the whole read.
class Reader {
public:
    // Keeps a reference, not a copy, so the vector must outlive the reader and must not be resized
    // while it is in use.
    explicit Reader(const std::vector<uint8_t> &bytes) : bytes_(bytes) {}

    bool take(std::size_t n, const uint8_t *&p)
    {
        // Compared with what is left rather than as at_ + n, which could wrap for a huge n; at_
        // never passes the size, so the subtraction cannot wrap either. A failed take leaves the
        // position where it was.
        if (n > bytes_.size() - at_) {
            return false;
        }
        p = bytes_.data() + at_;
        at_ += n;
        return true;
    }
    bool number(std::size_t width, uint64_t &value)
    {
        const uint8_t *p = nullptr;
        if (!take(width, p)) {
            return false;
        }
        value = load_le(p, width);
        return true;
    }
    // The length is checked against the remaining bytes before anything is copied, so a damaged
    // length field fails here instead of causing a huge allocation.
    bool blob(std::size_t n, std::vector<uint8_t> &out)
    {
        const uint8_t *p = nullptr;
        if (!take(n, p)) {
            return false;
        }
        out.assign(p, p + n);
        return true;
    }
    bool at_end() const { return at_ == bytes_.size(); }

private:
    const std::vector<uint8_t> &bytes_;
    std::size_t at_ = 0;
};

// Each record is index (4 bytes), name length (2), name, input length (4), input, output length
// (4), output. A "ping" with no input and 3 output bytes thus takes 4 + 2 + 4 + 4 + 0 + 4 + 3 = 21
// bytes. On failure the vectors parsed so far stay in the output.
bool parse_vectors(const std::vector<uint8_t> &bytes, std::vector<Vector> &vectors, std::string &error)
{
    Reader in(bytes);
    const uint8_t *magic = nullptr;
    uint64_t format = 0;
    uint64_t count = 0;
    // The order matters: magic points at readable bytes only once take has succeeded.
    if (!in.take(sizeof kMagic, magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0 || !in.number(4, format) ||
        format != kFormat || !in.number(4, count)) {
        error = "not a vectors file of format 1";
        return false;
    }
    for (uint64_t k = 0; k < count; ++k) {
        Vector v;
        uint64_t index = 0;
        uint64_t name_length = 0;
        uint64_t length = 0;
        std::vector<uint8_t> name;
        if (!in.number(4, index) || !in.number(2, name_length) || !in.blob(name_length, name) ||
            !in.number(4, length) || !in.blob(length, v.input) || !in.number(4, length) ||
            !in.blob(length, v.output)) {
            // Gives the position in the file counted from 1, not the stored index, which may not
            // have been read yet.
            error = "vectors file cut short in vector " + std::to_string(k + 1);
            return false;
        }
        v.index = static_cast<unsigned>(index);
        v.call.assign(name.begin(), name.end());
        vectors.push_back(std::move(v));
    }
    if (!in.at_end()) {
        error = "vectors file has bytes after its last vector";
        return false;
    }
    return true;
}

bool parse_digest(const std::string &text, LoadedSet &set, std::string &error)
{
    std::istringstream lines(text);
    std::string line;
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    if (!std::getline(lines, line) || line.rfind(kTitle, 0) != 0) {
        error = "digest.txt does not start with \"" + std::string(kTitle) + "<version>\"";
        return false;
    }
    set.version = line.substr(std::strlen(kTitle));
    unsigned number = 1;
    while (std::getline(lines, line)) {
        ++number;
        // Skipped lines are still counted, so the number in an error message is the real line of
        // the file.
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        DigestLine d;
        std::string index;
        // Nine digits reach at most 999999999, which fits 32 bits; with the digits-only test
        // below, std::stoul can neither throw nor meet a sign.
        constexpr std::size_t kIndexDigits = 9;
        if (!(fields >> index >> d.call >> d.input_md5 >> d.output_md5) || index.size() > kIndexDigits ||
            index.find_first_not_of("0123456789") != std::string::npos) {
            error = "digest.txt line " + std::to_string(number) + " is not \"index call input-md5 output-md5 what\"";
            return false;
        }
        d.index = static_cast<unsigned>(std::stoul(index));
        // The description is the rest of the line, spaces included. A line without one is accepted
        // and leaves it empty.
        std::getline(fields >> std::ws, d.what);
        set.digest.push_back(std::move(d));
    }
    return true;
}

}  // namespace

bool read_file(const std::string &path, std::vector<uint8_t> &bytes)
{
    FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    bytes.clear();
    uint8_t buffer[65536];
    std::size_t n = 0;
    // fread returns 0 both at the end and on an error; only ferror below tells them apart.
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

// parse_digest splits these lines at white space, so a call name must contain none and a
// description must not contain a line break.
std::string digest_text(const VectorSet &set)
{
    std::string text = kTitle + set.version + "\n";
    text += "# " + std::to_string(set.vectors.size()) +
            " vectors, one per line: index, call, MD5 of the input, MD5 of the expected output, what it covers\n";
    for (const Vector &v : set.vectors) {
        text += four_digits(v.index) + " " + v.call + " " + md5_hex(v.input.data(), v.input.size()) + " " +
                md5_hex(v.output.data(), v.output.size()) + " " + v.what + "\n";
    }
    return text;
}

bool write_set(const std::string &folder, const VectorSet &set, std::string &error)
{
    std::vector<uint8_t> bytes(kMagic, kMagic + sizeof kMagic);
    append_le(bytes, kFormat, 4);
    append_le(bytes, set.vectors.size(), 4);
    for (const Vector &v : set.vectors) {
        append_le(bytes, v.index, 4);
        // Two bytes hold the name length, so a call name must stay below 65536 bytes.
        append_le(bytes, v.call.size(), 2);
        bytes.insert(bytes.end(), v.call.begin(), v.call.end());
        append_le(bytes, v.input.size(), 4);
        bytes.insert(bytes.end(), v.input.begin(), v.input.end());
        append_le(bytes, v.output.size(), 4);
        bytes.insert(bytes.end(), v.output.begin(), v.output.end());
    }
    const std::string digest = digest_text(set);
    // The entries only point into bytes and digest, which must stay unchanged until the loop ends.
    const struct {
        std::string path;
        const void *data;
        std::size_t size;
    } files[] = {{folder + "/" + kVectorsFile, bytes.data(), bytes.size()},
                 {folder + "/" + kDigestFile, digest.data(), digest.size()}};
    for (const auto &f : files) {
        FILE *file = std::fopen(f.path.c_str(), "wb");
        const bool ok = file != nullptr && std::fwrite(f.data, 1, f.size, file) == f.size;
        // fclose is tested before ok so that an opened file is closed even after a short write;
        // its own result counts because buffered data may fail to reach the disk only then.
        if (file == nullptr || std::fclose(file) != 0 || !ok) {
            error = "cannot write " + f.path;
            return false;
        }
    }
    return true;
}

// Both parsers append, so the caller should pass an empty set; after a failure it may be partly
// filled.
bool read_set(const std::string &folder, LoadedSet &set, std::string &error)
{
    std::vector<uint8_t> digest;
    std::vector<uint8_t> vectors;
    if (!read_file(folder + "/" + kDigestFile, digest)) {
        error = "cannot read " + folder + "/" + kDigestFile;
        return false;
    }
    if (!read_file(folder + "/" + kVectorsFile, vectors)) {
        error = "cannot read " + folder + "/" + kVectorsFile;
        return false;
    }
    // Taken over the raw bytes, so a change to a comment line of the digest changes it too.
    set.digest_md5 = md5_hex(digest.data(), digest.size());
    if (!parse_digest(std::string(digest.begin(), digest.end()), set, error) ||
        !parse_vectors(vectors, set.vectors, error)) {
        return false;
    }
    // Descriptions are stored only in the digest and are matched by position. Differing counts are
    // no error here: surplus vectors keep an empty description and check_set reports the
    // difference.
    for (std::size_t k = 0; k < set.vectors.size() && k < set.digest.size(); ++k) {
        set.vectors[k].what = set.digest[k].what;
    }
    return true;
}

std::vector<std::string> check_set(const LoadedSet &set)
{
    std::vector<std::string> problems;
    // A differing count does not end the check: with 12 vectors and 10 lines, this message is
    // followed by the comparison of the first 10 pairs.
    if (set.vectors.size() != set.digest.size()) {
        problems.push_back("vectors.bin holds " + std::to_string(set.vectors.size()) + " vectors, digest.txt lists " +
                           std::to_string(set.digest.size()));
    }
    for (std::size_t k = 0; k < set.vectors.size() && k < set.digest.size(); ++k) {
        const Vector &v = set.vectors[k];
        const DigestLine &d = set.digest[k];
        const std::string name = "vector " + four_digits(d.index) + " (" + d.call + ": " + d.what + ")";
        // Checksums of two different vectors would say nothing, so the pair is reported once and
        // skipped.
        if (v.index != d.index || v.call != d.call) {
            problems.push_back(name + ": vectors.bin has vector " + four_digits(v.index) + " " + v.call + " here");
            continue;
        }
        const std::string input_md5 = md5_hex(v.input.data(), v.input.size());
        const std::string output_md5 = md5_hex(v.output.data(), v.output.size());
        // Compared as text, so the digest must use the same letter case as md5_hex. Input and
        // output are tested separately, and one vector can give two messages.
        if (input_md5 != d.input_md5) {
            problems.push_back(name + ": input checksum " + input_md5 + ", the digest says " + d.input_md5);
        }
        if (output_md5 != d.output_md5) {
            problems.push_back(name + ": expected-output checksum " + output_md5 + ", the digest says " +
                               d.output_md5);
        }
    }
    return problems;
}

}  // namespace tarnek::conformance

// The files of a conformance set: the vectors themselves (vectors.bin) and their digest (digest.txt),
// one line per vector with the checksums of its input and of its expected output.
#ifndef TARNEK_CONFORMANCE_VECTOR_SET_H
#define TARNEK_CONFORMANCE_VECTOR_SET_H

#include <cstdint>
#include <string>
#include <vector>

namespace tarnek::conformance {

inline constexpr const char *kDigestFile = "digest.txt";
inline constexpr const char *kVectorsFile = "vectors.bin";
// Vectors that are no export call: a request datagram answered by the service, and the service's ping.
inline constexpr const char *kDatagramCall = "datagram";
inline constexpr const char *kPingCall = "ping";

struct Vector {
    unsigned index = 0;
    std::string call;  // the export's name, kDatagramCall or kPingCall
    std::string what;  // what the vector covers, one line
    std::vector<uint8_t> input;
    std::vector<uint8_t> output;
};

struct VectorSet {
    std::string version;  // "v1", ...
    std::vector<Vector> vectors;
};

// The text of digest.txt for a set.
std::string digest_text(const VectorSet &set);

// Writes both files into the folder (which must exist); false with a reason on failure.
bool write_set(const std::string &folder, const VectorSet &set, std::string &error);

// One line of a digest as read back.
struct DigestLine {
    unsigned index = 0;
    std::string call;
    std::string input_md5;
    std::string output_md5;
    std::string what;
};

struct LoadedSet {
    std::string version;
    std::string digest_md5;  // the checksum of the whole set: MD5 of digest.txt
    std::vector<DigestLine> digest;
    std::vector<Vector> vectors;  // from vectors.bin, with `what` taken from the digest
};

// Reads both files of the folder. A file that cannot be read or parsed is an error; checksums are not
// compared here (see check_set).
bool read_set(const std::string &folder, LoadedSet &set, std::string &error);

// The vectors whose bytes do not match their digest line, or whose number or call differ from it, one
// message each; empty for an intact set.
std::vector<std::string> check_set(const LoadedSet &set);

// The file's bytes; false when it cannot be read.
bool read_file(const std::string &path, std::vector<uint8_t> &bytes);

}  // namespace tarnek::conformance

#endif

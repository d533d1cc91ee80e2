// Runs a fuzz target without libFuzzer: every file named (or found in a folder named) is one input, and
// --random=N adds N inputs of pseudo-random bytes and lengths from a fixed seed (the same on every machine).
// Under callgrind each input's cost is dumped on its own, so that instruction counts per input can be
// compared; elsewhere the client requests do nothing.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(__has_include)
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define TARNEK_HAVE_CALLGRIND 1
#endif
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
namespace tarnek::fuzz {
uint64_t &digest();  // of the target's results (fuzz_input.h)
}
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) __attribute__((weak));

namespace {

bool is_directory(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The files of a folder, sorted so that runs are comparable; a plain file stands for itself.
std::vector<std::string> inputs_of(const std::string &path)
{
    if (!is_directory(path)) {
        return {path};
    }
    std::vector<std::string> files;
    if (DIR *dir = opendir(path.c_str())) {
        while (const dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && name != "README" && !is_directory(path + "/" + name)) {
                files.push_back(path + "/" + name);
            }
        }
        closedir(dir);
    }
    std::sort(files.begin(), files.end());
    return files;
}

// xorshift64*: a fixed, portable sequence.
uint64_t next_random(uint64_t &state)
{
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 2685821657736338717ull;
}

void run_random(unsigned count)
{
    uint64_t state = 0x9E3779B97F4A7C15ull;
    std::vector<uint8_t> bytes;
    for (unsigned i = 0; i < count; ++i) {
        bytes.resize(next_random(state) % 4096);
        for (uint8_t &b : bytes) {
            b = static_cast<uint8_t>(next_random(state) >> 56);
        }
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
}

bool run_one(const std::string &file)
{
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        std::fprintf(stderr, "replay: cannot read %s\n", file.c_str());
        return false;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
#ifdef TARNEK_HAVE_CALLGRIND
    CALLGRIND_ZERO_STATS;
#endif
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
#ifdef TARNEK_HAVE_CALLGRIND
    CALLGRIND_DUMP_STATS_AT(file.c_str());
#endif
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (LLVMFuzzerInitialize != nullptr) {
        LLVMFuzzerInitialize(&argc, &argv);
    }
    unsigned count = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--random=", 9) == 0) {
            const unsigned n = static_cast<unsigned>(std::strtoul(argv[i] + 9, nullptr, 10));
            run_random(n);
            count += n;
            continue;
        }
        for (const std::string &file : inputs_of(argv[i])) {
            ok = run_one(file) && ok;
            ++count;
        }
    }
    std::printf("replayed %u inputs, digest of the results %016llx\n", count,
                static_cast<unsigned long long>(tarnek::fuzz::digest()));
    return ok ? 0 : 1;
}

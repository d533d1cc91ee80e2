// Runs a fuzz target without libFuzzer: every file named (or found in a folder named) is one input.
// Under callgrind each input's cost is dumped on its own, so that instruction counts per input can be
// compared; elsewhere the client requests do nothing.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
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
        for (const std::string &file : inputs_of(argv[i])) {
            ok = run_one(file) && ok;
            ++count;
        }
    }
    std::printf("replayed %u inputs\n", count);
    return ok ? 0 : 1;
}

// Instruction counts of single calls under callgrind, read back from the dump callgrind writes for each.
#ifndef TARNEK_BENCH_CALLGRIND_COUNTER_H
#define TARNEK_BENCH_CALLGRIND_COUNTER_H

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

#if defined(__has_include)
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define TARNEK_HAVE_CALLGRIND 1
#endif
#endif

namespace tarnek::bench {

// Under callgrind started with --collect-atstart=no and --callgrind-out-file=DIR/cg.%p, every counted call
// is made once uncounted first (lazy binding, first touches), then counted from zeroed counters, and the
// count is read from the dump DIR/cg.<pid>.<n> that callgrind writes for it (kept or removed).
class CallgrindCounter {
public:
    CallgrindCounter(std::string dir, bool keep) : dir_(std::move(dir)), keep_(keep) {}

    // A call of the processing driver, which callgrind collects on its own (--toggle-collect).
    template <typename Call>
    uint64_t driver_call(Call call)
    {
        call();
#ifdef TARNEK_HAVE_CALLGRIND
        CALLGRIND_ZERO_STATS;
        call();
        CALLGRIND_DUMP_STATS_AT("counted call");
#endif
        return take();
    }

    // A call of anything else, collected between two toggles.
    template <typename Call>
    uint64_t step_call(Call call)
    {
        call();
#ifdef TARNEK_HAVE_CALLGRIND
        CALLGRIND_ZERO_STATS;
        CALLGRIND_TOGGLE_COLLECT;
        call();
        CALLGRIND_TOGGLE_COLLECT;
        CALLGRIND_DUMP_STATS_AT("counted step");
#endif
        return take();
    }

private:
    uint64_t take()
    {
        ++dumps_;
        const std::string path = dir_ + "/cg." + std::to_string(getpid()) + "." + std::to_string(dumps_);
        std::ifstream in(path);
        std::string line;
        // The summary line holds the events of the part the dump closes.
        while (std::getline(in, line)) {
            if (line.rfind("summary: ", 0) == 0) {
                if (!keep_) {
                    std::remove(path.c_str());
                }
                return std::strtoull(line.c_str() + line.find(' ') + 1, nullptr, 10);
            }
        }
        std::fprintf(stderr, "process_cost: no count in %s\n", path.c_str());
        std::exit(2);
    }

    std::string dir_;
    bool keep_;
    unsigned dumps_ = 0;
};

}  // namespace tarnek::bench

#endif

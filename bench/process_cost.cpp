// Instructions of direct calls of the histogram processing driver, per request, counted by callgrind, and
// a hill-climbing search for the costliest request. Runs only under callgrind (scripts/process_cost.sh):
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect=TARNEK_hist_process_data
//     --callgrind-out-file=DIR/cg.%p tarnek_process_cost --dumps=DIR [options] [FILE_OR_DIR...]
// Every request is called once before it is counted, so that lazy binding and first touches are done;
// the count is that of the counted call of TARNEK_hist_process_data alone, read back from the dump
// callgrind writes for it. Options:
//   --realistic        the realistic requests (42 variants of each generation and compensation setting)
//   --constructed      the requests built to make the loops as long as the fields allow
//   --climb=N          N changes of one field at a time from each of the costliest requests found
//   --seeds=K          how many of the costliest requests the climb starts from (default 12)
//   --random=S         the climb's random seed (default 1)
//   --keep=DIR         write the costliest requests found by the climb into DIR as driver inputs
//   --limit=X          exit 1 when a request costs more than X times the reference median
//   --reference-at-most=N  exit 1 when the reference median is above N instructions
//   --table=FILE       every count, one "instructions<TAB>label" line a request
//   --only=TEXT        only the requests whose label holds TEXT
//   --steps            the instructions per call of each step of a pulse-ranging pass on its costliest
//                      inputs (bench/step_bounds.cpp), the constants of the bound
//   --keep-dumps       leave each request's dump in DIR (cg.<pid>.<n>, in the order of the requests), for
//                      callgrind_annotate
// FILE_OR_DIR: driver inputs of the xtalk_driver fuzz target or process-1 datagrams of the message target.

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/callgrind_counter.h"
#include "bench/process_requests.h"
#include "bench/step_bounds.h"


using tarnek::bench::CallgrindCounter;
using tarnek::bench::LabelledRequest;
using tarnek::bench::ProcessRequest;
using tarnek::bench::RequestField;

namespace {

struct Options {
    std::string dumps;
    bool realistic = false;
    bool constructed = false;
    unsigned climb = 0;
    unsigned seeds = 12;
    uint64_t random = 1;
    std::string keep;
    double limit = 0;
    uint64_t reference_at_most = 0;
    std::string table;
    bool keep_dumps = false;
    bool steps = false;
    std::string only;
    std::vector<std::string> paths;
};

uint64_t count(const ProcessRequest &request, CallgrindCounter &counter)
{
    return counter.driver_call([&request] { tarnek::bench::process(request); });
}

struct Counted {
    std::string label;
    ProcessRequest request;
    uint64_t instructions;
};

// xorshift64*: the climb is the same from run to run for the same seed.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull | 1) {}
    uint64_t next()
    {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 2685821657736338717ull;
    }
    uint64_t below(uint64_t n) { return next() % n; }

private:
    uint64_t state_;
};

// A new value for a field: an extreme, a small count, a neighbour of the old value or anything at all.
uint64_t mutated(uint64_t old, uint32_t width, Random &random)
{
    static const uint64_t kSmall[] = {0, 1, 2, 3, 4, 7, 8, 11, 12, 15, 16, 19, 20, 23, 24, 25, 31, 32, 63, 64,
                                      100, 126, 127, 128, 200, 253, 254, 255, 1000, 4096, 32767, 65535};
    const uint64_t max = width >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * width)) - 1;
    switch (random.below(6)) {
    case 0: return kSmall[random.below(sizeof kSmall / sizeof kSmall[0])] & max;
    case 1: return (old + 1 + random.below(4)) & max;
    case 2: return (old - 1 - random.below(4)) & max;
    case 3: return max - random.below(3);
    case 4: return (old ^ (uint64_t{1} << random.below(8 * width))) & max;
    default: return random.next() & max;
    }
}

// The realistic request of the generation and compensation setting a request asks for (generation 3 for
// any other value), from which its differences are told.
ProcessRequest realistic_base(const ProcessRequest &r)
{
    const uint8_t generation = r.config.algo_generation;
    return tarnek::bench::realistic_request(generation >= 2 && generation <= 4 ? generation : 3,
                                            r.config.xtalk_compensation_enable != 0);
}

// The request with every field that does not add to its cost set back to the realistic request's value,
// so that what is left tells what makes it costly.
Counted plain(Counted found, CallgrindCounter &reader)
{
    const ProcessRequest base = realistic_base(found.request);
    for (const RequestField &field : tarnek::bench::request_fields()) {
        const uint64_t value = tarnek::bench::field_value(base, field);
        if (tarnek::bench::field_value(found.request, field) == value) {
            continue;
        }
        ProcessRequest candidate = found.request;
        tarnek::bench::set_field(candidate, field, value);
        const uint64_t cost = count(candidate, reader);
        if (cost >= found.instructions) {
            found.request = candidate;
            found.instructions = cost;
        }
    }
    return found;
}

std::vector<Counted> climb(const std::vector<Counted> &seeds, unsigned steps, Random &random, CallgrindCounter &reader)
{
    const std::vector<RequestField> &fields = tarnek::bench::request_fields();
    std::vector<Counted> found;
    for (const Counted &seed : seeds) {
        Counted best = seed;
        for (unsigned step = 0; step < steps; ++step) {
            ProcessRequest candidate = best.request;
            // One to three fields at once, so that fields that only matter together can move.
            const uint64_t changes = 1 + random.below(3);
            for (uint64_t c = 0; c < changes; ++c) {
                const RequestField &field = fields[random.below(fields.size())];
                tarnek::bench::set_field(candidate, field,
                                         mutated(tarnek::bench::field_value(candidate, field), field.width, random));
            }
            const uint64_t cost = count(candidate, reader);
            // Equal costs are taken too, so that the search can cross plateaus.
            if (cost >= best.instructions) {
                best.request = candidate;
                best.instructions = cost;
            }
        }
        best = plain(best, reader);
        best.label = "climbed|from " + seed.label;
        std::printf("  climbed %10" PRIu64 " -> %10" PRIu64 "  from %s\n", seed.instructions, best.instructions,
                    seed.label.c_str());
        std::fflush(stdout);
        found.push_back(best);
    }
    return found;
}

uint64_t median(std::vector<uint64_t> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The group of a label for the summary: the kind of a realistic request, else its source.
std::string group_of(const std::string &label)
{
    const size_t bar = label.find('|');
    const std::string source = label.substr(0, bar);
    if (source == "realistic") {
        const size_t second = label.find('|', bar + 1);
        return "realistic " + label.substr(bar + 1, second - bar - 1);
    }
    return source;
}

// The fields in which a request differs from the realistic request of its generation.
std::string differences(const ProcessRequest &r)
{
    const ProcessRequest base = realistic_base(r);
    std::string out;
    for (const RequestField &f : tarnek::bench::request_fields()) {
        const uint64_t v = tarnek::bench::field_value(r, f);
        if (v != tarnek::bench::field_value(base, f)) {
            out += std::string(out.empty() ? "" : ", ") + f.name + " " + std::to_string(v);
        }
    }
    return out;
}

bool parse(int argc, char **argv, Options &o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&a](const char *name) { return a.substr(std::strlen(name)); };
        if (a.rfind("--dumps=", 0) == 0) {
            o.dumps = value("--dumps=");
        } else if (a == "--realistic") {
            o.realistic = true;
        } else if (a == "--constructed") {
            o.constructed = true;
        } else if (a.rfind("--climb=", 0) == 0) {
            o.climb = static_cast<unsigned>(std::strtoul(value("--climb=").c_str(), nullptr, 10));
        } else if (a.rfind("--seeds=", 0) == 0) {
            o.seeds = static_cast<unsigned>(std::strtoul(value("--seeds=").c_str(), nullptr, 10));
        } else if (a.rfind("--random=", 0) == 0) {
            o.random = std::strtoull(value("--random=").c_str(), nullptr, 10);
        } else if (a.rfind("--keep=", 0) == 0) {
            o.keep = value("--keep=");
        } else if (a.rfind("--reference-at-most=", 0) == 0) {
            o.reference_at_most = std::strtoull(value("--reference-at-most=").c_str(), nullptr, 10);
        } else if (a.rfind("--limit=", 0) == 0) {
            o.limit = std::strtod(value("--limit=").c_str(), nullptr);
        } else if (a.rfind("--table=", 0) == 0) {
            o.table = value("--table=");
        } else if (a.rfind("--only=", 0) == 0) {
            o.only = value("--only=");
        } else if (a == "--steps") {
            o.steps = true;
        } else if (a == "--keep-dumps") {
            o.keep_dumps = true;
        } else if (a.rfind("--", 0) == 0) {
            std::fprintf(stderr, "process_cost: unknown option %s\n", a.c_str());
            return false;
        } else {
            o.paths.push_back(a);
        }
    }
    return !o.dumps.empty();
}

}  // namespace

int main(int argc, char **argv)
{
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: under callgrind, tarnek_process_cost --dumps=DIR [options] [FILE_OR_DIR...]\n");
        return 2;
    }
#ifndef TARNEK_HAVE_CALLGRIND
    std::fprintf(stderr, "process_cost: built without valgrind/callgrind.h\n");
    return 2;
#else
    if (!RUNNING_ON_VALGRIND) {
        std::fprintf(stderr, "process_cost: counts only under callgrind (scripts/process_cost.sh)\n");
        return 2;
    }
#endif
    std::vector<LabelledRequest> requests;
    if (o.realistic) {
        const auto r = tarnek::bench::realistic_requests();
        requests.insert(requests.end(), r.begin(), r.end());
    }
    if (o.constructed) {
        const auto c = tarnek::bench::constructed_requests();
        requests.insert(requests.end(), c.begin(), c.end());
    }
    for (const std::string &path : o.paths) {
        tarnek::bench::add_requests_from(path, "file", requests);
    }
    if (!o.only.empty()) {
        const auto unwanted = [&o](const LabelledRequest &r) { return r.label.find(o.only) == std::string::npos; };
        requests.erase(std::remove_if(requests.begin(), requests.end(), unwanted), requests.end());
    }
    CallgrindCounter reader(o.dumps, o.keep_dumps);
    if (o.steps) {
        tarnek::bench::report_step_bounds(reader);
    }
    std::vector<Counted> counted;
    for (const LabelledRequest &r : requests) {
        counted.push_back({r.label, r.request, count(r.request, reader)});
    }
    if (o.climb > 0) {
        std::vector<Counted> seeds = counted;
        std::sort(seeds.begin(), seeds.end(),
                  [](const Counted &a, const Counted &b) { return a.instructions > b.instructions; });
        seeds.resize(std::min<size_t>(seeds.size(), o.seeds));
        std::printf("climb: %u steps from each of the %zu costliest requests\n", o.climb, seeds.size());
        Random random(o.random);
        std::vector<Counted> found = climb(seeds, o.climb, random, reader);
        std::sort(found.begin(), found.end(),
                  [](const Counted &a, const Counted &b) { return a.instructions > b.instructions; });
        for (size_t i = 0; i < found.size() && !o.keep.empty(); ++i) {
            tarnek::bench::write_request(o.keep + "/climbed-" + std::to_string(i + 1), found[i].request);
        }
        counted.insert(counted.end(), found.begin(), found.end());
    }

    if (!o.table.empty()) {
        std::ofstream table(o.table);
        for (const Counted &c : counted) {
            table << c.instructions << '\t' << c.label << '\n';
        }
    }
    std::map<std::string, std::vector<uint64_t>> groups;
    for (const Counted &c : counted) {
        groups[group_of(c.label)].push_back(c.instructions);
    }
    std::printf("instructions of TARNEK_hist_process_data per request (direct calls, binding done):\n");
    std::printf("  %-48s %6s %10s %10s %10s\n", "requests", "count", "min", "median", "max");
    for (const auto &g : groups) {
        const auto [lo, hi] = std::minmax_element(g.second.begin(), g.second.end());
        std::printf("  %-48s %6zu %10" PRIu64 " %10" PRIu64 " %10" PRIu64 "\n", g.first.c_str(), g.second.size(), *lo,
                    median(g.second), *hi);
    }
    const auto reference = groups.find(std::string("realistic ") + tarnek::bench::kReferenceKind);
    const auto worst = std::max_element(counted.begin(), counted.end(), [](const Counted &a, const Counted &b) {
        return a.instructions < b.instructions;
    });
    if (reference == groups.end() || worst == counted.end()) {
        return 0;
    }
    const uint64_t ref = median(reference->second);
    const double ratio = double(worst->instructions) / double(ref);
    std::printf("reference (median, realistic %s): %" PRIu64 "\n", tarnek::bench::kReferenceKind, ref);
    std::printf("costliest: %" PRIu64 " = %.2f x the reference: %s\n", worst->instructions, ratio,
                worst->label.c_str());
    std::printf("  its fields besides the realistic request's: %s\n", differences(worst->request).c_str());
    bool met = true;
    if (o.reference_at_most > 0) {
        const bool lean = ref <= o.reference_at_most;
        std::printf("goal: the reference at most %" PRIu64 " instructions: %s\n", o.reference_at_most,
                    lean ? "met" : "MISSED");
        met = met && lean;
    }
    if (o.limit > 0) {
        const bool bounded = ratio <= o.limit;
        std::printf("goal: no request above %.1f x the reference: %s\n", o.limit, bounded ? "met" : "MISSED");
        met = met && bounded;
    }
    return met ? 0 : 1;
}

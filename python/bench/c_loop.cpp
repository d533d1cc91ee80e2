// The baseline of the package's benchmark: the same TARNEK_hist_process_data calls as tarnek.process
// makes, over the same records, from a plain C++ loop on one thread.
//   tarnek_py_c_loop RECORDS_DIR CALLS ROUNDS
// RECORDS_DIR is what tarnek_py_records wrote; its histograms and configurations are repeated into CALLS
// of each, as the benchmark hands them to tarnek.process, and the loop over them runs ROUNDS times. It
// prints the fastest round's nanoseconds per call.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "direct_call.h"
#include "tarnek/tarnek_driver.h"

namespace {

template <typename T>
std::vector<T> read_records(const std::string &path)
{
    std::vector<T> out;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        std::perror(path.c_str());
        std::exit(1);
    }
    T record;
    while (std::fread(&record, sizeof record, 1, f) == 1) {
        out.push_back(record);
    }
    std::fclose(f);
    if (out.empty()) {
        std::fprintf(stderr, "%s: no records\n", path.c_str());
        std::exit(1);
    }
    return out;
}

template <typename T>
std::vector<T> repeated(const std::vector<T> &records, size_t count)
{
    std::vector<T> out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        out.push_back(records[i % records.size()]);
    }
    return out;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s RECORDS_DIR CALLS ROUNDS\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const size_t calls = std::strtoul(argv[2], nullptr, 10);
    const int rounds = std::atoi(argv[3]);
    const auto histograms = repeated(read_records<TARNEK_histogram_bin_data>(dir + "/histograms.bin"), calls);
    const auto configs = repeated(read_records<TARNEK_post_process_config>(dir + "/config.bin"), calls);
    const auto dmax_calibration = read_records<TARNEK_dmax_calibration_data>(dir + "/dmax_calibration.bin")[0];
    const auto dmax_config = read_records<TARNEK_dmax_config>(dir + "/dmax_config.bin")[0];
    const auto xtalk = read_records<TARNEK_xtalk_argument>(dir + "/xtalk.bin")[0];
    std::vector<TARNEK_range_results> results(calls);
    std::vector<int8_t> status(calls);
    double best = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < calls; ++i) {
            status[i] =
                hist_process_directly(dmax_calibration, dmax_config, configs[i], histograms[i], xtalk, results[i]);
        }
        const double ns =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / calls;
        best = round == 0 || ns < best ? ns : best;
    }
    std::printf("%.1f\n", best);
    return 0;
}

// Writes a batch of realistic records as raw record files, with the results of one direct call of
// TARNEK_hist_process_data per histogram, for the Python package's tests and benchmark:
//   tarnek_py_records OUTPUT_DIR
// histograms.bin and config.bin hold one record per call, dmax_calibration.bin, dmax_config.bin and
// xtalk.bin the one record that every call takes, results.bin and status.bin what each call gave.
#include <cstdio>
#include <string>
#include <vector>

#include "direct_call.h"
#include "fixtures.h"
#include "tarnek/tarnek_driver.h"

namespace {

struct Batch {
    std::vector<TARNEK_histogram_bin_data> histograms;
    std::vector<TARNEK_post_process_config> configs;
};

// Every generation with and without compensation, the pulse across the bins, dark to bright ambient;
// then requests that fail (unknown generations, no oscillator word) and a histogram without bins.
Batch realistic_batch()
{
    Batch b;
    const auto add = [&](const TARNEK_histogram_bin_data &h, const TARNEK_post_process_config &c) {
        b.histograms.push_back(h);
        b.configs.push_back(c);
    };
    for (uint8_t generation : {uint8_t{2}, uint8_t{3}, uint8_t{4}}) {
        for (bool xtalk : {false, true}) {
            for (uint32_t target_bin = 1; target_bin <= 18; ++target_bin) {
                for (int32_t ambient : {0, 20, 50, 400, 3000}) {
                    TARNEK_post_process_config config = tarnek::fixtures::post_process_config(generation, xtalk);
                    config.target_order = target_bin % 2 == 0 ? 2 : 1;
                    add(tarnek::fixtures::measured_histogram(target_bin, ambient), config);
                }
            }
        }
    }
    for (uint8_t generation : {uint8_t{0}, uint8_t{1}, uint8_t{5}}) {
        add(tarnek::fixtures::measured_histogram(), tarnek::fixtures::post_process_config(generation, true));
    }
    for (uint8_t generation : {uint8_t{2}, uint8_t{3}, uint8_t{4}}) {
        TARNEK_histogram_bin_data no_oscillator = tarnek::fixtures::measured_histogram();
        no_oscillator.oscillator_frequency = 0;
        add(no_oscillator, tarnek::fixtures::post_process_config(generation, false));
        TARNEK_histogram_bin_data no_bins = tarnek::fixtures::measured_histogram();
        no_bins.bin_count = 0;
        add(no_bins, tarnek::fixtures::post_process_config(generation, true));
    }
    return b;
}

template <typename T>
bool write_records(const std::string &path, const T *records, size_t count)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::perror(path.c_str());
        return false;
    }
    const bool ok = std::fwrite(records, sizeof(T), count, f) == count;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const Batch batch = realistic_batch();
    const TARNEK_dmax_calibration_data dmax_calibration = tarnek::fixtures::dmax_calibration();
    const TARNEK_dmax_config dmax_config = tarnek::fixtures::dmax_config();
    const TARNEK_xtalk_argument xtalk = tarnek::fixtures::xtalk_argument();
    const size_t n = batch.histograms.size();
    std::vector<TARNEK_range_results> results(n);
    std::vector<int8_t> status(n);
    for (size_t i = 0; i < n; ++i) {
        status[i] = hist_process_directly(dmax_calibration, dmax_config, batch.configs[i], batch.histograms[i], xtalk,
                                          results[i]);
    }
    const bool ok = write_records(dir + "/histograms.bin", batch.histograms.data(), n) &&
                    write_records(dir + "/config.bin", batch.configs.data(), n) &&
                    write_records(dir + "/dmax_calibration.bin", &dmax_calibration, 1) &&
                    write_records(dir + "/dmax_config.bin", &dmax_config, 1) &&
                    write_records(dir + "/xtalk.bin", &xtalk, 1) &&
                    write_records(dir + "/results.bin", results.data(), n) &&
                    write_records(dir + "/status.bin", status.data(), n);
    return ok ? 0 : 1;
}

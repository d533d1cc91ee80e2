// Benchmarks of every processing entry on realistic records, called directly (no service, no channel).
#include <benchmark/benchmark.h>

#include "bench/process_requests.h"
#include "fixtures.h"
#include "platform/secure_memory.h"
#include "tarnek/tarnek_protocol.h"

namespace fx = tarnek::fixtures;

namespace {

// Histogram processing for generation state.range(0), crosstalk compensation state.range(1).
void BM_hist_process_data(benchmark::State &state)
{
    const auto generation = static_cast<uint8_t>(state.range(0));
    const bool xtalk = state.range(1) != 0;
    TARNEK_dmax_calibration_data cal = fx::dmax_calibration();
    TARNEK_dmax_config cfg = fx::dmax_config();
    TARNEK_post_process_config config = fx::post_process_config(generation, xtalk);
    const TARNEK_histogram_bin_data hist = fx::measured_histogram();
    TARNEK_xtalk_argument xtalk_arg = fx::xtalk_argument();
    TARNEK_range_results results{};
    int8_t status = 0;
    for (auto _ : state) {
        // The driver leaves the compensation byte normalised (0 or 1), so the input stays the same.
        status = TARNEK_hist_process_data(&cal, &cfg, &config, &hist, &xtalk_arg, &results);
        benchmark::DoNotOptimize(results);
    }
    state.counters["status"] = status;
    state.counters["targets"] = results.entry_count;
}
BENCHMARK(BM_hist_process_data)
    ->ArgNames({"gen", "xtalk"})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Args({3, 0})
    ->Args({3, 1})
    ->Args({4, 0})
    ->Args({4, 1});

// The costliest requests kept in bench/costliest (run from the repository's root, as bench/run.sh does).
const char *const kCostliest[] = {
    "bench/costliest/generation-2-costliest-before-the-prefix-sums",
    "bench/costliest/generation-3-found-1",
    "bench/costliest/generation-4-found-7",
};

void BM_costliest_request(benchmark::State &state)
{
    const char *path = kCostliest[state.range(0)];
    tarnek::bench::ProcessRequest request;
    if (!tarnek::bench::read_request(path, request)) {
        state.SkipWithError("request file not found (run from the repository's root)");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(tarnek::bench::process(request));
    }
    state.SetLabel(path);
}
BENCHMARK(BM_costliest_request)->DenseRange(0, 2);

void BM_xtalk_calibration(benchmark::State &state)
{
    const TARNEK_xtalk_calibration_input input = fx::calibration_input();
    TARNEK_xtalk_bin_data shape{};
    TARNEK_xtalk_plane_model plane{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(TARNEK_xtalk_calibration_process_data(&input, &shape, &plane));
        benchmark::DoNotOptimize(shape);
        benchmark::DoNotOptimize(plane);
    }
}
BENCHMARK(BM_xtalk_calibration);

// The samples are computed in place, so every iteration starts from a fresh copy of the 2256-byte record;
// BM_dual_reflectance_copy measures that copy alone.
void BM_dual_reflectance(benchmark::State &state)
{
    const TARNEK_dual_reflectance_histograms original = fx::dual_reflectance_histograms();
    TARNEK_dual_reflectance_histograms histograms;
    unsigned char output[TARNEK_IPP_REPLY_DUAL_REFLECTANCE_SIZE];
    for (auto _ : state) {
        histograms = original;
        benchmark::DoNotOptimize(TARNEK_generate_dual_reflectance_xtalk_samples(&histograms, 0, 1, output));
        benchmark::DoNotOptimize(histograms);
    }
}
BENCHMARK(BM_dual_reflectance);

void BM_dual_reflectance_copy(benchmark::State &state)
{
    const TARNEK_dual_reflectance_histograms original = fx::dual_reflectance_histograms();
    TARNEK_dual_reflectance_histograms histograms;
    for (auto _ : state) {
        histograms = original;
        benchmark::DoNotOptimize(histograms);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_dual_reflectance_copy);

void BM_ambient_dmax(benchmark::State &state)
{
    const TARNEK_dmax_calibration_data cal = fx::dmax_calibration();
    const TARNEK_dmax_config cfg = fx::dmax_config();
    TARNEK_histogram_bin_data hist = fx::measured_histogram();
    hist.ambient_per_bin = 50;
    int16_t dmax = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TARNEK_hist_ambient_dmax(17, &cal, &cfg, &hist, &dmax));
        benchmark::DoNotOptimize(dmax);
    }
    state.counters["dmax_mm"] = dmax;
}
BENCHMARK(BM_ambient_dmax);

// What the service adds to every processed request: its reply area (everything after the 32-byte
// header up to the end of the ok reply) cleared with the bounds-checked fill before the process runs.
// Argument: the ok reply's datagram length of processes 1 to 4 (456, 304, 48 and 216 bytes).
void BM_reply_area_clear(benchmark::State &state)
{
    alignas(16) static unsigned char send_buffer[tarnek::protocol::NL_MSG_BUF_SIZE];
    const auto reply_length = static_cast<std::size_t>(state.range(0));
    // The reply area starts where the slot table of a request would.
    const std::size_t area = reply_length - TARNEK_IPP_SLOT_TABLE_OFFSET;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tarnek::platform::memset_s(send_buffer + TARNEK_IPP_SLOT_TABLE_OFFSET,
                                                            sizeof send_buffer - TARNEK_IPP_SLOT_TABLE_OFFSET, 0,
                                                            area));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * area));
}
BENCHMARK(BM_reply_area_clear)
    ->ArgName("reply_bytes")
    ->Arg(tarnek_ipp_datagram_length(TARNEK_IPP_REPLY_PAYLOAD_HIST_PROCESS))
    ->Arg(tarnek_ipp_datagram_length(TARNEK_IPP_REPLY_PAYLOAD_XTALK_CALIBRATION))
    ->Arg(tarnek_ipp_datagram_length(TARNEK_IPP_REPLY_PAYLOAD_AMBIENT_DMAX))
    ->Arg(tarnek_ipp_datagram_length(TARNEK_IPP_REPLY_PAYLOAD_DUAL_REFLECTANCE_XTALK));

}  // namespace

BENCHMARK_MAIN();

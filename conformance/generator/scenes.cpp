// Histograms and call records for the vectors.
#include "conformance/generator/scenes.h"

#include <cstring>

#include "kernel_double/fixtures.h"

namespace tarnek::conformance::generator {

namespace fx = tarnek::fixtures;

namespace {

// The fixture's pulse, around its peak bin, and the first raw bin after the ambient group.
constexpr int32_t kPulse[] = {40, 250, 900, 1500, 700, 180, 30};
constexpr int kPulsePeak = 3;
constexpr int kFirstRangingRawBin = 4;

// A plane offset of 5000 over the fixtures' region and measurement duration gives about 390 crosstalk
// events, spread by the fixtures' shape over its first bins as follows.
constexpr uint32_t kPlaneOffset = 5000;
constexpr int32_t kCrosstalkReturn[] = {2, 15, 118, 183, 57, 11, 2, 1};

}  // namespace

Hist ambient_only(int32_t ambient)
{
    Hist h = fx::measured_histogram(10, ambient);
    const Hist spread = fx::measured_histogram(200, ambient);  // a pulse far outside: no bin carries it
    std::memcpy(h.bin_data, spread.bin_data, sizeof h.bin_data);
    return h;
}

void add_pulse(Hist &hist, int target_bin, int percent)
{
    for (int k = 0; k < static_cast<int>(sizeof kPulse / sizeof kPulse[0]); ++k) {
        const int bin = ((target_bin + k - kPulsePeak) % kRangingBins + kRangingBins) % kRangingBins;
        hist.bin_data[kFirstRangingRawBin + bin] += static_cast<int32_t>(int64_t{kPulse[k]} * percent / 100);
    }
}

Hist two_targets()
{
    Hist h = ambient_only();
    add_pulse(h, 6, 60);
    add_pulse(h, 14, 100);
    return h;
}

void add_crosstalk_return(Hist &hist)
{
    for (int i = 0; i < static_cast<int>(sizeof kCrosstalkReturn / sizeof kCrosstalkReturn[0]); ++i) {
        hist.bin_data[kFirstRangingRawBin + i] += kCrosstalkReturn[i];
    }
}

Args HistProcessCall::args() const
{
    return Args().rec(dmax_cal).rec(dmax_cfg).rec(config).rec(hist).rec(xtalk).rec(results);
}

HistProcessCall hist_process_call(uint8_t generation, bool xtalk_compensation, const Hist &hist)
{
    HistProcessCall c = zeroed<HistProcessCall>();
    c.dmax_cal = fx::dmax_calibration();
    c.dmax_cfg = fx::dmax_config();
    c.config = fx::post_process_config(generation, xtalk_compensation);
    c.config.xtalk_plane_offset = kPlaneOffset;
    c.hist = hist;
    c.xtalk = fx::xtalk_argument();
    return c;
}

TARNEK_range_results results_of(const Output &output) { return output.record<TARNEK_range_results>("results"); }

}  // namespace tarnek::conformance::generator

// The most instructions each step of a pulse-ranging pass takes per call, counted on the inputs that
// drive its loops furthest: the constants of the bound of docs/performance.md.
#include "bench/step_bounds.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "tarnek/tarnek_driver.h"

namespace tarnek::bench {

namespace {

using Hist = TARNEK_histogram_bin_data;

constexpr uint32_t kBins = TARNEK_HIST_BINS;

// Bins of large values (square roots of 16 steps, sums that wrap), of any value, alternating between the
// limits, rising and falling: the shapes that take the branches of the steps both ways.
std::vector<std::vector<int32_t>> bin_patterns()
{
    std::mt19937 engine(99);
    std::vector<std::vector<int32_t>> out(6, std::vector<int32_t>(kBins));
    for (uint32_t i = 0; i < kBins; ++i) {
        out[0][i] = static_cast<int32_t>((1u << 30) + (engine() >> 2));
        out[1][i] = static_cast<int32_t>(engine());
        out[2][i] = i % 2 == 0 ? INT32_MAX : 0;
        out[3][i] = static_cast<int32_t>(i << 26);
        out[4][i] = static_cast<int32_t>((kBins - i) << 26);
        out[5][i] = static_cast<int32_t>(engine() % 1000);
    }
    return out;
}

Hist histogram_of(const std::vector<int32_t> &bins)
{
    Hist h;
    std::memset(static_cast<void *>(&h), 0, sizeof h);
    TARNEK_init_histogram_bin_data_struct(0, kBins, &h);
    std::copy(bins.begin(), bins.end(), h.bin_data);
    h.oscillator_frequency = 48288;
    h.vcsel_period = 126;
    h.ambient_per_bin = bins[1] / 2;
    return h;
}

// Unwrapped bins of a window whose physical bins the 24-bin arrays hold.
uint32_t held_bins(uint32_t start, uint32_t end, uint32_t period)
{
    uint32_t held = 0;
    for (uint32_t k = start; k <= end; ++k) {
        held += (period == 0 ? k : k % period) < kBins ? 1 : 0;
    }
    return held;
}

// The most instructions per call seen for each number of held bins, and the line a + b x held bins above
// all of them.
class PerBinCost {
public:
    void add(uint32_t held, uint64_t instructions)
    {
        uint64_t &most = most_[held];
        most = std::max(most, instructions);
    }

    // The line a + b x held bins above every count seen that gives the least bound for pulses pulses whose
    // windows hold bins held bins in all: b is 0 or the slope between two of the counts, a the least start
    // that puts every count under the line.
    void fit(double pulses, double bins, double &a, double &b) const
    {
        a = 0;
        b = 0;
        double best = -1;
        std::vector<double> slopes{0};
        for (const auto &[h1, c1] : most_) {
            for (const auto &[h2, c2] : most_) {
                if (h2 > h1 && c2 > c1) {
                    slopes.push_back((double(c2) - double(c1)) / double(h2 - h1));
                }
            }
        }
        for (const double slope : slopes) {
            double start = 0;
            for (const auto &[held, most] : most_) {
                start = std::max(start, double(most) - slope * held);
            }
            const double bound = pulses * start + bins * slope;
            if (best < 0 || bound < best) {
                best = bound;
                a = start;
                b = slope;
            }
        }
    }

    uint64_t most() const
    {
        uint64_t m = 0;
        for (const auto &entry : most_) {
            m = std::max(m, entry.second);
        }
        return m;
    }

private:
    std::map<uint32_t, uint64_t> most_;
};

struct PulseSteps {
    PerBinCost sums, copies, filter_peak, window_peak, spread;
};

// One pulse of a working record over a 24-bin histogram and period, as detection leaves it.
TARNEK_pulse_work_data pulse_work(const Hist &hist, const Hist &xtalk, uint32_t period, uint32_t scan_start,
                                  uint32_t start, uint32_t end, uint32_t half_width, uint32_t peak)
{
    TARNEK_pulse_work_data work;
    std::memset(static_cast<void *>(&work), 0, sizeof work);
    TARNEK_FCTN_00016(&work);
    work.hist = hist;
    work.xtalk_hist = xtalk;
    work.period_bins = static_cast<uint8_t>(period);
    work.bin_count = kBins;
    work.ambient_per_bin = hist.ambient_per_bin;
    work.start_bin = static_cast<uint8_t>(scan_start);
    work.pulse_count = 1;
    TARNEK_pulse_data &p = work.pulses[0];
    p.start_bin = static_cast<uint8_t>(start);
    p.first_above_bin = static_cast<uint8_t>(start + 1);
    p.end_bin = static_cast<uint8_t>(end);
    p.last_above_bin = static_cast<uint8_t>(end - 1);
    p.filter_half_width = static_cast<uint8_t>(half_width);
    p.peak_bin = static_cast<uint8_t>(peak);
    p.peak_phase = peak * 2048u + 1024u;
    return work;
}

void count_pulse_steps(CallgrindCounter &counter, const Hist &hist, const Hist &xtalk, uint32_t period,
                       uint32_t scan_start, uint32_t start, uint32_t end, uint32_t half_width, PulseSteps &steps)
{
    const uint32_t held = held_bins(start, end, period);
    const uint32_t peak = start + (end - start) / 2;
    const TARNEK_pulse_work_data base = pulse_work(hist, xtalk, period, scan_start, start, end, half_width, peak);
    TARNEK_pulse_work_data work = base;
    steps.sums.add(held, counter.step_call([&] { TARNEK_FCTN_00022(0, &work.hist, &work); }));
    steps.copies.add(held, counter.step_call([&] {
        TARNEK_FCTN_00023(0, &work.hist, &work, work.hist.ambient_per_bin, &work.pulse_ambient_hist);
        TARNEK_FCTN_00023(0, &work.hist, &work, 0, &work.pulse_signal_hist);
        TARNEK_FCTN_00023(0, &work.xtalk_hist, &work, 0, &work.pulse_xtalk_hist);
    }));
    const TARNEK_pulse_work_data built = work;
    steps.filter_peak.add(held, counter.step_call([&] {
        work = built;
        TARNEK_FCTN_00024(0, &work.pulse_ambient_hist, &work);
        TARNEK_FCTN_00025(0, 0, &work);
    }));
    TARNEK_bin_window_data windows;
    TARNEK_FCTN_00032(&windows);
    steps.window_peak.add(held, counter.step_call([&] {
        work = built;
        TARNEK_FCTN_00034(0, &work.pulse_ambient_hist, &work, &windows);
        TARNEK_FCTN_00035(0, nullptr, &windows, &work);
    }));
    work = built;
    uint16_t sigma = 0;
    steps.spread.add(held, counter.step_call([&] {
        TARNEK_FCTN_00026(static_cast<uint8_t>(peak), 255, static_cast<uint8_t>(period),
                          static_cast<uint8_t>(half_width), 1, &work.pulse_ambient_hist, &work.pulse_signal_hist,
                          &work.pulse_xtalk_hist, &sigma);
        TARNEK_FCTN_00027(0, 1, &work.hist, &work);
    }));
}

// The copy of a working record in the two step calls above is counted too; it is subtracted as the cost of
// a plain assignment of the record, counted alone.
uint64_t record_copy_cost(CallgrindCounter &counter)
{
    TARNEK_pulse_work_data a;
    std::memset(static_cast<void *>(&a), 0, sizeof a);
    TARNEK_pulse_work_data b = a;
    return counter.step_call([&] {
        b = a;
        asm volatile("" : : "r"(&b) : "memory");
    });
}

// The bound is written for eight pulses a pass whose windows hold 64 bins at the most (docs/performance.md).
constexpr double kPulses = TARNEK_MAX_PULSES;
constexpr double kWindowBins = 2 * (TARNEK_HIST_BINS + TARNEK_MAX_PULSES);

void print_line(const char *step, const PerBinCost &cost, double &a_sum, double &b_sum, uint64_t subtract = 0)
{
    double a = 0;
    double b = 0;
    cost.fit(kPulses, kWindowBins, a, b);
    a -= double(subtract);
    std::printf("  %-44s %8.0f %8.1f %8" PRIu64 "\n", step, a, b, cost.most() - subtract);
    a_sum += a;
    b_sum += b;
}

}  // namespace

void report_step_bounds(CallgrindCounter &counter)
{
    const auto patterns = bin_patterns();
    PulseSteps steps;
    // Periods of the array's length, a little longer and far longer than it; every window of up to 26 held
    // bins, short and round the period; every half width detection can give it.
    for (const uint32_t period : {24u, 40u, 254u}) {
        const uint32_t half = (period - 1) / 2;
        for (size_t pattern = 0; pattern < patterns.size(); pattern += (period == 254 ? 1 : 2)) {
            const Hist hist = histogram_of(patterns[pattern]);
            const Hist xtalk = histogram_of(patterns[(pattern + 1) % patterns.size()]);
            for (uint32_t held = 1; held <= kBins; held += (pattern == 0 ? 1 : 3)) {
                struct Window {
                    uint32_t start, end;
                };
                const Window windows[] = {{0, held - 1}, {kBins - held, period}, {kBins - held, kBins + 1}};
                for (const Window &window : windows) {
                    if (window.end > 255 || window.start > window.end) {
                        continue;
                    }
                    const uint32_t longest = std::min(window.end - window.start + 1, half);
                    // The scan from the window's start or from before it: the copies fill on both sides.
                    for (const uint32_t scan_start : {window.start, window.start / 2}) {
                        for (const uint32_t w : {1u, 2u, longest, std::min(24u, longest), std::min(25u, longest)}) {
                            count_pulse_steps(counter, hist, xtalk, period, scan_start, window.start, window.end, w,
                                              steps);
                        }
                    }
                }
            }
        }
    }
    const uint64_t copy = record_copy_cost(counter);

    std::printf("instructions per call of the steps of one pulse, a + b x held bins of its window (exported steps):\n");
    std::printf("  %-44s %8s %8s %8s\n", "step", "a", "b", "most");
    double a_sum = 0;
    double b_sum = 0;
    print_line("event sums (00022)", steps.sums, a_sum, b_sum);
    print_line("three pulse-only copies (00023 x 3)", steps.copies, a_sum, b_sum);
    double a_peak = 0;
    double b_peak = 0;
    double a3 = 0;
    double b3 = 0;
    print_line("difference filter and crossing (00024, 00025)", steps.filter_peak, a3, b3, copy);
    double a4 = 0;
    double b4 = 0;
    print_line("three windows and their peak (00034, 00035)", steps.window_peak, a4, b4, copy);
    a_peak = std::max(a3, a4);
    b_peak = std::max(b3, b4);
    print_line("sigma and phase bounds (00026, 00027)", steps.spread, a_sum, b_sum);
    a_sum += a_peak;
    b_sum += b_peak;
    std::printf("  %-44s %8.0f %8.1f\n", "a pulse, the costlier peak step", a_sum, b_sum);

    // The steps of a pass that do not repeat per pulse, each on its costliest inputs.
    std::mt19937 engine(7);
    uint64_t init = counter.step_call([] {
        TARNEK_pulse_work_data work;
        TARNEK_FCTN_00016(&work);
        asm volatile("" : : "r"(&work) : "memory");
    });
    uint64_t prepare = 0;
    uint64_t detect = 0;
    for (const auto &pattern : patterns) {
        for (const uint8_t ambient_bins : {uint8_t{0}, uint8_t{4}}) {
            Hist h = histogram_of(pattern);
            h.group_code[0] = ambient_bins != 0 ? 7 : 0;
            h.ambient_bin_count = ambient_bins;
            const Hist xtalk = histogram_of(patterns[1]);
            Hist aligned;
            prepare = std::max(prepare, counter.step_call([&] {
                Hist copy = h;
                TARNEK_hist_calc_zero_distance_phase(&copy);
                TARNEK_hist_estimate_ambient_from_thresholded_bins(255, &copy);
                TARNEK_hist_remove_ambient_bins(&copy);
                TARNEK_FCTN_00004(&xtalk, &copy, &aligned);
                asm volatile("" : : "r"(&copy), "r"(&aligned) : "memory");
            }));
            for (const uint8_t period_code : {uint8_t{11}, uint8_t{19}, uint8_t{126}}) {
                h.vcsel_period = period_code;
                h.ambient_per_bin = INT32_MAX / 4;
                TARNEK_pulse_work_data work;
                // Flags as the thresholds set them, and flags of every other bin: the most pulses and edges.
                detect = std::max(detect, counter.step_call([&] {
                    TARNEK_FCTN_00016(&work);
                    TARNEK_FCTN_00018(0xFFFF, 255, 0, 1, &h, &xtalk, &work);
                    TARNEK_FCTN_00019(&work);
                    TARNEK_FCTN_00020(&work);
                    TARNEK_FCTN_00021(&work);
                }) - init);
                detect = std::max(detect, counter.step_call([&] {
                    TARNEK_FCTN_00016(&work);
                    TARNEK_FCTN_00018(0xFFFF, 255, 0, 1, &h, &xtalk, &work);
                    for (uint32_t i = 0; i < kBins; ++i) {
                        work.detect_flags[i] = static_cast<uint8_t>(i % 2);
                    }
                    TARNEK_FCTN_00019(&work);
                    TARNEK_FCTN_00020(&work);
                    TARNEK_FCTN_00021(&work);
                }) - init);
            }
        }
    }
    uint64_t dmax = 0;
    for (int trial = 0; trial < 300; ++trial) {
        TARNEK_dmax_calibration_data cal;
        TARNEK_dmax_config cfg;
        Hist h = histogram_of(patterns[0]);
        auto *c = reinterpret_cast<uint8_t *>(&cal);
        auto *g = reinterpret_cast<uint8_t *>(&cfg);
        for (size_t i = 0; i < sizeof cal; ++i) {
            c[i] = static_cast<uint8_t>(engine() | (trial % 2 == 0 ? 0xC0 : 0));
        }
        for (size_t i = 0; i < sizeof cfg; ++i) {
            g[i] = static_cast<uint8_t>(engine() | (trial % 2 == 0 ? 0xC0 : 0));
        }
        h.ambient_per_bin = static_cast<int32_t>(engine());
        h.spad_count = static_cast<uint16_t>(engine());
        h.pulse_width = static_cast<uint16_t>(engine());
        h.periods_elapsed = engine();
        h.oscillator_frequency = static_cast<uint16_t>(engine() | 1);
        TARNEK_dmax_work work{};
        int16_t out[TARNEK_DMAX_REFLECTANCES];
        dmax = std::max(dmax, counter.step_call([&] {
            for (uint32_t k = 0; k < TARNEK_DMAX_REFLECTANCES; ++k) {
                TARNEK_FCTN_00001(cfg.dmax_reflectance[k], &cal, &cfg, &h, &work, &out[k]);
            }
        }));
    }
    uint64_t order = 0;
    for (const uint8_t key_order : {uint8_t{0}, uint8_t{2}}) {
        TARNEK_pulse_work_data work;
        TARNEK_FCTN_00016(&work);
        work.pulse_count = TARNEK_MAX_PULSES;
        // Keys that the sort must turn round completely: 28 exchanges.
        for (uint32_t i = 0; i < TARNEK_MAX_PULSES; ++i) {
            work.pulses[i].signal_events = static_cast<int32_t>(i);
            work.pulses[i].peak_phase = TARNEK_MAX_PULSES - i;
        }
        order = std::max(order, counter.step_call([&] {
            TARNEK_pulse_work_data sorted = work;
            TARNEK_FCTN_00028(key_order, &sorted);
            asm volatile("" : : "r"(&sorted) : "memory");
        }) - copy);
    }
    uint64_t entry = 0;
    for (int trial = 0; trial < 300; ++trial) {
        TARNEK_pulse_data pulse;
        auto *p = reinterpret_cast<uint8_t *>(&pulse);
        for (size_t i = 0; i < sizeof pulse; ++i) {
            p[i] = static_cast<uint8_t>(engine());
        }
        Hist h = histogram_of(patterns[1]);
        h.oscillator_frequency = static_cast<uint16_t>(engine() | 1);
        h.periods_elapsed = engine() | 1;
        h.pulse_width = static_cast<uint16_t>(engine());
        h.spad_count = static_cast<uint16_t>(engine());
        TARNEK_range_data out;
        entry = std::max(entry, counter.step_call([&] {
            TARNEK_FCTN_00029(0, 8, 200, 2000, &h, &pulse, &out);
            if (TARNEK_FCTN_00011(h.pulse_width, h.oscillator_frequency, h.periods_elapsed, h.spad_count, &out) == 0) {
                TARNEK_FCTN_00012(2048, 0, &out);
            }
        }));
    }
    std::printf("instructions per call of the steps of a pass that do not repeat per pulse (exported steps):\n");
    std::printf("  %-44s %8" PRIu64 "\n", "working record (00016)", init);
    std::printf("  %-44s %8" PRIu64 "\n", "prepared histogram", prepare);
    std::printf("  %-44s %8" PRIu64 "\n", "five DMAX values (00001 x 5)", dmax);
    std::printf("  %-44s %8" PRIu64 "\n", "thresholds and detection (00018 to 00021)", detect);
    std::printf("  %-44s %8" PRIu64 "\n", "ordering of eight pulses (00028, 28 exchanges)", order);
    std::printf("  %-44s %8" PRIu64 "\n", "an entry: fill, rates and ranges (00029, 00011, 00012)", entry);
    const double pass_fixed = double(init + prepare + dmax + detect + order + 4 * entry);
    std::printf("  %-44s %8.0f\n", "a pass without its pulses, four entries", pass_fixed);
}

}  // namespace tarnek::bench

// Working records for the pulse-step tests of generations 3 and 4: byte-pattern filled, initialised, with
// detection inputs.
#ifndef TARNEK_TESTS_PULSE_RECORDS_H
#define TARNEK_TESTS_PULSE_RECORDS_H

#include <cstdint>
#include <vector>

#include "support/records.h"

namespace tarnek::testing {

// A pulse working record whose bytes all hold pattern before the initialiser runs.
inline TARNEK_pulse_work_data make_work(uint8_t pattern = 0xA5)
{
    TARNEK_pulse_work_data work;
    fill_bytes(work, pattern);
    TARNEK_FCTN_00016(&work);
    return work;
}

// VCSEL period code of a period of bins (period = 2 code + 2).
constexpr uint8_t period_code(uint8_t period) { return static_cast<uint8_t>(period / 2 - 1); }

// Detection flags of the physical bins; the bin count is the number of flags given.
inline void set_flags(TARNEK_pulse_work_data &work, uint8_t period, const std::vector<uint8_t> &flags)
{
    work.period_bins = period;
    work.bin_count = static_cast<uint8_t>(flags.size());
    for (size_t b = 0; b < flags.size() && b < TARNEK_HIST_BINS; ++b) {
        work.detect_flags[b] = flags[b];
    }
}

// Start bin, numbering and boundaries, as both generations run them.
inline void detect(TARNEK_pulse_work_data &work)
{
    TARNEK_FCTN_00019(&work);
    TARNEK_FCTN_00020(&work);
    TARNEK_FCTN_00021(&work);
}

// The boundary fields of a pulse record, for table-driven comparisons.
struct Bounds {
    int start, first, last, end, above, half_width;
    bool operator==(const Bounds &o) const
    {
        return start == o.start && first == o.first && last == o.last && end == o.end && above == o.above &&
               half_width == o.half_width;
    }
};

inline Bounds bounds_of(const TARNEK_pulse_data &p)
{
    return {p.start_bin, p.first_above_bin, p.last_above_bin, p.end_bin, p.above_bin_count, p.filter_half_width};
}

// A pulse record with the given window and half width, no peak, and other bytes from pattern.
inline TARNEK_pulse_data make_pulse(uint8_t start, uint8_t end, uint8_t half_width, uint8_t pattern = 0x5A)
{
    TARNEK_pulse_data p;
    fill_bytes(p, pattern);
    p.start_bin = start;
    p.first_above_bin = static_cast<uint8_t>(start + 1);
    p.peak_bin = 255;
    p.last_above_bin = static_cast<uint8_t>(end - 1);
    p.end_bin = end;
    p.filter_half_width = half_width;
    return p;
}

// A histogram of `bins` bins at ambient 100 with one bin at `peak`.
inline TARNEK_histogram_bin_data single_bin_histogram(uint8_t bins, int peak_bin, int32_t peak)
{
    TARNEK_histogram_bin_data hist;
    fill_bytes(hist, 0);
    TARNEK_init_histogram_bin_data_struct(100, bins, &hist);
    hist.ambient_per_bin = 100;
    hist.bin_data[peak_bin] = peak;
    return hist;
}

// A working record with pulse record 0 over `bins` bins of a period, at ambient 100.
inline TARNEK_pulse_work_data work_for(uint8_t period, uint8_t bins, TARNEK_pulse_data pulse)
{
    TARNEK_pulse_work_data work = make_work();
    work.period_bins = period;
    work.bin_count = bins;
    work.ambient_per_bin = 100;
    work.pulses[0] = pulse;
    return work;
}

}  // namespace tarnek::testing

#endif

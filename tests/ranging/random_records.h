// Records of random bytes for the side-by-side tests, with counts, periods and values drawn towards the
// edges where wrap-arounds happen (0, 1, the 24 bins held, 8-bit and 32-bit limits).
#ifndef TARNEK_TESTS_RANGING_RANDOM_RECORDS_H
#define TARNEK_TESTS_RANGING_RANDOM_RECORDS_H

#include <climits>
#include <cstdint>
#include <cstring>
#include <random>

#include "tarnek/tarnek_driver.h"

namespace tarnek::testing {

class RandomRecords {
public:
    explicit RandomRecords(uint32_t seed) : engine_(seed) {}

    uint32_t below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(engine_); }
    bool one_in(uint32_t n) { return below(n) == 0; }

    // Any byte, or one of the counts and periods at which the arithmetic changes course.
    uint8_t count_byte()
    {
        static const uint8_t kEdges[] = {0, 1, 2, 3, 4, 11, 12, 20, 23, 24, 25, 26, 40, 127, 128, 253, 254, 255};
        return one_in(2) ? kEdges[below(sizeof kEdges)] : static_cast<uint8_t>(below(256));
    }

    // A bin count mostly inside the 24 bins held, sometimes anywhere.
    uint8_t bin_count() { return one_in(4) ? count_byte() : static_cast<uint8_t>(below(25)); }

    // A value for a bin: small, large, or at the 32-bit limits, so that sums wrap.
    int32_t bin_value()
    {
        switch (below(6)) {
        case 0: return INT32_MAX - static_cast<int32_t>(below(3));
        case 1: return INT32_MIN + static_cast<int32_t>(below(3));
        case 2: return static_cast<int32_t>(engine_());
        case 3: return static_cast<int32_t>(below(2000)) - 1000;
        default: return static_cast<int32_t>(below(5000));
        }
    }

    template <typename T>
    void fill(T &record)
    {
        auto *bytes = reinterpret_cast<uint8_t *>(&record);
        for (size_t i = 0; i < sizeof record; ++i) {
            bytes[i] = static_cast<uint8_t>(engine_());
        }
    }

    TARNEK_histogram_bin_data histogram()
    {
        TARNEK_histogram_bin_data h;
        fill(h);
        h.bin_count = bin_count();
        h.first_bin = one_in(3) ? count_byte() : static_cast<uint8_t>(below(4));
        for (int32_t &v : h.bin_data) {
            v = bin_value();
        }
        return h;
    }

    // A working record of random bytes with a random period, bin count and ambient level; pulse i has a
    // window start .. end and half width either anywhere or as detection leaves them.
    TARNEK_pulse_work_data work()
    {
        TARNEK_pulse_work_data w;
        fill(w);
        w.period_bins = count_byte();
        w.bin_count = bin_count();
        w.start_bin = one_in(2) ? static_cast<uint8_t>(below(w.period_bins + 1u)) : count_byte();
        w.ambient_per_bin = bin_value();
        for (TARNEK_pulse_data &p : w.pulses) {
            if (one_in(2)) {
                p.start_bin = static_cast<uint8_t>(below(w.period_bins + 1u));
                p.end_bin = static_cast<uint8_t>(p.start_bin + below(w.period_bins + 2u));
                p.filter_half_width = static_cast<uint8_t>(below(w.period_bins / 2u + 1u));
            }
        }
        return w;
    }

private:
    std::mt19937 engine_;
};

}  // namespace tarnek::testing

#endif

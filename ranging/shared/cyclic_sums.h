// Sums of runs of bins counted round a circle, each in a few steps from the prefix sums of the bins.
#ifndef TARNEK_RANGING_SHARED_CYCLIC_SUMS_H
#define TARNEK_RANGING_SHARED_CYCLIC_SUMS_H

#include <cstdint>

#include "arithmetic/fixed_point.h"
#include "arithmetic/hist_bounds.h"

namespace tarnek::ranging {

// The values v(m) = bins[m] for m below held and 0 for held <= m < n, laid round a circle of n places.
// A run of consecutive places that goes round the circle t times and r places further holds t times the
// sum of all n values plus the sum of the r places where it ends; the r places are at most two spans of
// the array, each the difference of two prefix sums. Every sum wraps in 32 bits like the term-by-term
// sums it replaces: modulo 2^32 the order and grouping of the terms do not change a sum, and adding a
// value t times is multiplying it by t.
class CyclicBins {
public:
    // held is at most n and at most the 24 bins of the array. A circle of no places has only empty runs.
    CyclicBins(const int32_t *bins, uint32_t held, uint32_t n) : n_(n), held_(held)
    {
        prefix_[0] = 0;
        for (uint32_t m = 0; m < held; ++m) {
            prefix_[m + 1] = fx::wrap_add_i32(prefix_[m], bins[m]);
        }
    }

    uint32_t places() const { return n_; }

    // v(start) + v(start + 1) + ... over length places, counted modulo n; start is below n.
    int32_t run(uint32_t start, uint32_t length) const
    {
        if (n_ == 0) {
            return 0;
        }
        const uint32_t turns = length / n_;
        const uint32_t end = start + length % n_;
        int32_t sum = fx::as_i32(fx::wrap_mul_u32(turns, fx::as_u32(prefix_[held_])));
        if (end <= n_) {
            return fx::wrap_add_i32(sum, span(start, end));
        }
        sum = fx::wrap_add_i32(sum, span(start, n_));
        return fx::wrap_add_i32(sum, span(0, end - n_));
    }

private:
    // v(from) + ... + v(to - 1), from <= to <= n.
    int32_t span(uint32_t from, uint32_t to) const
    {
        return fx::wrap_sub_i32(prefix_[fx::min_of(to, held_)], prefix_[fx::min_of(from, held_)]);
    }

    uint32_t n_;
    uint32_t held_;
    int32_t prefix_[kHistBins + 1];
};

}  // namespace tarnek::ranging

#endif

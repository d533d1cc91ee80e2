// Sums of runs of bins counted round a circle: whole turns times the sum of the bins, and the spans where they end.
#ifndef TARNEK_RANGING_SHARED_CYCLIC_SUMS_H
#define TARNEK_RANGING_SHARED_CYCLIC_SUMS_H

#include <cstdint>

#include "arithmetic/fixed_point.h"
#include "arithmetic/hist_bounds.h"

namespace tarnek::ranging {

// The values v(m) = bins[m] for m below held and 0 for held <= m < n, laid round a circle of n places.
// A run of consecutive places that goes round the circle t times and r places further holds t times the
// sum of all n values plus the sum of the r places where it ends, which are at most two spans of the
// array. Every sum wraps in 32 bits like the term-by-term sums it replaces: modulo 2^32 the order and
// grouping of the terms do not change a sum, and adding a value t times is multiplying it by t.
//
// Spans gives span(from, to) = v(from) + ... + v(to - 1) for from <= to <= n; start is below n.
template <typename Spans>
int32_t run_round(const Spans &spans, uint32_t n, uint32_t start, uint32_t length)
{
    if (n == 0) {
        return 0;
    }
    const uint32_t turns = length / n;
    const uint32_t end = start + length % n;
    int32_t sum = turns == 0 ? 0 : fx::as_i32(fx::wrap_mul_u32(turns, fx::as_u32(spans.span(0, n))));
    if (end <= n) {
        return fx::wrap_add_i32(sum, spans.span(start, end));
    }
    sum = fx::wrap_add_i32(sum, spans.span(start, n));
    return fx::wrap_add_i32(sum, spans.span(0, end - n));
}

// Spans summed as they are asked for: for the few runs of one window.
class BinSpans {
public:
    // held is at most the 24 bins of the array.
    BinSpans(const int32_t *bins, uint32_t held) : bins_(bins), held_(held) {}

    int32_t span(uint32_t from, uint32_t to) const
    {
        int32_t sum = 0;
        for (uint32_t m = from; m < fx::min_of(to, held_); ++m) {
            sum = fx::wrap_add_i32(sum, bins_[m]);
        }
        return sum;
    }

private:
    const int32_t *bins_;
    uint32_t held_;
};

// Spans from the prefix sums of the bins, each in one subtraction: for many runs over the same bins. A run
// is the difference of two sums from place 0: upto(x) = v(0) + ... + v(x - 1), counted round the circle,
// is t times the whole circle and a prefix sum.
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

    // v(0) + v(1) + ... + v(x - 1), places counted modulo n.
    int32_t upto(uint32_t x) const
    {
        if (x < n_) {
            return prefix_[fx::min_of(x, held_)];
        }
        if (n_ == 0) {
            return 0;
        }
        const uint32_t turns = x / n_;
        const int32_t whole = fx::as_i32(fx::wrap_mul_u32(turns, fx::as_u32(prefix_[held_])));
        return fx::wrap_add_i32(whole, prefix_[fx::min_of(x - turns * n_, held_)]);
    }

    // upto(x) and upto(x + 1) with one division: the second adds the place x.
    void upto_and_next(uint32_t x, int32_t &at, int32_t &next) const
    {
        if (n_ == 0) {
            at = 0;
            next = 0;
            return;
        }
        const uint32_t turns = x / n_;
        const uint32_t place = x - turns * n_;
        const int32_t whole = fx::as_i32(fx::wrap_mul_u32(turns, fx::as_u32(prefix_[held_])));
        at = fx::wrap_add_i32(whole, prefix_[fx::min_of(place, held_)]);
        next = place + 1 < n_ ? fx::wrap_add_i32(whole, prefix_[fx::min_of(place + 1, held_)])
                              : fx::wrap_add_i32(whole, prefix_[held_]);
    }

    // v(start) + v(start + 1) + ... over length places, counted modulo n.
    int32_t run(uint32_t start, uint32_t length) const
    {
        return fx::wrap_sub_i32(upto(start + length), upto(start));
    }

private:
    uint32_t n_;
    uint32_t held_;
    int32_t prefix_[kHistBins + 1];
};

}  // namespace tarnek::ranging

#endif

// The most instructions each step of a pulse-ranging pass takes per call, counted on the inputs that
// drive its loops furthest: the constants of the bound of docs/performance.md.
#ifndef TARNEK_BENCH_STEP_BOUNDS_H
#define TARNEK_BENCH_STEP_BOUNDS_H

#include "bench/callgrind_counter.h"

namespace tarnek::bench {

// Counts every step on its worst inputs, prints a table of its constants and the bound they give for a
// request of generation 3 or 4 with compensation on (two passes, eight pulses, 24 bins).
void report_step_bounds(CallgrindCounter &counter);

}  // namespace tarnek::bench

#endif

// Counting of the allocators that the kernel double does not interpose: calloc, realloc, the aligned ones.
#ifndef TARNEK_BENCH_COUNTED_ALLOCATORS_H
#define TARNEK_BENCH_COUNTED_ALLOCATORS_H

namespace tarnek::bench {

// Calls hook() on the allocating thread for every calloc, realloc and aligned allocation of the process
// (null: no calls). malloc is counted through the kernel double's observe_allocations. The interposers
// stand in for a sanitizer's own, so only programs built without sanitizers link them.
void set_allocation_hook(void (*hook)());

}  // namespace tarnek::bench

#endif

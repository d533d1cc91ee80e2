// Interposers of calloc, realloc and the aligned allocators: each reports to the program's hook and
// goes on to the C library.
#include "bench/counted_allocators.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace tarnek::bench {

namespace {

// Constant-initialised, so that an allocation before any constructor has run reads it safely.
std::atomic<void (*)()> g_hook{nullptr};

void note_allocation()
{
    if (auto *const hook = g_hook.load(std::memory_order_relaxed)) {
        hook();
    }
}

}  // namespace

void set_allocation_hook(void (*hook)()) { g_hook.store(hook); }

}  // namespace tarnek::bench

using tarnek::bench::note_allocation;

extern "C" {
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);

void *calloc(size_t count, size_t size)
{
    note_allocation();
    return __libc_calloc(count, size);
}

void *realloc(void *p, size_t size)
{
    note_allocation();
    return __libc_realloc(p, size);
}

void *aligned_alloc(size_t alignment, size_t size)
{
    note_allocation();
    return __libc_memalign(alignment, size);
}

void *memalign(size_t alignment, size_t size)
{
    note_allocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void **out, size_t alignment, size_t size)
{
    note_allocation();
    if (alignment % sizeof(void *) != 0 || (alignment & (alignment - 1)) != 0) {
        return EINVAL;
    }
    void *p = __libc_memalign(alignment, size);
    if (p == nullptr) {
        return ENOMEM;
    }
    *out = p;
    return 0;
}
}  // extern "C"

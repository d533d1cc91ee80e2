// The digest of a fuzz target's results, which the corpus replay prints.
#include "fuzz/fuzz_input.h"

namespace tarnek::fuzz {

uint64_t &digest()
{
    static uint64_t value = 14695981039346656037ull;  // FNV-1a offset basis
    return value;
}

}  // namespace tarnek::fuzz

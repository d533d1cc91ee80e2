// Builders of test records: filled with a byte pattern first, so that untouched bytes are visible.
#ifndef TARNEK_TESTS_RECORDS_H
#define TARNEK_TESTS_RECORDS_H

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "tarnek/tarnek_driver.h"

namespace tarnek::testing {

// Fills every byte of a record with one value.
template <typename T>
void fill_bytes(T &record, uint8_t value)
{
    std::memset(static_cast<void *>(&record), value, sizeof record);
}

// Byte-wise equality of two records.
template <typename T>
bool same_bytes(const T &a, const T &b)
{
    return std::memcmp(static_cast<const void *>(&a), static_cast<const void *>(&b), sizeof a) == 0;
}

// Offsets of the bytes where two records differ.
template <typename T>
std::vector<size_t> differing_bytes(const T &a, const T &b)
{
    std::vector<size_t> out;
    const auto *pa = reinterpret_cast<const uint8_t *>(&a);
    const auto *pb = reinterpret_cast<const uint8_t *>(&b);
    for (size_t i = 0; i < sizeof a; ++i) {
        if (pa[i] != pb[i]) {
            out.push_back(i);
        }
    }
    return out;
}

// A histogram with the initialiser's values and the given bins (bin_count = number of bins given).
TARNEK_histogram_bin_data make_histogram(std::initializer_list<int32_t> bins);

// A histogram with the initialiser's values, bin_count bins, and bins 1, 2, 4, ... in all 24 places, so that
// every sum names the bins it was made of; the bytes the initialiser leaves hold 0x5A.
TARNEK_histogram_bin_data powers_of_two(uint8_t bin_count);

}  // namespace tarnek::testing

#endif

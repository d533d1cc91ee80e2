// Merge of the repeated bin groups of a measured histogram into one averaged group per sequence code.
#include "xtalk/merge.h"

#include "arithmetic/fixed_point.h"
#include "arithmetic/hist_bounds.h"
#include "platform/copy_log.h"
#include "tarnek/tarnek_driver.h"

using namespace tarnek::fx;

namespace {

constexpr uint32_t kGroupBins = 4;
// Sequence codes name 0 to 15; 16 and above mark an empty slot.
constexpr uint32_t kCodeValues = 16;
constexpr uint8_t kEmptyCode = 16;
constexpr uint8_t kAmbientCodeLow = 7;
constexpr uint8_t kAmbientCodeHigh = 15;

// Per-code bookkeeping of one merge.
struct CodeTable {
    uint8_t repeats[kCodeValues];
    uint32_t slot[kCodeValues];
};

// The merged layout starts empty: no codes, no bins; bins past the capacity are not cleared.
void clear_merged_layout(TARNEK_histogram_bin_data &merged)
{
    for (uint8_t &code : merged.group_code) {
        code = kEmptyCode;
    }
    merged.bin_count = 0;
    const uint32_t capacity = tarnek::bins_in_array(merged.bin_capacity);
    for (uint32_t i = 0; i < capacity; ++i) {
        merged.bin_data[i] = 0;
    }
}

// Sums the groups of each code into the code's slot, in the order in which the codes first appear.
// The sums are kept at 64 bits so that six full-scale bins cannot overflow before the mean is taken.
uint32_t sum_groups_by_code(const TARNEK_histogram_bin_data &measured, TARNEK_histogram_bin_data &merged,
                            CodeTable &table, int64_t (&sums)[tarnek::kHistBins])
{
    for (uint32_t i = 0; i < tarnek::kHistBins; ++i) {
        sums[i] = merged.bin_data[i];
    }
    uint32_t distinct = 0;
    for (uint32_t g = 0; g < TARNEK_GROUPS; ++g) {
        const uint8_t code = measured.group_code[g];
        // A group labelled with an empty-slot code holds no sequence and takes no slot.
        if (code >= kCodeValues) {
            continue;
        }
        if (table.repeats[code] == 0) {
            table.slot[code] = kGroupBins * distinct;
            merged.group_code[distinct] = code;
            ++distinct;
        }
        for (uint32_t b = 0; b < kGroupBins; ++b) {
            sums[table.slot[code] + b] += measured.bin_data[kGroupBins * g + b];
        }
        ++table.repeats[code];
    }
    return distinct;
}

// Each slot's bins become the rounded mean over the repeats of its code.
void average_repeats(const CodeTable &table, const int64_t (&sums)[tarnek::kHistBins],
                     TARNEK_histogram_bin_data &merged)
{
    for (uint32_t code = 0; code < kCodeValues; ++code) {
        const int64_t repeats = table.repeats[code];
        if (repeats == 0) {
            continue;
        }
        for (uint32_t b = 0; b < kGroupBins; ++b) {
            const uint32_t i = table.slot[code] + b;
            merged.bin_data[i] = sat_i32(rounded_div_i64(sums[i], repeats));
        }
    }
}

}  // namespace

namespace tarnek::xtalk {

void merge_repeated_groups(const TARNEK_histogram_bin_data &measured, TARNEK_histogram_bin_data &merged)
{
    TARNEK_COPY_RECORD(&merged, &measured, "TARNEK_FCTN_00039");
    clear_merged_layout(merged);
    CodeTable table{};
    int64_t sums[kHistBins];
    const uint32_t distinct = sum_groups_by_code(measured, merged, table, sums);
    for (uint32_t j = 0; j < TARNEK_GROUPS; ++j) {
        const uint8_t code = merged.group_code[j];
        merged.group_repeats[j] = code < kCodeValues ? table.repeats[code] : 0;
    }
    merged.bin_count = low_u8(kGroupBins * distinct);
    average_repeats(table, sums, merged);
    const bool ambient_seen = table.repeats[kAmbientCodeLow] != 0 || table.repeats[kAmbientCodeHigh] != 0;
    merged.ambient_bin_count = ambient_seen ? kGroupBins : 0;
}

}  // namespace tarnek::xtalk

extern "C" TARNEK_API int8_t TARNEK_FCTN_00039(const TARNEK_histogram_bin_data *measured,
                                               TARNEK_histogram_bin_data *merged)
{
    if (measured != nullptr && merged != nullptr) {
        tarnek::xtalk::merge_repeated_groups(*measured, *merged);
    }
    return 0;
}

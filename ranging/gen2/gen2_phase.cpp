// Interpolated peak phase of a bin from its window sums: the generation-2 step and the general form.
#include "ranging/gen2/gen2_steps.h"

#include "arithmetic/fixed_point.h"
#include "arithmetic/hist_bounds.h"
#include "ranging/shared/peak_position.h"
#include "ranging/shared/sentinels.h"

using namespace tarnek::fx;
using tarnek::kPhasePerBin;
using tarnek::ranging::kNoPhase;

namespace {

// The peak position of the bin from the side imbalance over the centre excess, limited to 16 bits, then
// reduced into the period (a period of 0: no reduction). The excess is never 0 here.
uint32_t interpolate_phase(uint32_t bin, int64_t imbalance, int64_t excess, uint32_t period_phase)
{
    const int64_t position = tarnek::ranging::peak_position(bin, imbalance, excess);
    // The clamp comes before the narrowing, so a negative position becomes phase 0 instead of
    // wrapping to a large unsigned value.
    const uint32_t phase = low_u32(as_u64(clamp<int64_t>(position, 0, kNoPhase)));
    return mod_u32(phase, period_phase);
}

// Works from plain numbers rather than records: two offsets are taken off the centre and two off
// the side difference before interpolating. A null phase is accepted, and the status is still
// returned.
int8_t general_phase(uint8_t bin, int32_t lower, int32_t centre, int32_t upper, int32_t side_offset_1,
                     int32_t centre_offset_1, int32_t side_offset_2, int32_t centre_offset_2, uint8_t period,
                     uint32_t *phase)
{
    int8_t status = TARNEK_STATUS_OK;
    // This value is what the caller receives with the zero-divisor status, so the output is
    // written on failure too.
    uint32_t result = kNoPhase;
    // Widening to 64 bits first keeps the subtractions from overflowing for any 32-bit inputs. A
    // centre of 300 with offsets 20 and 10 leaves 270.
    const int64_t excess = int64_t{centre} - centre_offset_1 - centre_offset_2;
    if (excess == 0) {
        status = TARNEK_STATUS_ZERO_DIVISOR;
    } else {
        const int64_t imbalance = int64_t{upper} - lower - side_offset_1 - side_offset_2;
        // The period is multiplied as given, whereas the candidate step decodes its record's
        // period first.
        result = interpolate_phase(bin, imbalance, excess, uint32_t{period} * kPhasePerBin);
    }
    if (phase != nullptr) {
        *phase = result;
    }
    return status;
}

}  // namespace

namespace tarnek::ranging {

// Runs on the candidate flags left by the earlier steps and may clear some, so it has to precede
// the report. Bins outside the span keep their old phase.
void interpolate_candidate_phases(const TARNEK_window_sums &sums, TARNEK_gen2_candidates &candidates)
{
    // The span below is built from the candidates record, so the layout must be copied first.
    take_bin_layout(sums, candidates);
    const uint32_t period_phase = uint32_t{TARNEK_decode_vcsel_period(sums.vcsel_period)} * kPhasePerBin;
    const BinSpan span = bin_span(candidates.first_bin, candidates.bin_count);
    for (uint32_t i = span.begin; i < span.end; ++i) {
        // Bins that are not candidates, or are dropped here, get phase 0 rather than kNoPhase.
        uint32_t phase = 0;
        if (candidates.candidate[i] != 0) {
            const int64_t excess = int64_t{sums.centre[i]} - sums.ambient_per_bin;
            if (excess == 0) {
                // No signal in the centre bin: nothing to interpolate from.
                candidates.candidate[i] = 0;
            } else {
                // With lower 100, centre 320, upper 160 and ambient 20, the imbalance is 60 and
                // the excess 300.
                const int64_t imbalance = int64_t{sums.upper_sum[i]} - sums.lower_sum[i];
                phase = interpolate_phase(i, imbalance, excess, period_phase);
            }
        }
        candidates.interpolated_phase[i] = phase;
    }
}

}  // namespace tarnek::ranging

// The second argument is ignored; a null sums or candidates record makes the call do nothing.
extern "C" TARNEK_API void TARNEK_FCTN_00009(const TARNEK_window_sums *sums, const void * /*unused*/,
                                             TARNEK_gen2_candidates *candidates)
{
    if (sums != nullptr && candidates != nullptr) {
        tarnek::ranging::interpolate_candidate_phases(*sums, *candidates);
    }
}

extern "C" TARNEK_API int8_t TARNEK_FCTN_00015(uint8_t bin, int32_t lower, int32_t centre, int32_t upper,
                                               int32_t side_offset_1, int32_t centre_offset_1, int32_t side_offset_2,
                                               int32_t centre_offset_2, uint8_t period, uint32_t *phase)
{
    return general_phase(bin, lower, centre, upper, side_offset_1, centre_offset_1, side_offset_2, centre_offset_2,
                         period, phase);
}

// Same computation as TARNEK_FCTN_00015, so a change to general_phase alters both exports.
extern "C" TARNEK_API int8_t TARNEK_FCTN_00036(uint8_t bin, int32_t lower, int32_t centre, int32_t upper,
                                               int32_t side_offset_1, int32_t centre_offset_1, int32_t side_offset_2,
                                               int32_t centre_offset_2, uint8_t period, uint32_t *phase)
{
    return general_phase(bin, lower, centre, upper, side_offset_1, centre_offset_1, side_offset_2, centre_offset_2,
                         period, phase);
}

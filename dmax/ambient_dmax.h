// The ambient DMAX of one target reflectance, as generations 3 and 4 and the ambient-DMAX request compute it.
#ifndef TARNEK_DMAX_AMBIENT_DMAX_H
#define TARNEK_DMAX_AMBIENT_DMAX_H

#include <cstdint>

#include "tarnek/tarnek_records.h"
#include "tarnek/tarnek_working.h"

namespace tarnek::dmax {

// Writes the DMAX in millimetres (0 when it is unavailable) and leaves the intermediate values in the
// working record; a null working record or output writes nothing. Always returns 0.
int8_t ambient_dmax(uint16_t target_reflectance, const TARNEK_dmax_calibration_data *cal,
                    const TARNEK_dmax_config *cfg, const TARNEK_histogram_bin_data *hist, TARNEK_dmax_work *work,
                    int16_t *dmax_mm);

// Every byte a DMAX computation reads besides the target reflectance: the calibration, the DMAX
// configuration and the timing and ambient fields of the histogram.
struct DmaxInputs {
    uint8_t cal[sizeof(TARNEK_dmax_calibration_data)];
    uint8_t cfg[sizeof(TARNEK_dmax_config)];
    uint8_t hist[sizeof(uint16_t) * 3 + sizeof(uint32_t) + sizeof(int32_t)];
};

// The DMAX values of one call's first computation of all reflectances, kept for a second computation in
// the same call (the second pass of the processing driver). Zero-filled, it holds nothing.
struct DmaxSet {
    uint8_t held;
    DmaxInputs inputs;
    int16_t dmax[TARNEK_DMAX_REFLECTANCES];
};

// The DMAX of each reflectance k of the configuration into dmax_mm[k], in order, as ambient_dmax gives
// it; returns the first non-zero status at once. Where neither work nor dmax_mm lies over an input, what
// the reflectances share is computed once. The five computations are a function of the bytes of
// DmaxInputs as they are when the first starts (and of where dmax_mm and work lie, which may be inside
// the calibration or the configuration): so where set holds values computed from the same bytes, it
// writes them in the same order instead, and otherwise keeps the values it computes. work then keeps
// what the first computation left, which is what a second would leave: set is only for a working record
// that nothing else writes in between (the driver's own). set may be null.
int8_t ambient_dmax_of_reflectances(const TARNEK_dmax_calibration_data *cal, const TARNEK_dmax_config *cfg,
                                    const TARNEK_histogram_bin_data *hist, TARNEK_dmax_work *work,
                                    int16_t (&dmax_mm)[TARNEK_DMAX_REFLECTANCES], DmaxSet *set);

}  // namespace tarnek::dmax

#endif

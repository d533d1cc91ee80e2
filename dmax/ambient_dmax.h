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

}  // namespace tarnek::dmax

#endif

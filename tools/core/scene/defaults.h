// The tool's default sensor timing and configuration records, shared by scene, process and demo.
//
// They are not the kernel double's fixtures (kernel_double/fixtures.h), the realistic records of the tests
// and benchmarks: those are another measurement (a 20-bin period, another configuration and calibration),
// and every output of the tool, its documented defaults (docs/tools.md) and the recordings made with it
// rest on these. The fixtures also call the library's exports directly, where the tool loads the library
// at run time.
#ifndef TARNEK_TOOLS_CORE_SCENE_DEFAULTS_H
#define TARNEK_TOOLS_CORE_SCENE_DEFAULTS_H

#include <array>
#include <cstdint>

#include "tarnek/tarnek_records.h"

namespace tarnek::tool {

// Timing and layout of a measurement, as the kernel driver would fill them into a histogram.
struct SensorSetup {
    uint16_t oscillator_frequency = 48288;  // PLL period 2^30 / 48288 = 22236
    uint32_t periods_elapsed = 100;
    uint16_t spad_count = 10240;            // 40 SPADs, 8 fractional bits
    uint16_t pulse_width = 48;              // 3 bins, in sixteenths of a bin
    uint8_t vcsel_period = 5;               // period code 5: 12 bins
    uint16_t reference_phase = 3072;        // zero distance at bin 1.5
    uint8_t phase_start_bin = 0;
    uint8_t reference_start_bin = 0;
    std::array<uint8_t, TARNEK_GROUPS> group_codes{7, 0, 1, 2, 0, 1};  // one ambient group, two repeats
    uint32_t measurement_duration = 33000;
    uint8_t roi_centre_spad = 199;          // row 8, column 8: the centre of the array
    uint8_t roi_size = 0xFF;                // the whole 16 x 16 array
};

// Post-processing configuration for one generation (2, 3 or 4), crosstalk compensation off.
TARNEK_post_process_config default_post_process_config(uint8_t generation);
TARNEK_dmax_calibration_data default_dmax_calibration();
TARNEK_dmax_config default_dmax_config();

}  // namespace tarnek::tool

#endif

// Realistic records and request datagrams: the fuzz seeds, the benchmark inputs and the callgrind requests.
#ifndef TARNEK_FUZZ_FIXTURES_H
#define TARNEK_FUZZ_FIXTURES_H

#include <cstdint>
#include <vector>

#include "tarnek/tarnek_driver.h"
#include "tarnek/tarnek_protocol.h"

namespace tarnek::fixtures {

// Netlink header plus the 16-byte request header; the argument slots start here.
inline constexpr uint32_t kSlotTableOffset = TARNEK_IPP_SLOT_TABLE_OFFSET;
inline constexpr uint32_t kNetlinkHeaderBytes = TARNEK_NLMSG_HEADER_SIZE;

// Process numbers of the requests.
inline constexpr uint8_t kProcessHistogram = TARNEK_IPP_PROC_HIST_PROCESS;
inline constexpr uint8_t kProcessCalibration = TARNEK_IPP_PROC_XTALK_CALIBRATION;
inline constexpr uint8_t kProcessAmbientDmax = TARNEK_IPP_PROC_AMBIENT_DMAX;
inline constexpr uint8_t kProcessDualReflectance = TARNEK_IPP_PROC_DUAL_REFLECTANCE_XTALK;

// A measurement of one target at about 900 mm over ambient light: an ambient group, then five groups
// of which the pulse lies around bin 10. `target_bin` moves the pulse; `ambient` sets the light level.
TARNEK_histogram_bin_data measured_histogram(uint32_t target_bin = 10, int32_t ambient = 50);

// Generation 2, 3 or 4, with or without crosstalk compensation.
TARNEK_post_process_config post_process_config(uint8_t generation, bool xtalk_compensation);

TARNEK_dmax_calibration_data dmax_calibration();
TARNEK_dmax_config dmax_config();

// A calibrated crosstalk shape followed by the area for the expected crosstalk histogram.
TARNEK_xtalk_argument xtalk_argument();

TARNEK_xtalk_calibration_input calibration_input();
TARNEK_dual_reflectance_histograms dual_reflectance_histograms();

// Complete request datagrams, netlink header included, as the kernel driver sends them.
std::vector<uint8_t> histogram_request(uint8_t generation, bool xtalk_compensation, uint32_t target_bin = 10,
                                       int32_t ambient = 50);
std::vector<uint8_t> calibration_request();
std::vector<uint8_t> ambient_dmax_request(uint16_t target_reflectance = 17);
std::vector<uint8_t> dual_reflectance_request(uint8_t subtract_direction = 1);

}  // namespace tarnek::fixtures

#endif

// The project's one set of realistic records and requests: a measurement of one target over ambient light
// as the kernel driver sends it, with the configuration, DMAX, crosstalk and calibration records that go
// with it. The fuzz seeds, the benchmarks, the callgrind requests, the service tests and the soak are all
// built from these; a test that needs something else changes a copy of them.
#ifndef TARNEK_KERNEL_DOUBLE_FIXTURES_H
#define TARNEK_KERNEL_DOUBLE_FIXTURES_H

#include <cstdint>
#include <string>
#include <vector>

#include "request_frame.h"
#include "tarnek/tarnek_driver.h"

namespace tarnek::fixtures {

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

// Requests of the records above, netlink header included, as the kernel driver sends them: tagged
// opaque_0 0x5A, opaque_1 0x10000 plus the process number, opaque_2 0xC0DE.
kernel_double::RequestFrame histogram_request(uint8_t generation, bool xtalk_compensation, uint32_t target_bin = 10,
                                              int32_t ambient = 50);
kernel_double::RequestFrame calibration_request();
kernel_double::RequestFrame ambient_dmax_request(uint16_t target_reflectance = 17);
kernel_double::RequestFrame dual_reflectance_request(uint8_t subtract_direction = 1);

// The request of a process: generation 3 with compensation for process 1; a number that is no process
// gets the request of process 4.
kernel_double::RequestFrame typical_request(uint8_t process_no);

struct NamedRequest {
    std::string name;
    kernel_double::RequestFrame request;
};

// Every kind of realistic request: process 1 in each generation without and with compensation, in that
// order, then processes 2, 3 and 4.
std::vector<NamedRequest> realistic_requests();

}  // namespace tarnek::fixtures

#endif

// The demo's lines on the terminal: the service, the calibration, the legend and the line of each frame,
// and the lines of the ambient-DMAX and dual-reflectance requests.
#ifndef TARNEK_TOOLS_CORE_DEMO_DEMO_LINES_H
#define TARNEK_TOOLS_CORE_DEMO_DEMO_LINES_H

#include <cstdint>
#include <string>
#include <vector>

#include "tarnek/tarnek_records.h"
#include "tools/core/scene/scene.h"
#include "tools/core/wire/datagram_layout.h"

namespace tarnek::tool {

// "service up: LIBRARY, ping of 32 bytes".
std::string service_line(const std::string &library, const Bytes &ping);
// The plane model and the shape that the crosstalk calibration gave.
std::string calibration_line(const TARNEK_xtalk_bin_data &shape, const TARNEK_xtalk_plane_model &plane);
// What the frame lines hold, said once before them.
std::string frame_legend();
// "[  3/30] gen 2 two-targets     1/2  ": where a frame stands in the run.
std::string frame_place(unsigned done, unsigned total, unsigned generation, const std::string &scene, unsigned frame,
                        unsigned frames);
// The true distances, each reported target with its range, sigma and status, and the DMAX values of
// generations 3 and 4.
std::string frame_line(const std::vector<TargetTruth> &truth, const TARNEK_range_results &r, uint8_t generation);
std::string ambient_dmax_line(unsigned reflectance, int32_t ambient_per_bin, int dmax_mm);
std::string dual_reflectance_line(const Bytes &reply);

}  // namespace tarnek::tool

#endif

// A frame of the report as the page's script reads it: its row of the index, which the page reads as it
// opens, and its details, which it reads only when the frame is opened.
#ifndef TARNEK_TOOLS_CORE_REPORT_FRAME_DATA_H
#define TARNEK_TOOLS_CORE_REPORT_FRAME_DATA_H

#include <cstddef>
#include <string>

#include "tools/core/capture/frame_source.h"
#include "tools/core/report/frame_analysis.h"

namespace tarnek::tool {

// Appends the index row {"i": number, "g": generation, "s": scene index, "f": frame within the scene (0
// when unknown), "c": the request's frame in a capture (only from a capture), "r": reply status when not
// ok, "a": 1 when the offline call agrees, "m": misses, "b": of them biased misses, "n": false targets (all
// three null when not scored), "e": range and status of each reported target, one after the other, "t":
// the true distances in whole mm, or null when the truth is not known}.
void append_frame_index(std::string &out, size_t index, int scene, const FrameExchange &f, const FrameAnalysis &a);
// Appends the details {"E": entries [index, status, range, low, high, sigma, signal, ambient, peak phase,
// start bin, end bin, window bins, peak rate, true target assigned or -1, 1 when inside that target's
// band] with null for fields the generation does not write, "D": DMAX or null, "P": picture}.
void append_frame_details(std::string &out, const FrameAnalysis &a);

}  // namespace tarnek::tool

#endif

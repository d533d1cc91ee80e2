// How much worse side B may be than side A before a comparison fails: the syntax of `--fail-if-worse`
// and the check of a comparison's rows against it.
#ifndef TARNEK_TOOLS_CORE_COMPARE_TOLERANCES_H
#define TARNEK_TOOLS_CORE_COMPARE_TOLERANCES_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/core/compare/comparison.h"

namespace tarnek::tool {

// Each outcome's allowance; those not named allow nothing, except `changed`, which is checked only
// when named.
struct Tolerances {
    double detection = 0;        // fraction (0.01 for "1%"): B's detection may be this much lower
    double bias_mm = 0;          // B's |bias| may be this much larger
    double spread_mm = 0;        // B's spread may be this much larger
    double false_per_frame = 0;  // B's false targets per frame may be this many more
    bool check_changed = false;
    uint64_t changed = 0;        // at most this many frames may change their verdict
};

// "detection=1%,bias=5mm,spread=5mm,false=0.02,changed=3" (units optional: % for detection, mm for bias
// and spread; "detection=0.01" is 1 % too, as a fraction). Throws UsageError naming the bad part.
Tolerances parse_tolerances(const std::string &text);

// What is worse on side B than the tolerances allow, one line each ("two-targets, generation 3:
// detection 83.3 % -> 66.7 %, 16.7 points lower, allowed 1.0"); empty when nothing is.
std::vector<std::string> worse_than(const Comparison &c, const Tolerances &t);

// The verdict of the gate under the comparison's table: "not worse than TOLERANCES", or "worse than
// TOLERANCES:" and what is worse, a line each.
std::string gate_text(const std::string &tolerances, const std::vector<std::string> &worse);

}  // namespace tarnek::tool

#endif

// One histogram-processing request run step by step through the library's exported steps, with what each
// step decided: the merge and the expected crosstalk, per pass the prepared histogram, the thresholds,
// the candidates or pulses and their measurements, the reporting with its limits, the crosstalk monitor;
// and, against the scene's truth, the step that rejected each true target and by how much.
#ifndef TARNEK_TOOLS_CORE_EXPLAIN_EXPLAIN_H
#define TARNEK_TOOLS_CORE_EXPLAIN_EXPLAIN_H

#include <cstdint>
#include <string>
#include <vector>

#include "tarnek/tarnek_driver.h"
#include "tools/core/analysis/scoring.h"
#include "tools/core/driver/driver_library.h"
#include "tools/core/process/process_runner.h"
#include "tools/core/scene/scene.h"

namespace tarnek::tool {

// What became of a generation-2 candidate bin, in the order of the steps.
enum class CandidateFate {
    BelowThreshold,    // window total not above the threshold (TARNEK_FCTN_00006)
    NotPeakShaped,     // above it, but not shaped as a peak (TARNEK_FCTN_00007)
    NoSigma,           // the sigma could not be computed (TARNEK_FCTN_00008)
    CentreAtAmbient,   // no excess over the ambient to interpolate a phase from (TARNEK_FCTN_00009)
    SignalTooLow,      // signal not above min_signal_events (TARNEK_FCTN_00010)
    SigmaAtLimit,      // sigma not below max_sigma (TARNEK_FCTN_00010)
    NoRoom,            // four targets reported before it (TARNEK_FCTN_00010)
    Reported,
};

// One bin of the generation-2 search with its window sums and the candidate steps' flags.
struct Gen2Bin {
    unsigned bin = 0;
    int32_t window_total = 0;  // of the detection windows, against the threshold
    bool above = false;
    int32_t lower_excess = 0;  // of the ranging windows, the peak shape's test
    int32_t upper_excess = 0;
    bool peak_shape = false;
    uint16_t sigma = 0xFFFF;
    uint32_t phase = 0;
    int32_t signal = 0;        // ranging window total minus its ambient
    CandidateFate fate = CandidateFate::BelowThreshold;
    int entry = -1;
};

// What became of a pulse of generations 3 and 4.
enum class PulseFate {
    NoPeak,        // the peak step found no peak (peak bin 255)
    SignalTooLow,  // signal not above min_signal_events
    NoRoom,        // four targets reported before it
    NotFilled,     // counted, but a failed rate step before it left its entry unwritten
    Reported,
};

// One pulse: its window as detection found it, its measurements, and its reporting.
struct PulseStep {
    unsigned detected_as = 0;        // its number in detection order, from 0
    TARNEK_pulse_data pulse;         // after the per-pulse steps
    int32_t largest_crossing = -1;   // generation 3: the largest rise of the filter output from <= 0 to >= 1
                                     // in the window, -1 when the output never crosses
    PulseFate fate = PulseFate::NoPeak;
    int entry = -1;
};

// The phase window of the reporting step (TARNEK_FCTN_00029): a peak phase outside it gets status 5.
struct PhaseWindow {
    bool has_low = false;  // the lower bound applies only when zero distance lies above the margin
    uint32_t low = 0;      // 1/2048 bin
    uint32_t high = 0;     // 1/2048 bin, in 16 bits as the step forms it
};

struct PassStep {
    unsigned pass = 0;        // 0 or 1
    bool subtracts_xtalk = false;
    bool ran = false;         // a pass after a failed one is skipped
    int8_t status = 0;
    TARNEK_histogram_bin_data prepared;  // zero distance, ambient estimated, ambient bins removed
    TARNEK_histogram_bin_data working;   // the same with the crosstalk subtracted (when it is)
    TARNEK_histogram_bin_data aligned_xtalk;
    // Generation 2.
    int32_t gen2_threshold = 0;
    int32_t gen2_ambient_per_window = 0;
    std::vector<Gen2Bin> gen2_bins;
    // Generations 3 and 4.
    int16_t dmax[TARNEK_DMAX_REFLECTANCES] = {};
    int8_t dmax_status = 0;
    std::vector<int32_t> thresholds;
    std::vector<uint8_t> above;
    std::vector<uint8_t> pulse_of_bin;
    unsigned scan_start_bin = 0;
    unsigned period_bins = 0;
    std::vector<PulseStep> pulses;  // in reporting order (after TARNEK_FCTN_00028)
    TARNEK_range_results results;   // after the pass
    int monitor_entry = -1;         // the first pass: the entry copied into the crosstalk monitor, or -1
};

// Why a true target was not detected, or that it was.
struct TargetVerdict {
    std::string step;       // "detected", "threshold", "peak", "signal", "sigma limit", "phase margins", ...
    std::string function;   // the export whose decision it was ("TARNEK_FCTN_00018"), empty for the scoring
    std::string reason;     // in words, with the numbers
    double margin = 0;      // by how much, in `unit`: negative short of passing, positive beyond a limit
    std::string unit;       // "events", "mm", "1/2048 bin", ""
    bool rejected = true;   // false for a detection with a valid status
};

struct Explanation {
    unsigned generation = 0;
    TARNEK_post_process_config config;  // as the request gave it
    TARNEK_histogram_bin_data merged;   // TARNEK_FCTN_00039
    bool compensation = false;
    uint32_t xtalk_rate = 0;
    int8_t xtalk_status = 0;            // of TARNEK_FCTN_00040 and TARNEK_FCTN_00041
    TARNEK_histogram_bin_data expected_xtalk;
    std::vector<PassStep> passes;
    PhaseWindow phase_window;           // of the histogram the last pass ranged
    uint32_t sigma_limit = 0;           // 1/32 mm: max_sigma x 32 (generations 3, 4), max_sigma (2); 0 none
    double mm_per_phase = 0;            // of the range conversion, for margins in millimetres
    int8_t status = 0;
    TARNEK_range_results results;
    // TARNEK_hist_process_data on the same records, for the check that the steps gave its results.
    int8_t driver_status = 0;
    TARNEK_range_results driver_results;
    bool same_as_driver = false;
    // The scene's truth, where the input carries it.
    bool truth_known = false;
    std::vector<TargetTruth> truth;
    FrameScore score;
    std::vector<TargetVerdict> verdicts;  // per true target
};

// Runs the request's processing step by step and calls TARNEK_hist_process_data on the same records for
// the check; `truth` is null when the input does not know the scene.
Explanation explain_request(const DriverLibrary &lib, const ProcessRequest &request,
                            const std::vector<TargetTruth> *truth);

// The words of the fates, for the text and the JSON.
const char *candidate_fate_name(CandidateFate fate);
const char *pulse_fate_name(PulseFate fate);

}  // namespace tarnek::tool

#endif

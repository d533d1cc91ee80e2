// The call table: every exported processing function with its arguments, and the running of one call.
#include "conformance/calls.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tarnek/tarnek_driver.h"

namespace tarnek::conformance {

namespace {

// A mistake in the table itself (an invoker reading an argument as another width or type): the set
// cannot be trusted to call what it says, so nothing goes on.
[[noreturn]] void table_error(const CallEntry &call, const char *what, std::size_t i)
{
    // Argument indices are zero-based positions in the table entry. For a mistake in the result,
    // callers pass args.size(), one past the last argument, so an entry with three arguments
    // reports its result as argument 3.
    std::fprintf(stderr, "conformance: call table of %s: %s of argument %zu\n", call.name, what, i);
    // Abort does no unwinding, so the record blocks that run_call still holds are left to the end
    // of the process. Because the function does not return, the checks that call it need no error
    // path of their own.
    std::abort();
}

// Describes a by-value argument. The width is both the number of input bytes run_call consumes for
// it and the width Frame::scalar demands when the invoker reads it, so it must equal the size of
// the C parameter. The table uses 1, 2, 4 and 8. The null type name marks a value without fields.
ArgEntry scalar(const char *name, std::size_t width) { return {ArgKind::kScalar, width, name, nullptr}; }

// These are macros because a function could not turn the type into both its sizeof and its
// spelling. The size is that of the compiled struct, so the input carries the native memory image,
// padding included. An input record must come back from the call byte for byte as it went in, or
// run_call lists its name in changed_inputs.
#define TARNEK_IN(type, name) ArgEntry{ArgKind::kInput, sizeof(type), name, #type}
// An output is a record the call may write, not one that starts empty: run_call fills it from the
// input too. Records that a function both reads and updates therefore belong here, and their bytes
// after the call become part of the compared output.
#define TARNEK_OUT(type, name) ArgEntry{ArgKind::kOutput, sizeof(type), name, #type}
// A value written through a pointer (a phase, a sigma, a rate): an output without fields.
#define TARNEK_OUT_VALUE(type, name) ArgEntry{ArgKind::kOutput, sizeof(type), name, nullptr}

using Hist = TARNEK_histogram_bin_data;

// The arguments of the general phase interpolation, exported twice.
std::vector<ArgEntry> phase_interpolation_args()
{
    // The order here fixes the indices the invokers use: bin is 0, the seven signed four-byte
    // values are 1 to 7, period is 8 and phase is 9. The input takes 1 + 7 * 4 + 1 + 4 = 34 bytes,
    // the last four being the initial content of phase. With the one-byte result the output is 5
    // bytes.
    return {scalar("bin", 1),           scalar("lower", 4),           scalar("centre", 4),
            scalar("upper", 4),         scalar("side_offset_1", 4),   scalar("centre_offset_1", 4),
            scalar("side_offset_2", 4), scalar("centre_offset_2", 4), scalar("period", 1),
            TARNEK_OUT_VALUE(uint32_t, "phase")};
}

// The arguments of the two window-sum sigma estimators.
std::vector<ArgEntry> window_sigma_args()
{
    // The crosstalk values come centre first, at indices 6, 7 and 8, while the histogram values at
    // 1, 2 and 3 run lower, centre, upper. The input takes 1 + 9 * 4 + 2 + 2 = 41 bytes, and the
    // output is 1 + 2 = 3 bytes with the result.
    return {scalar("sigma_ref", 1),    scalar("lower", 4),        scalar("centre", 4),
            scalar("upper", 4),        scalar("signal_lower", 4), scalar("signal_upper", 4),
            scalar("xtalk_centre", 4), scalar("xtalk_lower", 4),  scalar("xtalk_upper", 4),
            scalar("ambient", 4),      scalar("oscillator_frequency", 2), TARNEK_OUT_VALUE(uint16_t, "sigma_out")};
}

// Each entry gives the name, the width of the return value (0 for a void function), the arguments
// in input order, and an invoker that fetches them by index. The Frame checks compare kind and
// size only. Two neighbouring arguments of the same size, such as two histograms or two 32-bit
// values, can be swapped in an invoker without being caught, so index and list order must be
// matched by hand.
std::vector<CallEntry> make_table()
{
    // Argument order also sets the byte layout of input and output, so moving an argument within
    // an entry changes the meaning of input already prepared for that call. The order of the
    // entries themselves matters only to code that walks the table, since find_call goes by name.
    return {
        // ---- Records ----
        {"TARNEK_init_histogram_bin_data_struct", 0,
         {scalar("bin_value", 4), scalar("count", 2), TARNEK_OUT(TARNEK_histogram_bin_data, "hist")},
         [](Frame &f) { TARNEK_init_histogram_bin_data_struct(f.i32(0), f.u16(1), f.rec<Hist>(2)); }},
        {"TARNEK_copy_xtalk_bin_data_to_histogram_data_struct", 0,
         {TARNEK_IN(TARNEK_xtalk_bin_data, "xtalk_data"), TARNEK_OUT(TARNEK_histogram_bin_data, "hist")},
         [](Frame &f) {
             TARNEK_copy_xtalk_bin_data_to_histogram_data_struct(f.rec<TARNEK_xtalk_bin_data>(0), f.rec<Hist>(1));
         }},

        // ---- Fixed-point conversions ----
        {"TARNEK_calc_pll_period_us", 4, {scalar("oscillator_frequency", 2)},
         [](Frame &f) { f.result(TARNEK_calc_pll_period_us(f.u16(0))); }},
        {"TARNEK_calc_pll_period_mm", 4, {scalar("oscillator_frequency", 2)},
         [](Frame &f) { f.result(TARNEK_calc_pll_period_mm(f.u16(0))); }},
        {"TARNEK_duration_maths", 4,
         {scalar("pll_period", 4), scalar("width", 4), scalar("window", 4), scalar("periods", 4)},
         [](Frame &f) { f.result(TARNEK_duration_maths(f.u32(0), f.u32(1), f.u32(2), f.u32(3))); }},
        {"TARNEK_events_per_spad_maths", 4, {scalar("events", 4), scalar("spad_count", 2), scalar("duration", 4)},
         [](Frame &f) { f.result(TARNEK_events_per_spad_maths(f.i32(0), f.u16(1), f.u32(2))); }},
        {"TARNEK_rate_maths", 4, {scalar("events", 4), scalar("duration", 4)},
         [](Frame &f) { f.result(TARNEK_rate_maths(f.i32(0), f.u32(1))); }},
        {"TARNEK_rate_per_spad_maths", 4,
         {scalar("frac_bits", 4), scalar("rate", 4), scalar("spad_count", 2), scalar("max_value", 4)},
         [](Frame &f) { f.result(TARNEK_rate_per_spad_maths(f.u32(0), f.u32(1), f.u16(2), f.u32(3))); }},
        {"TARNEK_range_maths", 4,
         {scalar("oscillator_frequency", 2), scalar("phase", 2), scalar("zero_phase", 2), scalar("frac_bits", 1),
          scalar("gain", 4), scalar("offset_mm", 4)},
         [](Frame &f) { f.result(TARNEK_range_maths(f.u16(0), f.u16(1), f.u16(2), f.u8(3), f.i32(4), f.i32(5))); }},
        {"TARNEK_isqrt", 4, {scalar("num", 4)}, [](Frame &f) { f.result(TARNEK_isqrt(f.u32(0))); }},
        {"TARNEK_decode_vcsel_period", 1, {scalar("code", 1)},
         [](Frame &f) { f.result(TARNEK_decode_vcsel_period(f.u8(0))); }},
        {"TARNEK_decode_row_col", 0,
         {scalar("spad_number", 1), TARNEK_OUT_VALUE(uint8_t, "row"), TARNEK_OUT_VALUE(uint8_t, "col")},
         [](Frame &f) { TARNEK_decode_row_col(f.u8(0), f.rec<uint8_t>(1), f.rec<uint8_t>(2)); }},
        {"TARNEK_hist_calc_zero_distance_phase", 0, {TARNEK_OUT(TARNEK_histogram_bin_data, "hist")},
         [](Frame &f) { TARNEK_hist_calc_zero_distance_phase(f.rec<Hist>(0)); }},

        // ---- Ambient estimation and removal ----
        {"TARNEK_hist_estimate_ambient_from_thresholded_bins", 0,
         {scalar("threshold_sigma", 4), TARNEK_OUT(TARNEK_histogram_bin_data, "hist")},
         [](Frame &f) { TARNEK_hist_estimate_ambient_from_thresholded_bins(f.i32(0), f.rec<Hist>(1)); }},
        {"TARNEK_hist_estimate_ambient_from_ambient_bins", 0, {TARNEK_OUT(TARNEK_histogram_bin_data, "hist")},
         [](Frame &f) { TARNEK_hist_estimate_ambient_from_ambient_bins(f.rec<Hist>(0)); }},
        {"TARNEK_hist_remove_ambient_bins", 0, {TARNEK_OUT(TARNEK_histogram_bin_data, "hist")},
         [](Frame &f) { TARNEK_hist_remove_ambient_bins(f.rec<Hist>(0)); }},
        {"TARNEK_hist_find_min_max_bin_values", 0, {TARNEK_OUT(TARNEK_histogram_bin_data, "hist")},
         [](Frame &f) { TARNEK_hist_find_min_max_bin_values(f.rec<Hist>(0)); }},

        // ---- Histogram processing driver ----
        {"TARNEK_hist_process_data", 1,
         {TARNEK_IN(TARNEK_dmax_calibration_data, "dmax_cal"), TARNEK_OUT(TARNEK_dmax_config, "dmax_cfg"),
          TARNEK_OUT(TARNEK_post_process_config, "config"), TARNEK_IN(TARNEK_histogram_bin_data, "hist"),
          TARNEK_OUT(TARNEK_xtalk_argument, "xtalk"), TARNEK_OUT(TARNEK_range_results, "results")},
         [](Frame &f) {
             // Here config and xtalk are outputs along with dmax_cfg and results, so what the
             // driver leaves in them is part of the compared output. Only dmax_cal and hist are
             // held to staying unchanged.
             f.result(TARNEK_hist_process_data(f.rec<TARNEK_dmax_calibration_data>(0), f.rec<TARNEK_dmax_config>(1),
                                               f.rec<TARNEK_post_process_config>(2), f.rec<Hist>(3),
                                               f.rec<TARNEK_xtalk_argument>(4), f.rec<TARNEK_range_results>(5)));
         }},

        // ---- Crosstalk alignment and subtraction ----
        {"TARNEK_FCTN_00004", 0,
         {TARNEK_IN(TARNEK_histogram_bin_data, "ref"), TARNEK_OUT(TARNEK_histogram_bin_data, "target"),
          TARNEK_OUT(TARNEK_histogram_bin_data, "aligned")},
         [](Frame &f) { TARNEK_FCTN_00004(f.rec<Hist>(0), f.rec<Hist>(1), f.rec<Hist>(2)); }},

        // ---- Generation 2 ----
        {"TARNEK_FCTN_00003", 1,
         {TARNEK_IN(TARNEK_post_process_config, "config"), TARNEK_IN(TARNEK_histogram_bin_data, "hist"),
          TARNEK_IN(TARNEK_histogram_bin_data, "xtalk"), TARNEK_OUT(TARNEK_window_sums, "window_sums_1"),
          TARNEK_OUT(TARNEK_window_sums, "window_sums_2"), TARNEK_OUT(TARNEK_window_sums, "window_sums_3"),
          TARNEK_OUT(TARNEK_gen2_candidates, "candidates"), TARNEK_OUT(TARNEK_range_results, "results")},
         [](Frame &f) {
             // The three window sums are separate blocks of one type, passed in the order of
             // indices 3, 4 and 5. Their size check cannot tell them apart, and neither can it
             // tell the histogram at 1 from the crosstalk at 2. In the output they follow the
             // one-byte result in the same order, before candidates and results.
             f.result(TARNEK_FCTN_00003(f.rec<TARNEK_post_process_config>(0), f.rec<Hist>(1), f.rec<Hist>(2),
                                        f.rec<TARNEK_window_sums>(3), f.rec<TARNEK_window_sums>(4),
                                        f.rec<TARNEK_window_sums>(5), f.rec<TARNEK_gen2_candidates>(6),
                                        f.rec<TARNEK_range_results>(7)));
         }},
        {"TARNEK_FCTN_00005", 0,
         {scalar("half_width", 1), TARNEK_IN(TARNEK_histogram_bin_data, "hist"),
          TARNEK_OUT(TARNEK_window_sums, "sums")},
         [](Frame &f) { TARNEK_FCTN_00005(f.u8(0), f.rec<Hist>(1), f.rec<TARNEK_window_sums>(2)); }},
        {"TARNEK_FCTN_00006", 0,
         {scalar("sigma", 4), TARNEK_IN(TARNEK_window_sums, "sums"), TARNEK_OUT(TARNEK_gen2_candidates, "candidates")},
         [](Frame &f) {
             // The candidates record is seeded from the input like every output, so a step that
             // depends on fields filled in earlier can be run alone by supplying a record that
             // already holds them.
             TARNEK_FCTN_00006(f.i32(0), f.rec<TARNEK_window_sums>(1), f.rec<TARNEK_gen2_candidates>(2));
         }},
        {"TARNEK_FCTN_00007", 0,
         {TARNEK_IN(TARNEK_window_sums, "sums"), TARNEK_OUT(TARNEK_gen2_candidates, "candidates")},
         [](Frame &f) { TARNEK_FCTN_00007(f.rec<TARNEK_window_sums>(0), f.rec<TARNEK_gen2_candidates>(1)); }},
        {"TARNEK_FCTN_00008", 0,
         {scalar("sigma_ref", 1), TARNEK_IN(TARNEK_window_sums, "sums"), TARNEK_IN(TARNEK_window_sums, "xtalk_sums"),
          TARNEK_OUT(TARNEK_gen2_candidates, "candidates")},
         [](Frame &f) {
             // Index 1 is the sums of the measurement and index 2 those of the crosstalk. Both
             // have the same type, so only this order keeps them apart.
             TARNEK_FCTN_00008(f.u8(0), f.rec<TARNEK_window_sums>(1), f.rec<TARNEK_window_sums>(2),
                               f.rec<TARNEK_gen2_candidates>(3));
         }},
        {"TARNEK_FCTN_00009", 0,
         {TARNEK_IN(TARNEK_window_sums, "sums"), TARNEK_OUT(TARNEK_gen2_candidates, "candidates")},
         [](Frame &f) {
             // The second C parameter is fixed to null and has no table entry, so it takes no
             // input bytes. From there on table index and C position differ: candidates is index 1
             // but the third parameter.
             TARNEK_FCTN_00009(f.rec<TARNEK_window_sums>(0), nullptr, f.rec<TARNEK_gen2_candidates>(1));
         }},
        {"TARNEK_FCTN_00010", 0,
         {scalar("min_signal", 4), scalar("max_sigma", 2), TARNEK_IN(TARNEK_histogram_bin_data, "hist"),
          TARNEK_IN(TARNEK_window_sums, "sums"), TARNEK_IN(TARNEK_gen2_candidates, "candidates"),
          TARNEK_OUT(TARNEK_range_results, "results")},
         [](Frame &f) {
             // Unlike in the four entries before this one, candidates is an input here. A write to
             // it would be reported in changed_inputs instead of appearing in the output.
             TARNEK_FCTN_00010(f.i32(0), f.u16(1), f.rec<Hist>(2), f.rec<TARNEK_window_sums>(3),
                               f.rec<TARNEK_gen2_candidates>(4), f.rec<TARNEK_range_results>(5));
         }},
        {"TARNEK_FCTN_00015", 1, phase_interpolation_args(),
         [](Frame &f) {
             // Indices 1 to 7 are read as signed 32-bit values and the period at 8 as one byte,
             // following phase_interpolation_args. A change to that list has to be carried into
             // both invokers that use it.
             f.result(TARNEK_FCTN_00015(f.u8(0), f.i32(1), f.i32(2), f.i32(3), f.i32(4), f.i32(5), f.i32(6), f.i32(7),
                                        f.u8(8), f.rec<uint32_t>(9)));
         }},
        {"TARNEK_FCTN_00036", 1, phase_interpolation_args(),
         [](Frame &f) {
             // The shared argument list gives this call the same 34-byte layout as the other phase
             // interpolation, so one input can be run through both exports and the 5-byte outputs
             // compared directly.
             f.result(TARNEK_FCTN_00036(f.u8(0), f.i32(1), f.i32(2), f.i32(3), f.i32(4), f.i32(5), f.i32(6), f.i32(7),
                                        f.u8(8), f.rec<uint32_t>(9)));
         }},

        // ---- Rate and range ----
        {"TARNEK_FCTN_00011", 1,
         {scalar("pulse_width", 2), scalar("oscillator_frequency", 2), scalar("periods_elapsed", 4),
          scalar("spad_count", 2), TARNEK_OUT(TARNEK_range_data, "entry")},
         [](Frame &f) {
             f.result(TARNEK_FCTN_00011(f.u16(0), f.u16(1), f.u32(2), f.u16(3), f.rec<TARNEK_range_data>(4)));
         }},
        {"TARNEK_FCTN_00012", 0, {scalar("gain", 2), scalar("offset_mm", 2), TARNEK_OUT(TARNEK_range_data, "entry")},
         [](Frame &f) { TARNEK_FCTN_00012(f.u16(0), f.i16(1), f.rec<TARNEK_range_data>(2)); }},

        // ---- Sigma estimation ----
        {"TARNEK_FCTN_00013", 0,
         {scalar("bin", 1), scalar("half_width", 1), TARNEK_IN(TARNEK_histogram_bin_data, "hist"),
          TARNEK_OUT_VALUE(int32_t, "lower_out"), TARNEK_OUT_VALUE(int32_t, "centre_out"),
          TARNEK_OUT_VALUE(int32_t, "upper_out")},
         [](Frame &f) {
             // Each of the three pointers gets its own four-byte block. The function returns
             // nothing, so the output is exactly 12 bytes: lower at offset 0, centre at 4 and
             // upper at 8.
             TARNEK_FCTN_00013(f.u8(0), f.u8(1), f.rec<Hist>(2), f.rec<int32_t>(3), f.rec<int32_t>(4),
                               f.rec<int32_t>(5));
         }},
        {"TARNEK_FCTN_00014", 1, window_sigma_args(),
         [](Frame &f) {
             // The arguments are passed straight through in the order of window_sigma_args, so
             // index 6 is the crosstalk centre and 7 and 8 are its lower and upper neighbours.
             // Sorting them to match the histogram triple would feed the function the wrong values
             // without tripping a width check.
             f.result(TARNEK_FCTN_00014(f.u8(0), f.i32(1), f.i32(2), f.i32(3), f.i32(4), f.i32(5), f.i32(6), f.i32(7),
                                        f.i32(8), f.i32(9), f.u16(10), f.rec<uint16_t>(11)));
         }},
        {"TARNEK_FCTN_00045", 1, window_sigma_args(),
         [](Frame &f) {
             f.result(TARNEK_FCTN_00045(f.u8(0), f.i32(1), f.i32(2), f.i32(3), f.i32(4), f.i32(5), f.i32(6), f.i32(7),
                                        f.i32(8), f.i32(9), f.u16(10), f.rec<uint16_t>(11)));
         }},
        {"TARNEK_FCTN_00042", 2,
         {scalar("rate_factor", 1), scalar("rate_scale", 1), scalar("floor_term", 1),
          TARNEK_OUT(TARNEK_range_data, "entry")},
         [](Frame &f) { f.result(TARNEK_FCTN_00042(f.u8(0), f.u8(1), f.u8(2), f.rec<TARNEK_range_data>(3))); }},
        {"TARNEK_FCTN_00044", 2,
         {scalar("signal_term", 1), scalar("ambient_factor", 1), scalar("floor_term", 1),
          TARNEK_OUT(TARNEK_range_data, "entry")},
         [](Frame &f) { f.result(TARNEK_FCTN_00044(f.u8(0), f.u8(1), f.u8(2), f.rec<TARNEK_range_data>(3))); }},
        {"TARNEK_FCTN_00043", 4, {scalar("a", 4), scalar("b", 4)},
         [](Frame &f) { f.result(TARNEK_FCTN_00043(f.u32(0), f.u32(1))); }},
        {"TARNEK_FCTN_00046", 4, {scalar("value", 8), scalar("width", 4)},
         [](Frame &f) { f.result(TARNEK_FCTN_00046(f.u64(0), f.u32(1))); }},

        // ---- Generations 3 and 4 and their pulse steps ----
        {"TARNEK_FCTN_00017", 1,
         {TARNEK_IN(TARNEK_dmax_calibration_data, "dmax_cal"), TARNEK_OUT(TARNEK_dmax_config, "dmax_cfg"),
          TARNEK_IN(TARNEK_post_process_config, "config"), TARNEK_IN(TARNEK_histogram_bin_data, "hist"),
          TARNEK_IN(TARNEK_histogram_bin_data, "xtalk"), TARNEK_OUT(TARNEK_pulse_work_data, "work"),
          TARNEK_OUT(TARNEK_dmax_work, "dmax_work"), TARNEK_OUT(TARNEK_range_results, "results")},
         [](Frame &f) {
             // The configuration is an input here, although the top-level driver entry lists it as
             // an output, so a change made to it at this level is reported as a changed input. The
             // work records are outputs, which makes intermediate state comparable and not only
             // the results.
             f.result(TARNEK_FCTN_00017(f.rec<TARNEK_dmax_calibration_data>(0), f.rec<TARNEK_dmax_config>(1),
                                        f.rec<TARNEK_post_process_config>(2), f.rec<Hist>(3), f.rec<Hist>(4),
                                        f.rec<TARNEK_pulse_work_data>(5), f.rec<TARNEK_dmax_work>(6),
                                        f.rec<TARNEK_range_results>(7)));
         }},
        {"TARNEK_FCTN_00033", 1,
         {TARNEK_IN(TARNEK_dmax_calibration_data, "dmax_cal"), TARNEK_OUT(TARNEK_dmax_config, "dmax_cfg"),
          TARNEK_IN(TARNEK_post_process_config, "config"), TARNEK_IN(TARNEK_histogram_bin_data, "hist"),
          TARNEK_IN(TARNEK_histogram_bin_data, "xtalk"), TARNEK_OUT(TARNEK_pulse_work_data, "work"),
          TARNEK_OUT(TARNEK_bin_window_data, "data"), TARNEK_OUT(TARNEK_dmax_work, "dmax_work"),
          TARNEK_OUT(TARNEK_range_results, "results")},
         [](Frame &f) {
             // The arguments match the entry above except for the extra window record at index 6,
             // which moves dmax_work to 7 and results to 8. Copying index numbers between the two
             // invokers would therefore be wrong from 6 onwards.
             f.result(TARNEK_FCTN_00033(f.rec<TARNEK_dmax_calibration_data>(0), f.rec<TARNEK_dmax_config>(1),
                                        f.rec<TARNEK_post_process_config>(2), f.rec<Hist>(3), f.rec<Hist>(4),
                                        f.rec<TARNEK_pulse_work_data>(5), f.rec<TARNEK_bin_window_data>(6),
                                        f.rec<TARNEK_dmax_work>(7), f.rec<TARNEK_range_results>(8)));
         }},
        {"TARNEK_FCTN_00016", 0, {TARNEK_OUT(TARNEK_pulse_work_data, "work")},
         [](Frame &f) { TARNEK_FCTN_00016(f.rec<TARNEK_pulse_work_data>(0)); }},
        {"TARNEK_FCTN_00018", 1,
         {scalar("gain", 2), scalar("sigma", 1), scalar("min_threshold", 4), scalar("xtalk_on", 1),
          TARNEK_IN(TARNEK_histogram_bin_data, "hist"), TARNEK_IN(TARNEK_histogram_bin_data, "xtalk_hist"),
          TARNEK_OUT(TARNEK_pulse_work_data, "work")},
         [](Frame &f) {
             // Input is packed without alignment gaps: gain is at bytes 0 and 1, sigma at 2,
             // min_threshold at 3 to 6, xtalk_on at 7, and the first histogram starts at 8.
             f.result(TARNEK_FCTN_00018(f.u16(0), f.u8(1), f.i32(2), f.u8(3), f.rec<Hist>(4), f.rec<Hist>(5),
                                        f.rec<TARNEK_pulse_work_data>(6)));
         }},
        {"TARNEK_FCTN_00019", 1, {TARNEK_OUT(TARNEK_pulse_work_data, "work")},
         [](Frame &f) { f.result(TARNEK_FCTN_00019(f.rec<TARNEK_pulse_work_data>(0))); }},
        {"TARNEK_FCTN_00020", 1, {TARNEK_OUT(TARNEK_pulse_work_data, "work")},
         [](Frame &f) { f.result(TARNEK_FCTN_00020(f.rec<TARNEK_pulse_work_data>(0))); }},
        {"TARNEK_FCTN_00021", 1, {TARNEK_OUT(TARNEK_pulse_work_data, "work")},
         [](Frame &f) { f.result(TARNEK_FCTN_00021(f.rec<TARNEK_pulse_work_data>(0))); }},
        {"TARNEK_FCTN_00022", 1,
         {scalar("i", 1), TARNEK_IN(TARNEK_histogram_bin_data, "hist"), TARNEK_OUT(TARNEK_pulse_work_data, "work")},
         [](Frame &f) { f.result(TARNEK_FCTN_00022(f.u8(0), f.rec<Hist>(1), f.rec<TARNEK_pulse_work_data>(2))); }},
        {"TARNEK_FCTN_00023", 1,
         {scalar("i", 1), TARNEK_IN(TARNEK_histogram_bin_data, "src"), TARNEK_OUT(TARNEK_pulse_work_data, "work"),
          scalar("value", 4), TARNEK_OUT(TARNEK_histogram_bin_data, "dst")},
         [](Frame &f) {
             // The scalar value stands between two records, so its input offset is 1 plus the
             // sizes of the source histogram and the work record. It shifts whenever either struct
             // changes size. Source and destination are separate blocks, so this entry does not
             // exercise the call with both being the same histogram.
             f.result(TARNEK_FCTN_00023(f.u8(0), f.rec<Hist>(1), f.rec<TARNEK_pulse_work_data>(2), f.i32(3),
                                        f.rec<Hist>(4)));
         }},
        {"TARNEK_FCTN_00024", 1,
         {scalar("i", 1), TARNEK_IN(TARNEK_histogram_bin_data, "hist"), TARNEK_OUT(TARNEK_pulse_work_data, "work")},
         [](Frame &f) { f.result(TARNEK_FCTN_00024(f.u8(0), f.rec<Hist>(1), f.rec<TARNEK_pulse_work_data>(2))); }},
        {"TARNEK_FCTN_00025", 1,
         {scalar("i", 1), scalar("min_step", 2), TARNEK_OUT(TARNEK_pulse_work_data, "work")},
         [](Frame &f) { f.result(TARNEK_FCTN_00025(f.u8(0), f.u16(1), f.rec<TARNEK_pulse_work_data>(2))); }},
        {"TARNEK_FCTN_00031", 1,
         {scalar("bin", 1), scalar("current", 4), scalar("following", 4), scalar("period", 1),
          TARNEK_OUT_VALUE(uint32_t, "out")},
         [](Frame &f) { f.result(TARNEK_FCTN_00031(f.u8(0), f.i32(1), f.i32(2), f.u8(3), f.rec<uint32_t>(4))); }},
        {"TARNEK_FCTN_00032", 0, {TARNEK_OUT(TARNEK_bin_window_data, "data")},
         [](Frame &f) { TARNEK_FCTN_00032(f.rec<TARNEK_bin_window_data>(0)); }},
        {"TARNEK_FCTN_00034", 1,
         {scalar("i", 1), TARNEK_IN(TARNEK_histogram_bin_data, "hist"), TARNEK_OUT(TARNEK_pulse_work_data, "work"),
          TARNEK_OUT(TARNEK_bin_window_data, "data")},
         [](Frame &f) {
             // The pulse work comes before the window data here, while the next entry has them the
             // other way round.
             f.result(TARNEK_FCTN_00034(f.u8(0), f.rec<Hist>(1), f.rec<TARNEK_pulse_work_data>(2),
                                        f.rec<TARNEK_bin_window_data>(3)));
         }},
        {"TARNEK_FCTN_00035", 1,
         {scalar("i", 1), TARNEK_OUT(TARNEK_bin_window_data, "data"), TARNEK_OUT(TARNEK_pulse_work_data, "work")},
         [](Frame &f) {
             // The null second C parameter is left out of the table, so data is index 1 and work
             // is index 2 although they are the third and fourth parameters.
             f.result(TARNEK_FCTN_00035(f.u8(0), nullptr, f.rec<TARNEK_bin_window_data>(1),
                                        f.rec<TARNEK_pulse_work_data>(2)));
         }},
        {"TARNEK_FCTN_00026", 1,
         {scalar("peak_bin", 1), scalar("sigma_ref", 1), scalar("period", 1), scalar("half_width", 1),
          scalar("xtalk_on", 1), TARNEK_IN(TARNEK_histogram_bin_data, "ambient_hist"),
          TARNEK_IN(TARNEK_histogram_bin_data, "signal_hist"), TARNEK_IN(TARNEK_histogram_bin_data, "xtalk_hist"),
          TARNEK_OUT_VALUE(uint16_t, "out")},
         [](Frame &f) {
             // Three histograms of equal size follow one another: ambient at 5, signal at 6,
             // crosstalk at 7. A mix-up between them passes the size check and shows only as
             // different output.
             f.result(TARNEK_FCTN_00026(f.u8(0), f.u8(1), f.u8(2), f.u8(3), f.u8(4), f.rec<Hist>(5), f.rec<Hist>(6),
                                        f.rec<Hist>(7), f.rec<uint16_t>(8)));
         }},
        {"TARNEK_FCTN_00027", 1,
         {scalar("i", 1), scalar("clip", 1), TARNEK_IN(TARNEK_histogram_bin_data, "hist"),
          TARNEK_OUT(TARNEK_pulse_work_data, "work")},
         [](Frame &f) {
             f.result(TARNEK_FCTN_00027(f.u8(0), f.u8(1), f.rec<Hist>(2), f.rec<TARNEK_pulse_work_data>(3)));
         }},
        {"TARNEK_FCTN_00030", 1,
         {scalar("first", 2), scalar("last", 2), scalar("period", 1), scalar("clip", 1),
          TARNEK_IN(TARNEK_histogram_bin_data, "hist"), TARNEK_OUT_VALUE(uint32_t, "out")},
         [](Frame &f) {
             // The bin limits are read as signed 16-bit values, so a negative first or last bin
             // can be given in the input, for example as the bytes FF FF for -1.
             f.result(TARNEK_FCTN_00030(f.i16(0), f.i16(1), f.u8(2), f.u8(3), f.rec<Hist>(4), f.rec<uint32_t>(5)));
         }},
        {"TARNEK_FCTN_00028", 1, {scalar("order", 1), TARNEK_OUT(TARNEK_pulse_work_data, "work")},
         [](Frame &f) { f.result(TARNEK_FCTN_00028(f.u8(0), f.rec<TARNEK_pulse_work_data>(1))); }},
        {"TARNEK_FCTN_00029", 0,
         {scalar("index", 1), scalar("min_margin", 1), scalar("max_margin", 1), scalar("max_sigma", 2),
          TARNEK_IN(TARNEK_histogram_bin_data, "hist"), TARNEK_IN(TARNEK_pulse_data, "pulse"),
          TARNEK_OUT(TARNEK_range_data, "entry")},
         [](Frame &f) {
             TARNEK_FCTN_00029(f.u8(0), f.u8(1), f.u8(2), f.u16(3), f.rec<Hist>(4), f.rec<TARNEK_pulse_data>(5),
                               f.rec<TARNEK_range_data>(6));
         }},

        // ---- Ambient DMAX ----
        {"TARNEK_FCTN_00001", 1,
         {scalar("target_reflectance", 2), TARNEK_IN(TARNEK_dmax_calibration_data, "dmax_cal"),
          TARNEK_IN(TARNEK_dmax_config, "dmax_cfg"), TARNEK_IN(TARNEK_histogram_bin_data, "hist"),
          TARNEK_OUT(TARNEK_dmax_work, "dmax_work"), TARNEK_OUT_VALUE(int16_t, "dmax_mm")},
         [](Frame &f) {
             // This form takes the DMAX work record from outside, so its content after the call is
             // compared too. That puts dmax_mm at index 5.
             f.result(TARNEK_FCTN_00001(f.u16(0), f.rec<TARNEK_dmax_calibration_data>(1), f.rec<TARNEK_dmax_config>(2),
                                        f.rec<Hist>(3), f.rec<TARNEK_dmax_work>(4), f.rec<int16_t>(5)));
         }},
        {"TARNEK_hist_ambient_dmax", 1,
         {scalar("target_reflectance", 2), TARNEK_IN(TARNEK_dmax_calibration_data, "dmax_cal"),
          TARNEK_IN(TARNEK_dmax_config, "dmax_cfg"), TARNEK_IN(TARNEK_histogram_bin_data, "hist"),
          TARNEK_OUT_VALUE(int16_t, "dmax_mm")},
         [](Frame &f) {
             // There is no work record in this form, so dmax_mm moves up to index 4 and the output
             // is only the one-byte result followed by two bytes of distance.
             f.result(TARNEK_hist_ambient_dmax(f.u16(0), f.rec<TARNEK_dmax_calibration_data>(1),
                                               f.rec<TARNEK_dmax_config>(2), f.rec<Hist>(3), f.rec<int16_t>(4)));
         }},
        {"TARNEK_FCTN_00002", 4,
         {scalar("threshold", 4), scalar("signal", 4), scalar("distance", 4), scalar("noise_sigma", 4)},
         [](Frame &f) { f.result(TARNEK_FCTN_00002(f.u32(0), f.u32(1), f.u32(2), f.u32(3))); }},

        // ---- Crosstalk correction of the measured histogram ----
        {"TARNEK_FCTN_00039", 1,
         {TARNEK_IN(TARNEK_histogram_bin_data, "measured"), TARNEK_OUT(TARNEK_histogram_bin_data, "merged")},
         [](Frame &f) { f.result(TARNEK_FCTN_00039(f.rec<Hist>(0), f.rec<Hist>(1))); }},
        {"TARNEK_FCTN_00038", 4,
         {TARNEK_IN(TARNEK_histogram_bin_data, "ref"), TARNEK_IN(TARNEK_histogram_bin_data, "other")},
         [](Frame &f) { f.result(TARNEK_FCTN_00038(f.rec<Hist>(0), f.rec<Hist>(1))); }},
        {"TARNEK_FCTN_00040", 1,
         {scalar("plane_offset", 4), scalar("x_gradient", 2), scalar("y_gradient", 2), scalar("x_offset", 1),
          scalar("y_offset", 1), scalar("unused", 2), scalar("roi_centre_spad", 1), scalar("roi_size", 1),
          TARNEK_OUT_VALUE(int32_t, "xtalk_rate")},
         [](Frame &f) {
             // The argument named unused is still passed on and still takes two input bytes;
             // leaving it out would shift the two ROI bytes. The scalars take 4 + 2 + 2 + 1 + 1 +
             // 2 + 1 + 1 = 14 bytes, so the initial xtalk_rate is at 14 to 17 and the input is 18
             // bytes long.
             f.result(TARNEK_FCTN_00040(f.u32(0), f.i16(1), f.i16(2), f.i8(3), f.i8(4), f.u16(5), f.u8(6), f.u8(7),
                                        f.rec<int32_t>(8)));
         }},
        {"TARNEK_FCTN_00041", 1,
         {TARNEK_IN(TARNEK_histogram_bin_data, "merged"), TARNEK_IN(TARNEK_xtalk_bin_data, "shape"),
          scalar("xtalk_rate", 4), TARNEK_OUT(TARNEK_histogram_bin_data, "expected")},
         [](Frame &f) {
             f.result(TARNEK_FCTN_00041(f.rec<Hist>(0), f.rec<TARNEK_xtalk_bin_data>(1), f.u32(2), f.rec<Hist>(3)));
         }},
        {"TARNEK_FCTN_00055", 1,
         {TARNEK_OUT(TARNEK_histogram_bin_data, "hist"), TARNEK_IN(TARNEK_histogram_bin_data, "xtalk"),
          scalar("start_bin", 1)},
         [](Frame &f) { f.result(TARNEK_FCTN_00055(f.rec<Hist>(0), f.rec<Hist>(1), f.u8(2))); }},
        {"TARNEK_FCTN_00054", 1,
         {TARNEK_IN(TARNEK_xtalk_plane_params, "plane"), TARNEK_IN(TARNEK_roi_params, "roi"),
          TARNEK_IN(TARNEK_xtalk_bin_data, "shape"), TARNEK_IN(TARNEK_histogram_bin_data, "measured"),
          TARNEK_OUT(TARNEK_histogram_bin_data, "corrected"), TARNEK_OUT(TARNEK_histogram_bin_data, "xtalk")},
         [](Frame &f) {
             // The measured histogram at index 3 is an input and the corrected one at index 4 an
             // output in its own block, so a correction made in place on the measurement would be
             // reported.
             f.result(TARNEK_FCTN_00054(f.rec<TARNEK_xtalk_plane_params>(0), f.rec<TARNEK_roi_params>(1),
                                        f.rec<TARNEK_xtalk_bin_data>(2), f.rec<Hist>(3), f.rec<Hist>(4),
                                        f.rec<Hist>(5)));
         }},

        // ---- Crosstalk calibration ----
        {"TARNEK_xtalk_calibration_process_data", 1,
         {TARNEK_IN(TARNEK_xtalk_calibration_input, "input"), TARNEK_OUT(TARNEK_xtalk_bin_data, "shape"),
          TARNEK_OUT(TARNEK_xtalk_plane_model, "plane")},
         [](Frame &f) {
             f.result(TARNEK_xtalk_calibration_process_data(f.rec<TARNEK_xtalk_calibration_input>(0),
                                                            f.rec<TARNEK_xtalk_bin_data>(1),
                                                            f.rec<TARNEK_xtalk_plane_model>(2)));
         }},
        {"TARNEK_FCTN_00047", 1,
         {TARNEK_IN(TARNEK_xtalk_calibration_input, "input"), TARNEK_OUT(TARNEK_xtalk_calibration_work, "work"),
          TARNEK_OUT_VALUE(int16_t, "x_gradient"), TARNEK_OUT_VALUE(int16_t, "y_gradient")},
         [](Frame &f) {
             // The output is the result byte, then the whole work record, then the x gradient and
             // the y gradient. The two gradients have the same width, so their order is kept only
             // by the indices 2 and 3.
             f.result(TARNEK_FCTN_00047(f.rec<TARNEK_xtalk_calibration_input>(0),
                                        f.rec<TARNEK_xtalk_calibration_work>(1), f.rec<int16_t>(2),
                                        f.rec<int16_t>(3)));
         }},
        {"TARNEK_FCTN_00048", 1,
         {TARNEK_IN(TARNEK_xtalk_rate_sample, "sample"), TARNEK_OUT(TARNEK_xtalk_calibration_work, "work"),
          TARNEK_OUT_VALUE(uint32_t, "plane_offset")},
         [](Frame &f) {
             f.result(TARNEK_FCTN_00048(f.rec<TARNEK_xtalk_rate_sample>(0), f.rec<TARNEK_xtalk_calibration_work>(1),
                                        f.rec<uint32_t>(2)));
         }},
        {"TARNEK_FCTN_00049", 1,
         {TARNEK_OUT(TARNEK_histogram_bin_data, "hist"), TARNEK_OUT(TARNEK_xtalk_calibration_work, "work"),
          TARNEK_IN(TARNEK_xtalk_rate_sample, "sample"), scalar("window_start_bin", 1), scalar("window_end_bin", 1),
          TARNEK_OUT(TARNEK_xtalk_bin_data, "shape")},
         [](Frame &f) {
             // The histogram is an output here because its content after the call is compared as
             // well. The two window limits are neighbouring one-byte values, start before end.
             f.result(TARNEK_FCTN_00049(f.rec<Hist>(0), f.rec<TARNEK_xtalk_calibration_work>(1),
                                        f.rec<TARNEK_xtalk_rate_sample>(2), f.u8(3), f.u8(4),
                                        f.rec<TARNEK_xtalk_bin_data>(5)));
         }},
        {"TARNEK_FCTN_00037", 0, {TARNEK_OUT(TARNEK_histogram_bin_data, "hist"), scalar("value", 4)},
         [](Frame &f) { TARNEK_FCTN_00037(f.rec<Hist>(0), f.i32(1)); }},
        {"TARNEK_FCTN_00051", 1, {scalar("factor", 1), scalar("ambient", 4), TARNEK_OUT_VALUE(int32_t, "threshold")},
         [](Frame &f) { f.result(TARNEK_FCTN_00051(f.u8(0), f.i32(1), f.rec<int32_t>(2))); }},
        {"TARNEK_FCTN_00052", 1,
         {TARNEK_OUT(TARNEK_histogram_bin_data, "hist"), scalar("threshold", 4), scalar("window_start_bin", 1),
          scalar("window_end_bin", 1)},
         [](Frame &f) { f.result(TARNEK_FCTN_00052(f.rec<Hist>(0), f.i32(1), f.u8(2), f.u8(3))); }},
        {"TARNEK_FCTN_00053", 1,
         {TARNEK_IN(TARNEK_histogram_bin_data, "hist"), TARNEK_IN(TARNEK_xtalk_rate_sample, "sample"),
          TARNEK_OUT(TARNEK_xtalk_calibration_work, "work"), TARNEK_OUT(TARNEK_xtalk_bin_data, "shape")},
         [](Frame &f) {
             f.result(TARNEK_FCTN_00053(f.rec<Hist>(0), f.rec<TARNEK_xtalk_rate_sample>(1),
                                        f.rec<TARNEK_xtalk_calibration_work>(2), f.rec<TARNEK_xtalk_bin_data>(3)));
         }},

        // ---- Dual-reflectance crosstalk samples ----
        // The output area is the 176 bytes that the service passes, from its reply.
        {"TARNEK_generate_dual_reflectance_xtalk_samples", 1,
         {TARNEK_OUT(TARNEK_dual_reflectance_histograms, "histograms"), scalar("value", 2),
          scalar("subtract_direction", 1), ArgEntry{ArgKind::kOutput, 176, "output", nullptr}},
         [](Frame &f) {
             // The array type makes the requested size 176, which must match the size written in
             // the entry; asking for a plain uint8_t would request one byte and stop at the record
             // check. With a null type name the area is reported by byte offset, without a record
             // type to look fields up in.
             f.result(TARNEK_generate_dual_reflectance_xtalk_samples(
                 f.rec<TARNEK_dual_reflectance_histograms>(0), f.u16(1), f.u8(2), f.rec<uint8_t[176]>(3)));
         }},
        {"TARNEK_FCTN_00050", 1,
         {TARNEK_OUT(TARNEK_histogram_bin_data, "hist_a"), TARNEK_OUT(TARNEK_histogram_bin_data, "hist_b"),
          scalar("remove_ambient", 1), scalar("subtract_direction", 1)},
         [](Frame &f) { f.result(TARNEK_FCTN_00050(f.rec<Hist>(0), f.rec<Hist>(1), nullptr, f.u8(2), f.u8(3))); }},
    };
}

#undef TARNEK_IN
#undef TARNEK_OUT
#undef TARNEK_OUT_VALUE

}  // namespace

// Outputs count as well, because run_call takes their initial content from the input. For
// TARNEK_decode_row_col that gives 1 + 1 + 1 = 3 bytes: the SPAD number and the starting values of
// row and col.
std::size_t CallEntry::input_size() const
{
    std::size_t size = 0;
    for (const ArgEntry &arg : args) {
        size += arg.size;
    }
    return size;
}

// Counts the return value and the output arguments, which is what run_call appends. Scalars and
// input records add nothing, so TARNEK_decode_row_col, which returns void, gives 0 + 1 + 1 = 2
// bytes.
std::size_t CallEntry::output_size() const
{
    std::size_t size = result_size;
    for (const ArgEntry &arg : args) {
        size += arg.kind == ArgKind::kOutput ? arg.size : 0;
    }
    return size;
}

// The table is built on the first call, and initialisation of a local static is thread-safe. It
// then lives unchanged until the program ends, so references and pointers to its entries, such as
// those find_call hands out, stay valid.
const std::vector<CallEntry> &call_table()
{
    static const std::vector<CallEntry> table = make_table();
    return table;
}

// Compares the full name exactly, case included, and returns null for an unknown one, which the
// caller must test. Should a name be entered twice, the first entry wins.
const CallEntry *find_call(const std::string &name)
{
    for (const CallEntry &call : call_table()) {
        if (name == call.name) {
            return &call;
        }
    }
    return nullptr;
}

// Reads byte by byte, so the value does not depend on the byte order or alignment of the machine:
// the bytes 34 12 with width 2 give 0x1234. There is no sign extension, so FF FF gives 65535 and
// becomes -1 only once narrowed to a signed 16-bit type. The width must not exceed 8, as a shift
// by 64 or more is undefined.
uint64_t load_le(const uint8_t *p, std::size_t width)
{
    uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= static_cast<uint64_t>(p[i]) << (8 * i);
    }
    return value;
}

// The inverse of load_le: 0x1234 with width 2 appends 34, then 12. Bits above the width are
// dropped, so a negative result widened to 64 bits still yields its own two's complement bytes.
// Earlier content of the vector is kept.
void append_le(std::vector<uint8_t> &out, uint64_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// Both vectors are indexed by argument position and are as long as the argument list, with a zero
// or a null in the slots of the other kind. The frame holds the record pointers without freeing
// them; run_call does that after it has read the blocks.
Frame::Frame(const CallEntry &call, std::vector<uint64_t> scalars, std::vector<void *> records)
    : call_(call), scalars_(std::move(scalars)), records_(std::move(records))
{
}

uint64_t Frame::scalar(std::size_t i, std::size_t width) const
{
    // The range test must come first, since the other two index the argument list. The width has
    // to match exactly: reading a two-byte argument as four bytes would otherwise pass unnoticed,
    // because each value is stored widened to 64 bits.
    if (i >= call_.args.size() || call_.args[i].kind != ArgKind::kScalar || call_.args[i].size != width) {
        table_error(call_, "wrong scalar width", i);
    }
    return scalars_[i];
}

void *Frame::record(std::size_t i, std::size_t size) const
{
    // Accepts input and output records alike and hands out a writable pointer for both. Nothing
    // here keeps a call from writing to an input; that is detected afterwards by the comparison in
    // run_call.
    if (i >= call_.args.size() || call_.args[i].kind == ArgKind::kScalar || call_.args[i].size != size) {
        table_error(call_, "wrong record size", i);
    }
    return records_[i];
}

void Frame::set_result(uint64_t value, std::size_t width)
{
    // Compares the width the invoker returned with the one in the entry, so a wrong result_size
    // stops the run and does not shift the outputs behind it.
    if (width != call_.result_size) {
        table_error(call_, "wrong result width", call_.args.size());
    }
    // Clearing first leaves exactly one result, the last one set, so the length test in run_call
    // compares against a single value.
    result_.clear();
    append_le(result_, value, width);
}

// Unpacks the input into scalars and records, runs the invoker and gathers the result and the
// outputs in table order. The input must hold at least call.input_size() bytes; its length is not
// tested here, so the caller has to ensure it. The input itself stays untouched and serves as the
// reference for finding changed records.
CallOutcome run_call(const CallEntry &call, const std::vector<uint8_t> &input)
{
    std::vector<uint64_t> scalars(call.args.size(), 0);
    std::vector<void *> records(call.args.size(), nullptr);
    std::size_t at = 0;
    for (std::size_t i = 0; i < call.args.size(); ++i) {
        const ArgEntry &arg = call.args[i];
        if (arg.kind == ArgKind::kScalar) {
            scalars[i] = load_le(input.data() + at, arg.size);
        } else {
            // Each record gets a block of its own because packed input offsets need not suit the
            // struct's alignment. In the first table entry the histogram starts at byte 6, after a
            // four-byte and a two-byte scalar, while malloc returns memory aligned for ordinary
            // types.
            records[i] = std::malloc(arg.size);
            if (records[i] == nullptr) {
                std::fprintf(stderr, "conformance: out of memory\n");
                std::abort();
            }
            std::memcpy(records[i], input.data() + at, arg.size);
        }
        at += arg.size;
    }
    // The frame receives copies of the vectors, so the local pointers remain available for
    // collecting the outputs and freeing the blocks after the call.
    Frame frame(call, scalars, records);
    call.invoke(frame);
    // Catches an invoker that calls a function with a return value but does not store it: the
    // frame then holds no bytes while the entry asks for one or more. For a void function both
    // sizes are 0.
    if (frame.result_bytes().size() != call.result_size) {
        table_error(call, "no result", call.args.size());
    }

    CallOutcome outcome;
    outcome.output = frame.result_bytes();
    // The second pass restarts at the beginning of the input and must advance by the same sizes as
    // the first, so that each input record is compared with the bytes it was filled from.
    at = 0;
    for (std::size_t i = 0; i < call.args.size(); ++i) {
        const ArgEntry &arg = call.args[i];
        const auto *bytes = static_cast<const uint8_t *>(records[i]);
        if (arg.kind == ArgKind::kOutput) {
            outcome.output.insert(outcome.output.end(), bytes, bytes + arg.size);
        } else if (arg.kind == ArgKind::kInput && std::memcmp(bytes, input.data() + at, arg.size) != 0) {
            outcome.changed_inputs.push_back(arg.name);
        }
        at += arg.size;
        // The block is released only after its bytes were copied or compared. For a scalar the
        // pointer is null, and free does nothing with null.
        std::free(records[i]);
    }
    return outcome;
}

// Maps a byte offset in the output back to the result or argument it belongs to, using the same
// order as run_call. In TARNEK_FCTN_00015 the result is byte 0 and phase is bytes 1 to 4, so
// offset 3 gives phase, byte 2 of 4.
OutputPlace output_place(const CallEntry &call, std::size_t output_offset)
{
    if (output_offset < call.result_size) {
        return {"result", output_offset, call.result_size, nullptr};
    }
    std::size_t at = call.result_size;
    for (const ArgEntry &arg : call.args) {
        if (arg.kind != ArgKind::kOutput) {
            continue;
        }
        // Offsets below the current start were already claimed by the result or an earlier output,
        // so the subtraction in the return cannot wrap below zero.
        if (output_offset < at + arg.size) {
            return {arg.name, output_offset - at, arg.size, arg.type_name};
        }
        at += arg.size;
    }
    // Reached when the offset is not covered by the entry, as when a compared output is longer
    // than expected. With a 5-byte output, offset 5 gives byte 0 past the end; the size of 1 is
    // nominal and no type name is given.
    return {"past the end", output_offset - at, 1, nullptr};
}

}  // namespace tarnek::conformance

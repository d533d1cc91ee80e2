// The field tables of the records, built from the record definitions themselves (offsetof, sizeof).
#include "conformance/layouts.h"

#include <cstring>

#include "tarnek/tarnek_driver.h"
#include "tarnek/tarnek_protocol.h"

namespace tarnek::conformance {

namespace {

// One value without inner structure: count 1 and a null inner layout make field_at() stop here.
// The null pointer is never followed, since sizeof does not evaluate its operand, so no object of
// the record type is needed.
#define TARNEK_FIELD(type, member) \
    Field{offsetof(type, member), sizeof(static_cast<type *>(nullptr)->member), 1, #member, nullptr}
// An array of plain values: size is that of one element and count is the whole divided by it, so
// 24 bytes of 4-byte elements give count 6. An array listed with TARNEK_FIELD instead would pass
// for one large value, and field_at() could not name the element.
#define TARNEK_ARRAY(type, member)                                                                      \
    Field{offsetof(type, member), sizeof(static_cast<type *>(nullptr)->member[0]),                      \
          sizeof(static_cast<type *>(nullptr)->member) / sizeof(static_cast<type *>(nullptr)->member[0]), \
          #member, nullptr}
// A nested record. The field keeps the address of the inner layout, not a copy, so the argument
// must be a named layout that lives as long as the table, declared above its use.
#define TARNEK_RECORD(type, member, layout) \
    Field{offsetof(type, member), sizeof(static_cast<type *>(nullptr)->member), 1, #member, &(layout)}
// An array of nested records, combining the element count of TARNEK_ARRAY with the inner layout of
// TARNEK_RECORD. The layout given must describe one element, because field_at() passes it an
// offset counted from the start of that element.
#define TARNEK_RECORDS(type, member, layout)                                                            \
    Field{offsetof(type, member), sizeof(static_cast<type *>(nullptr)->member[0]),                      \
          sizeof(static_cast<type *>(nullptr)->member) / sizeof(static_cast<type *>(nullptr)->member[0]), \
          #member, &(layout)}

using Hist = TARNEK_histogram_bin_data;
// Other layouts refer to this one by address, so a row added here shows up in each record that
// embeds a histogram. Offsets and sizes follow the record definition by themselves, but a new
// member has no name until it gets a row; until then its bytes are reported by number.
const Layout kHistogram{sizeof(Hist),
                        {TARNEK_FIELD(Hist, header_0),
                         TARNEK_FIELD(Hist, header_1),
                         TARNEK_FIELD(Hist, header_2),
                         TARNEK_FIELD(Hist, header_word),
                         TARNEK_FIELD(Hist, first_bin),
                         TARNEK_FIELD(Hist, bin_capacity),
                         TARNEK_FIELD(Hist, bin_count),
                         TARNEK_FIELD(Hist, ambient_bin_count),
                         TARNEK_ARRAY(Hist, group_code),
                         TARNEK_ARRAY(Hist, group_repeats),
                         TARNEK_ARRAY(Hist, bin_data),
                         TARNEK_ARRAY(Hist, spare),
                         TARNEK_FIELD(Hist, header_3),
                         TARNEK_FIELD(Hist, spad_count),
                         TARNEK_FIELD(Hist, reference_phase),
                         TARNEK_FIELD(Hist, phase_start_bin),
                         TARNEK_FIELD(Hist, reference_start_bin),
                         TARNEK_FIELD(Hist, pulse_width),
                         TARNEK_FIELD(Hist, vcsel_period),
                         TARNEK_FIELD(Hist, oscillator_frequency),
                         TARNEK_FIELD(Hist, periods_elapsed),
                         TARNEK_FIELD(Hist, measurement_duration),
                         TARNEK_FIELD(Hist, spare_word),
                         TARNEK_FIELD(Hist, min_bin_value),
                         TARNEK_FIELD(Hist, max_bin_value),
                         TARNEK_FIELD(Hist, zero_distance_phase),
                         TARNEK_FIELD(Hist, ambient_bins_used),
                         TARNEK_FIELD(Hist, ambient_sum),
                         TARNEK_FIELD(Hist, ambient_per_bin),
                         TARNEK_FIELD(Hist, roi_centre_spad),
                         TARNEK_FIELD(Hist, roi_size)}};

using Config = TARNEK_post_process_config;
// The rows are single values throughout, so field_at() resolves an offset in one step, without an
// index or a dotted name. The order of rows does not affect the result as long as their byte
// ranges do not overlap.
const Layout kConfig{sizeof(Config),
                     {TARNEK_FIELD(Config, algo_generation),
                      TARNEK_FIELD(Config, target_order),
                      TARNEK_FIELD(Config, gen2_detect_half_width),
                      TARNEK_FIELD(Config, gen2_range_half_width),
                      TARNEK_FIELD(Config, ambient_estimation_mode),
                      TARNEK_FIELD(Config, ambient_threshold_sigma),
                      TARNEK_FIELD(Config, signal_threshold_sigma),
                      TARNEK_FIELD(Config, threshold_ambient_gain),
                      TARNEK_FIELD(Config, min_signal_threshold),
                      TARNEK_FIELD(Config, zero_crossing_min_step),
                      TARNEK_FIELD(Config, min_signal_events),
                      TARNEK_FIELD(Config, sigma_estimator_ref),
                      TARNEK_FIELD(Config, max_sigma),
                      TARNEK_FIELD(Config, range_offset_mm),
                      TARNEK_FIELD(Config, range_gain),
                      TARNEK_FIELD(Config, min_phase_margin),
                      TARNEK_FIELD(Config, max_phase_margin),
                      TARNEK_FIELD(Config, xtalk_compensation_enable),
                      TARNEK_FIELD(Config, xtalk_plane_offset),
                      TARNEK_FIELD(Config, xtalk_plane_x_gradient),
                      TARNEK_FIELD(Config, xtalk_plane_y_gradient),
                      TARNEK_FIELD(Config, xtalk_monitor_min_range_mm),
                      TARNEK_FIELD(Config, xtalk_monitor_max_range_mm),
                      TARNEK_FIELD(Config, xtalk_monitor_max_signal_per_spad),
                      TARNEK_FIELD(Config, xtalk_monitor_max_sigma),
                      TARNEK_FIELD(Config, xtalk_monitor_max_range_spread_mm)}};

using Entry = TARNEK_range_data;
// Describes one element of the entries in kResults and also its xtalk_monitor, so a change here
// alters the names reported for both. The reserved member has a row too, which lets a difference
// in it be named instead of given as a bare byte number.
const Layout kEntry{sizeof(Entry),
                    {TARNEK_FIELD(Entry, target_index),
                     TARNEK_FIELD(Entry, reserved_4),
                     TARNEK_FIELD(Entry, start_bin),
                     TARNEK_FIELD(Entry, first_above_bin),
                     TARNEK_FIELD(Entry, peak_bin),
                     TARNEK_FIELD(Entry, last_above_bin),
                     TARNEK_FIELD(Entry, end_bin),
                     TARNEK_FIELD(Entry, above_bin_count),
                     TARNEK_FIELD(Entry, peak_width),
                     TARNEK_FIELD(Entry, window_bins),
                     TARNEK_FIELD(Entry, oscillator_frequency),
                     TARNEK_FIELD(Entry, zero_distance_phase),
                     TARNEK_FIELD(Entry, spad_count),
                     TARNEK_FIELD(Entry, period_count),
                     TARNEK_FIELD(Entry, peak_duration),
                     TARNEK_FIELD(Entry, window_duration),
                     TARNEK_FIELD(Entry, ambient_events),
                     TARNEK_FIELD(Entry, total_events),
                     TARNEK_FIELD(Entry, signal_events),
                     TARNEK_FIELD(Entry, peak_signal_rate),
                     TARNEK_FIELD(Entry, window_signal_rate),
                     TARNEK_FIELD(Entry, ambient_rate),
                     TARNEK_FIELD(Entry, total_rate_per_spad),
                     TARNEK_FIELD(Entry, signal_events_per_spad),
                     TARNEK_FIELD(Entry, sigma),
                     TARNEK_FIELD(Entry, low_phase),
                     TARNEK_FIELD(Entry, peak_phase),
                     TARNEK_FIELD(Entry, high_phase),
                     TARNEK_FIELD(Entry, low_range_mm),
                     TARNEK_FIELD(Entry, peak_range_mm),
                     TARNEK_FIELD(Entry, high_range_mm),
                     TARNEK_FIELD(Entry, range_status)}};

using Results = TARNEK_range_results;
// The entries and the monitor share kEntry, and the prefix tells them apart: the same member is
// reported as entries[1].sigma in the second entry and as xtalk_monitor.sigma in the monitor.
const Layout kResults{sizeof(Results),
                      {TARNEK_FIELD(Results, hist_byte_0),
                       TARNEK_FIELD(Results, hist_byte_1),
                       TARNEK_FIELD(Results, hist_byte_2),
                       TARNEK_FIELD(Results, hist_byte_123),
                       TARNEK_ARRAY(Results, ambient_dmax),
                       TARNEK_FIELD(Results, reserved_14),
                       TARNEK_FIELD(Results, entry_capacity),
                       TARNEK_FIELD(Results, entry_count),
                       TARNEK_RECORDS(Results, entries, kEntry),
                       TARNEK_RECORD(Results, xtalk_monitor, kEntry)}};

using DmaxCal = TARNEK_dmax_calibration_data;
// The first entry of Layout is the record's full size, taken with sizeof, so it includes any
// padding although the rows do not.
const Layout kDmaxCalibration{sizeof(DmaxCal),
                              {TARNEK_FIELD(DmaxCal, ref_spad_count),
                               TARNEK_FIELD(DmaxCal, ref_signal_rate),
                               TARNEK_FIELD(DmaxCal, ref_distance_mm),
                               TARNEK_FIELD(DmaxCal, ref_reflectance),
                               TARNEK_FIELD(DmaxCal, signal_scale)}};

using DmaxCfg = TARNEK_dmax_config;
// The reflectance row is an array, so a difference in it carries an index, as in
// dmax_reflectance[1], while the other rows give the bare member name.
const Layout kDmaxConfig{sizeof(DmaxCfg),
                         {TARNEK_FIELD(DmaxCfg, signal_noise_sigma),
                          TARNEK_FIELD(DmaxCfg, signal_threshold_sigma),
                          TARNEK_FIELD(DmaxCfg, min_total_events),
                          TARNEK_FIELD(DmaxCfg, min_pulse_events),
                          TARNEK_ARRAY(DmaxCfg, dmax_reflectance),
                          TARNEK_FIELD(DmaxCfg, dmax_spad_count),
                          TARNEK_FIELD(DmaxCfg, ambient_rate_limit)}};

using Shape = TARNEK_xtalk_bin_data;
// Has several member names in common with kHistogram but belongs to a record of its own, so the
// offsets of one must not be used for the other. It serves both the argument of process 1 and the
// shape in the reply of process 2.
const Layout kShape{sizeof(Shape),
                    {TARNEK_FIELD(Shape, header_2),
                     TARNEK_FIELD(Shape, header_word),
                     TARNEK_FIELD(Shape, first_bin),
                     TARNEK_FIELD(Shape, bin_capacity),
                     TARNEK_FIELD(Shape, bin_count),
                     TARNEK_ARRAY(Shape, bin_data),
                     TARNEK_FIELD(Shape, reference_phase),
                     TARNEK_FIELD(Shape, phase_start_bin),
                     TARNEK_FIELD(Shape, reference_start_bin),
                     TARNEK_FIELD(Shape, pulse_width),
                     TARNEK_FIELD(Shape, oscillator_frequency),
                     TARNEK_FIELD(Shape, zero_distance_phase)}};

using XtalkArgument = TARNEK_xtalk_argument;
// Both parts have members such as bin_data and first_bin, so the prefix is what makes a name
// unique: shape.first_bin against histogram.first_bin.
const Layout kXtalkArgument{sizeof(XtalkArgument),
                            {TARNEK_RECORD(XtalkArgument, shape, kShape),
                             TARNEK_RECORD(XtalkArgument, histogram, kHistogram)}};

using Sample = TARNEK_xtalk_rate_sample;
const Layout kSample{sizeof(Sample),
                     {TARNEK_FIELD(Sample, valid), TARNEK_FIELD(Sample, rate), TARNEK_FIELD(Sample, normalising_count)}};

using CalInput = TARNEK_xtalk_calibration_input;
// The samples come as an array of records, so the third sample's rate is reported as
// samples[2].rate. The two window rows belong to this record itself and get no prefix.
const Layout kCalibrationInput{sizeof(CalInput),
                               {TARNEK_RECORDS(CalInput, samples, kSample),
                                TARNEK_RECORD(CalInput, histogram, kHistogram),
                                TARNEK_FIELD(CalInput, window_start_bin),
                                TARNEK_FIELD(CalInput, window_end_bin)}};

using Plane = TARNEK_xtalk_plane_model;
// Besides its entry among the named layouts, this describes the plane part of the process 2 reply,
// where the members appear as plane.x_gradient and the like.
const Layout kPlane{sizeof(Plane),
                    {TARNEK_FIELD(Plane, plane_offset), TARNEK_FIELD(Plane, x_gradient),
                     TARNEK_FIELD(Plane, y_gradient)}};

using CalWork = TARNEK_xtalk_calibration_work;
// Two histograms use the same inner layout at different offsets. The shape bins are listed as an
// array of plain values here, not through kShape, so they are reported as shape_bins[0] without a
// nested member name.
const Layout kCalibrationWork{sizeof(CalWork),
                              {TARNEK_ARRAY(CalWork, sample_rate),
                               TARNEK_FIELD(CalWork, x_gradient),
                               TARNEK_FIELD(CalWork, y_gradient),
                               TARNEK_RECORD(CalWork, raw_histogram, kHistogram),
                               TARNEK_RECORD(CalWork, processed_histogram, kHistogram),
                               TARNEK_FIELD(CalWork, offset_rate),
                               TARNEK_ARRAY(CalWork, shape_bins)}};

using Dual = TARNEK_dual_reflectance_histograms;
// The record consists of two histogram arrays, so a name always carries an index into one of them
// before the member, for instance histograms_b[0].bin_data[5], provided that array has more than
// one element.
const Layout kDual{sizeof(Dual),
                   {TARNEK_RECORDS(Dual, histograms_a, kHistogram), TARNEK_RECORDS(Dual, histograms_b, kHistogram)}};

using Sums = TARNEK_window_sums;
// The arrays have one row each, and the index in a reported name counts from the start of that
// array, whatever first_bin says.
const Layout kWindowSums{sizeof(Sums),
                         {TARNEK_FIELD(Sums, first_bin),
                          TARNEK_FIELD(Sums, bin_capacity),
                          TARNEK_FIELD(Sums, bin_count),
                          TARNEK_FIELD(Sums, oscillator_frequency),
                          TARNEK_FIELD(Sums, vcsel_period),
                          TARNEK_FIELD(Sums, window_width),
                          TARNEK_FIELD(Sums, ambient_per_bin),
                          TARNEK_FIELD(Sums, ambient_per_window),
                          TARNEK_ARRAY(Sums, lower_sum),
                          TARNEK_ARRAY(Sums, centre),
                          TARNEK_ARRAY(Sums, upper_sum),
                          TARNEK_ARRAY(Sums, window_total),
                          TARNEK_ARRAY(Sums, side_difference),
                          TARNEK_ARRAY(Sums, lower_excess),
                          TARNEK_ARRAY(Sums, upper_excess)}};

using Candidates = TARNEK_gen2_candidates;
// Element sizes are taken for each array separately, so arrays of flags and of wider values can
// stand side by side and still give correct indices.
const Layout kCandidates{sizeof(Candidates),
                         {TARNEK_FIELD(Candidates, first_bin),
                          TARNEK_FIELD(Candidates, bin_capacity),
                          TARNEK_FIELD(Candidates, bin_count),
                          TARNEK_FIELD(Candidates, threshold),
                          TARNEK_ARRAY(Candidates, above_threshold),
                          TARNEK_ARRAY(Candidates, peak_shape),
                          TARNEK_ARRAY(Candidates, interpolated_phase),
                          TARNEK_ARRAY(Candidates, candidate_sigma),
                          TARNEK_ARRAY(Candidates, candidate)}};

using Pulse = TARNEK_pulse_data;
// Describes one pulse and is declared before kPulseWork, which embeds an array of them; the name
// has to be known where that table takes its address.
const Layout kPulse{sizeof(Pulse),
                    {TARNEK_FIELD(Pulse, ambient_events), TARNEK_FIELD(Pulse, total_events),
                     TARNEK_FIELD(Pulse, signal_events), TARNEK_FIELD(Pulse, low_phase),
                     TARNEK_FIELD(Pulse, peak_phase), TARNEK_FIELD(Pulse, high_phase), TARNEK_FIELD(Pulse, sigma)}};

using PulseWork = TARNEK_pulse_work_data;
// The deepest of the work records: pulses refers to kPulse and five members refer to kHistogram.
// field_at() goes one level down for these, giving names such as pulses[2].sigma or
// xtalk_hist.bin_data[7], while the reserved filter array is listed to keep its bytes nameable.
const Layout kPulseWork{sizeof(PulseWork),
                        {TARNEK_FIELD(PulseWork, first_bin),
                         TARNEK_FIELD(PulseWork, bin_capacity),
                         TARNEK_FIELD(PulseWork, bin_count),
                         TARNEK_FIELD(PulseWork, period_bins),
                         TARNEK_FIELD(PulseWork, above_threshold_count),
                         TARNEK_FIELD(PulseWork, ambient_per_bin),
                         TARNEK_FIELD(PulseWork, last_threshold),
                         TARNEK_ARRAY(PulseWork, threshold_flags),
                         TARNEK_ARRAY(PulseWork, detect_flags),
                         TARNEK_ARRAY(PulseWork, pulse_of_bin),
                         TARNEK_ARRAY(PulseWork, bin_thresholds),
                         TARNEK_ARRAY(PulseWork, filter_output),
                         TARNEK_ARRAY(PulseWork, filter_reserved),
                         TARNEK_FIELD(PulseWork, start_bin),
                         TARNEK_FIELD(PulseWork, max_pulses),
                         TARNEK_FIELD(PulseWork, pulse_count),
                         TARNEK_RECORDS(PulseWork, pulses, kPulse),
                         TARNEK_RECORD(PulseWork, hist, kHistogram),
                         TARNEK_RECORD(PulseWork, xtalk_hist, kHistogram),
                         TARNEK_RECORD(PulseWork, pulse_ambient_hist, kHistogram),
                         TARNEK_RECORD(PulseWork, pulse_signal_hist, kHistogram),
                         TARNEK_RECORD(PulseWork, pulse_xtalk_hist, kHistogram)}};

using BinWindows = TARNEK_bin_window_data;
// Shares names such as lower_sum and centre with kWindowSums, yet each table takes its offsets
// from its own record type, so a row copied between them must also change the alias.
const Layout kBinWindows{sizeof(BinWindows),
                         {TARNEK_FIELD(BinWindows, first_bin),
                          TARNEK_FIELD(BinWindows, bin_capacity),
                          TARNEK_FIELD(BinWindows, bin_count),
                          TARNEK_ARRAY(BinWindows, lower_sum),
                          TARNEK_ARRAY(BinWindows, centre),
                          TARNEK_ARRAY(BinWindows, upper_sum),
                          TARNEK_ARRAY(BinWindows, lower_excess),
                          TARNEK_ARRAY(BinWindows, upper_excess),
                          TARNEK_ARRAY(BinWindows, peak_flags)}};

using DmaxWork = TARNEK_dmax_work;
// No row has an inner layout or a count above 1, so a reported name is the plain member name.
const Layout kDmaxWork{sizeof(DmaxWork),
                       {TARNEK_FIELD(DmaxWork, bin_duration),
                        TARNEK_FIELD(DmaxWork, configured_spad_count),
                        TARNEK_FIELD(DmaxWork, ref_rate_per_spad),
                        TARNEK_FIELD(DmaxWork, ambient_per_spad),
                        TARNEK_FIELD(DmaxWork, spad_count_used),
                        TARNEK_FIELD(DmaxWork, bin_ambient_events),
                        TARNEK_FIELD(DmaxWork, target_signal_events),
                        TARNEK_FIELD(DmaxWork, dmax_pulse),
                        TARNEK_FIELD(DmaxWork, dmax_bin)}};

#undef TARNEK_FIELD
#undef TARNEK_ARRAY
#undef TARNEK_RECORD
#undef TARNEK_RECORDS

// The frame header that every reply starts with, then the output of each process at its reply offset.
std::vector<Field> frame_fields()
{
    // The frame has no record type to take offsets from, so the sizes are written by hand and must
    // agree with the protocol's offsets. Each row reads offset, size, count, name, inner layout.
    // The slot area is listed as single bytes over the length of one slot, so its fourth byte is
    // slot_area[3].
    return {{TARNEK_NLMSG_LEN_OFFSET, 4, 1, "nlmsg_len", nullptr},
            {TARNEK_NLMSG_TYPE_OFFSET, 2, 1, "nlmsg_type", nullptr},
            {TARNEK_NLMSG_FLAGS_OFFSET, 2, 1, "nlmsg_flags", nullptr},
            {TARNEK_NLMSG_SEQ_OFFSET, 4, 1, "nlmsg_seq", nullptr},
            {TARNEK_NLMSG_PID_OFFSET, 4, 1, "nlmsg_pid", nullptr},
            {TARNEK_IPP_OPAQUE_0_OFFSET, 1, 1, "opaque_0", nullptr},
            {TARNEK_IPP_PROCESS_NO_OFFSET, 1, 1, "process_no", nullptr},
            {TARNEK_IPP_STATUS_OFFSET, 2, 1, "status", nullptr},
            {TARNEK_IPP_OPAQUE_1_OFFSET, 4, 1, "opaque_1", nullptr},
            {TARNEK_IPP_PAYLOAD_SIZE_OFFSET, 4, 1, "payload_size", nullptr},
            {TARNEK_IPP_OPAQUE_2_OFFSET, 4, 1, "opaque_2", nullptr},
            {TARNEK_IPP_SLOT_TABLE_OFFSET, 1, TARNEK_IPP_SLOT_SIZE, "slot_area", nullptr}};
}

// Offsets in outputs count from the start of the datagram, like those of the frame, not from the
// end of the header. The frame rows go in first and field_at() takes the first match, so an output
// that overlapped a frame row would be reported under the frame's name.
Layout reply_of(std::vector<Field> outputs)
{
    // The size is that of the whole message buffer and not the sum of the rows; bytes between or
    // after the outputs have no row and get a byte number.
    Layout layout{TARNEK_NL_MSG_BUF_SIZE, frame_fields()};
    layout.fields.insert(layout.fields.end(), outputs.begin(), outputs.end());
    return layout;
}

// Frame rows without any output, for a reply whose process number has no output of its own.
const Layout kFrameOnly = reply_of({});
// Joins the reply to the record tables: a byte in the second entry resolves through results to a
// name such as results.entries[1].sigma, two levels below this layout.
const Layout kReplyHistProcess =
    reply_of({{TARNEK_IPP_REPLY_RANGE_RESULTS_OFFSET, sizeof(Results), 1, "results", &kResults}});
// This reply carries two records, each at its own protocol offset, so both need a row and the
// prefixes shape and plane separate them.
const Layout kReplyCalibration =
    reply_of({{TARNEK_IPP_REPLY_XTALK_SHAPE_OFFSET, sizeof(Shape), 1, "shape", &kShape},
              {TARNEK_IPP_REPLY_XTALK_PLANE_OFFSET, sizeof(Plane), 1, "plane", &kPlane}});
// The output is a single two-byte value. A difference in either byte therefore leads to dmax_mm,
// with the offset of its first byte and size 2.
const Layout kReplyAmbientDmax = reply_of({{TARNEK_IPP_REPLY_AMBIENT_DMAX_OFFSET, 2, 1, "dmax_mm", nullptr}});
// The output is treated as raw bytes: element size 1 with the output's length as count, so a
// difference is located to the byte, as in output[5], and not to a wider value.
const Layout kReplyDualReflectance =
    reply_of({{TARNEK_IPP_REPLY_DUAL_REFLECTANCE_OFFSET, 1, TARNEK_IPP_REPLY_DUAL_REFLECTANCE_SIZE, "output",
               nullptr}});

// Holds two borrowed pointers, to a string literal and to a layout in this file, both with static
// lifetime, so nothing has to be released.
struct NamedLayout {
    const char *name;
    const Layout *layout;
};

// The type names are typed as strings and nothing ties them to the layout beside them, so a
// mismatched pair would still compile. A new record needs a row here to be found by
// layout_named(); the reply layouts are reached by process number instead.
const NamedLayout kNamed[] = {
    {"TARNEK_histogram_bin_data", &kHistogram},
    {"TARNEK_post_process_config", &kConfig},
    {"TARNEK_range_data", &kEntry},
    {"TARNEK_range_results", &kResults},
    {"TARNEK_dmax_calibration_data", &kDmaxCalibration},
    {"TARNEK_dmax_config", &kDmaxConfig},
    {"TARNEK_xtalk_bin_data", &kShape},
    {"TARNEK_xtalk_argument", &kXtalkArgument},
    {"TARNEK_xtalk_rate_sample", &kSample},
    {"TARNEK_xtalk_calibration_input", &kCalibrationInput},
    {"TARNEK_xtalk_plane_model", &kPlane},
    {"TARNEK_xtalk_calibration_work", &kCalibrationWork},
    {"TARNEK_dual_reflectance_histograms", &kDual},
    {"TARNEK_window_sums", &kWindowSums},
    {"TARNEK_gen2_candidates", &kCandidates},
    {"TARNEK_pulse_data", &kPulse},
    {"TARNEK_pulse_work_data", &kPulseWork},
    {"TARNEK_bin_window_data", &kBinWindows},
    {"TARNEK_dmax_work", &kDmaxWork},
};

}  // namespace

// Exact, case-sensitive search in kNamed. The pointer returned stays valid for the life of the
// program and is not the caller's to free.
const Layout *layout_named(const char *type_name)
{
    for (const NamedLayout &named : kNamed) {
        // The null test must come before strcmp(), which has no defined behaviour on a null
        // pointer; a null name thus matches no row and ends in nullptr.
        if (type_name != nullptr && std::strcmp(named.name, type_name) == 0) {
            return named.layout;
        }
    }
    // field_at() accepts this null result and then reports plain byte numbers, so a caller may
    // pass it on without a check of its own.
    return nullptr;
}

// Never returns null: a process number outside the four cases gets the frame rows, so the header
// of a refusal can still be described field by field.
const Layout *reply_layout(unsigned process_no)
{
    switch (process_no) {
    case TARNEK_IPP_PROC_HIST_PROCESS: return &kReplyHistProcess;
    case TARNEK_IPP_PROC_XTALK_CALIBRATION: return &kReplyCalibration;
    case TARNEK_IPP_PROC_AMBIENT_DMAX: return &kReplyAmbientDmax;
    case TARNEK_IPP_PROC_DUAL_REFLECTANCE_XTALK: return &kReplyDualReflectance;
    default: return &kFrameOnly;
    }
}

// Turns a byte offset into the innermost value that holds it: its dotted name, the offset where
// the value starts and its size. The offset counts from the start of the given layout, and nested
// records are resolved by calling this again with an offset counted from the element.
FieldRef field_at(const Layout *layout, std::size_t offset)
{
    if (layout != nullptr) {
        for (const Field &field : layout->fields) {
            // One past the last byte, so neighbouring fields do not both claim a boundary. A field
            // of size or count 0 has its end equal to its offset and is skipped below, which also
            // keeps the division by size from meeting a zero.
            const std::size_t end = field.offset + field.size * field.count;
            if (offset < field.offset || offset >= end) {
                continue;
            }
            // Integer division finds the element: with 4-byte elements from offset 20, offset 30
            // gives (30 - 20) / 4 = 2, and that element starts at 20 + 2 * 4 = 28.
            const std::size_t index = (offset - field.offset) / field.size;
            const std::size_t element = field.offset + index * field.size;
            std::string name = field.name;
            if (field.count > 1) {
                name += "[" + std::to_string(index) + "]";
            }
            // The start of the value is returned, not the offset asked for, so different bytes of
            // one value lead to the same name and offset.
            if (field.inner == nullptr) {
                return {name, element, field.size};
            }
            // What is left after the element's start is the offset within the nested record. With
            // 40-byte records from offset 16, offset 100 gives index 2, element 96 and an inner
            // offset of 4.
            const FieldRef inner = field_at(field.inner, offset - element);
            // The inner offset counts from the element, so adding the element's start turns it
            // back into an offset of this layout. An inner byte without a row gives a name such as
            // entries[1].byte 6, whose number counts within the nested record.
            return {name + "." + inner.name, element + inner.offset, inner.size};
        }
    }
    // Reached for a null layout, for padding or other bytes without a row, and for an offset past
    // the end of the rows; the layout's size is not consulted.
    return {"byte " + std::to_string(offset), offset, 1};
}

}  // namespace tarnek::conformance

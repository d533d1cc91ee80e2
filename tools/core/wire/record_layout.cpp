// The layout tables of the wire records, built from the public headers' own offsets.
#include "tools/core/wire/record_layout.h"

#include <cstring>

#include "tarnek/tarnek_protocol.h"
#include "tarnek/tarnek_records.h"

namespace tarnek::tool {

// Describes the wire records as tables of named fields and provides the scalar reads and writes
// that those tables drive. A caller takes a table from a layout function, walks its fields and
// passes each scalar's kind and address to load_scalar or store_scalar. Sizes and offsets follow
// the public headers through sizeof and offsetof, while kinds and the reserved mark are set by
// hand here and must match the records. Each table is a function-local static, built at its first
// call and constant afterwards, so tables can point to one another; nesting must never lead back
// to a table still being built.
size_t kind_width(Kind kind)
{
    switch (kind) {
    case Kind::U8:
    case Kind::I8: return 1;
    case Kind::U16:
    case Kind::I16: return 2;
    case Kind::U32:
    case Kind::I32: return 4;
    case Kind::U64: return 8;
    }
    // Reached only by a value outside the enum; without a default, compilers can warn about a kind
    // that has no case.
    return 1;
}

const char *kind_name(Kind kind)
{
    switch (kind) {
    case Kind::U8: return "u8";
    case Kind::I8: return "i8";
    case Kind::U16: return "u16";
    case Kind::I16: return "i16";
    case Kind::U32: return "u32";
    case Kind::I32: return "i32";
    case Kind::U64: return "u64";
    }
    return "?";
}

// The unsigned kinds share the default of 0. A new signed kind needs its own case, or json_integer
// would refuse its negative values.
int64_t kind_min(Kind kind)
{
    switch (kind) {
    case Kind::I8: return INT8_MIN;
    case Kind::I16: return INT16_MIN;
    case Kind::I32: return INT32_MIN;
    default: return 0;
    }
}

// Returns an unsigned type because UINT64_MAX does not fit int64_t.
uint64_t kind_max(Kind kind)
{
    switch (kind) {
    case Kind::U8: return UINT8_MAX;
    case Kind::I8: return INT8_MAX;
    case Kind::U16: return UINT16_MAX;
    case Kind::I16: return INT16_MAX;
    case Kind::U32: return UINT32_MAX;
    case Kind::I32: return INT32_MAX;
    case Kind::U64: return UINT64_MAX;
    }
    return 0;
}

// Chooses the read by width alone, so I16 and U16 give the same bits and the sign is left to
// load_scalar. `p` must have kind_width readable bytes.
uint64_t load_unsigned(Kind kind, const uint8_t *p)
{
    switch (kind_width(kind)) {
    case 1: return p[0];
    case 2: return tarnek_get_le16(p, 0);
    case 4: return tarnek_get_le32(p, 0);
    default: return tarnek_get_le64(p, 0);
    }
}

// The narrowing cast restores the sign: byte 0xFE arrives as 254, which int8_t turns into -2,
// whereas U8 keeps 254.
int64_t load_scalar(Kind kind, const uint8_t *p)
{
    const uint64_t v = load_unsigned(kind, p);
    switch (kind) {
    case Kind::I8: return static_cast<int8_t>(v);
    case Kind::I16: return static_cast<int16_t>(v);
    case Kind::I32: return static_cast<int32_t>(v);
    default: return static_cast<int64_t>(v);
    }
}

void store_scalar(Kind kind, uint8_t *p, int64_t value)
{
    // The value's low bytes, as many as the kind is wide: a negative value in two's complement.
    const auto v = static_cast<uint64_t>(value);
    // The range is not checked here: 300 stored as U8 leaves 44, so field_from_json runs
    // json_integer first. -2 as I16 is written as 0xFFFE.
    switch (kind_width(kind)) {
    case 1: p[0] = static_cast<uint8_t>(v & 0xFFu); break;
    case 2: tarnek_put_le16(p, 0, static_cast<uint16_t>(v & 0xFFFFu)); break;
    case 4: tarnek_put_le32(p, 0, static_cast<uint32_t>(v & 0xFFFFFFFFu)); break;
    default: tarnek_put_le64(p, 0, v); break;
    }
}

// Field builders; the offsets come from offsetof on the public records.
#define TK_FIELD(type, field, kind) {#field, offsetof(type, field), Kind::kind, 1, nullptr, false}
// `n` counts elements, not bytes: element i lies i * kind_width past the offset, so four U16 take
// 8 bytes.
#define TK_ARRAY(type, field, kind, n) {#field, offsetof(type, field), Kind::kind, n, nullptr, false}
// Here `n` is bytes, shown as one hex string. Gaps need such an entry, because a byte that no
// entry covers is missing from the record's JSON.
#define TK_RESERVED(type, field, n) {#field, offsetof(type, field), Kind::U8, n, nullptr, true}
#define TK_PAD(name, offset, n) {name, offset, Kind::U8, n, nullptr, true}
// Keeps the address of the nested table, so `layout` must outlive this one, as the function-local
// statics do. Elements lie sub->size apart, and Kind::U8 is just a filler.
#define TK_SUB(type, field, layout, n) {#field, offsetof(type, field), Kind::U8, n, &(layout), false}

// Nested in the tables of the xtalk argument, the calibration input and the dual reflectance
// histograms, so a change here shows in all three. spare and spare_word are plain fields and stay
// in the JSON when reserved bytes are left out.
const RecordLayout &histogram_layout()
{
    using T = TARNEK_histogram_bin_data;
    static const RecordLayout layout{"TARNEK_histogram_bin_data", sizeof(T), {
        TK_FIELD(T, header_0, U8), TK_FIELD(T, header_1, U8), TK_FIELD(T, header_2, U8),
        TK_RESERVED(T, reserved_3, 1), TK_FIELD(T, header_word, U32),
        TK_FIELD(T, first_bin, U8), TK_FIELD(T, bin_capacity, U8), TK_FIELD(T, bin_count, U8),
        TK_FIELD(T, ambient_bin_count, U8), TK_ARRAY(T, group_code, U8, TARNEK_GROUPS),
        TK_ARRAY(T, group_repeats, U8, TARNEK_GROUPS), TK_ARRAY(T, bin_data, I32, TARNEK_HIST_BINS),
        TK_ARRAY(T, spare, U8, 3), TK_FIELD(T, header_3, U8), TK_FIELD(T, spad_count, U16),
        TK_FIELD(T, reference_phase, U16), TK_FIELD(T, phase_start_bin, U8),
        TK_FIELD(T, reference_start_bin, U8), TK_FIELD(T, pulse_width, U16), TK_FIELD(T, vcsel_period, U8),
        TK_RESERVED(T, reserved_133, 1), TK_FIELD(T, oscillator_frequency, U16),
        TK_FIELD(T, periods_elapsed, U32), TK_FIELD(T, measurement_duration, U32),
        TK_FIELD(T, spare_word, U32), TK_FIELD(T, min_bin_value, I32), TK_FIELD(T, max_bin_value, I32),
        TK_FIELD(T, zero_distance_phase, U16), TK_FIELD(T, ambient_bins_used, U8),
        TK_RESERVED(T, reserved_159, 1), TK_FIELD(T, ambient_sum, I32), TK_FIELD(T, ambient_per_bin, I32),
        TK_FIELD(T, roi_centre_spad, U8), TK_FIELD(T, roi_size, U8), TK_RESERVED(T, reserved_170, 2)}};
    return layout;
}

// The listed widths add up to 64 bytes. The reserved runs keep wider fields aligned: the enable
// byte at 40 and 3 reserved bytes bring the 32-bit plane offset to 44.
const RecordLayout &post_process_config_layout()
{
    using T = TARNEK_post_process_config;
    static const RecordLayout layout{"TARNEK_post_process_config", sizeof(T), {
        TK_FIELD(T, algo_generation, U8), TK_FIELD(T, target_order, U8),
        TK_FIELD(T, gen2_detect_half_width, U8), TK_FIELD(T, gen2_range_half_width, U8),
        TK_FIELD(T, ambient_estimation_mode, U8), TK_FIELD(T, ambient_threshold_sigma, U8),
        TK_FIELD(T, signal_threshold_sigma, U8), TK_RESERVED(T, reserved_7, 1),
        TK_FIELD(T, threshold_ambient_gain, U16), TK_RESERVED(T, reserved_10, 2),
        TK_FIELD(T, min_signal_threshold, I32), TK_FIELD(T, zero_crossing_min_step, U16),
        TK_RESERVED(T, reserved_18, 2), TK_FIELD(T, min_signal_events, I32),
        TK_FIELD(T, sigma_estimator_ref, U8), TK_RESERVED(T, reserved_25, 1), TK_FIELD(T, max_sigma, U16),
        TK_FIELD(T, range_offset_mm, I16), TK_FIELD(T, range_gain, U16), TK_FIELD(T, min_phase_margin, U8),
        TK_FIELD(T, max_phase_margin, U8), TK_RESERVED(T, reserved_34, 6),
        TK_FIELD(T, xtalk_compensation_enable, U8), TK_RESERVED(T, reserved_41, 3),
        TK_FIELD(T, xtalk_plane_offset, U32), TK_FIELD(T, xtalk_plane_x_gradient, I16),
        TK_FIELD(T, xtalk_plane_y_gradient, I16), TK_FIELD(T, xtalk_monitor_min_range_mm, I16),
        TK_FIELD(T, xtalk_monitor_max_range_mm, I16), TK_FIELD(T, xtalk_monitor_max_signal_per_spad, U16),
        TK_FIELD(T, xtalk_monitor_max_sigma, U16), TK_RESERVED(T, reserved_60, 2),
        TK_FIELD(T, xtalk_monitor_max_range_spread_mm, U16)}};
    return layout;
}

// The listed widths add up to 76 bytes, the step between entries in range_results_layout.
// reserved_4 is a plain U32 despite its name, so it appears as a number even when include_reserved
// is false.
const RecordLayout &range_data_layout()
{
    using T = TARNEK_range_data;
    static const RecordLayout layout{"TARNEK_range_data", sizeof(T), {
        TK_FIELD(T, target_index, U8), TK_RESERVED(T, reserved_1, 3), TK_FIELD(T, reserved_4, U32),
        TK_FIELD(T, start_bin, U8), TK_FIELD(T, first_above_bin, U8), TK_FIELD(T, peak_bin, U8),
        TK_FIELD(T, last_above_bin, U8), TK_FIELD(T, end_bin, U8), TK_FIELD(T, above_bin_count, U8),
        TK_FIELD(T, peak_width, U16), TK_FIELD(T, window_bins, U8), TK_RESERVED(T, reserved_17, 1),
        TK_FIELD(T, oscillator_frequency, U16), TK_FIELD(T, zero_distance_phase, U16),
        TK_FIELD(T, spad_count, U16), TK_FIELD(T, period_count, U32), TK_FIELD(T, peak_duration, U32),
        TK_FIELD(T, window_duration, U32), TK_FIELD(T, ambient_events, I32), TK_FIELD(T, total_events, I32),
        TK_FIELD(T, signal_events, I32), TK_FIELD(T, peak_signal_rate, U16),
        TK_FIELD(T, window_signal_rate, U16), TK_FIELD(T, ambient_rate, U16),
        TK_FIELD(T, total_rate_per_spad, U16), TK_FIELD(T, signal_events_per_spad, U32),
        TK_FIELD(T, sigma, U16), TK_FIELD(T, low_phase, U16), TK_FIELD(T, peak_phase, U16),
        TK_FIELD(T, high_phase, U16), TK_FIELD(T, low_range_mm, I16), TK_FIELD(T, peak_range_mm, I16),
        TK_FIELD(T, high_range_mm, I16), TK_FIELD(T, range_status, U8), TK_RESERVED(T, reserved_75, 1)}};
    return layout;
}

// entries becomes a JSON array and xtalk_monitor, with a count of 1, a bare object of the same
// fields. The conversion covers TARNEK_MAX_ENTRIES entries whatever entry_count says.
const RecordLayout &range_results_layout()
{
    using T = TARNEK_range_results;
    static const RecordLayout layout{"TARNEK_range_results", sizeof(T), {
        TK_FIELD(T, hist_byte_0, U8), TK_FIELD(T, hist_byte_1, U8), TK_FIELD(T, hist_byte_2, U8),
        TK_FIELD(T, hist_byte_123, U8), TK_ARRAY(T, ambient_dmax, I16, TARNEK_DMAX_REFLECTANCES),
        TK_FIELD(T, reserved_14, U16), TK_RESERVED(T, reserved_16, 1), TK_FIELD(T, entry_capacity, U8),
        TK_FIELD(T, entry_count, U8), TK_RESERVED(T, reserved_19, 1),
        TK_SUB(T, entries, range_data_layout(), TARNEK_MAX_ENTRIES),
        TK_SUB(T, xtalk_monitor, range_data_layout(), 1), TK_RESERVED(T, reserved_400, 16)}};
    return layout;
}

const RecordLayout &dmax_calibration_layout()
{
    using T = TARNEK_dmax_calibration_data;
    static const RecordLayout layout{"TARNEK_dmax_calibration_data", sizeof(T), {
        TK_FIELD(T, ref_spad_count, U16), TK_FIELD(T, ref_signal_rate, U16), TK_FIELD(T, ref_distance_mm, U16),
        TK_FIELD(T, ref_reflectance, U16), TK_FIELD(T, signal_scale, U16)}};
    return layout;
}

// dmax_reflectance shares its element count with ambient_dmax in the results, and JSON input that
// names it must give all the elements.
const RecordLayout &dmax_config_layout()
{
    using T = TARNEK_dmax_config;
    static const RecordLayout layout{"TARNEK_dmax_config", sizeof(T), {
        TK_FIELD(T, signal_noise_sigma, U8), TK_FIELD(T, signal_threshold_sigma, U8),
        TK_RESERVED(T, reserved_2, 2), TK_FIELD(T, min_total_events, U32), TK_FIELD(T, min_pulse_events, U32),
        TK_ARRAY(T, dmax_reflectance, U16, TARNEK_DMAX_REFLECTANCES), TK_FIELD(T, dmax_spad_count, U16),
        TK_FIELD(T, ambient_rate_limit, U16), TK_RESERVED(T, reserved_26, 2)}};
    return layout;
}

// bin_data is U32 here but I32 in the histogram, so a negative bin is refused in a shape though a
// histogram takes it.
const RecordLayout &xtalk_bin_data_layout()
{
    using T = TARNEK_xtalk_bin_data;
    static const RecordLayout layout{"TARNEK_xtalk_bin_data", sizeof(T), {
        TK_FIELD(T, header_2, U8), TK_RESERVED(T, reserved_1, 3), TK_FIELD(T, header_word, U32),
        TK_FIELD(T, first_bin, U8), TK_FIELD(T, bin_capacity, U8), TK_FIELD(T, bin_count, U8),
        TK_RESERVED(T, reserved_11, 1), TK_ARRAY(T, bin_data, U32, TARNEK_SHAPE_BINS),
        TK_FIELD(T, reference_phase, U16), TK_FIELD(T, phase_start_bin, U8),
        TK_FIELD(T, reference_start_bin, U8), TK_FIELD(T, pulse_width, U16),
        TK_FIELD(T, oscillator_frequency, U16), TK_FIELD(T, zero_distance_phase, U16),
        TK_RESERVED(T, reserved_70, 2)}};
    return layout;
}

// Both members are nested records, so input may name just one and leave the other's bytes as they
// were.
const RecordLayout &xtalk_argument_layout()
{
    using T = TARNEK_xtalk_argument;
    static const RecordLayout layout{"TARNEK_xtalk_argument", sizeof(T), {
        TK_SUB(T, shape, xtalk_bin_data_layout(), 1), TK_SUB(T, histogram, histogram_layout(), 1)}};
    return layout;
}

// The listed widths add up to 36 bytes: 1 + 7 + 4 + 4 + 4 + 16. rate is unsigned, while
// normalising_count may be negative.
const RecordLayout &xtalk_rate_sample_layout()
{
    using T = TARNEK_xtalk_rate_sample;
    static const RecordLayout layout{"TARNEK_xtalk_rate_sample", sizeof(T), {
        TK_FIELD(T, valid, U8), TK_RESERVED(T, reserved_1, 7), TK_FIELD(T, rate, U32),
        TK_RESERVED(T, reserved_12, 4), TK_FIELD(T, normalising_count, I32), TK_RESERVED(T, reserved_20, 16)}};
    return layout;
}

// The samples follow 8 reserved bytes at 36 bytes each, so sample 2 starts at 8 + 2 * 36 = 80. The
// window bins are checked only as single bytes, not against each other.
const RecordLayout &xtalk_calibration_input_layout()
{
    using T = TARNEK_xtalk_calibration_input;
    static const RecordLayout layout{"TARNEK_xtalk_calibration_input", sizeof(T), {
        TK_RESERVED(T, reserved_0, 8), TK_SUB(T, samples, xtalk_rate_sample_layout(), TARNEK_XTALK_SAMPLES),
        TK_RESERVED(T, reserved_188, 172), TK_SUB(T, histogram, histogram_layout(), 1),
        TK_FIELD(T, window_start_bin, U8), TK_FIELD(T, window_end_bin, U8), TK_RESERVED(T, reserved_534, 2)}};
    return layout;
}

// The same kinds in the same order as the plane fields of post_process_config_layout: an unsigned
// offset, then signed x and y gradients.
const RecordLayout &xtalk_plane_model_layout()
{
    using T = TARNEK_xtalk_plane_model;
    static const RecordLayout layout{"TARNEK_xtalk_plane_model", sizeof(T), {
        TK_FIELD(T, plane_offset, U32), TK_FIELD(T, x_gradient, I16), TK_FIELD(T, y_gradient, I16)}};
    return layout;
}

// The two histogram arrays are separate fields, so JSON input that names one must give
// TARNEK_DUAL_PAIRS elements for it and may leave out the other. The 536 reserved bytes form one
// hex string.
const RecordLayout &dual_reflectance_layout()
{
    using T = TARNEK_dual_reflectance_histograms;
    static const RecordLayout layout{"TARNEK_dual_reflectance_histograms", sizeof(T), {
        TK_RESERVED(T, reserved_0, 536), TK_SUB(T, histograms_a, histogram_layout(), TARNEK_DUAL_PAIRS),
        TK_SUB(T, histograms_b, histogram_layout(), TARNEK_DUAL_PAIRS)}};
    return layout;
}

}  // namespace tarnek::tool

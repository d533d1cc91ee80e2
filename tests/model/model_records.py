"""Byte layouts of the wire and working records, and a small view class over a bytearray.

Every record is little-endian with the offsets listed here; a view reads and writes single fields
in place, so bytes that a rule does not name stay exactly as they were.  Stores keep the low bits
of the value for the width of the field, as a C store does.
"""
import struct

FORMAT_SIZES = {'B': 1, 'b': 1, 'H': 2, 'h': 2, 'I': 4, 'i': 4, 'Q': 8, 'q': 8}


def _wrap(fmt, value):
    bits = 8 * FORMAT_SIZES[fmt]
    value &= (1 << bits) - 1
    if fmt.islower() and value >= 1 << (bits - 1):
        value -= 1 << bits
    return value


class Layout:
    """Named fields: name -> (offset, struct format letter, element count)."""

    def __init__(self, name, size, fields):
        self.name = name
        self.size = size
        self.fields = {}
        for field_name, offset, fmt, count in fields:
            end = offset + FORMAT_SIZES[fmt] * count
            assert end <= size, (name, field_name)
            self.fields[field_name] = (offset, fmt, count)


class ArrayView:
    def __init__(self, buf, offset, fmt, count):
        self._buf, self._offset, self._fmt, self._count = buf, offset, fmt, count
        self._step = FORMAT_SIZES[fmt]

    def __len__(self):
        return self._count

    def _at(self, i):
        if not 0 <= i < self._count:
            raise IndexError('array index %d outside 0..%d' % (i, self._count - 1))
        return self._offset + i * self._step

    def __getitem__(self, i):
        return struct.unpack_from('<' + self._fmt, self._buf, self._at(i))[0]

    def __setitem__(self, i, value):
        struct.pack_into('<' + self._fmt, self._buf, self._at(i), _wrap(self._fmt, value))

    def tolist(self):
        return [self[i] for i in range(self._count)]


class Rec:
    """A view of one record inside a bytearray, at byte `base`."""

    def __init__(self, buf, layout, base=0):
        object.__setattr__(self, '_buf', buf)
        object.__setattr__(self, '_layout', layout)
        object.__setattr__(self, '_base', base)
        assert base + layout.size <= len(buf), (layout.name, base, len(buf))

    def __getattr__(self, name):
        offset, fmt, count = self._layout.fields[name]
        if count == 1:
            return struct.unpack_from('<' + fmt, self._buf, self._base + offset)[0]
        return ArrayView(self._buf, self._base + offset, fmt, count)

    def __setattr__(self, name, value):
        offset, fmt, count = self._layout.fields[name]
        assert count == 1, name
        struct.pack_into('<' + fmt, self._buf, self._base + offset, _wrap(fmt, value))

    def sub(self, offset, layout):
        return Rec(self._buf, layout, self._base + offset)

    def raw(self):
        return bytes(self._buf[self._base:self._base + self._layout.size])

    def set_raw(self, data):
        assert len(data) == self._layout.size
        self._buf[self._base:self._base + self._layout.size] = data

    def set_bytes(self, start, end, value=0):
        for i in range(start, end):
            self._buf[self._base + i] = value


HIST = Layout('histogram_bin_data', 172, [
    ('header_0', 0, 'B', 1), ('header_1', 1, 'B', 1), ('header_2', 2, 'B', 1),
    ('header_word', 4, 'I', 1),
    ('first_bin', 8, 'B', 1), ('bin_capacity', 9, 'B', 1), ('bin_count', 10, 'B', 1),
    ('ambient_bin_count', 11, 'B', 1),
    ('group_code', 12, 'B', 6), ('group_repeats', 18, 'B', 6),
    ('bin_data', 24, 'i', 24),
    ('spare', 120, 'B', 3), ('header_3', 123, 'B', 1),
    ('spad_count', 124, 'H', 1), ('reference_phase', 126, 'H', 1),
    ('phase_start_bin', 128, 'B', 1), ('reference_start_bin', 129, 'B', 1),
    ('pulse_width', 130, 'H', 1), ('vcsel_period', 132, 'B', 1),
    ('oscillator_frequency', 134, 'H', 1), ('periods_elapsed', 136, 'I', 1),
    ('measurement_duration', 140, 'I', 1), ('spare_word', 144, 'I', 1),
    ('min_bin_value', 148, 'i', 1), ('max_bin_value', 152, 'i', 1),
    ('zero_distance_phase', 156, 'H', 1), ('ambient_bins_used', 158, 'B', 1),
    ('ambient_sum', 160, 'i', 1), ('ambient_per_bin', 164, 'i', 1),
    ('roi_centre_spad', 168, 'B', 1), ('roi_size', 169, 'B', 1),
])

CONFIG = Layout('post_process_config', 64, [
    ('algo_generation', 0, 'B', 1), ('target_order', 1, 'B', 1),
    ('gen2_detect_half_width', 2, 'B', 1), ('gen2_range_half_width', 3, 'B', 1),
    ('ambient_estimation_mode', 4, 'B', 1), ('ambient_threshold_sigma', 5, 'B', 1),
    ('signal_threshold_sigma', 6, 'B', 1), ('threshold_ambient_gain', 8, 'H', 1),
    ('min_signal_threshold', 12, 'i', 1), ('zero_crossing_min_step', 16, 'H', 1),
    ('min_signal_events', 20, 'i', 1), ('sigma_estimator_ref', 24, 'B', 1),
    ('max_sigma', 26, 'H', 1), ('range_offset_mm', 28, 'h', 1), ('range_gain', 30, 'H', 1),
    ('min_phase_margin', 32, 'B', 1), ('max_phase_margin', 33, 'B', 1),
    ('xtalk_compensation_enable', 40, 'B', 1), ('xtalk_plane_offset', 44, 'I', 1),
    ('xtalk_plane_x_gradient', 48, 'h', 1), ('xtalk_plane_y_gradient', 50, 'h', 1),
    ('xtalk_monitor_min_range_mm', 52, 'h', 1), ('xtalk_monitor_max_range_mm', 54, 'h', 1),
    ('xtalk_monitor_max_signal_per_spad', 56, 'H', 1), ('xtalk_monitor_max_sigma', 58, 'H', 1),
    ('xtalk_monitor_max_range_spread_mm', 62, 'H', 1),
])

RANGE_DATA = Layout('range_data', 76, [
    ('target_index', 0, 'B', 1), ('reserved_4', 4, 'I', 1),
    ('start_bin', 8, 'B', 1), ('first_above_bin', 9, 'B', 1), ('peak_bin', 10, 'B', 1),
    ('last_above_bin', 11, 'B', 1), ('end_bin', 12, 'B', 1), ('above_bin_count', 13, 'B', 1),
    ('peak_width', 14, 'H', 1), ('window_bins', 16, 'B', 1),
    ('oscillator_frequency', 18, 'H', 1), ('zero_distance_phase', 20, 'H', 1),
    ('spad_count', 22, 'H', 1), ('period_count', 24, 'I', 1),
    ('peak_duration', 28, 'I', 1), ('window_duration', 32, 'I', 1),
    ('ambient_events', 36, 'i', 1), ('total_events', 40, 'i', 1), ('signal_events', 44, 'i', 1),
    ('peak_signal_rate', 48, 'H', 1), ('window_signal_rate', 50, 'H', 1),
    ('ambient_rate', 52, 'H', 1), ('total_rate_per_spad', 54, 'H', 1),
    ('signal_events_per_spad', 56, 'I', 1), ('sigma', 60, 'H', 1),
    ('low_phase', 62, 'H', 1), ('peak_phase', 64, 'H', 1), ('high_phase', 66, 'H', 1),
    ('low_range_mm', 68, 'h', 1), ('peak_range_mm', 70, 'h', 1), ('high_range_mm', 72, 'h', 1),
    ('range_status', 74, 'B', 1),
])

RESULTS = Layout('range_results', 416, [
    ('hist_byte_0', 0, 'B', 1), ('hist_byte_1', 1, 'B', 1), ('hist_byte_2', 2, 'B', 1),
    ('hist_byte_123', 3, 'B', 1), ('ambient_dmax', 4, 'h', 5), ('reserved_14', 14, 'H', 1),
    ('entry_capacity', 17, 'B', 1), ('entry_count', 18, 'B', 1),
])
RESULTS_ENTRY_OFFSET = 20
RESULTS_MONITOR_OFFSET = 324


def results_entry(results, k):
    return results.sub(RESULTS_ENTRY_OFFSET + RANGE_DATA.size * k, RANGE_DATA)


WINDOW_SUMS = Layout('window_sums', 688, [
    ('first_bin', 0, 'B', 1), ('bin_capacity', 1, 'B', 1), ('bin_count', 2, 'B', 1),
    ('oscillator_frequency', 4, 'H', 1), ('vcsel_period', 6, 'B', 1), ('window_width', 7, 'B', 1),
    ('ambient_per_bin', 8, 'i', 1), ('ambient_per_window', 12, 'i', 1),
    ('lower_sum', 16, 'i', 24), ('centre', 112, 'i', 24), ('upper_sum', 208, 'i', 24),
    ('window_total', 304, 'i', 24), ('side_difference', 400, 'i', 24),
    ('lower_excess', 496, 'i', 24), ('upper_excess', 592, 'i', 24),
])

CANDIDATES = Layout('gen2_candidates', 224, [
    ('first_bin', 0, 'B', 1), ('bin_capacity', 1, 'B', 1), ('bin_count', 2, 'B', 1),
    ('threshold', 4, 'i', 1), ('above_threshold', 8, 'B', 24), ('peak_shape', 32, 'B', 24),
    ('interpolated_phase', 56, 'I', 24), ('candidate_sigma', 152, 'H', 24), ('candidate', 200, 'B', 24),
])

DMAX_CAL = Layout('dmax_calibration_data', 10, [
    ('ref_spad_count', 0, 'H', 1), ('ref_signal_rate', 2, 'H', 1), ('ref_distance_mm', 4, 'H', 1),
    ('ref_reflectance', 6, 'H', 1), ('signal_scale', 8, 'H', 1),
])

DMAX_CFG = Layout('dmax_config', 28, [
    ('signal_noise_sigma', 0, 'B', 1), ('signal_threshold_sigma', 1, 'B', 1),
    ('min_total_events', 4, 'I', 1), ('min_pulse_events', 8, 'I', 1),
    ('dmax_reflectance', 12, 'H', 5), ('dmax_spad_count', 22, 'H', 1), ('ambient_rate_limit', 24, 'H', 1),
])

DMAX_WORK = Layout('dmax_work', 40, [
    ('bin_duration', 0, 'I', 1), ('configured_spad_count', 12, 'H', 1),
    ('ref_rate_per_spad', 16, 'I', 1), ('ambient_per_spad', 20, 'I', 1), ('spad_count_used', 24, 'H', 1),
    ('bin_ambient_events', 28, 'I', 1), ('target_signal_events', 32, 'I', 1),
    ('dmax_pulse', 36, 'h', 1), ('dmax_bin', 38, 'h', 1),
])

XTALK_BIN = Layout('xtalk_bin_data', 72, [
    ('header_2', 0, 'B', 1), ('header_word', 4, 'I', 1), ('first_bin', 8, 'B', 1),
    ('bin_capacity', 9, 'B', 1), ('bin_count', 10, 'B', 1), ('bin_data', 12, 'I', 12),
    ('reference_phase', 60, 'H', 1), ('phase_start_bin', 62, 'B', 1), ('reference_start_bin', 63, 'B', 1),
    ('pulse_width', 64, 'H', 1), ('oscillator_frequency', 66, 'H', 1), ('zero_distance_phase', 68, 'H', 1),
])

RATE_SAMPLE = Layout('xtalk_rate_sample', 36, [
    ('valid', 0, 'B', 1), ('rate_signed', 8, 'i', 1), ('rate_unsigned', 8, 'I', 1),
    ('normalising_count', 16, 'i', 1),
])

CAL_INPUT = Layout('xtalk_calibration_input', 536, [
    ('window_start_bin', 532, 'B', 1), ('window_end_bin', 533, 'B', 1),
])
CAL_INPUT_SAMPLES_OFFSET = 8
CAL_INPUT_HISTOGRAM_OFFSET = 360


def cal_sample(cal_input, k):
    return cal_input.sub(CAL_INPUT_SAMPLES_OFFSET + RATE_SAMPLE.size * k, RATE_SAMPLE)


PLANE_MODEL = Layout('xtalk_plane_model', 8, [
    ('plane_offset', 0, 'I', 1), ('x_gradient', 4, 'h', 1), ('y_gradient', 6, 'h', 1),
])

CAL_WORK = Layout('xtalk_calibration_work', 416, [
    ('sample_rate', 0, 'i', 4), ('x_gradient', 16, 'h', 1), ('y_gradient', 18, 'h', 1),
    ('offset_rate', 364, 'I', 1), ('shape_bins', 368, 'I', 12),
])
CAL_WORK_RAW_OFFSET = 20
CAL_WORK_PROCESSED_OFFSET = 192

DUAL = Layout('dual_reflectance_histograms', 2256, [])
DUAL_A_OFFSET = 536
DUAL_B_OFFSET = 1396

PLANE_PARAMS = Layout('xtalk_plane_params', 16, [
    ('plane_offset', 10, 'H', 1), ('x_gradient', 12, 'h', 1), ('y_gradient', 14, 'h', 1),
])

ROI_PARAMS = Layout('roi_params', 17, [('roi_centre_spad', 15, 'B', 1), ('roi_size', 16, 'B', 1)])

I16 = Layout('i16', 2, [('value', 0, 'h', 1)])
U16 = Layout('u16', 2, [('value', 0, 'H', 1)])
I32 = Layout('i32', 4, [('value', 0, 'i', 1)])
U32 = Layout('u32', 4, [('value', 0, 'I', 1)])
U8 = Layout('u8', 1, [('value', 0, 'B', 1)])

# Sizes of the records as the library's headers declare them.
SIZES = {
    'histogram_bin_data': 172, 'post_process_config': 64, 'range_data': 76, 'range_results': 416,
    'window_sums': 688, 'gen2_candidates': 224, 'dmax_calibration_data': 10, 'dmax_config': 28,
    'dmax_work': 40, 'xtalk_bin_data': 72, 'xtalk_rate_sample': 36, 'xtalk_calibration_input': 536,
    'xtalk_plane_model': 8, 'xtalk_calibration_work': 416, 'dual_reflectance_histograms': 2256,
    'xtalk_plane_params': 16, 'roi_params': 17,
}
for _layout in (HIST, CONFIG, RANGE_DATA, RESULTS, WINDOW_SUMS, CANDIDATES, DMAX_CAL, DMAX_CFG, DMAX_WORK,
                XTALK_BIN, RATE_SAMPLE, CAL_INPUT, PLANE_MODEL, CAL_WORK, DUAL, PLANE_PARAMS, ROI_PARAMS):
    assert SIZES[_layout.name] == _layout.size, _layout.name

"""Byte-level views of the wire and working records used by the reference model of the pulse ranging rules.

Every record is a window (buffer, base offset) onto a bytearray, so that records embedded in other
records (the histograms inside the pulse working record, the crosstalk histogram behind the crosstalk
shape) alias exactly as they do in memory.
"""
import struct

# The integer helpers are the shared ones (tests/model_shared/model_int.py).
from model_int import u8, u16, u32, u64, s8, s16, s32, s64, tdiv  # noqa: F401

M8 = 0xFF
M16 = 0xFFFF
M32 = 0xFFFFFFFF
M64 = 0xFFFFFFFFFFFFFFFF


_FMT = {'u8': '<B', 's8': '<b', 'u16': '<H', 's16': '<h', 'u32': '<I', 's32': '<i'}
_SIZE = {'u8': 1, 's8': 1, 'u16': 2, 's16': 2, 'u32': 4, 's32': 4}

# name: (offset, type, count)
HIST_FIELDS = {
    'header_0': (0, 'u8', 1), 'header_1': (1, 'u8', 1), 'header_2': (2, 'u8', 1),
    'header_word': (4, 'u32', 1), 'first_bin': (8, 'u8', 1), 'bin_capacity': (9, 'u8', 1),
    'bin_count': (10, 'u8', 1), 'ambient_bin_count': (11, 'u8', 1), 'group_code': (12, 'u8', 6),
    'group_repeats': (18, 'u8', 6), 'bin_data': (24, 's32', 24), 'spare': (120, 'u8', 3),
    'header_3': (123, 'u8', 1), 'spad_count': (124, 'u16', 1), 'reference_phase': (126, 'u16', 1),
    'phase_start_bin': (128, 'u8', 1), 'reference_start_bin': (129, 'u8', 1),
    'pulse_width': (130, 'u16', 1), 'vcsel_period': (132, 'u8', 1),
    'oscillator_frequency': (134, 'u16', 1), 'periods_elapsed': (136, 'u32', 1),
    'measurement_duration': (140, 'u32', 1), 'spare_word': (144, 'u32', 1),
    'min_bin_value': (148, 's32', 1), 'max_bin_value': (152, 's32', 1),
    'zero_distance_phase': (156, 'u16', 1), 'ambient_bins_used': (158, 'u8', 1),
    'ambient_sum': (160, 's32', 1), 'ambient_per_bin': (164, 's32', 1),
    'roi_centre_spad': (168, 'u8', 1), 'roi_size': (169, 'u8', 1),
}
HIST_SIZE = 172

CONFIG_FIELDS = {
    'algo_generation': (0, 'u8', 1), 'target_order': (1, 'u8', 1),
    'gen2_detect_half_width': (2, 'u8', 1), 'gen2_range_half_width': (3, 'u8', 1),
    'ambient_estimation_mode': (4, 'u8', 1), 'ambient_threshold_sigma': (5, 'u8', 1),
    'signal_threshold_sigma': (6, 'u8', 1), 'threshold_ambient_gain': (8, 'u16', 1),
    'min_signal_threshold': (12, 's32', 1), 'zero_crossing_min_step': (16, 'u16', 1),
    'min_signal_events': (20, 's32', 1), 'sigma_estimator_ref': (24, 'u8', 1),
    'max_sigma': (26, 'u16', 1), 'range_offset_mm': (28, 's16', 1), 'range_gain': (30, 'u16', 1),
    'min_phase_margin': (32, 'u8', 1), 'max_phase_margin': (33, 'u8', 1),
    'xtalk_compensation_enable': (40, 'u8', 1), 'xtalk_plane_offset': (44, 'u32', 1),
    'xtalk_plane_x_gradient': (48, 's16', 1), 'xtalk_plane_y_gradient': (50, 's16', 1),
    'xtalk_monitor_min_range_mm': (52, 's16', 1), 'xtalk_monitor_max_range_mm': (54, 's16', 1),
    'xtalk_monitor_max_signal_per_spad': (56, 'u16', 1), 'xtalk_monitor_max_sigma': (58, 'u16', 1),
    'xtalk_monitor_max_range_spread_mm': (62, 'u16', 1),
}
CONFIG_SIZE = 64

RANGE_FIELDS = {
    'target_index': (0, 'u8', 1), 'reserved_4': (4, 'u32', 1), 'start_bin': (8, 'u8', 1),
    'first_above_bin': (9, 'u8', 1), 'peak_bin': (10, 'u8', 1), 'last_above_bin': (11, 'u8', 1),
    'end_bin': (12, 'u8', 1), 'above_bin_count': (13, 'u8', 1), 'peak_width': (14, 'u16', 1),
    'window_bins': (16, 'u8', 1), 'oscillator_frequency': (18, 'u16', 1),
    'zero_distance_phase': (20, 'u16', 1), 'spad_count': (22, 'u16', 1),
    'period_count': (24, 'u32', 1), 'peak_duration': (28, 'u32', 1),
    'window_duration': (32, 'u32', 1), 'ambient_events': (36, 's32', 1),
    'total_events': (40, 's32', 1), 'signal_events': (44, 's32', 1),
    'peak_signal_rate': (48, 'u16', 1), 'window_signal_rate': (50, 'u16', 1),
    'ambient_rate': (52, 'u16', 1), 'total_rate_per_spad': (54, 'u16', 1),
    'signal_events_per_spad': (56, 'u32', 1), 'sigma': (60, 'u16', 1), 'low_phase': (62, 'u16', 1),
    'peak_phase': (64, 'u16', 1), 'high_phase': (66, 'u16', 1), 'low_range_mm': (68, 's16', 1),
    'peak_range_mm': (70, 's16', 1), 'high_range_mm': (72, 's16', 1), 'range_status': (74, 'u8', 1),
}
RANGE_SIZE = 76

RESULTS_FIELDS = {
    'hist_byte_0': (0, 'u8', 1), 'hist_byte_1': (1, 'u8', 1), 'hist_byte_2': (2, 'u8', 1),
    'hist_byte_123': (3, 'u8', 1), 'ambient_dmax': (4, 's16', 5), 'reserved_14': (14, 'u16', 1),
    'entry_capacity': (17, 'u8', 1), 'entry_count': (18, 'u8', 1),
}
RESULTS_SIZE = 416
RESULTS_ENTRIES = 20
RESULTS_MONITOR = 324

DMAX_CAL_FIELDS = {
    'ref_spad_count': (0, 'u16', 1), 'ref_signal_rate': (2, 'u16', 1), 'ref_distance_mm': (4, 'u16', 1),
    'ref_reflectance': (6, 'u16', 1), 'signal_scale': (8, 'u16', 1),
}
DMAX_CAL_SIZE = 10

DMAX_CFG_FIELDS = {
    'signal_noise_sigma': (0, 'u8', 1), 'signal_threshold_sigma': (1, 'u8', 1),
    'min_total_events': (4, 'u32', 1), 'min_pulse_events': (8, 'u32', 1),
    'dmax_reflectance': (12, 'u16', 5), 'dmax_spad_count': (22, 'u16', 1),
    'ambient_rate_limit': (24, 'u16', 1),
}
DMAX_CFG_SIZE = 28

DMAX_WORK_FIELDS = {
    'bin_duration': (0, 'u32', 1), 'configured_spad_count': (12, 'u16', 1),
    'ref_rate_per_spad': (16, 'u32', 1), 'ambient_per_spad': (20, 'u32', 1),
    'spad_count_used': (24, 'u16', 1), 'bin_ambient_events': (28, 'u32', 1),
    'target_signal_events': (32, 'u32', 1), 'dmax_pulse': (36, 's16', 1), 'dmax_bin': (38, 's16', 1),
}
DMAX_WORK_SIZE = 40

XTALK_FIELDS = {
    'header_2': (0, 'u8', 1), 'header_word': (4, 'u32', 1), 'first_bin': (8, 'u8', 1),
    'bin_capacity': (9, 'u8', 1), 'bin_count': (10, 'u8', 1), 'bin_data': (12, 'u32', 12),
    'reference_phase': (60, 'u16', 1), 'phase_start_bin': (62, 'u8', 1),
    'reference_start_bin': (63, 'u8', 1), 'pulse_width': (64, 'u16', 1),
    'oscillator_frequency': (66, 'u16', 1), 'zero_distance_phase': (68, 'u16', 1),
}
XTALK_SIZE = 72
XTALK_ARG_SIZE = 244

PULSE_FIELDS = {
    'start_bin': (0, 'u8', 1), 'first_above_bin': (1, 'u8', 1), 'peak_bin': (2, 'u8', 1),
    'last_above_bin': (3, 'u8', 1), 'end_bin': (4, 'u8', 1), 'above_bin_count': (5, 'u8', 1),
    'filter_half_width': (6, 'u8', 1), 'ambient_events': (8, 's32', 1),
    'total_events': (12, 's32', 1), 'signal_events': (16, 's32', 1), 'low_phase': (20, 'u32', 1),
    'peak_phase': (24, 'u32', 1), 'high_phase': (28, 'u32', 1), 'sigma': (32, 'u16', 1),
}
PULSE_SIZE = 36

WORK_FIELDS = {
    'first_bin': (0, 'u8', 1), 'bin_capacity': (1, 'u8', 1), 'bin_count': (2, 'u8', 1),
    'period_bins': (3, 'u8', 1), 'above_threshold_count': (4, 'u8', 1),
    'ambient_per_bin': (8, 's32', 1), 'last_threshold': (12, 's32', 1),
    'threshold_flags': (16, 'u8', 24), 'detect_flags': (40, 'u8', 24), 'pulse_of_bin': (64, 'u8', 24),
    'bin_thresholds': (88, 's32', 24), 'filter_output': (184, 's32', 24),
    'filter_reserved': (280, 's32', 24), 'start_bin': (376, 'u8', 1), 'max_pulses': (377, 'u8', 1),
    'pulse_count': (378, 'u8', 1),
}
WORK_SIZE = 1528
WORK_PULSES = 380
WORK_HIST = 668
WORK_XTALK_HIST = 840
WORK_PULSE_AMBIENT_HIST = 1012
WORK_PULSE_SIGNAL_HIST = 1184
WORK_PULSE_XTALK_HIST = 1356

BINWIN_FIELDS = {
    'first_bin': (0, 'u8', 1), 'bin_capacity': (1, 'u8', 1), 'bin_count': (2, 'u8', 1),
    'lower_sum': (4, 's32', 24), 'centre': (100, 's32', 24), 'upper_sum': (196, 's32', 24),
    'lower_excess': (292, 's32', 24), 'upper_excess': (388, 's32', 24), 'peak_flags': (484, 'u8', 24),
}
BINWIN_SIZE = 508


class Rec:
    """A typed window onto a bytearray."""
    __slots__ = ('buf', 'base', 'fields', 'size')

    def __init__(self, buf, base, fields, size):
        object.__setattr__(self, 'buf', buf)
        object.__setattr__(self, 'base', base)
        object.__setattr__(self, 'fields', fields)
        object.__setattr__(self, 'size', size)

    def __getattr__(self, name):
        off, t, n = self.fields[name]
        if n != 1:
            raise AttributeError('array field %s: use get/set' % name)
        return struct.unpack_from(_FMT[t], self.buf, self.base + off)[0]

    def __setattr__(self, name, value):
        off, t, n = self.fields[name]
        struct.pack_into(_FMT[t], self.buf, self.base + off, _wrap(t, value))

    def get(self, name, i):
        off, t, n = self.fields[name]
        if not 0 <= i < n:
            raise IndexError('%s[%d] outside the record' % (name, i))
        return struct.unpack_from(_FMT[t], self.buf, self.base + off + i * _SIZE[t])[0]

    def set(self, name, i, value):
        off, t, n = self.fields[name]
        if not 0 <= i < n:
            raise IndexError('%s[%d] outside the record' % (name, i))
        struct.pack_into(_FMT[t], self.buf, self.base + off + i * _SIZE[t], _wrap(t, value))

    def set_bytes(self, start, end, value=0):
        for i in range(start, end):
            self.buf[self.base + i] = value

    def raw(self):
        return bytes(self.buf[self.base:self.base + self.size])

    def copy_from(self, other):
        """Whole-record copy (the sizes of both records are the same)."""
        data = bytes(other.buf[other.base:other.base + other.size])
        self.buf[self.base:self.base + self.size] = data


def _wrap(t, v):
    if t == 'u8':
        return v & M8
    if t == 's8':
        return s8(v)
    if t == 'u16':
        return v & M16
    if t == 's16':
        return s16(v)
    if t == 'u32':
        return v & M32
    return s32(v)


def hist_at(buf, base=0):
    return Rec(buf, base, HIST_FIELDS, HIST_SIZE)


def config_at(buf, base=0):
    return Rec(buf, base, CONFIG_FIELDS, CONFIG_SIZE)


def results_at(buf, base=0):
    return Rec(buf, base, RESULTS_FIELDS, RESULTS_SIZE)


def entry_at(buf, base):
    return Rec(buf, base, RANGE_FIELDS, RANGE_SIZE)


def dmax_cal_at(buf, base=0):
    return Rec(buf, base, DMAX_CAL_FIELDS, DMAX_CAL_SIZE)


def dmax_cfg_at(buf, base=0):
    return Rec(buf, base, DMAX_CFG_FIELDS, DMAX_CFG_SIZE)


def dmax_work_at(buf, base=0):
    return Rec(buf, base, DMAX_WORK_FIELDS, DMAX_WORK_SIZE)


def xtalk_at(buf, base=0):
    return Rec(buf, base, XTALK_FIELDS, XTALK_SIZE)


def work_at(buf, base=0):
    return Rec(buf, base, WORK_FIELDS, WORK_SIZE)


def pulse_at(work, i):
    return Rec(work.buf, work.base + WORK_PULSES + PULSE_SIZE * i, PULSE_FIELDS, PULSE_SIZE)


def work_hist(work, off):
    return Rec(work.buf, work.base + off, HIST_FIELDS, HIST_SIZE)


def binwin_at(buf, base=0):
    return Rec(buf, base, BINWIN_FIELDS, BINWIN_SIZE)

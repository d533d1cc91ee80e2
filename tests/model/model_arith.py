"""Reference model of the fixed-point conversions and of the ambient estimation and removal."""
from model_int import u8, u16, u32, s32, tdiv
from model_records import Rec, HIST
# The conversions that both reference models share (tests/model_shared).
from model_conversions import (calc_pll_period_us, calc_pll_period_mm, duration_maths,  # noqa: F401
                               events_per_spad_maths, rate_maths, rate_per_spad_maths, range_maths, isqrt,
                               decode_vcsel_period, decode_row_col)


# ---- Fixed-point conversions (the shared ones are imported above) ----

def phase_period(vcsel_code):
    """The wrap-around period of the phase, 2048 times the decoded period."""
    return decode_vcsel_period(vcsel_code) * 2048


def hist_calc_zero_distance_phase(buf):
    h = Rec(buf, HIST)
    p = phase_period(h.vcsel_period)
    s = u32(p + h.reference_phase + 2048 * (h.phase_start_bin - h.reference_start_bin))
    h.zero_distance_phase = u16(s % p) if p else u16(s)


# ---- Ambient estimation and removal ----

def is_ambient_code(code):
    return code & 7 == 7


def find_min_max(h):
    if h.bin_count == 0:
        return
    bins = h.bin_data
    h.min_bin_value = bins[0]
    h.max_bin_value = bins[0]
    for i in range(1, h.bin_count):
        if bins[i] <= h.min_bin_value:
            h.min_bin_value = bins[i]
        if bins[i] >= h.max_bin_value:
            h.max_bin_value = bins[i]


def hist_find_min_max_bin_values(buf):
    find_min_max(Rec(buf, HIST))


def hist_estimate_ambient_from_thresholded_bins(threshold_sigma, buf):
    h = Rec(buf, HIST)
    find_min_max(h)
    root = isqrt(u32(h.min_bin_value))
    h.ambient_bins_used = 0
    h.ambient_sum = 0
    if h.bin_count == 0:
        return
    threshold = s32(h.min_bin_value + (s32(root * threshold_sigma + 7) >> 4))
    used, total = 0, 0
    for i in range(h.bin_count):
        if h.bin_data[i] < threshold:
            total = s32(total + h.bin_data[i])
            used += 1
    h.ambient_sum = total
    h.ambient_bins_used = used
    if used != 0:
        h.ambient_per_bin = tdiv(s32(total + used // 2), used)


def hist_estimate_ambient_from_ambient_bins(buf):
    h = Rec(buf, HIST)
    n = h.ambient_bin_count
    if n == 0:
        return
    total = 0
    for i in range(n):
        total = s32(total + h.bin_data[i])
    h.ambient_bins_used = n
    h.ambient_sum = total
    h.ambient_per_bin = tdiv(s32(total + n // 2), n)


def remove_ambient_bins(h):
    codes, repeats = h.group_code, h.group_repeats
    if is_ambient_code(codes[0]):
        k = 0
        for j in range(1, 6):
            if not is_ambient_code(codes[j]):
                codes[k] = codes[j]
                repeats[k] = repeats[j]
                k += 1
        for j in range(k, 6):
            codes[j] = 16
            repeats[j] = 0
    n = h.ambient_bin_count
    if n == 0:
        return
    if n < h.bin_capacity:
        for i in range(n, h.bin_capacity):
            h.bin_data[i - n] = h.bin_data[i]
    h.bin_count = h.bin_count - n
    h.ambient_bin_count = 0


def hist_remove_ambient_bins(buf):
    remove_ambient_bins(Rec(buf, HIST))


# ---- Histogram record initialiser and the crosstalk header copy ----

def init_histogram(h, bin_value, count):
    h.header_0 = 3
    h.header_1 = 3
    h.header_2 = 0
    h.header_word = 0
    h.first_bin = 0
    h.bin_capacity = 24
    h.bin_count = u8(count)
    h.ambient_bin_count = 0
    for g in range(6):
        h.group_code[g] = g
        h.group_repeats[g] = 1
    h.set_bytes(120, 133, 0)
    h.oscillator_frequency = 0
    h.periods_elapsed = 0
    h.set_bytes(148, 159, 0)
    h.ambient_sum = 0
    h.ambient_per_bin = 0
    for i in range(24):
        h.bin_data[i] = bin_value if i < count else 0


def init_histogram_bin_data_struct(bin_value, count, buf):
    init_histogram(Rec(buf, HIST), bin_value, count)


XTALK_HEADER_FIELDS = ('header_2', 'header_word', 'first_bin', 'bin_capacity', 'reference_phase',
                       'phase_start_bin', 'reference_start_bin', 'pulse_width', 'oscillator_frequency',
                       'zero_distance_phase')


def copy_xtalk_header(shape, h):
    for name in XTALK_HEADER_FIELDS:
        setattr(h, name, getattr(shape, name))


def copy_xtalk_bin_data_to_histogram_data_struct(shape_buf, hist_buf):
    from model_records import XTALK_BIN
    copy_xtalk_header(Rec(shape_buf, XTALK_BIN), Rec(hist_buf, HIST))

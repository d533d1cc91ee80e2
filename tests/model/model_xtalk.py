"""Reference model of the crosstalk correction, the crosstalk calibration and the dual-reflectance samples."""
from model_int import u8, u16, u32, u64, s16, s32, tdiv, udiv
from model_records import (Rec, HIST, XTALK_BIN, RATE_SAMPLE, CAL_INPUT, PLANE_MODEL, CAL_WORK,
                           PLANE_PARAMS, ROI_PARAMS, I16, I32, U32, cal_sample,
                           CAL_INPUT_HISTOGRAM_OFFSET, CAL_WORK_RAW_OFFSET, CAL_WORK_PROCESSED_OFFSET,
                           DUAL_A_OFFSET, DUAL_B_OFFSET)
import model_arith as ar
import model_ranging as rg
from model_domain import exact_i32


# ---- Crosstalk correction of the measured histogram ----

def merge_groups(measured, merged):
    merged.set_raw(measured.raw())
    for g in range(6):
        merged.group_code[g] = 16
    merged.bin_count = 0
    for i in range(merged.bin_capacity):
        merged.bin_data[i] = 0
    repeats = [0] * 16
    slot = [0] * 16
    distinct = 0
    for g in range(6):
        c = measured.group_code[g]
        if repeats[c] == 0:
            slot[c] = 4 * distinct
            merged.group_code[distinct] = c
            distinct += 1
        for b in range(4):
            total = exact_i32(merged.bin_data[slot[c] + b] + measured.bin_data[4 * g + b],
                              'merged bin sum beyond 32 bits')
            merged.bin_data[slot[c] + b] = total
        repeats[c] += 1
    for j in range(6):
        code = merged.group_code[j]
        merged.group_repeats[j] = repeats[code] if code < 16 else 0
    merged.bin_count = 4 * distinct
    for code in range(16):
        k = repeats[code]
        if k > 0:
            for b in range(4):
                v = merged.bin_data[slot[code] + b]
                rounded = exact_i32(v + k // 2, 'merged bin rounding beyond 32 bits')
                merged.bin_data[slot[code] + b] = tdiv(rounded, k)
    merged.ambient_bin_count = 4 if (repeats[7] or repeats[15]) else 0
    return 0


def fctn_00039(measured_buf, merged_buf):
    return merge_groups(Rec(measured_buf, HIST), Rec(merged_buf, HIST))


def alignment_offset(r, o):
    p = ar.phase_period(r.vcsel_period)
    q = o.zero_distance_phase % p if p else o.zero_distance_phase
    return tdiv(r.zero_distance_phase - q - 1024, 2048)


def fctn_00038(ref_buf, other_buf):
    return alignment_offset(Rec(ref_buf, HIST), Rec(other_buf, HIST))


def ceil_half(v):
    return (v + 1) // 2


def plane_rate(plane_offset, x_gradient, y_gradient, x_offset, y_offset, roi_centre_spad, roi_size):
    row, col = ar.decode_row_col(roi_centre_spad)
    width, height = roi_size >> 4, roi_size & 0x0F
    x_lo = s16(2 * (col - ceil_half(width)) + 2 * x_offset - 15)
    x_hi = s16(2 * (col + width // 2) + 2 * x_offset - 15)
    y_lo = s16(2 * (row - ceil_half(height)) + 2 * y_offset - 15)
    y_hi = s16(2 * (row + height // 2) + 2 * y_offset - 15)
    p = x_gradient * x_lo + y_gradient * y_lo
    q = x_gradient * x_hi + y_gradient * y_hi
    s = tdiv(p + 1, 2) + 8 * plane_offset + tdiv(q + 1, 2)
    rate = tdiv(s + 1, 2)
    return s32(rate) if rate > 0 else 0


def fctn_00040(plane_offset, x_gradient, y_gradient, x_offset, y_offset, unused, roi_centre_spad, roi_size,
               rate_buf):
    Rec(rate_buf, I32).value = plane_rate(plane_offset, x_gradient, y_gradient, x_offset, y_offset,
                                          roi_centre_spad, roi_size)
    return 0


def expected_xtalk(measurement_duration, spad_count, shape, xtalk_rate, expected):
    t = u64(measurement_duration * xtalk_rate + 500) // 1000
    events = (u64((u64(t * spad_count) >> 8) + 1024)) >> 11
    events = min(events, 0xFFFFFFFF)
    for i in range(shape.bin_count):
        expected.bin_data[i] = u32(u64(events * shape.bin_data[i] + 512) >> 10)


def fctn_00041(merged_buf, shape_buf, xtalk_rate, expected_buf):
    merged = Rec(merged_buf, HIST)
    expected_xtalk(merged.measurement_duration, merged.spad_count, Rec(shape_buf, XTALK_BIN), xtalk_rate,
                   Rec(expected_buf, HIST))
    return 0


def subtract_from(h, x, start):
    for j in range(start, x.bin_count):
        v = exact_i32(h.bin_data[j] - x.bin_data[j - start], 'crosstalk difference beyond 32 bits')
        h.bin_data[j] = v if v > 0 else 0


def fctn_00055(hist_buf, xtalk_buf, start_bin):
    subtract_from(Rec(hist_buf, HIST), Rec(xtalk_buf, HIST), start_bin)
    return 0


def fctn_00054(plane_buf, roi_buf, shape_buf, measured_buf, corrected_buf, xtalk_buf):
    plane, roi = Rec(plane_buf, PLANE_PARAMS), Rec(roi_buf, ROI_PARAMS)
    measured, corrected, xtalk = Rec(measured_buf, HIST), Rec(corrected_buf, HIST), Rec(xtalk_buf, HIST)
    corrected.set_raw(measured.raw())
    rate = plane_rate(plane.plane_offset, plane.x_gradient, plane.y_gradient, 0, 0,
                      roi.roi_centre_spad, roi.roi_size)
    expected_xtalk(measured.measurement_duration, measured.spad_count, Rec(shape_buf, XTALK_BIN), u32(rate),
                   xtalk)
    subtract_from(corrected, xtalk, measured.ambient_bin_count)
    return 0


# ---- Crosstalk calibration ----

def subtract_value(h, value):
    for i in range(h.bin_count):
        h.bin_data[i] = s32(h.bin_data[i] - value)


def fctn_00037(hist_buf, value):
    subtract_value(Rec(hist_buf, HIST), value)


def noise_threshold(factor, ambient):
    return s32(factor * ar.isqrt(u32(max(ambient, 1))))


def fctn_00051(factor, ambient, threshold_buf):
    Rec(threshold_buf, I32).value = noise_threshold(factor, ambient)
    return 0


def window_histogram(h, threshold, window_start_bin, window_end_bin):
    ar.remove_ambient_bins(h)
    n = h.bin_count
    a = window_start_bin % n
    b = window_end_bin % n
    c = (a + 1) % n
    if c > b:
        r = n - c
        h.zero_distance_phase = u16(h.zero_distance_phase + 2048 * r)
        old = [h.bin_data[j] for j in range(n)]
        for j in range(n):
            h.bin_data[(j + r) % n] = old[j]
        a = (a + r) % n
        b = (b + r) % n
    for i in range(n):
        inside = (a <= b and a <= i <= b) or (a > b and (i >= a or i <= b))
        if not inside or h.bin_data[i] < threshold:
            h.bin_data[i] = 0


def fctn_00052(hist_buf, threshold, window_start_bin, window_end_bin):
    window_histogram(Rec(hist_buf, HIST), threshold, window_start_bin, window_end_bin)
    return 0


SHAPE_HEADER_FIELDS = ar.XTALK_HEADER_FIELDS


def make_shape(h, sample, work, shape):
    for name in SHAPE_HEADER_FIELDS:
        setattr(shape, name, getattr(h, name))
    shape.bin_count = 12
    work.sub(CAL_WORK_PROCESSED_OFFSET, HIST).set_raw(h.raw())
    d = sample.normalising_count
    for i in range(12):
        v = h.bin_data[h.ambient_bin_count + i]
        shape.bin_data[i] = udiv(u64(v * 1024 + d // 2), d) if v >= 1 else 0
        work.shape_bins[i] = shape.bin_data[i]


def fctn_00053(hist_buf, sample_buf, work_buf, shape_buf):
    make_shape(Rec(hist_buf, HIST), Rec(sample_buf, RATE_SAMPLE), Rec(work_buf, CAL_WORK),
               Rec(shape_buf, XTALK_BIN))
    return 0


def gradient(d):
    if d < -262143:
        return -32767
    return min(tdiv(d, 8), 32767)


def sample_rates_and_gradients(cal_input, work, x_out, y_out):
    x_out.value = 0
    y_out.value = 0
    samples = [cal_sample(cal_input, k) for k in range(4)]
    for k in range(4):
        work.sample_rate[k] = samples[k].rate_signed if samples[k].valid else 0
    x_gradient = y_gradient = 0
    if all(s.valid for s in samples):
        x_gradient = gradient(s32(samples[1].rate_signed - samples[0].rate_signed))
        y_gradient = gradient(s32(samples[3].rate_signed - samples[2].rate_signed))
    work.x_gradient = x_gradient
    work.y_gradient = y_gradient
    x_out.value = x_gradient
    y_out.value = y_gradient


def fctn_00047(input_buf, work_buf, x_buf, y_buf):
    sample_rates_and_gradients(Rec(input_buf, CAL_INPUT), Rec(work_buf, CAL_WORK), Rec(x_buf, I16),
                               Rec(y_buf, I16))
    return 0


def plane_offset_step(sample, work, offset_out):
    offset_out.value = 0
    if not sample.valid:
        work.offset_rate = 0
        return
    rate = sample.rate_unsigned
    work.offset_rate = rate >> 2
    offset_out.value = rate >> 2 if rate < 0xFFFFC else 0x3FFFF


def fctn_00048(sample_buf, work_buf, offset_buf):
    plane_offset_step(Rec(sample_buf, RATE_SAMPLE), Rec(work_buf, CAL_WORK), Rec(offset_buf, U32))
    return 0


def histogram_into_shape(h, work, sample, window_start_bin, window_end_bin, shape):
    subtract_value(h, h.ambient_per_bin)
    threshold = s32(6 * ar.isqrt(u32(max(h.ambient_per_bin, 1))))
    window_histogram(h, threshold, window_start_bin, window_end_bin)
    make_shape(h, sample, work, shape)


def fctn_00049(hist_buf, work_buf, sample_buf, window_start_bin, window_end_bin, shape_buf):
    histogram_into_shape(Rec(hist_buf, HIST), Rec(work_buf, CAL_WORK), Rec(sample_buf, RATE_SAMPLE),
                         window_start_bin, window_end_bin, Rec(shape_buf, XTALK_BIN))
    return 0


def xtalk_calibration_process_data(input_buf, shape_buf, plane_buf):
    cal_input = Rec(input_buf, CAL_INPUT)
    h = Rec(bytearray(input_buf[CAL_INPUT_HISTOGRAM_OFFSET:CAL_INPUT_HISTOGRAM_OFFSET + HIST.size]), HIST)
    work = Rec(bytearray(CAL_WORK.size), CAL_WORK)
    ar.init_histogram(work.sub(CAL_WORK_RAW_OFFSET, HIST), 0, 0)
    ar.init_histogram(work.sub(CAL_WORK_PROCESSED_OFFSET, HIST), 0, 0)
    plane = Rec(plane_buf, PLANE_MODEL)
    plane.x_gradient = 0
    plane.y_gradient = 0
    sample_rates_and_gradients(cal_input, work, plane.sub(4, I16), plane.sub(6, I16))
    sample4 = cal_sample(cal_input, 4)
    if not sample4.valid:
        plane.plane_offset = 0
        return 0
    work.sub(CAL_WORK_RAW_OFFSET, HIST).set_raw(h.raw())
    plane_offset_step(sample4, work, plane.sub(0, U32))
    histogram_into_shape(h, work, sample4, cal_input.window_start_bin, cal_input.window_end_bin,
                         Rec(shape_buf, XTALK_BIN))
    return 0


# ---- Dual-reflectance samples ----

def remove_ambient_level(h):
    subtract_value(h, h.ambient_per_bin)
    h.ambient_per_bin = 0


def subtract_pair(a, b, subtract_direction):
    scratch = Rec(bytearray(HIST.size), HIST)
    if subtract_direction == 1:
        rg.align_subtract(b, a, scratch)
    else:
        rg.align_subtract(a, b, scratch)


def generate_dual_reflectance_xtalk_samples(dual_buf, value, subtract_direction, output_buf):
    for k in range(5):
        a = Rec(dual_buf, HIST, DUAL_A_OFFSET + HIST.size * k)
        b = Rec(dual_buf, HIST, DUAL_B_OFFSET + HIST.size * k)
        remove_ambient_level(a)
        remove_ambient_level(b)
        subtract_pair(a, b, subtract_direction)
    return 0


def fctn_00050(a_buf, b_buf, unused, remove_ambient, subtract_direction):
    a, b = Rec(a_buf, HIST), Rec(b_buf, HIST)
    if remove_ambient == 1:
        remove_ambient_level(a)
        remove_ambient_level(b)
    subtract_pair(a, b, subtract_direction)
    return 0

"""Reference model of the crosstalk alignment, generation 2, rate and range, and the sigma estimators."""
from model_int import u8, u16, u32, u64, s16, s32, s64, tdiv, udiv
from model_records import (Rec, HIST, CONFIG, RANGE_DATA, RESULTS, WINDOW_SUMS, CANDIDATES,
                           results_entry)
import model_arith as ar


# ---- Crosstalk alignment and subtraction ----

def align_subtract(ref, target, aligned):
    aligned.set_raw(target.raw())
    for i in range(aligned.bin_capacity):
        aligned.bin_data[i] = 0
    p = ar.phase_period(target.vcsel_period)
    a = ref.zero_distance_phase % p if p else ref.zero_distance_phase
    diff = s32(target.zero_distance_phase - a)
    shift = tdiv(diff - 1024, 2048)
    n = min(ref.bin_count, target.bin_count)
    if n == 0:
        return
    for i in range(n):
        j = (shift + i) % target.bin_count
        difference = s32(target.bin_data[j] - ref.bin_data[i])
        target.bin_data[j] = difference if difference > 0 else 0
        aligned.bin_data[j] = ref.bin_data[i]


def fctn_00004(ref_buf, target_buf, aligned_buf):
    align_subtract(Rec(ref_buf, HIST), Rec(target_buf, HIST), Rec(aligned_buf, HIST))


# ---- Window sums around one bin and sigma ----

def window_sums_at(bin_index, half_width, h):
    n = h.bin_count
    lower, upper = 0, 0
    centre = h.bin_data[bin_index]
    for k in range(2 * half_width + 1):
        m = (bin_index - half_width + k) % n
        if k < half_width:
            lower = s32(lower + h.bin_data[m])
        elif k > half_width:
            upper = s32(upper + h.bin_data[m])
    return lower, centre, upper


def fctn_00013(bin_index, half_width, hist_buf, lower_buf, centre_buf, upper_buf):
    lower, centre, upper = window_sums_at(bin_index, half_width, Rec(hist_buf, HIST))
    Rec(lower_buf, _I32).value = lower
    Rec(centre_buf, _I32).value = centre
    Rec(upper_buf, _I32).value = upper


from model_records import I32 as _I32, U16 as _U16, U32 as _U32  # noqa: E402

MAX56 = (1 << 56) - 1
MAX39 = (1 << 39) - 1
MAX24 = (1 << 24) - 1
MAX63 = (1 << 63) - 1
MAX32 = (1 << 32) - 1


def sigma_from_window_sums(sigma_ref, lower, centre, upper, signal_lower, signal_upper,
                           xtalk_centre, xtalk_lower, xtalk_upper, ambient, oscillator_frequency):
    """Returns (status, sigma)."""
    lower, centre, upper = u32(lower), u32(centre), u32(upper)
    signal_lower, signal_upper = u32(signal_lower), u32(signal_upper)
    xtalk_centre, xtalk_lower, xtalk_upper, ambient = u32(xtalk_centre), u32(xtalk_lower), u32(xtalk_upper), u32(ambient)
    if oscillator_frequency == 0:
        return -15, 0xFFFF
    m = ar.calc_pll_period_mm(oscillator_frequency)
    d = abs(centre - ambient)
    if d == 0:
        return -15, 0xFFFF
    s = abs(lower - upper)
    a = min(u64(256 * s * s), MAX56)
    a = a // d
    a = a // d
    a = min(a, MAX39)
    b = min(centre + xtalk_centre + ambient, MAX24)
    c = min(signal_lower + signal_upper + xtalk_lower + xtalk_upper, MAX24)
    v = u64(a * b + 256 * c)
    if v < (1 << 32):
        v = u64(v * m) // d
    else:
        v = u64((v // d) * m)
    v = min(v, MAX63)
    if v < (1 << 32):
        v = (u64(v * m) // d) // 4
    else:
        v = u64(((v // d) // 4) * m)
    v = min(v, MAX63)
    v = min(v // 4, MAX32)
    w = min((128 * sigma_ref) ** 2 + v, MAX32)
    return 0, ar.isqrt(w)


def sigma_variant(sigma_ref, lower, centre, upper, signal_lower, signal_upper,
                  xtalk_centre, xtalk_lower, xtalk_upper, ambient, oscillator_frequency):
    lower, centre, upper = u32(lower), u32(centre), u32(upper)
    signal_lower, signal_upper = u32(signal_lower), u32(signal_upper)
    xtalk_centre, xtalk_lower, xtalk_upper, ambient = u32(xtalk_centre), u32(xtalk_lower), u32(xtalk_upper), u32(ambient)
    if oscillator_frequency == 0:
        return -15, 0xFFFF
    m = ar.calc_pll_period_mm(oscillator_frequency)
    d = abs(centre - ambient)
    if d == 0:
        return -15, 0xFFFF
    s = abs(lower - upper)
    r = d // 2
    q = u32(m + 2) // 4
    big_q = u64(q * q)
    t1 = u64(big_q * s + r) // d
    t2 = u64(t1 * s + r) // d
    b = u64(centre + xtalk_centre + ambient)
    c = u64(signal_lower + signal_upper + xtalk_lower + xtalk_upper)
    t3 = u64(big_q * c + r) // d
    t5 = u64(t2 * b + r) // d
    t = u64(t3 + r + t5) // d
    w = min((4 * sigma_ref) ** 2 + u64(t + 1) // 4, MAX32)
    return 0, min(ar.isqrt(w), 0xFFFF)


def _sigma_call(estimator, args):
    *values, sigma_buf = args
    status, sigma = estimator(*values)
    Rec(sigma_buf, _U16).value = sigma
    return status


def fctn_00014(*args):
    return _sigma_call(sigma_from_window_sums, args)


def fctn_00045(*args):
    return _sigma_call(sigma_variant, args)


def fctn_00042(rate_factor, rate_scale, floor_term, entry_buf):
    e = Rec(entry_buf, RANGE_DATA)
    rate = e.peak_signal_rate
    sigma = 0xFFFF
    if rate != 0 and e.signal_events >= 1:
        k = 100 * rate_factor
        t = u32(k * rate_scale + rate // 2) // rate
        a = 150 * ar.isqrt(u32(t * t + k * k)) if t < 65536 else 9830250
        r = ar.isqrt(u32(12 * e.signal_events))
        if r != 0:
            u = u32(a + r // 2) // r
            if u < 65536:
                sigma = ar.isqrt(u32(u * u + (100 * floor_term) ** 2))
    e.sigma = sigma
    return sigma


def fctn_00044(signal_term, ambient_factor, floor_term, entry_buf):
    e = Rec(entry_buf, RANGE_DATA)
    rate = e.peak_signal_rate
    sigma = 0xFFFF
    if rate != 0 and e.signal_events >= 1:
        a = u32(256 * ambient_factor * e.ambient_rate) // rate
        b = udiv(20912329, u32(3 * e.signal_events))
        z = u64(u64(a * a + (256 * signal_term) ** 2) * u32(16 * b)) // 244140625
        sigma = ar.isqrt(u32((4 * floor_term) ** 2 + u32(z)))
    e.sigma = sigma
    return sigma


def fctn_00043(a, b):
    if a >= 65536 or b >= 65536:
        return 65535
    return ar.isqrt(u32(a * a + b * b))


def fctn_00046(value, width):
    result = 0
    w = width
    while True:
        half = w // 2
        if (value >> half) != 0:
            result += half
            value >>= half
        if w <= 3:
            break
        w = half
    return u32(result)


# ---- Rate and range ----

def rate_step(pulse_width, oscillator_frequency, periods_elapsed, spad_count, e):
    e.peak_width = pulse_width
    e.oscillator_frequency = oscillator_frequency
    e.period_count = periods_elapsed
    e.spad_count = spad_count
    if oscillator_frequency == 0 or periods_elapsed == 0:
        return -15
    pll = ar.calc_pll_period_us(oscillator_frequency)
    n = u32(e.period_count + 1)
    e.peak_duration = ar.duration_maths(pll, e.peak_width, 2048, n)
    e.window_duration = ar.duration_maths(pll, 16 * e.window_bins, 2048, n)
    e.peak_signal_rate = ar.rate_maths(e.signal_events, e.peak_duration)
    e.window_signal_rate = ar.rate_maths(e.signal_events, e.window_duration)
    e.ambient_rate = ar.rate_maths(e.ambient_events, e.window_duration)
    e.total_rate_per_spad = ar.rate_per_spad_maths(6, e.peak_signal_rate + e.ambient_rate, spad_count, 65535)
    e.signal_events_per_spad = ar.events_per_spad_maths(e.signal_events, spad_count, e.peak_duration)
    return 0


def range_step(gain, offset_mm, e):
    f, zero = e.oscillator_frequency, e.zero_distance_phase
    e.low_range_mm = s16(ar.range_maths(f, e.low_phase, zero, 0, gain, offset_mm))
    e.peak_range_mm = s16(ar.range_maths(f, e.peak_phase, zero, 0, gain, offset_mm))
    e.high_range_mm = s16(ar.range_maths(f, e.high_phase, zero, 0, gain, offset_mm))


def fctn_00011(pulse_width, oscillator_frequency, periods_elapsed, spad_count, entry_buf):
    return rate_step(pulse_width, oscillator_frequency, periods_elapsed, spad_count, Rec(entry_buf, RANGE_DATA))


def fctn_00012(gain, offset_mm, entry_buf):
    range_step(gain, offset_mm, Rec(entry_buf, RANGE_DATA))


# ---- Generation 2 ----

def window_sums(half_width, h, ws):
    ws.first_bin = h.first_bin
    ws.bin_capacity = h.bin_capacity
    ws.bin_count = h.bin_count
    ws.oscillator_frequency = h.oscillator_frequency
    ws.vcsel_period = h.vcsel_period
    ws.ambient_per_bin = h.ambient_per_bin
    ws.window_width = u8(2 * half_width + 1)
    ws.ambient_per_window = s32(ws.ambient_per_bin * ws.window_width)
    apb = ws.ambient_per_bin
    for i in range(h.first_bin, h.bin_count):
        lower, centre, upper = window_sums_at(i, half_width, h)
        ws.lower_sum[i] = lower
        ws.centre[i] = centre
        ws.upper_sum[i] = upper
        ws.window_total[i] = s32(lower + centre + upper)
        ws.side_difference[i] = s32(abs(s32(lower - upper)))
        ws.lower_excess[i] = s32(lower + centre - upper - apb)
        ws.upper_excess[i] = s32(centre + upper - lower - apb)


def copy_candidate_header(ws, c):
    c.first_bin = ws.first_bin
    c.bin_capacity = ws.bin_capacity
    c.bin_count = ws.bin_count


def flag_and(a, b):
    return 1 if (a != 0 and b != 0) else 0


def threshold_step(sigma, ws, c):
    copy_candidate_header(ws, c)
    apw = ws.ambient_per_window
    c.threshold = s32(apw + (s32(ar.isqrt(u32(apw)) * sigma + 7) >> 4))
    for i in range(c.first_bin, c.bin_count):
        c.above_threshold[i] = 1 if ws.window_total[i] > c.threshold else 0
        c.candidate[i] = flag_and(c.peak_shape[i], c.above_threshold[i])


def peak_shape_step(ws, c):
    copy_candidate_header(ws, c)
    n = c.bin_count
    le, ue = ws.lower_excess, ws.upper_excess
    for i in range(c.first_bin, n):
        left, right = le[i], ue[i]
        j = (i + 1) % n
        shaped = (left >= 0 and right >= 0 and not (left == 0 and right == 0)) or \
                 (left < 0 and right >= 0 and le[j] >= 0 and ue[j] < 0)
        c.peak_shape[i] = 1 if shaped else 0
        c.candidate[i] = flag_and(c.peak_shape[i], c.above_threshold[i])
    for i in range(c.first_bin, n):
        j = (i + 1) % n
        if c.peak_shape[i] == 1 and c.peak_shape[j] == 1:
            c.peak_shape[j] = 0
        c.candidate[i] = flag_and(c.peak_shape[i], c.above_threshold[i])


def sigma_step(sigma_ref, ws, xs, c):
    copy_candidate_header(ws, c)
    for i in range(c.first_bin, c.bin_count):
        if c.candidate[i] == 0:
            c.candidate_sigma[i] = 0xFFFF
            continue
        status, sigma = sigma_from_window_sums(
            sigma_ref, ws.lower_sum[i], ws.centre[i], ws.upper_sum[i], ws.lower_sum[i], ws.upper_sum[i],
            xs.centre[i], xs.lower_sum[i], xs.upper_sum[i], ws.ambient_per_bin, ws.oscillator_frequency)
        c.candidate_sigma[i] = sigma
        if status == -15:
            c.candidate[i] = 0
            c.candidate_sigma[i] = 0xFFFF


def phase_step(ws, c):
    copy_candidate_header(ws, c)
    p = ar.phase_period(ws.vcsel_period)
    apb = ws.ambient_per_bin
    for i in range(c.first_bin, c.bin_count):
        if c.candidate[i] == 0:
            c.interpolated_phase[i] = 0
        elif ws.centre[i] == apb:
            c.candidate[i] = 0
            c.interpolated_phase[i] = 0
        else:
            e = ws.centre[i] - apb
            d = ws.upper_sum[i] - ws.lower_sum[i]
            q = tdiv(d * (1 << 24) + e * (1 << 12), e * (1 << 13))
            v = tdiv(4096 * i + 2049 + q, 2)
            v = min(max(v, 0), 65535)
            c.interpolated_phase[i] = v % p if p else v


def results_step(min_signal, max_sigma, h, ws, c, res):
    res.hist_byte_0 = h.header_0
    res.hist_byte_1 = h.header_1
    res.hist_byte_2 = h.header_2
    res.hist_byte_123 = h.header_3
    res.entry_capacity = 4
    res.entry_count = 0
    for i in range(c.first_bin, c.bin_count):
        signal = s32(ws.window_total[i] - ws.ambient_per_window)
        n = res.entry_count
        if c.candidate[i] == 1 and signal > min_signal and c.candidate_sigma[i] < max_sigma and n < 4:
            e = results_entry(res, n)
            e.target_index = n
            e.reserved_4 = 0
            e.window_bins = ws.window_width
            e.zero_distance_phase = h.zero_distance_phase
            e.sigma = c.candidate_sigma[i]
            e.total_events = ws.window_total[i]
            e.signal_events = signal
            e.ambient_events = ws.ambient_per_window
            e.peak_phase = u16(c.interpolated_phase[i])
            e.period_count = h.periods_elapsed
            e.range_status = 9
            res.entry_count = n + 1


def gen2(cfg, hist, xtalk, ws1, ws2, ws3, cand, res):
    copy = Rec(bytearray(hist.raw()), HIST)
    aligned = Rec(bytearray(HIST.size), HIST)
    ar.hist_calc_zero_distance_phase(copy._buf)
    if cfg.ambient_estimation_mode == 2:
        ar.hist_estimate_ambient_from_thresholded_bins(cfg.ambient_threshold_sigma, copy._buf)
    else:
        ar.hist_estimate_ambient_from_ambient_bins(copy._buf)
    ar.remove_ambient_bins(copy)
    if cfg.xtalk_compensation_enable != 0:
        align_subtract(xtalk, copy, aligned)
    window_sums(cfg.gen2_detect_half_width, copy, ws1)
    threshold_step(cfg.signal_threshold_sigma, ws1, cand)
    window_sums(cfg.gen2_range_half_width, copy, ws2)
    window_sums(cfg.gen2_range_half_width, aligned, ws3)
    peak_shape_step(ws2, cand)
    sigma_step(cfg.sigma_estimator_ref, ws2, ws3, cand)
    phase_step(ws2, cand)
    results_step(cfg.min_signal_events, cfg.max_sigma, copy, ws2, cand, res)
    status = 0
    for k in range(res.entry_count):
        if status == 0:
            e = results_entry(res, k)
            status = rate_step(copy.pulse_width, copy.oscillator_frequency, copy.periods_elapsed,
                               copy.spad_count, e)
            if status == 0:
                range_step(cfg.range_gain, cfg.range_offset_mm, e)
    return status


def fctn_00003(cfg_buf, hist_buf, xtalk_buf, ws1_buf, ws2_buf, ws3_buf, cand_buf, res_buf):
    return gen2(Rec(cfg_buf, CONFIG), Rec(hist_buf, HIST), Rec(xtalk_buf, HIST), Rec(ws1_buf, WINDOW_SUMS),
                Rec(ws2_buf, WINDOW_SUMS), Rec(ws3_buf, WINDOW_SUMS), Rec(cand_buf, CANDIDATES),
                Rec(res_buf, RESULTS))


def fctn_00005(half_width, hist_buf, ws_buf):
    window_sums(half_width, Rec(hist_buf, HIST), Rec(ws_buf, WINDOW_SUMS))


def fctn_00006(sigma, ws_buf, cand_buf):
    threshold_step(sigma, Rec(ws_buf, WINDOW_SUMS), Rec(cand_buf, CANDIDATES))


def fctn_00007(ws_buf, cand_buf):
    peak_shape_step(Rec(ws_buf, WINDOW_SUMS), Rec(cand_buf, CANDIDATES))


def fctn_00008(sigma_ref, ws_buf, xs_buf, cand_buf):
    sigma_step(sigma_ref, Rec(ws_buf, WINDOW_SUMS), Rec(xs_buf, WINDOW_SUMS), Rec(cand_buf, CANDIDATES))


def fctn_00009(ws_buf, unused, cand_buf):
    phase_step(Rec(ws_buf, WINDOW_SUMS), Rec(cand_buf, CANDIDATES))


def fctn_00010(min_signal, max_sigma, hist_buf, ws_buf, cand_buf, res_buf):
    results_step(min_signal, max_sigma, Rec(hist_buf, HIST), Rec(ws_buf, WINDOW_SUMS),
                 Rec(cand_buf, CANDIDATES), Rec(res_buf, RESULTS))


def fctn_00015(bin_index, lower, centre, upper, side_offset_1, centre_offset_1, side_offset_2, centre_offset_2,
               period, phase_buf):
    out = Rec(phase_buf, _U32)
    if centre_offset_1 + centre_offset_2 == centre:
        out.value = 0xFFFF
        return -15
    e = centre - centre_offset_1 - centre_offset_2
    d = upper - lower - side_offset_1 - side_offset_2
    q = tdiv(d * (1 << 24) + e * (1 << 12), e * (1 << 13))
    v = tdiv(q + 4096 * bin_index + 2049, 2)
    v = min(max(v, 0), 65535)
    out.value = v % (period * 2048) if period else v
    return 0

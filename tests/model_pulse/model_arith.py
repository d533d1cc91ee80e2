"""Reference model of the shared arithmetic that the pulse ranging rules call: conversions, ambient,
record initialisation, crosstalk merge/estimate/alignment, window sums, sigma, rate/range and DMAX."""
from model_records import (M16, M32, M64, s16, s32, tdiv, u16, u32, u64, u8)
# The conversions that both reference models share (tests/model_shared).
from model_conversions import (calc_pll_period_us, calc_pll_period_mm, duration_maths,  # noqa: F401
                               events_per_spad_maths, rate_maths, rate_per_spad_maths, range_maths, isqrt,
                               decode_vcsel_period, decode_row_col)


class Undefined(Exception):
    """The input lies outside what the rules define."""


# ---- Conversions (the shared ones are imported above) ----

def zero_distance_phase(h):
    P = decode_vcsel_period(h.vcsel_period) * 2048
    s = u32(P + h.reference_phase + 2048 * (h.phase_start_bin - h.reference_start_bin))
    h.zero_distance_phase = (s % P if P else s) & M16


# ---- Ambient ----

def find_min_max(h):
    n = h.bin_count
    if n == 0:
        return
    mn = mx = h.get('bin_data', 0)
    for i in range(1, n):
        v = h.get('bin_data', i)
        if v <= mn:
            mn = v
        if v >= mx:
            mx = v
    h.min_bin_value = mn
    h.max_bin_value = mx


def ambient_thresholded(sigma, h):
    find_min_max(h)
    mn = h.min_bin_value
    root = isqrt(u32(mn))
    h.ambient_bins_used = 0
    h.ambient_sum = 0
    n = h.bin_count
    if n == 0:
        return
    thr = s32(mn + (s32(root * s32(sigma) + 7) >> 4))
    used = 0
    total = 0
    for i in range(n):
        v = h.get('bin_data', i)
        if v < thr:
            total = s32(total + v)
            used = u8(used + 1)
    h.ambient_sum = total
    h.ambient_bins_used = used
    if used != 0:
        h.ambient_per_bin = tdiv(s32(total + used // 2), used)


def ambient_from_ambient_bins(h):
    n = h.ambient_bin_count
    if n == 0:
        return
    h.ambient_bins_used = n
    total = 0
    for i in range(n):
        total = s32(total + h.get('bin_data', i))
    h.ambient_sum = total
    h.ambient_per_bin = tdiv(s32(total + n // 2), n)


def remove_ambient_bins(h):
    def amb(c):
        return (c & 7) == 7
    if amb(h.get('group_code', 0)):
        k = 0
        codes = [h.get('group_code', j) for j in range(6)]
        reps = [h.get('group_repeats', j) for j in range(6)]
        for j in range(1, 6):
            if not amb(codes[j]):
                h.set('group_code', k, codes[j])
                h.set('group_repeats', k, reps[j])
                k += 1
        for j in range(k, 6):
            h.set('group_code', j, 16)
            h.set('group_repeats', j, 0)
    n = h.ambient_bin_count
    if n == 0:
        return
    cap = h.bin_capacity
    if n < cap:
        for i in range(n, cap):
            h.set('bin_data', i - n, h.get('bin_data', i))
    h.bin_count = h.bin_count - n
    h.ambient_bin_count = 0


# ---- Records ----

def init_hist(value, count, h):
    h.header_0 = 3
    h.header_1 = 3
    h.header_2 = 0
    h.header_word = 0
    h.first_bin = 0
    h.bin_capacity = 24
    h.bin_count = count & 0xFF
    h.ambient_bin_count = 0
    for i in range(6):
        h.set('group_code', i, i)
        h.set('group_repeats', i, 1)
    h.set_bytes(120, 133)
    h.oscillator_frequency = 0
    h.periods_elapsed = 0
    h.set_bytes(148, 159)
    h.ambient_sum = 0
    h.ambient_per_bin = 0
    for i in range(24):
        h.set('bin_data', i, value if i < count else 0)


def copy_xtalk_to_hist(x, h):
    for name in ('header_2', 'header_word', 'first_bin', 'bin_capacity', 'reference_phase',
                 'phase_start_bin', 'reference_start_bin', 'pulse_width', 'oscillator_frequency',
                 'zero_distance_phase'):
        setattr(h, name, getattr(x, name))


# ---- Crosstalk ----

def merge_groups(measured, merged):
    """Merge of repeated bin groups; returns 0."""
    merged.copy_from(measured)
    for j in range(6):
        merged.set('group_code', j, 16)
    merged.bin_count = 0
    for i in range(merged.bin_capacity):
        merged.set('bin_data', i, 0)
    reps = [0] * 16
    slot = [0] * 16
    d = 0
    for g in range(6):
        c = measured.get('group_code', g)
        if c >= 16:
            raise Undefined('sequence code %d' % c)
        if reps[c] == 0:
            slot[c] = 4 * d
            merged.set('group_code', d, c)
            d += 1
        for b in range(4):
            t = slot[c] + b
            merged.set('bin_data', t, s32(merged.get('bin_data', t) + measured.get('bin_data', 4 * g + b)))
        reps[c] += 1
    for j in range(6):
        c = merged.get('group_code', j)
        merged.set('group_repeats', j, reps[c] if c < 16 else 0)
    merged.bin_count = 4 * d
    for c in range(16):
        k = reps[c]
        if k > 0:
            for b in range(4):
                t = slot[c] + b
                merged.set('bin_data', t, tdiv(s32(merged.get('bin_data', t) + k // 2), k))
    merged.ambient_bin_count = 4 if (reps[7] or reps[15]) else 0
    return 0


def xtalk_rate(plane_offset, xg, yg, x_off, y_off, roi_centre, roi_size):
    row, col = decode_row_col(roi_centre)
    W = roi_size >> 4
    H = roi_size & 0x0F
    x_lo = s16(2 * (col - (W + 1) // 2) + 2 * x_off - 15)
    x_hi = s16(2 * (col + W // 2) + 2 * x_off - 15)
    y_lo = s16(2 * (row - (H + 1) // 2) + 2 * y_off - 15)
    y_hi = s16(2 * (row + H // 2) + 2 * y_off - 15)
    P = xg * x_lo + yg * y_lo
    Q = xg * x_hi + yg * y_hi
    S = tdiv(P + 1, 2) + 8 * (plane_offset & M32) + tdiv(Q + 1, 2)
    r = tdiv(S + 1, 2)
    return s32(r) if r > 0 else 0


def expected_xtalk(merged, shape, rate, expected):
    t = u64(merged.measurement_duration * (rate & M32) + 500) // 1000
    E = (u64((u64(t * merged.spad_count) >> 8) + 1024)) >> 11
    E = min(E, 0xFFFFFFFF)
    n = shape.bin_count
    if n > 12:
        raise Undefined('shape bin count %d' % n)
    for i in range(n):
        expected.set('bin_data', i, u64(E * shape.get('bin_data', i) + 512) >> 10)
    return 0


def align_subtract(ref, target, aligned):
    aligned.copy_from(target)
    for i in range(aligned.bin_capacity):
        aligned.set('bin_data', i, 0)
    P = (decode_vcsel_period(target.vcsel_period) & 0xFF) * 2048
    a = ref.zero_distance_phase % P if P else ref.zero_distance_phase
    diff = s32(target.zero_distance_phase - a)
    shift = tdiv(diff - 1024, 2048)
    n = min(ref.bin_count, target.bin_count)
    tc = target.bin_count
    for i in range(n):
        j = (shift + i) % tc
        rv = ref.get('bin_data', i)
        dv = s32(target.get('bin_data', j) - rv)
        target.set('bin_data', j, dv if dv > 0 else 0)
        aligned.set('bin_data', j, rv)


# ---- Window sums and sigma ----

def window_sums(b, h_width, hist):
    n = hist.bin_count
    if n == 0 or h_width > 127:
        raise Undefined('window sums with %d bins, half width %d' % (n, h_width))
    lower = 0
    upper = 0
    centre = hist.get('bin_data', b)
    for k in range(2 * h_width + 1):
        m = (b - h_width + k) % n
        if k < h_width:
            lower = s32(lower + hist.get('bin_data', m))
        elif k > h_width:
            upper = s32(upper + hist.get('bin_data', m))
    return lower, centre, upper


def sigma_estimate(sigma_ref, lower, centre, upper, sl, su, xc, xl, xu, ambient, freq):
    """Returns (status, sigma)."""
    lower, centre, upper, sl, su, xc, xl, xu, ambient = [u32(v) for v in
                                                         (lower, centre, upper, sl, su, xc, xl, xu, ambient)]
    if freq == 0:
        return -15, 0xFFFF
    m = calc_pll_period_mm(freq)
    d = abs(centre - ambient)
    if d == 0:
        return -15, 0xFFFF
    s = abs(lower - upper)
    A = min(u64(256 * s * s), (1 << 56) - 1)
    A = A // d
    A = A // d
    A = min(A, (1 << 39) - 1)
    B = min(centre + xc + ambient, (1 << 24) - 1)
    C = min(sl + su + xl + xu, (1 << 24) - 1)
    V = u64(A * B + 256 * C)
    if V < (1 << 32):
        V = u64(V * m) // d
    else:
        V = u64((V // d) * m)
    V = min(V, (1 << 63) - 1)
    if V < (1 << 32):
        V = (u64(V * m) // d) // 4
    else:
        V = u64(((V // d) // 4) * m)
    V = min(V, (1 << 63) - 1)
    V = min(V // 4, M32)
    W = min(u64((128 * sigma_ref) ** 2 + V), M32)
    return 0, isqrt(W)


# ---- Rate and range ----

def rate_step(pulse_width, freq, periods, spad_count, e):
    e.peak_width = pulse_width
    e.oscillator_frequency = freq
    e.period_count = periods
    e.spad_count = spad_count
    if freq == 0 or periods == 0:
        return -15
    pll = calc_pll_period_us(freq)
    n = u32(e.period_count + 1)
    pd = duration_maths(pll, e.peak_width, 2048, n)
    wd = duration_maths(pll, 16 * e.window_bins, 2048, n)
    e.peak_duration = pd
    e.window_duration = wd
    sig = e.signal_events
    amb = e.ambient_events
    psr = rate_maths(sig, pd)
    e.peak_signal_rate = psr
    e.window_signal_rate = rate_maths(sig, wd)
    ar = rate_maths(amb, wd)
    e.ambient_rate = ar
    e.total_rate_per_spad = rate_per_spad_maths(6, psr + ar, spad_count, 65535)
    e.signal_events_per_spad = events_per_spad_maths(sig, spad_count, pd)
    return 0


def range_step(gain, offset_mm, e):
    f = e.oscillator_frequency
    z = e.zero_distance_phase
    e.low_range_mm = range_maths(f, e.low_phase, z, 0, gain & M16, offset_mm)
    e.peak_range_mm = range_maths(f, e.peak_phase, z, 0, gain & M16, offset_mm)
    e.high_range_mm = range_maths(f, e.high_phase, z, 0, gain & M16, offset_mm)


# ---- DMAX ----

def dmax_formula(T, S, L, K):
    r = u32(isqrt(u32(K * K + 4 * T)) + K)
    f = isqrt(u32(S << 4))
    den = u32(2 * r)
    return 0 if den == 0 else u32(r + L * f) // den


def dmax(target_refl, cal, cfg, hist, w):
    """Returns (status, dmax_mm)."""
    w.ref_rate_per_spad = 0
    w.ambient_per_spad = 0
    w.spad_count_used = 0
    w.bin_ambient_events = 0
    w.target_signal_events = 0
    w.dmax_pulse = 0
    w.dmax_bin = 0
    if cal.ref_spad_count == 0 or hist.oscillator_frequency == 0 or hist.periods_elapsed == 0:
        return 0, 0
    bd = duration_maths(calc_pll_period_us(hist.oscillator_frequency), 16, 2048, u32(hist.periods_elapsed + 1))
    w.bin_duration = bd
    rsc = cal.ref_spad_count
    q = u64(cal.ref_signal_rate * 256000 + rsc // 2) // rsc
    rrps = u32(u32(q) << 4)
    w.ref_rate_per_spad = rrps
    aps = events_per_spad_maths(hist.ambient_per_bin, hist.spad_count, bd)
    w.ambient_per_spad = aps
    w.configured_spad_count = cfg.dmax_spad_count
    g = cfg.dmax_spad_count
    if aps != 0:
        v = u64(cfg.ambient_rate_limit * 4096000 + aps // 2) // aps
        if v < g:
            g = v
    w.spad_count_used = g
    g = w.spad_count_used
    bae = (u64(u64(g * bd * aps) + 262144) >> 19)
    bae = u64(bae + 500) // 1000
    bae = min(bae, 0xFFFFFF)
    w.bin_ambient_events = bae
    p = u64(u64(g * bd * rrps) + 262144) >> 19
    rr = cal.ref_reflectance
    den = u64(rr * 256)
    s = 0 if den == 0 else u64(u64(p * (cal.signal_scale * target_refl)) + rr * 128) // den
    tse = min(u64(s + 500) // 1000, 0xFFFFFF)
    w.target_signal_events = tse
    t = u32(isqrt(u32(bae << 8)) * cfg.signal_threshold_sigma)
    mte = cfg.min_total_events
    if mte > bae:
        e = u32((mte - bae) << 8)
        if e > t:
            t = e
    sns = cfg.signal_noise_sigma
    db = u16(dmax_formula(t, tse, cal.ref_distance_mm, sns))
    w.dmax_bin = db
    wv = u32(tse * hist.pulse_width + 8) & ~0xF & M32
    r = u32(isqrt(u32(sns * sns + u32(cfg.min_pulse_events << 10))) + sns)
    den = u32(2 * r)
    dp = 0 if den == 0 else u16(u32(r + cal.ref_distance_mm * isqrt(wv)) // den)
    w.dmax_pulse = dp
    return 0, min(s16(db), s16(dp))

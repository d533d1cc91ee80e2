"""Reference model of the pulse ranging rules: working-record initialisation, thresholds, pulse
detection, pulse windows, the two peak-phase methods, sigma and phase bounds, ordering, reporting and the
generation-3 and generation-4 algorithms.

Two choices of this system are modelled on purpose:
- a peak phase (difference-filter crossing, three-window peak, stand-alone interpolation) is reduced
  into the VCSEL period first and only then limited to 65535;
- inside the algorithms a pulse without a peak (peak_bin 255) gets sigma 0xFFFF and both phase
  bounds 65535; the sigma and bound steps are not run for it.
"""
from model_records import (M32, PULSE_SIZE, WORK_HIST, WORK_PULSE_AMBIENT_HIST, WORK_PULSE_SIGNAL_HIST,
                           WORK_PULSE_XTALK_HIST, WORK_PULSES, WORK_XTALK_HIST, entry_at, pulse_at,
                           s32, tdiv, u16, u32, u8, work_hist, RESULTS_ENTRIES, RANGE_SIZE)
import model_arith as A
from model_arith import Undefined

NO_PEAK = 255

# Notes of the cases in which one of the two choices above decided the result. The differential test
# leaves such cases out of its bit comparison unless asked to include them.
CHOICES = []


def _limit_phase(s, period):
    """Low clamp, reduction into the period, then the 65535 limit."""
    if s < 1:
        s = 0
    P = period * 2048
    if P:
        if s >= 65535 and s % P != 65535 % P:
            CHOICES.append('peak phase %d reduced before the limit' % s)
        s = s % P
    if s >= 65535:
        s = 65535
    return s


# ---- Working record ----

def init_work(w):
    w.first_bin = 0
    w.bin_capacity = 24
    w.bin_count = 0
    w.above_threshold_count = 0
    w.ambient_per_bin = 0
    w.last_threshold = 0
    for i in range(24):
        w.set('threshold_flags', i, 0)
        w.set('detect_flags', i, 0)
        w.set('pulse_of_bin', i, 0)
        w.set('filter_output', i, 0)
        w.set('filter_reserved', i, 0)
    w.start_bin = 0
    w.max_pulses = 8
    w.pulse_count = 0
    for off in (WORK_HIST, WORK_XTALK_HIST, WORK_PULSE_AMBIENT_HIST, WORK_PULSE_SIGNAL_HIST,
                WORK_PULSE_XTALK_HIST):
        A.init_hist(0, 24, work_hist(w, off))


# ---- Thresholds and detection ----

def thresholds(gain, sigma, min_threshold, xtalk_on, hist, xhist, w):
    if hist.bin_count > 24:
        raise Undefined('bin count %d' % hist.bin_count)
    w.first_bin = hist.first_bin
    w.bin_capacity = hist.bin_capacity
    w.bin_count = hist.bin_count
    w.ambient_per_bin = hist.ambient_per_bin
    w.period_bins = A.decode_vcsel_period(hist.vcsel_period)
    base = s32(tdiv(hist.ambient_per_bin * gain + 2048, 4096))
    for i in range(hist.bin_count):
        rep = hist.get('group_repeats', i // 4)
        if rep == 0:
            continue
        noise = base
        if xtalk_on and i < xhist.bin_count:
            noise = s32(base + xhist.get('bin_data', i))
        s = A.isqrt(u32(noise * rep))
        q = (s + rep // 2) // rep
        t = q * sigma
        th = s32(base + tdiv(t + 8, 16))
        if th < min_threshold:
            th = min_threshold
        w.set('bin_thresholds', i, th)
        w.last_threshold = th
    count = 0
    for i in range(hist.first_bin, hist.bin_count):
        above = 1 if hist.get('bin_data', i) > w.get('bin_thresholds', i) else 0
        w.set('threshold_flags', i, above)
        w.set('detect_flags', i, above)
        count += above
    w.above_threshold_count = count
    return 0


def _check_scan(w):
    n = w.period_bins
    if n > 24 or w.start_bin + n > 256 or w.bin_count > 24:
        raise Undefined('scan with period %d, start %d, bins %d' % (n, w.start_bin, w.bin_count))


def start_bin(w):
    w.start_bin = 0
    n = w.period_bins
    if n == 0:
        return 0
    bc = w.bin_count
    for i in range(n):
        j = 0 if i == n - 1 else i + 1
        if i < bc and j < bc and w.get('detect_flags', i) == 0 and w.get('detect_flags', j) == 1:
            w.start_bin = i
            break
    return 0


def number_pulses(w):
    n = w.period_bins
    if n != 0:
        _check_scan(w)
        bc = w.bin_count
        sb = w.start_bin
        for k in range(sb, sb + n):
            b = k % n
            nb = (k + 1) % n
            if b < bc and nb < bc:
                if w.get('detect_flags', b) != 0:
                    w.set('pulse_of_bin', b, w.pulse_count)
                else:
                    if w.get('detect_flags', nb) == 1:
                        w.pulse_count = w.pulse_count + 1
                    w.set('pulse_of_bin', b, 0)
    if w.pulse_count > w.max_pulses:
        w.pulse_count = w.max_pulses
    return 0


def pulse_bounds(w):
    n = w.period_bins
    if n == 0:
        return 0
    _check_scan(w)
    half = (n - 1) // 2
    bc = w.bin_count
    sb = w.start_bin
    mp = w.max_pulses
    for k in range(sb, sb + n):
        b = k % n
        nb = (k + 1) % n
        if not (b < bc and nb < bc):
            continue
        a = w.get('pulse_of_bin', b)
        d = w.get('pulse_of_bin', nb)
        if a == 0 and d != 0 and d - 1 < mp:
            if d - 1 >= 8:
                raise Undefined('pulse %d beyond the record' % d)
            p = pulse_at(w, d - 1)
            p.start_bin = k
            p.first_above_bin = k + 1
            p.peak_bin = NO_PEAK
            p.last_above_bin = 0
            p.end_bin = 0
        elif a != 0 and d == 0 and a - 1 < mp:
            if a - 1 >= 8:
                raise Undefined('pulse %d beyond the record' % a)
            p = pulse_at(w, a - 1)
            p.last_above_bin = k
            p.end_bin = k + 1
            p.filter_half_width = min(u8(p.end_bin - p.start_bin + 1), half)
            p.above_bin_count = k - p.first_above_bin + 1
    return 0


# ---- Pulse windows ----

def _pulse(w, i):
    if i >= 8:
        raise Undefined('pulse index %d' % i)
    return pulse_at(w, i)


def event_sums(i, hist, w):
    p = _pulse(w, i)
    p.ambient_events = 0
    p.total_events = 0
    if p.start_bin > p.end_bin:
        p.signal_events = 0
        return 0
    n = w.period_bins
    if n == 0:
        raise Undefined('event sums with period 0')
    amb = 0
    tot = 0
    for k in range(p.start_bin, p.end_bin + 1):
        amb = s32(amb + w.ambient_per_bin)
        b = k % n
        tot = s32(tot + hist.get('bin_data', b))
    p.ambient_events = amb
    p.total_events = tot
    p.signal_events = s32(tot - amb)
    return 0


def pulse_only_copy(i, src, w, value, dst):
    dst.copy_from(src)
    n = w.period_bins
    if n == 0:
        return 0
    p = _pulse(w, i)
    sb = w.start_bin
    k = sb
    # 8-bit counter
    while k < sb + n:
        if k > 255:
            raise Undefined('pulse-only copy counter passes 255')
        if k < p.start_bin or k > p.end_bin:
            b = k % n
            if b < dst.bin_count:
                dst.set('bin_data', b, value)
        k += 1
    return 0


# ---- Difference filter ----

def diff_filter(i, hist, w):
    p = _pulse(w, i)
    n = w.period_bins
    wd = p.filter_half_width
    if p.start_bin > p.end_bin:
        return 0
    if n == 0:
        raise Undefined('difference filter with period 0')
    hb = hist.bin_count
    for k in range(p.start_bin, p.end_bin + 1):
        b = k % n
        w.set('filter_output', b, 0)
        w.set('filter_reserved', b, 0)
        if wd == 0:
            continue
        run = 0
        for l in range(2 * wd):
            m = u8(n + k + l - wd) % n
            if b < hb and m < hb:
                v = hist.get('bin_data', m)
                run = s32(run + v) if l < wd else s32(run - v)
                w.set('filter_output', b, run)
    return 0


def interpolate(pos, current, following, period):
    d = s32(following - current)
    if d == 0:
        frac = 1024
    else:
        num = s32((d >> 1) + s32(abs(current)) * 2048)
        frac = s32(tdiv(num, d))
    s = s32(pos + frac)
    return _limit_phase(s, period)


def interpolate_export(b, current, following, period):
    """The stand-alone interpolation; returns (status, out)."""
    return 0, interpolate(b * 2048, current, following, period)


def zero_crossing(i, min_step, w):
    p = _pulse(w, i)
    if not p.start_bin < p.end_bin:
        return 0
    n = w.period_bins
    if n == 0:
        raise Undefined('zero crossing with period 0')
    pos = p.start_bin * 2048
    bc = w.bin_count
    for k in range(p.start_bin, p.end_bin):
        b = k % n
        b1 = (k + 1) % n
        if b < bc and b1 < bc:
            cur = w.get('filter_output', b)
            fol = w.get('filter_output', b1)
            if cur <= 0 and fol >= 1 and u32(fol - cur) > min_step:
                p.peak_bin = k
                p.peak_phase = interpolate(pos, cur, fol, n)
        pos += 2048
    return 0


# ---- Three-window peak ----

def init_binwin(d):
    d.first_bin = 0
    d.bin_capacity = 24
    d.bin_count = 0
    for name in ('lower_sum', 'centre', 'upper_sum', 'lower_excess', 'upper_excess', 'peak_flags'):
        for i in range(24):
            d.set(name, i, 0)


def three_window_sums(i, hist, w, d):
    p = _pulse(w, i)
    d.first_bin = w.first_bin
    d.bin_capacity = w.bin_capacity
    d.bin_count = w.bin_count
    n = w.period_bins
    apb = w.ambient_per_bin
    for k in range(p.start_bin, p.end_bin + 1):
        if n == 0:
            raise Undefined('window sums with period 0')
        b = k % n
        lo, c, up = A.window_sums(b, p.filter_half_width, hist)
        d.set('lower_sum', b, lo)
        d.set('centre', b, c)
        d.set('upper_sum', b, up)
        d.set('lower_excess', b, s32(c + lo - up - apb))
        d.set('upper_excess', b, s32(c + up - lo - apb))
    return 0


def three_window_peak(i, d, w):
    p = _pulse(w, i)
    if not p.start_bin < p.end_bin:
        return 0
    n = w.period_bins
    if n == 0:
        raise Undefined('peak search with period 0')
    bc = w.bin_count
    apb = w.ambient_per_bin
    for k in range(p.start_bin, p.end_bin):
        b = k % n
        b1 = (k + 1) % n
        if not (b < bc and b1 < bc):
            continue
        f = d.get('lower_excess', b)
        g = d.get('upper_excess', b)
        peak = ((f == 0 and g > 0) or (f > 0 and g >= 0) or
                (f < 0 and g >= 0 and d.get('lower_excess', b1) >= 0 and d.get('upper_excess', b1) < 0))
        if not peak:
            d.set('peak_flags', b, 0)
            continue
        d.set('peak_flags', b, 1)
        p.peak_bin = k
        c = d.get('centre', b)
        if c == apb:
            p.peak_phase = 65535
            d.set('peak_flags', b, 0)
        else:
            dd = c - apb
            e = d.get('upper_sum', b) - d.get('lower_sum', b)
            q = tdiv(e * 16777216 + dd * 4096, dd * 8192)
            s = k * 4096 + 2049 + q
            s = tdiv(s, 2)
            p.peak_phase = _limit_phase(s, n)
    return 0


# ---- Sigma and phase bounds ----

def pulse_sigma(peak_bin, sigma_ref, period, half_width, xtalk_on, ahist, shist, xhist):
    """Returns (status, sigma)."""
    if peak_bin == NO_PEAK:
        CHOICES.append('sigma of bin 255')
        return 0, 0xFFFF
    b = peak_bin % period if period else 0
    sl, _, su = A.window_sums(b, half_width, shist)
    al, ac, au = A.window_sums(b, half_width, ahist)
    if xtalk_on:
        xl, xc, xu = A.window_sums(b, half_width, xhist)
    else:
        xl = xc = xu = 0
    st, sig = A.sigma_estimate(sigma_ref, al, ac, au, sl, su, xc, xl, xu, ahist.ambient_per_bin,
                               ahist.oscillator_frequency)
    if st == -15:
        sig = 0xFFFF
    return 0, sig


def centroid(first, last, period, clip, hist):
    out = 65535
    if first > last:
        return out
    apb = hist.ambient_per_bin
    total = 0
    weighted = 0
    for x in range(first, last + 1):
        if period == 0:
            b = x
        elif x >= 0:
            b = x % period
        else:
            b = x + period
        if not 0 <= b < 24:
            raise Undefined('centroid reads bin %d' % b)
        v = hist.get('bin_data', b) - apb
        if clip and v < 0:
            v = 0
        total += v
        weighted += v * (x * 2048 + 1024)
    if total >= 1:
        out = tdiv(weighted + total // 2, total)
        if out < 1:
            out = 0
    return u32(out)


def centroid_export(first, last, period, clip, hist):
    return 0, centroid(first, last, period, clip, hist)


def phase_bounds(i, clip, hist, w):
    p = _pulse(w, i)
    n = w.period_bins
    pb = p.peak_bin
    if pb == NO_PEAK:
        CHOICES.append('phase bounds of bin 255')
        p.low_phase = 65535
        p.high_phase = 65535
        return 0
    shift = (pb % n) - pb if n else 0
    lo = p.start_bin + shift
    hi = p.end_bin + shift
    m = min(hi - lo, 3)
    low = 65535
    if m >= 0:
        c = centroid(lo, lo + m, n, clip, hist)
        low = c
    high = 65535
    if m >= 0:
        c = centroid(hi - m, hi, n, clip, hist)
        high = c
    if low > high:
        low, high = high, low
    pk = p.peak_phase
    if pk < low:
        low = pk
    if pk > high:
        high = pk
    p.low_phase = low
    p.high_phase = high
    return 0


# ---- Ordering and reporting ----

def order_pulses(order, w):
    cnt = w.pulse_count
    if cnt < 2:
        return 0
    if cnt > 8:
        raise Undefined('pulse count %d' % cnt)
    while True:
        swapped = False
        for j in range(1, cnt):
            a = pulse_at(w, j - 1)
            b = pulse_at(w, j)
            if order == 2:
                ex = a.signal_events < b.signal_events
            else:
                ex = a.peak_phase > b.peak_phase
            if ex:
                ta = a.raw()
                tb = b.raw()
                w.buf[a.base:a.base + PULSE_SIZE] = tb
                w.buf[b.base:b.base + PULSE_SIZE] = ta
                swapped = True
        if not swapped:
            break
    return 0


def entry_fill(index, min_margin, max_margin, max_sigma, hist, p, e):
    e.target_index = index
    e.reserved_4 = 0
    for name in ('start_bin', 'first_above_bin', 'peak_bin', 'last_above_bin', 'end_bin', 'above_bin_count'):
        setattr(e, name, getattr(p, name))
    e.window_bins = p.end_bin - p.start_bin + 1
    e.zero_distance_phase = hist.zero_distance_phase
    e.period_count = hist.periods_elapsed
    e.sigma = p.sigma
    e.low_phase = p.low_phase
    e.peak_phase = p.peak_phase
    e.high_phase = p.high_phase
    e.ambient_events = p.ambient_events
    e.total_events = p.total_events
    e.signal_events = p.signal_events
    status = 19
    if max_sigma != 0 and e.sigma > max_sigma * 32:
        status = 6
    z = e.zero_distance_phase
    P = e.peak_phase
    lo = min_margin * 256
    if z > lo and P < u16(z - lo):
        status = 5
    elif P > u16(z + max_margin * 256):
        status = 5
    e.range_status = status


def report(cfg, w, results, status):
    hist = work_hist(w, WORK_HIST)
    for j in range(w.pulse_count):
        p = pulse_at(w, j)
        cnt = results.entry_count
        if cnt < results.entry_capacity and p.signal_events > cfg.min_signal_events and p.peak_bin != NO_PEAK:
            if status == 0:
                if cnt >= 4:
                    raise Undefined('entry %d beyond the results' % cnt)
                e = entry_at(results.buf, results.base + RESULTS_ENTRIES + RANGE_SIZE * cnt)
                entry_fill(cnt, cfg.min_phase_margin, cfg.max_phase_margin, cfg.max_sigma, hist, p, e)
                status = A.rate_step(hist.pulse_width, hist.oscillator_frequency, hist.periods_elapsed,
                                     hist.spad_count, e)
                if status == 0:
                    A.range_step(cfg.range_gain, cfg.range_offset_mm, e)
            results.entry_count = cnt + 1
    return status


# ---- The algorithms ----

def _prepare(dmax_cal, dmax_cfg, cfg, hist, xtalk, w, dmax_work, results):
    """Steps shared by both generations up to the DMAX; returns the status."""
    wh = work_hist(w, WORK_HIST)
    wh.copy_from(hist)
    results.hist_byte_0 = hist.header_0
    results.hist_byte_1 = hist.header_1
    results.hist_byte_2 = hist.header_2
    results.hist_byte_123 = hist.header_3
    results.set_bytes(4, 16)
    results.entry_capacity = 4
    results.entry_count = 0
    A.zero_distance_phase(wh)
    if cfg.ambient_estimation_mode == 2:
        A.ambient_thresholded(cfg.ambient_threshold_sigma, wh)
    else:
        A.ambient_from_ambient_bins(wh)
    A.remove_ambient_bins(wh)
    if cfg.xtalk_compensation_enable:
        A.align_subtract(xtalk, wh, work_hist(w, WORK_XTALK_HIST))
    dmax_cfg.signal_threshold_sigma = cfg.signal_threshold_sigma
    for k in range(5):
        st, mm = A.dmax(dmax_cfg.get('dmax_reflectance', k), dmax_cal, dmax_cfg, wh, dmax_work)
        results.set('ambient_dmax', k, mm)
        if st != 0:
            return st
    return 0


def _windows(i, w):
    wh = work_hist(w, WORK_HIST)
    pulse_only_copy(i, wh, w, wh.ambient_per_bin, work_hist(w, WORK_PULSE_AMBIENT_HIST))
    pulse_only_copy(i, wh, w, 0, work_hist(w, WORK_PULSE_SIGNAL_HIST))
    pulse_only_copy(i, work_hist(w, WORK_XTALK_HIST), w, 0, work_hist(w, WORK_PULSE_XTALK_HIST))


def _sigma_and_bounds(i, cfg, w):
    p = pulse_at(w, i)
    if p.peak_bin == NO_PEAK:
        CHOICES.append('pulse %d without a peak' % i)
        p.sigma = 0xFFFF
        p.low_phase = 65535
        p.high_phase = 65535
        return
    _, sig = pulse_sigma(p.peak_bin, cfg.sigma_estimator_ref, w.period_bins, p.filter_half_width,
                         cfg.xtalk_compensation_enable, work_hist(w, WORK_PULSE_AMBIENT_HIST),
                         work_hist(w, WORK_PULSE_SIGNAL_HIST), work_hist(w, WORK_PULSE_XTALK_HIST))
    p.sigma = sig
    phase_bounds(i, 1, work_hist(w, WORK_HIST), w)


def generation3(dmax_cal, dmax_cfg, cfg, hist, xtalk, w, dmax_work, results):
    init_work(w)
    st = _prepare(dmax_cal, dmax_cfg, cfg, hist, xtalk, w, dmax_work, results)
    if st != 0:
        return st
    wh = work_hist(w, WORK_HIST)
    thresholds(cfg.threshold_ambient_gain, cfg.signal_threshold_sigma, cfg.min_signal_threshold,
               cfg.xtalk_compensation_enable, wh, work_hist(w, WORK_XTALK_HIST), w)
    start_bin(w)
    number_pulses(w)
    pulse_bounds(w)
    for i in range(w.pulse_count):
        event_sums(i, wh, w)
        _windows(i, w)
        diff_filter(i, work_hist(w, WORK_PULSE_AMBIENT_HIST), w)
        p = pulse_at(w, i)
        if p.start_bin < p.end_bin:
            zero_crossing(i, cfg.zero_crossing_min_step, w)
        _sigma_and_bounds(i, cfg, w)
    order_pulses(cfg.target_order, w)
    return report(cfg, w, results, 0)


def generation4(dmax_cal, dmax_cfg, cfg, hist, xtalk, w, d, dmax_work, results):
    init_work(w)
    st = _prepare(dmax_cal, dmax_cfg, cfg, hist, xtalk, w, dmax_work, results)
    if st == 0:
        wh = work_hist(w, WORK_HIST)
        st = thresholds(cfg.threshold_ambient_gain, cfg.signal_threshold_sigma, cfg.min_signal_threshold,
                        cfg.xtalk_compensation_enable, wh, work_hist(w, WORK_XTALK_HIST), w)
        if st == 0:
            st = start_bin(w)
        if st == 0:
            st = number_pulses(w)
        if st == 0:
            st = pulse_bounds(w)
        for i in range(w.pulse_count):
            if st != 0:
                break
            st = event_sums(i, wh, w)
            if st == 0:
                _windows(i, w)
                three_window_sums(i, work_hist(w, WORK_PULSE_AMBIENT_HIST), w, d)
                three_window_peak(i, d, w)
                _sigma_and_bounds(i, cfg, w)
        if st == 0:
            order_pulses(cfg.target_order, w)
    if w.pulse_count == 0:
        return st
    return report(cfg, w, results, st)

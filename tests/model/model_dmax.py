"""Reference model of the ambient DMAX."""
from model_int import u32, u64, s16, udiv
from model_records import Rec, HIST, DMAX_CAL, DMAX_CFG, DMAX_WORK, I16
import model_arith as ar


def distance_formula(t, s, length, k):
    r = u32(ar.isqrt(u32(k * k + 4 * t)) + k)
    f = ar.isqrt(u32(s << 4))
    return udiv(u32(r + u32(length * f)), u32(2 * r))


def fctn_00002(t, s, length, k):
    return distance_formula(t, s, length, k)


def dmax(target_reflectance, cal, cfg, h, w, out):
    w.ref_rate_per_spad = 0
    w.ambient_per_spad = 0
    w.spad_count_used = 0
    w.bin_ambient_events = 0
    w.target_signal_events = 0
    w.dmax_pulse = 0
    w.dmax_bin = 0
    out.value = 0
    if cal.ref_spad_count == 0 or h.oscillator_frequency == 0 or h.periods_elapsed == 0:
        return 0
    w.bin_duration = ar.duration_maths(ar.calc_pll_period_us(h.oscillator_frequency), 16, 2048,
                                       u32(h.periods_elapsed + 1))
    q = u64(cal.ref_signal_rate * 256000 + cal.ref_spad_count // 2) // cal.ref_spad_count
    w.ref_rate_per_spad = u32(u32(q) << 4)
    w.ambient_per_spad = ar.events_per_spad_maths(h.ambient_per_bin, h.spad_count, w.bin_duration)
    w.configured_spad_count = cfg.dmax_spad_count
    g = cfg.dmax_spad_count
    if w.ambient_per_spad != 0:
        v = u64(cfg.ambient_rate_limit * 4096000 + w.ambient_per_spad // 2) // w.ambient_per_spad
        if v < g:
            g = v
    w.spad_count_used = g
    ambient = u64(u64(u64(g * w.bin_duration) * w.ambient_per_spad) + 262144) >> 19
    w.bin_ambient_events = min((ambient + 500) // 1000, 0xFFFFFF)
    p = u64(u64(u64(g * w.bin_duration) * w.ref_rate_per_spad) + 262144) >> 19
    s = udiv(u64(u64(p * (cal.signal_scale * target_reflectance)) + cal.ref_reflectance * 128),
             cal.ref_reflectance * 256)
    w.target_signal_events = min(u64(s + 500) // 1000, 0xFFFFFF)
    bae, tse = w.bin_ambient_events, w.target_signal_events
    t = u32(ar.isqrt(u32(bae << 8)) * cfg.signal_threshold_sigma)
    if cfg.min_total_events > bae:
        e = u32((cfg.min_total_events - bae) << 8)
        if e > t:
            t = e
    w.dmax_bin = distance_formula(t, tse, cal.ref_distance_mm, cfg.signal_noise_sigma)
    pulse_sum = u32(tse * h.pulse_width + 8) & ~0xF
    k = cfg.signal_noise_sigma
    r = u32(ar.isqrt(u32(k * k + u32(cfg.min_pulse_events << 10))) + k)
    w.dmax_pulse = udiv(u32(r + u32(cal.ref_distance_mm * ar.isqrt(pulse_sum))), u32(2 * r))
    out.value = min(w.dmax_bin, w.dmax_pulse)
    return 0


def fctn_00001(target_reflectance, cal_buf, cfg_buf, hist_buf, work_buf, out_buf):
    return dmax(target_reflectance, Rec(cal_buf, DMAX_CAL), Rec(cfg_buf, DMAX_CFG), Rec(hist_buf, HIST),
                Rec(work_buf, DMAX_WORK), Rec(out_buf, I16))


def hist_ambient_dmax(target_reflectance, cal_buf, cfg_buf, hist_buf, out_buf):
    work = bytearray(DMAX_WORK.size)
    return fctn_00001(target_reflectance, cal_buf, cfg_buf, hist_buf, work, out_buf)

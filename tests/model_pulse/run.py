#!/usr/bin/env python3
"""Differential test: the reference model of the pulse ranging rules against tarnek_driver.so.

Every case builds the same input records for both sides, runs the exported function of the library
(through ctypes) and the model, and compares the status and every byte of every record passed.

    run.py --library path/to/tarnek_driver.so --family <name> --cases N --seed S [--verbose]
"""
import argparse
import ctypes
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# The modules that both reference models share.
sys.path.insert(1, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'model_shared'))

from model_records import (BINWIN_SIZE, CONFIG_SIZE, DMAX_CAL_SIZE, DMAX_CFG_SIZE, DMAX_WORK_SIZE,  # noqa: E402
                           HIST_SIZE, PULSE_SIZE, RANGE_SIZE, RESULTS_SIZE, WORK_HIST, WORK_PULSE_AMBIENT_HIST,
                           WORK_PULSE_SIGNAL_HIST, WORK_PULSE_XTALK_HIST, WORK_PULSES, WORK_SIZE,
                           WORK_XTALK_HIST, XTALK_ARG_SIZE, HIST_FIELDS, WORK_FIELDS, PULSE_FIELDS,
                           RANGE_FIELDS, RESULTS_FIELDS, BINWIN_FIELDS, DMAX_WORK_FIELDS, CONFIG_FIELDS,
                           DMAX_CFG_FIELDS, binwin_at, config_at, dmax_cal_at, dmax_cfg_at, dmax_work_at,
                           entry_at, hist_at, pulse_at, results_at, work_at, work_hist, xtalk_at)
import model_arith as A  # noqa: E402
import model_pulse as MP  # noqa: E402
import model_driver as MD  # noqa: E402
from model_arith import Undefined  # noqa: E402

c_u8, c_u16, c_u32, c_i8, c_i16, c_i32, c_p = (ctypes.c_uint8, ctypes.c_uint16, ctypes.c_uint32, ctypes.c_int8,
                                                ctypes.c_int16, ctypes.c_int32, ctypes.c_void_p)


class Lib:
    SIGS = {
        'TARNEK_FCTN_00016': (None, [c_p]),
        'TARNEK_FCTN_00017': (c_i8, [c_p] * 8),
        'TARNEK_FCTN_00033': (c_i8, [c_p] * 9),
        'TARNEK_FCTN_00018': (c_i8, [c_u16, c_u8, c_i32, c_u8, c_p, c_p, c_p]),
        'TARNEK_FCTN_00019': (c_i8, [c_p]),
        'TARNEK_FCTN_00020': (c_i8, [c_p]),
        'TARNEK_FCTN_00021': (c_i8, [c_p]),
        'TARNEK_FCTN_00022': (c_i8, [c_u8, c_p, c_p]),
        'TARNEK_FCTN_00023': (c_i8, [c_u8, c_p, c_p, c_i32, c_p]),
        'TARNEK_FCTN_00024': (c_i8, [c_u8, c_p, c_p]),
        'TARNEK_FCTN_00025': (c_i8, [c_u8, c_u16, c_p]),
        'TARNEK_FCTN_00031': (c_i8, [c_u8, c_i32, c_i32, c_u8, c_p]),
        'TARNEK_FCTN_00032': (None, [c_p]),
        'TARNEK_FCTN_00034': (c_i8, [c_u8, c_p, c_p, c_p]),
        'TARNEK_FCTN_00035': (c_i8, [c_u8, c_p, c_p, c_p]),
        'TARNEK_FCTN_00026': (c_i8, [c_u8, c_u8, c_u8, c_u8, c_u8, c_p, c_p, c_p, c_p]),
        'TARNEK_FCTN_00027': (c_i8, [c_u8, c_u8, c_p, c_p]),
        'TARNEK_FCTN_00030': (c_i8, [c_i16, c_i16, c_u8, c_u8, c_p, c_p]),
        'TARNEK_FCTN_00028': (c_i8, [c_u8, c_p]),
        'TARNEK_FCTN_00029': (None, [c_u8, c_u8, c_u8, c_u16, c_p, c_p, c_p]),
        'TARNEK_FCTN_00003': (c_i8, [c_p] * 8),
        'TARNEK_hist_process_data': (c_i8, [c_p] * 6),
    }

    def __init__(self, path):
        self.dll = ctypes.CDLL(path)
        for name, (res, args) in self.SIGS.items():
            f = getattr(self.dll, name)
            f.restype = res
            f.argtypes = args

    def __getattr__(self, name):
        return getattr(self.dll, name)


_KEEP = []


def P(rec_or_buf, off=0):
    """Address of a record (or bytearray + offset) for ctypes."""
    if hasattr(rec_or_buf, 'buf'):
        buf, off = rec_or_buf.buf, rec_or_buf.base
    else:
        buf = rec_or_buf
    arr = (ctypes.c_char * len(buf)).from_buffer(buf)
    _KEEP.append(arr)
    return ctypes.addressof(arr) + off


def release():
    del _KEEP[:]


# ---------------------------------------------------------------- diff reporting

def _field_name(fields, off):
    sizes = {'u8': 1, 's8': 1, 'u16': 2, 's16': 2, 'u32': 4, 's32': 4}
    for name, (o, t, n) in fields.items():
        sz = sizes[t]
        if o <= off < o + sz * n:
            return name if n == 1 else '%s[%d]' % (name, (off - o) // sz)
    return 'byte %d' % off


def describe(kind, off):
    if kind == 'hist':
        return _field_name(HIST_FIELDS, off)
    if kind == 'work':
        subs = [(WORK_PULSES, WORK_PULSES + 8 * PULSE_SIZE, 'pulses'), (WORK_HIST, WORK_HIST + HIST_SIZE, 'hist'),
                (WORK_XTALK_HIST, WORK_XTALK_HIST + HIST_SIZE, 'xtalk_hist'),
                (WORK_PULSE_AMBIENT_HIST, WORK_PULSE_AMBIENT_HIST + HIST_SIZE, 'pulse_ambient_hist'),
                (WORK_PULSE_SIGNAL_HIST, WORK_PULSE_SIGNAL_HIST + HIST_SIZE, 'pulse_signal_hist'),
                (WORK_PULSE_XTALK_HIST, WORK_PULSE_XTALK_HIST + HIST_SIZE, 'pulse_xtalk_hist')]
        for lo, hi, name in subs:
            if lo <= off < hi:
                if name == 'pulses':
                    i, r = divmod(off - lo, PULSE_SIZE)
                    return 'pulses[%d].%s' % (i, _field_name(PULSE_FIELDS, r))
                return '%s.%s' % (name, _field_name(HIST_FIELDS, off - lo))
        return _field_name(WORK_FIELDS, off)
    if kind == 'results':
        if 20 <= off < 400:
            i, r = divmod(off - 20, RANGE_SIZE)
            return ('entries[%d]' % i if i < 4 else 'xtalk_monitor') + '.' + _field_name(RANGE_FIELDS, r)
        return _field_name(RESULTS_FIELDS, off)
    if kind == 'entry':
        return _field_name(RANGE_FIELDS, off)
    if kind == 'binwin':
        return _field_name(BINWIN_FIELDS, off)
    if kind == 'dmax_work':
        return _field_name(DMAX_WORK_FIELDS, off)
    if kind == 'config':
        return _field_name(CONFIG_FIELDS, off)
    if kind == 'dmax_cfg':
        return _field_name(DMAX_CFG_FIELDS, off)
    if kind == 'xtalk_arg':
        return 'shape byte %d' % off if off < 72 else 'histogram.' + _field_name(HIST_FIELDS, off - 72)
    return 'byte %d' % off


class Mismatch(Exception):
    pass


class Choice(Exception):
    """The case reached one of the system's two deliberate choices; not bit-compared by default."""


INCLUDE_CHOICES = [False]


def choice_gate():
    if MP.CHOICES and not INCLUDE_CHOICES[0]:
        notes = sorted(set(MP.CHOICES))
        del MP.CHOICES[:]
        raise Choice(', '.join(notes))
    del MP.CHOICES[:]


def compare(label, pairs, status_lib=None, status_model=None):
    """pairs: list of (kind, name, lib_bytes, model_bytes)."""
    choice_gate()
    msgs = []
    if status_lib != status_model:
        msgs.append('status: library %r, model %r' % (status_lib, status_model))
    for kind, name, lb, mb in pairs:
        lb, mb = bytes(lb), bytes(mb)
        if lb != mb:
            seen = []
            for off in range(len(lb)):
                if lb[off] != mb[off]:
                    d = describe(kind, off)
                    if d not in seen:
                        seen.append(d)
            msgs.append('%s: %d bytes differ: %s' % (name, sum(1 for a, b in zip(lb, mb) if a != b),
                                                     ', '.join(seen[:12])))
    if msgs:
        raise Mismatch(label + '\n    ' + '\n    '.join(msgs))


# ---------------------------------------------------------------- input generators

def rand_bytes(rng, n):
    return bytearray(rng.getrandbits(8) for _ in range(n))


def pick_period(rng, max_bins):
    """A VCSEL period code whose period fits max_bins (at least 2)."""
    codes = [c for c in range(0, 12) if 2 * c + 2 <= max_bins]
    return rng.choice(codes)


def signal_profile(rng, period, floor):
    prof = [0] * period
    base = max(floor, 100)
    mode = rng.random()
    if mode < 0.15 and period >= 6:
        # many narrow runs: more pulses than the record holds
        step = rng.choice([2, 3])
        for b in range(rng.randrange(step), period, step):
            prof[b] = base * rng.randint(1, 4) + rng.randint(200, 3000)
    elif mode < 0.35 and period >= 16:
        # a wide pulse that wraps across the end of the period with its peak late in the wrapped part,
        # and a small pulse between: the scan starts late and the peak bin passes 32
        stop = rng.randint(period // 3, period // 2)
        begin = rng.randint(period - 4, period - 1)
        length = period - begin + stop
        level = base * rng.randint(1, 3)
        for j in range(length):
            prof[(begin + j) % period] = level
        prof[(begin + length - 1 - rng.randint(0, 2)) % period] += base * rng.randint(5, 30)
        mid = rng.randint(stop + 2, begin - 2) if begin - 2 >= stop + 2 else None
        if mid is not None:
            prof[mid] = base * 3 + 1000
    else:
        for _ in range(rng.choice([0, 1, 1, 2, 2, 3, 4])):
            c = rng.randrange(period)
            amp = rng.choice([rng.randint(1, 50), rng.randint(50, 3000), rng.randint(3000, 200000),
                              base * rng.randint(1, 20)])
            width = rng.choice([0, 1, 1, 2, 3])
            for d in range(-width, width + 1):
                prof[(c + d) % period] += amp // (1 + 2 * abs(d))
    return prof


def noisy(rng, v, noise):
    if noise == 0:
        return v
    return max(0, v + rng.randint(-noise, noise))


def gen_measured(rng, timing=True):
    """A measured histogram (six groups, codes 0..15) whose merged, ambient-removed form holds at least
    one period. Returns the record buffer."""
    h = hist_at(rand_bytes(rng, HIST_SIZE))
    layout = rng.random()
    if layout < 0.45:
        codes = [0, 1, 2, 3, 4, 5]
    elif layout < 0.65:
        codes = [7, 0, 1, 2, 3, 4]
    elif layout < 0.8:
        codes = [7, 0, 1, 7, 0, 1]
    else:
        pool = rng.sample(range(16), rng.randint(2, 6))
        codes = [rng.choice(pool) for _ in range(6)]
    distinct = []
    for c in codes:
        if c not in distinct:
            distinct.append(c)
    amb = 4 if (7 in distinct or 15 in distinct) else 0
    after = 4 * len(distinct) - amb
    if after < 2:
        codes = [0, 1, 2, 3, 4, 5]
        distinct = codes
        amb = 0
        after = 24
    code = pick_period(rng, after)
    if after >= 16 and rng.random() < 0.4:
        code = rng.choice([c for c in range(7, 12) if 2 * c + 2 <= after])
    period = 2 * code + 2
    floor = rng.choice([0, rng.randint(1, 30), rng.randint(30, 3000), rng.randint(3000, 100000)])
    noise = rng.choice([0, 0, int(floor ** 0.5) + 1, 5])
    prof = signal_profile(rng, period, floor)
    merged = [0] * (4 * len(distinct))
    for idx in range(len(merged)):
        post = idx - amb
        merged[idx] = floor + (prof[post % period] if post >= 0 else 0)
    for g, c in enumerate(codes):
        s = distinct.index(c)
        for b in range(4):
            h.set('bin_data', 4 * g + b, noisy(rng, merged[4 * s + b], noise))
        h.set('group_code', g, c)
        h.set('group_repeats', g, rng.randint(0, 4))
    h.first_bin = 0
    h.bin_capacity = 24
    h.bin_count = 24
    h.ambient_bin_count = 0
    h.vcsel_period = code
    h.reference_phase = rng.choice([rng.randrange(period * 2048), rng.randrange(65536)])
    h.phase_start_bin = rng.randint(0, 30)
    h.reference_start_bin = rng.randint(0, 30)
    h.zero_distance_phase = rng.randrange(65536)
    if timing:
        h.oscillator_frequency = rng.choice([48288, 48288, rng.randint(1, 65535), 0 if rng.random() < 0.05 else 48288])
        h.periods_elapsed = rng.choice([rng.randint(1, 5000), rng.randint(1, 200), 0 if rng.random() < 0.05 else 99])
        h.spad_count = rng.choice([rng.randint(0, 65535), 10240, 256 * rng.randint(1, 200)])
        h.pulse_width = rng.choice([rng.randint(0, 100), 48])
        h.measurement_duration = rng.choice([rng.randint(0, 100000), rng.getrandbits(32)])
    h.roi_centre_spad = rng.randrange(256)
    h.roi_size = rng.randrange(256)
    return h


def gen_working(rng):
    """A merged histogram as the generations receive it, with some layout variety."""
    meas = gen_measured(rng)
    w = hist_at(rand_bytes(rng, HIST_SIZE))
    A.merge_groups(meas, w)
    if rng.random() < 0.15:
        return late_peak(rng, w)
    if rng.random() < 0.3:
        for g in range(6):
            w.set('group_repeats', g, rng.randint(0, 4))
    after = w.bin_count - w.ambient_bin_count
    if rng.random() < 0.3:
        w.first_bin = rng.randint(0, min(3, after))
    if rng.random() < 0.2 and w.ambient_bin_count == 0 and after > 4:
        # leading ambient bins without an ambient group code
        w.ambient_bin_count = rng.choice([1, 2, 4])
        after = w.bin_count - w.ambient_bin_count
        w.vcsel_period = pick_period(rng, after)
        w.first_bin = min(w.first_bin, after)
    return w


def late_peak(rng, w):
    """24 bins, a long period, one small pulse mid-period and one wide pulse that wraps across the end
    of the period with a spike late in its wrapped part: the scan starts late and the peak passes bin 32."""
    A.init_hist(0, 24, w)
    period = rng.choice([20, 22, 24])
    w.vcsel_period = period // 2 - 1
    floor = rng.randint(50, 3000)
    stop = rng.randint(8, period // 2)
    begin = rng.randint(period - 4, period - 1)
    mid = rng.randint(stop + 2, begin - 2)
    for b in range(24):
        v = floor
        pb = b % period
        if pb >= begin or pb < stop:
            v = floor * 3
        if pb == stop - 1 - rng.randint(0, 1):
            v += floor * rng.randint(5, 30)
        if pb == mid:
            v += floor * 5
        w.set('bin_data', b, noisy(rng, v, rng.choice([0, 3])))
    w.oscillator_frequency = 48288
    w.periods_elapsed = rng.randint(1, 1000)
    w.spad_count = rng.randint(256, 40000)
    w.pulse_width = 48
    w.reference_phase = rng.randrange(65536)
    w.phase_start_bin = rng.randint(0, 30)
    w.reference_start_bin = rng.randint(0, 30)
    return w


def gen_config(rng, gen=None):
    c = config_at(rand_bytes(rng, CONFIG_SIZE))
    c.algo_generation = gen if gen is not None else rng.choice([2, 3, 3, 4, 4, 1])
    c.target_order = rng.choice([0, 2, 2, 1, 3])
    c.gen2_detect_half_width = rng.randint(0, 3)
    c.gen2_range_half_width = rng.randint(0, 3)
    c.ambient_estimation_mode = rng.choice([0, 1, 2, 2])
    c.ambient_threshold_sigma = rng.choice([0, 16, rng.randint(0, 255)])
    c.signal_threshold_sigma = rng.choice([16, 48, 80, rng.randint(0, 100), rng.randint(0, 255)])
    c.threshold_ambient_gain = rng.choice([4096, 4096, rng.randint(0, 8192), rng.randint(0, 65535)])
    c.min_signal_threshold = rng.choice([0, 0, rng.randint(0, 500), rng.randint(-1000, 100000)])
    c.zero_crossing_min_step = rng.choice([0, rng.randint(0, 200), rng.randint(0, 65535)])
    c.min_signal_events = rng.choice([0, 0, rng.randint(-100, 2000), rng.randint(-(1 << 31), (1 << 31) - 1)])
    c.sigma_estimator_ref = rng.choice([0, 1, rng.randint(0, 255)])
    c.max_sigma = rng.choice([0, rng.randint(1, 100), rng.randint(0, 65535)])
    c.range_offset_mm = rng.randint(-300, 300)
    c.range_gain = rng.choice([8192, rng.randint(0, 65535)])
    c.min_phase_margin = rng.randint(0, 255)
    c.max_phase_margin = rng.randint(0, 255)
    c.xtalk_compensation_enable = rng.choice([0, 0, 1, 1, 5])
    c.xtalk_plane_offset = rng.choice([0, rng.randint(0, 0x3FFFF), rng.randint(0, 200)])
    c.xtalk_plane_x_gradient = rng.randint(-2000, 2000)
    c.xtalk_plane_y_gradient = rng.randint(-2000, 2000)
    c.xtalk_monitor_min_range_mm = rng.randint(-500, 100)
    c.xtalk_monitor_max_range_mm = rng.randint(-100, 5000)
    c.xtalk_monitor_max_signal_per_spad = rng.randint(0, 65535)
    c.xtalk_monitor_max_sigma = rng.randint(0, 65535)
    c.xtalk_monitor_max_range_spread_mm = rng.randint(0, 65535)
    return c


def gen_dmax(rng):
    cal = dmax_cal_at(rand_bytes(rng, DMAX_CAL_SIZE))
    cfg = dmax_cfg_at(rand_bytes(rng, DMAX_CFG_SIZE))
    if rng.random() < 0.5:
        cal.ref_spad_count = 10240
        cal.ref_signal_rate = 2560
        cal.ref_distance_mm = 600
        cal.ref_reflectance = 17
        cal.signal_scale = 256
        cfg.signal_noise_sigma = 32
        cfg.min_total_events = 32
        cfg.min_pulse_events = 100
        for k, v in enumerate((5, 17, 88, 50, 3)):
            cfg.set('dmax_reflectance', k, v)
        cfg.dmax_spad_count = 10240
        cfg.ambient_rate_limit = 2000
    return cal, cfg


def gen_xtalk_arg(rng):
    buf = rand_bytes(rng, XTALK_ARG_SIZE)
    x = xtalk_at(buf)
    x.bin_count = rng.choice([12, 12, rng.randint(0, 12)])
    for i in range(12):
        x.set('bin_data', i, rng.choice([0, rng.randint(0, 1024), rng.randint(0, 20000)]))
    x.zero_distance_phase = rng.randrange(65536)
    x.first_bin = rng.randint(0, 2)
    x.bin_capacity = 24
    return buf


def gen_xtalk_hist(rng):
    h = hist_at(rand_bytes(rng, HIST_SIZE))
    A.init_hist(0, rng.choice([12, rng.randint(0, 24)]), h)
    for i in range(h.bin_count):
        h.set('bin_data', i, rng.choice([0, rng.randint(0, 300), rng.randint(0, 5000)]))
    h.zero_distance_phase = rng.randrange(65536)
    return h


def clone(rec):
    buf = bytearray(rec.buf)
    return type(rec)(buf, rec.base, rec.fields, rec.size)


# ---------------------------------------------------------------- families

class Ctx:
    def __init__(self, lib, rng, verbose):
        self.lib = lib
        self.rng = rng
        self.verbose = verbose
        self.compared = 0
        self.undefined = 0
        self.choices = 0


def run_gen(ctx, gen, reuse):
    """Generation 3 or 4 called directly; with reuse the work, window and DMAX records of a first call
    are handed to a second call on another histogram."""
    lib, rng = ctx.lib, ctx.rng
    cal, dcfg = gen_dmax(rng)
    work_buf = bytearray(WORK_SIZE) if rng.random() < 0.7 else rand_bytes(rng, WORK_SIZE)
    bw_buf = bytearray(BINWIN_SIZE) if rng.random() < 0.7 else rand_bytes(rng, BINWIN_SIZE)
    dw_buf = bytearray(DMAX_WORK_SIZE) if rng.random() < 0.7 else rand_bytes(rng, DMAX_WORK_SIZE)
    res_buf = rand_bytes(rng, RESULTS_SIZE)
    L = dict(cal=bytearray(cal.buf), dcfg=bytearray(dcfg.buf), work=bytearray(work_buf), bw=bytearray(bw_buf),
             dw=bytearray(dw_buf), res=bytearray(res_buf))
    M = dict(cal=bytearray(cal.buf), dcfg=bytearray(dcfg.buf), work=bytearray(work_buf), bw=bytearray(bw_buf),
             dw=bytearray(dw_buf), res=bytearray(res_buf))
    for call in range(2 if reuse else 1):
        cfg = gen_config(rng, gen)
        hist = gen_working(rng)
        xh = gen_xtalk_hist(rng)
        Lc, Mc = bytearray(cfg.buf), bytearray(cfg.buf)
        Lh, Mh = bytearray(hist.buf), bytearray(hist.buf)
        Lx, Mx = bytearray(xh.buf), bytearray(xh.buf)
        try:
            if gen == 3:
                ms = MP.generation3(dmax_cal_at(M['cal']), dmax_cfg_at(M['dcfg']), config_at(Mc), hist_at(Mh),
                                    hist_at(Mx), work_at(M['work']), dmax_work_at(M['dw']), results_at(M['res']))
            else:
                ms = MP.generation4(dmax_cal_at(M['cal']), dmax_cfg_at(M['dcfg']), config_at(Mc), hist_at(Mh),
                                    hist_at(Mx), work_at(M['work']), binwin_at(M['bw']), dmax_work_at(M['dw']),
                                    results_at(M['res']))
            defined = True
        except (Undefined, IndexError):
            defined = False
        if gen == 3:
            ls = lib.TARNEK_FCTN_00017(P(L['cal']), P(L['dcfg']), P(Lc), P(Lh), P(Lx), P(L['work']), P(L['dw']),
                                       P(L['res']))
        else:
            ls = lib.TARNEK_FCTN_00033(P(L['cal']), P(L['dcfg']), P(Lc), P(Lh), P(Lx), P(L['work']), P(L['bw']),
                                       P(L['dw']), P(L['res']))
        release()
        if not defined:
            ctx.undefined += 1
            return
        pairs = [('work', 'work', L['work'], M['work']), ('results', 'results', L['res'], M['res']),
                 ('dmax_work', 'dmax_work', L['dw'], M['dw']), ('dmax_cfg', 'dmax_cfg', L['dcfg'], M['dcfg']),
                 ('config', 'config', Lc, Mc), ('hist', 'hist', Lh, Mh), ('hist', 'xtalk', Lx, Mx)]
        if gen == 4:
            pairs.append(('binwin', 'bin_window', L['bw'], M['bw']))
        try:
            compare('generation %d call %d' % (gen, call + 1), pairs, ls, ms)
        except Choice:
            ctx.choices += 1
            return
        ctx.compared += 1
        # keep the two sides identical for the next call
        for k in ('work', 'bw', 'dw', 'res', 'dcfg'):
            L[k][:] = M[k]


def fam_gen3(ctx):
    run_gen(ctx, 3, ctx.rng.random() < 0.4)


def fam_gen4(ctx):
    run_gen(ctx, 4, ctx.rng.random() < 0.4)


def fam_driver(ctx):
    lib, rng = ctx.lib, ctx.rng
    cal, dcfg = gen_dmax(rng)
    cfg = gen_config(rng)
    hist = gen_measured(rng)
    xarg = gen_xtalk_arg(rng)
    res = rand_bytes(rng, RESULTS_SIZE)
    L = [bytearray(b) for b in (cal.buf, dcfg.buf, cfg.buf, hist.buf, xarg, res)]
    M = [bytearray(b) for b in (cal.buf, dcfg.buf, cfg.buf, hist.buf, xarg, res)]

    def gen2(mcfg, working, xtalk, results):
        st = lib.TARNEK_FCTN_00003(P(mcfg), P(working), P(xtalk), P(gen2.ws[0]), P(gen2.ws[1]), P(gen2.ws[2]),
                                   P(gen2.cand), P(results))
        return st
    gen2.ws = [bytearray(688) for _ in range(3)]
    gen2.cand = bytearray(224)
    try:
        ms = MD.process(dmax_cal_at(M[0]), dmax_cfg_at(M[1]), config_at(M[2]), hist_at(M[3]), xtalk_at(M[4]),
                        hist_at(M[4], 72), results_at(M[5]), gen2=gen2)
        defined = True
    except (Undefined, IndexError):
        defined = False
    ls = lib.TARNEK_hist_process_data(P(L[0]), P(L[1]), P(L[2]), P(L[3]), P(L[4]), P(L[5]))
    release()
    if not defined:
        ctx.undefined += 1
        return
    try:
        compare('driver (generation %d, compensation %d)' % (cfg.algo_generation, cfg.xtalk_compensation_enable),
                [('dmax_cal', 'dmax_cal', L[0], M[0]), ('dmax_cfg', 'dmax_cfg', L[1], M[1]),
                 ('config', 'config', L[2], M[2]), ('hist', 'hist', L[3], M[3]),
                 ('xtalk_arg', 'xtalk argument', L[4], M[4]), ('results', 'results', L[5], M[5])], ls, ms)
    except Choice:
        ctx.choices += 1
        return
    ctx.compared += 1


def _pipeline_state(ctx):
    """Runs the model's generation-3 preparation and detection on a random histogram and returns
    (work buffer, config) for the step families."""
    rng = ctx.rng
    cal, dcfg = gen_dmax(rng)
    cfg = gen_config(rng, 3)
    hist = gen_working(rng)
    xh = gen_xtalk_hist(rng)
    work = work_at(bytearray(WORK_SIZE) if rng.random() < 0.6 else rand_bytes(rng, WORK_SIZE))
    dw = dmax_work_at(bytearray(DMAX_WORK_SIZE))
    res = results_at(bytearray(RESULTS_SIZE))
    MP.init_work(work)
    MP._prepare(cal, dcfg, cfg, hist, xh, work, dw, res)
    return work, cfg


def step(ctx, label, work, lib_call, model_call, extra=()):
    """Runs one step on two copies of work (and of the extra buffers) and compares."""
    Lw, Mw = bytearray(work.buf), bytearray(work.buf)
    Le = [bytearray(b) for _, b in extra]
    Me = [bytearray(b) for _, b in extra]
    try:
        mres = model_call(work_at(Mw), Me)
        defined = True
    except (Undefined, IndexError):
        defined = False
    lres = lib_call(Lw, Le)
    release()
    if not defined:
        ctx.undefined += 1
        return None
    pairs = [('work', 'work', Lw, Mw)] + [(k, k, l, m) for (k, _), l, m in zip(extra, Le, Me)]
    try:
        compare(label, pairs, lres, mres)
        ctx.compared += 1
    except Choice:
        ctx.choices += 1
    work.buf[:] = Mw
    for (k, b), m in zip(extra, Me):
        b[:] = m
    return Mw


def fam_detect(ctx):
    """Initialisation, thresholds, start bin, numbering and boundaries, one by one."""
    lib, rng = ctx.lib, ctx.rng
    work, cfg = _pipeline_state(ctx)
    # initialisation on a record with stale contents
    stale = work_at(rand_bytes(rng, WORK_SIZE))
    step(ctx, '00016', stale, lambda w, e: lib.TARNEK_FCTN_00016(P(w)), lambda w, e: MP.init_work(w))
    gain = rng.choice([cfg.threshold_ambient_gain, 4096])
    sig = cfg.signal_threshold_sigma
    mt = cfg.min_signal_threshold
    xo = rng.choice([0, 1, 7])
    if rng.random() < 0.3:
        for i in range(24):
            work.set('bin_thresholds', i, rng.randint(-100, 100000))
    h_off, x_off = WORK_HIST, WORK_XTALK_HIST
    if rng.random() < 0.3:
        xh = gen_xtalk_hist(rng)
        work.buf[x_off:x_off + HIST_SIZE] = xh.buf
    step(ctx, '00018', work,
         lambda w, e: lib.TARNEK_FCTN_00018(gain, sig, mt, xo, P(w, h_off), P(w, x_off), P(w)),
         lambda w, e: MP.thresholds(gain, sig, mt, xo, work_hist(w, h_off), work_hist(w, x_off), w))
    if rng.random() < 0.3:
        # arbitrary flag patterns over the bins
        for i in range(24):
            work.set('detect_flags', i, 1 if rng.random() < rng.choice([0.2, 0.5, 0.8]) else 0)
    step(ctx, '00019', work, lambda w, e: lib.TARNEK_FCTN_00019(P(w)), lambda w, e: MP.start_bin(w))
    step(ctx, '00020', work, lambda w, e: lib.TARNEK_FCTN_00020(P(w)), lambda w, e: MP.number_pulses(w))
    step(ctx, '00021', work, lambda w, e: lib.TARNEK_FCTN_00021(P(w)), lambda w, e: MP.pulse_bounds(w))


def _detected_state(ctx):
    work, cfg = _pipeline_state(ctx)
    wh = work_hist(work, WORK_HIST)
    MP.thresholds(cfg.threshold_ambient_gain, cfg.signal_threshold_sigma, cfg.min_signal_threshold,
                  cfg.xtalk_compensation_enable, wh, work_hist(work, WORK_XTALK_HIST), work)
    MP.start_bin(work)
    MP.number_pulses(work)
    MP.pulse_bounds(work)
    return work, cfg


def fam_pulse(ctx):
    """Event sums, pulse-only copies, difference filter and crossing, three-window sums and peak,
    sigma, bounds, ordering and entry fill, one by one on detected pulses."""
    lib, rng = ctx.lib, ctx.rng
    work, cfg = _detected_state(ctx)
    bw = bytearray(BINWIN_SIZE) if rng.random() < 0.5 else rand_bytes(rng, BINWIN_SIZE)
    if rng.random() < 0.3:
        step(ctx, '00032', work, lambda w, e: lib.TARNEK_FCTN_00032(P(e[0])),
             lambda w, e: MP.init_binwin(binwin_at(e[0])), [('binwin', bw)])
    n = work.pulse_count
    idx = list(range(n))
    if rng.random() < 0.2:
        idx.append(rng.randint(0, 7))   # a pulse record beyond pulse_count (stale or zero)
    H, X = WORK_HIST, WORK_XTALK_HIST
    AH, SH, XH = WORK_PULSE_AMBIENT_HIST, WORK_PULSE_SIGNAL_HIST, WORK_PULSE_XTALK_HIST
    for i in idx:
        step(ctx, '00022 pulse %d' % i, work, lambda w, e: lib.TARNEK_FCTN_00022(i, P(w, H), P(w)),
             lambda w, e: MP.event_sums(i, work_hist(w, H), w))
        apb = work_hist(work, H).ambient_per_bin
        for src, val, dst in ((H, apb, AH), (H, 0, SH), (X, 0, XH)):
            step(ctx, '00023 pulse %d' % i, work,
                 lambda w, e: lib.TARNEK_FCTN_00023(i, P(w, src), P(w), val, P(w, dst)),
                 lambda w, e: MP.pulse_only_copy(i, work_hist(w, src), w, val, work_hist(w, dst)))
        saved = bytearray(work.buf)
        ms = rng.choice([0, cfg.zero_crossing_min_step, rng.randint(0, 300)])
        step(ctx, '00024 pulse %d' % i, work, lambda w, e: lib.TARNEK_FCTN_00024(i, P(w, AH), P(w)),
             lambda w, e: MP.diff_filter(i, work_hist(w, AH), w))
        step(ctx, '00025 pulse %d' % i, work, lambda w, e: lib.TARNEK_FCTN_00025(i, ms, P(w)),
             lambda w, e: MP.zero_crossing(i, ms, w))
        if rng.random() < 0.5:
            work.buf[:] = saved   # take the peak from the three-window method instead
            step(ctx, '00034 pulse %d' % i, work,
                 lambda w, e: lib.TARNEK_FCTN_00034(i, P(w, AH), P(w), P(e[0])),
                 lambda w, e: MP.three_window_sums(i, work_hist(w, AH), w, binwin_at(e[0])), [('binwin', bw)])
            step(ctx, '00035 pulse %d' % i, work,
                 lambda w, e: lib.TARNEK_FCTN_00035(i, None, P(e[0]), P(w)),
                 lambda w, e: MP.three_window_peak(i, binwin_at(e[0]), w), [('binwin', bw)])
        p = pulse_at(work, i)
        if p.peak_bin != 255 or rng.random() < 0.3:
            pb, hw = p.peak_bin, p.filter_half_width
            sref = cfg.sigma_estimator_ref
            per = work.period_bins
            xo = rng.choice([0, 1])
            sig_off = WORK_PULSES + PULSE_SIZE * i + 32
            step(ctx, '00026 pulse %d' % i, work,
                 lambda w, e: lib.TARNEK_FCTN_00026(pb, sref, per, hw, xo, P(w, AH), P(w, SH), P(w, XH),
                                                    P(w, sig_off)),
                 lambda w, e: _set_sigma(w, i, MP.pulse_sigma(pb, sref, per, hw, xo, work_hist(w, AH),
                                                              work_hist(w, SH), work_hist(w, XH))))
            clip = rng.choice([1, 1, 0])
            step(ctx, '00027 pulse %d' % i, work, lambda w, e: lib.TARNEK_FCTN_00027(i, clip, P(w, H), P(w)),
                 lambda w, e: MP.phase_bounds(i, clip, work_hist(w, H), w))
    order = rng.choice([0, 2, 1])
    if rng.random() < 0.3:
        for i in range(work.pulse_count):
            pr = pulse_at(work, i)
            pr.signal_events = rng.choice([5, 7, 9, rng.randint(-10, 10)])
            pr.peak_phase = rng.choice([100, 200, 300, rng.randint(0, 65535)])
    step(ctx, '00028', work, lambda w, e: lib.TARNEK_FCTN_00028(order, P(w)), lambda w, e: MP.order_pulses(order, w))
    for i in range(min(work.pulse_count, 8)):
        ent = bytearray(rand_bytes(rng, RANGE_SIZE))
        po = WORK_PULSES + PULSE_SIZE * i
        mn, mx, msig = cfg.min_phase_margin, cfg.max_phase_margin, cfg.max_sigma
        step(ctx, '00029 pulse %d' % i, work,
             lambda w, e: lib.TARNEK_FCTN_00029(i, mn, mx, msig, P(w, H), P(w, po), P(e[0])),
             lambda w, e: MP.entry_fill(i, mn, mx, msig, work_hist(w, H), pulse_at(w, i), entry_at(e[0], 0)),
             [('entry', ent)])


def _set_sigma(w, i, st_sig):
    st, sig = st_sig
    pulse_at(w, i).sigma = sig
    return st


def fam_phase(ctx):
    """The stand-alone interpolation and centroid on arbitrary arguments."""
    lib, rng = ctx.lib, ctx.rng
    for _ in range(4):
        b = rng.choice([rng.randint(0, 40), rng.randint(0, 255)])
        cur = rng.choice([rng.randint(-5000, 0), rng.randint(-(1 << 20), 1 << 20), 0, rng.randint(-(1 << 31), (1 << 31) - 1)])
        fol = rng.choice([rng.randint(1, 5000), cur, rng.randint(-(1 << 20), 1 << 20), rng.randint(-(1 << 31), (1 << 31) - 1)])
        if cur == -(1 << 31):
            cur += 1
        per = rng.choice([rng.randint(1, 12), 12, 0, rng.randint(0, 255)])
        out = ctypes.c_uint32(0xDEADBEEF)
        ls = lib.TARNEK_FCTN_00031(b, cur, fol, per, ctypes.byref(out))
        ms, mo = MP.interpolate_export(b, cur, fol, per)
        try:
            choice_gate()
        except Choice:
            ctx.choices += 1
            continue
        if (ls, out.value) != (ms, mo):
            raise Mismatch('00031(%d, %d, %d, %d): library (%d, %d), model (%d, %d)' % (b, cur, fol, per, ls, out.value,
                                                                                         ms, mo))
        ctx.compared += 1
    h = gen_working(rng)
    for _ in range(4):
        per = rng.randint(1, 24)
        first = rng.randint(-per, 30)
        last = first + rng.choice([rng.randint(-2, 4), rng.randint(0, 30)])
        clip = rng.choice([0, 1])
        out = ctypes.c_uint32(0xDEADBEEF)
        hb = bytearray(h.buf)
        try:
            ms, mo = MP.centroid_export(first, last, per, clip, hist_at(bytearray(h.buf)))
            defined = True
        except (Undefined, IndexError):
            defined = False
        if last >= first and (first < -per):
            defined = False
        ls = lib.TARNEK_FCTN_00030(first, last, per, clip, P(hb), ctypes.byref(out))
        release()
        if not defined:
            ctx.undefined += 1
            continue
        if (ls, out.value) != (ms, mo):
            raise Mismatch('00030(%d, %d, %d, %d): library (%d, %d), model (%d, %d)' % (first, last, per, clip, ls,
                                                                                         out.value, ms, mo))
        ctx.compared += 1


def rand_value(rng, scale):
    return rng.choice([rng.randint(0, scale), rng.randint(-scale, scale), rng.randint(-(1 << 31), (1 << 31) - 1),
                       0, 1, -1, (1 << 31) - 1, -(1 << 31)])


def random_work(rng):
    """A working record with arbitrary contents inside the defined domain."""
    w = work_at(rand_bytes(rng, WORK_SIZE))
    bc = rng.randint(1, 24)
    w.bin_count = bc
    w.bin_capacity = 24
    w.first_bin = rng.randint(0, bc)
    code = rng.choice([c for c in range(12) if 2 * c + 2 <= bc] or [0]) if bc >= 2 else 127
    if rng.random() < 0.1:
        code = rng.choice([127, 255])
    w.period_bins = A.decode_vcsel_period(code)
    n = w.period_bins
    w.ambient_per_bin = rand_value(rng, 3000) if rng.random() < 0.3 else rng.randint(0, 3000)
    for i in range(24):
        w.set('threshold_flags', i, rng.randint(0, 1))
        w.set('detect_flags', i, rng.randint(0, 1) if rng.random() < 0.9 else rng.randint(0, 255))
        w.set('pulse_of_bin', i, rng.choice([0, 0, 1, 2, 3, rng.randint(0, 10)]))
        w.set('bin_thresholds', i, rand_value(rng, 5000))
        w.set('filter_output', i, rand_value(rng, 5000) if rng.random() < 0.3 else rng.randint(-5000, 5000))
    w.start_bin = rng.randrange(n) if n and rng.random() < 0.8 else rng.randint(0, 200)
    w.max_pulses = rng.choice([8, 8, rng.randint(0, 8)])
    w.pulse_count = rng.randint(0, w.max_pulses)
    for i in range(8):
        p = pulse_at(w, i)
        s = w.start_bin + rng.randint(0, max(n - 1, 0))
        p.start_bin = s
        p.end_bin = min(255, s + rng.randint(0, max(n, 1))) if rng.random() < 0.9 else rng.randint(0, 255)
        p.first_above_bin = p.start_bin + 1
        p.last_above_bin = max(p.end_bin - 1, 0)
        p.peak_bin = rng.choice([255, rng.randint(p.start_bin, p.end_bin) if p.end_bin >= p.start_bin else 255])
        p.filter_half_width = rng.randint(0, max((n - 1) // 2, 0)) if rng.random() < 0.9 else rng.randint(0, 20)
        for f in ('ambient_events', 'total_events', 'signal_events'):
            setattr(p, f, rand_value(rng, 100000))
        for f in ('low_phase', 'peak_phase', 'high_phase'):
            setattr(p, f, rng.choice([rng.randint(0, 65535), rng.getrandbits(32)]))
        p.sigma = rng.randint(0, 65535)
    for off in (WORK_HIST, WORK_XTALK_HIST, WORK_PULSE_AMBIENT_HIST, WORK_PULSE_SIGNAL_HIST, WORK_PULSE_XTALK_HIST):
        h = work_hist(w, off)
        if rng.random() < 0.8:
            A.init_hist(0, 24, h)
        h.bin_count = bc if rng.random() < 0.7 else rng.randint(1, 24)
        h.bin_capacity = 24
        h.first_bin = rng.randint(0, h.bin_count)
        h.vcsel_period = code
        for i in range(24):
            h.set('bin_data', i, rand_value(rng, 100000) if rng.random() < 0.2 else rng.randint(0, 20000))
        for g in range(6):
            h.set('group_repeats', g, rng.randint(0, 4))
        h.ambient_per_bin = rand_value(rng, 5000) if rng.random() < 0.3 else rng.randint(0, 5000)
        h.oscillator_frequency = rng.choice([48288, rng.randint(0, 65535)])
        h.zero_distance_phase = rng.randrange(65536)
        h.periods_elapsed = rng.randint(0, 1000)
    return w


def fam_edge(ctx):
    """Each pulse step on arbitrary working records and arguments."""
    lib, rng = ctx.lib, ctx.rng
    work = random_work(rng)
    bw = rand_bytes(rng, BINWIN_SIZE)
    H, X = WORK_HIST, WORK_XTALK_HIST
    AH, SH, XH = WORK_PULSE_AMBIENT_HIST, WORK_PULSE_SIGNAL_HIST, WORK_PULSE_XTALK_HIST
    i = rng.randint(0, 7)
    gain = rng.choice([4096, rng.randint(0, 65535)])
    sig = rng.randint(0, 255)
    mt = rand_value(rng, 3000)
    xo = rng.choice([0, 1, 9])
    val = rand_value(rng, 3000)
    ms = rng.choice([0, rng.randint(0, 3000), 65535])
    sref = rng.randint(0, 255)
    clip = rng.randint(0, 2)
    order = rng.choice([0, 2, 1])
    mn, mx, msig = rng.randint(0, 255), rng.randint(0, 255), rng.choice([0, rng.randint(0, 3000), rng.randint(0, 65535)])
    src, dst = rng.choice([(H, AH), (H, SH), (X, XH)])
    hsel = rng.choice([H, AH, SH])
    po = WORK_PULSES + PULSE_SIZE * i
    steps = [
        ('00018', lambda w, e: lib.TARNEK_FCTN_00018(gain, sig, mt, xo, P(w, H), P(w, X), P(w)),
         lambda w, e: MP.thresholds(gain, sig, mt, xo, work_hist(w, H), work_hist(w, X), w)),
        ('00019', lambda w, e: lib.TARNEK_FCTN_00019(P(w)), lambda w, e: MP.start_bin(w)),
        ('00020', lambda w, e: lib.TARNEK_FCTN_00020(P(w)), lambda w, e: MP.number_pulses(w)),
        ('00021', lambda w, e: lib.TARNEK_FCTN_00021(P(w)), lambda w, e: MP.pulse_bounds(w)),
        ('00022', lambda w, e: lib.TARNEK_FCTN_00022(i, P(w, hsel), P(w)),
         lambda w, e: MP.event_sums(i, work_hist(w, hsel), w)),
        ('00023', lambda w, e: lib.TARNEK_FCTN_00023(i, P(w, src), P(w), val, P(w, dst)),
         lambda w, e: MP.pulse_only_copy(i, work_hist(w, src), w, val, work_hist(w, dst))),
        ('00024', lambda w, e: lib.TARNEK_FCTN_00024(i, P(w, hsel), P(w)),
         lambda w, e: MP.diff_filter(i, work_hist(w, hsel), w)),
        ('00025', lambda w, e: lib.TARNEK_FCTN_00025(i, ms, P(w)), lambda w, e: MP.zero_crossing(i, ms, w)),
        ('00032', lambda w, e: lib.TARNEK_FCTN_00032(P(e[0])), lambda w, e: MP.init_binwin(binwin_at(e[0]))),
        ('00034', lambda w, e: lib.TARNEK_FCTN_00034(i, P(w, hsel), P(w), P(e[0])),
         lambda w, e: MP.three_window_sums(i, work_hist(w, hsel), w, binwin_at(e[0]))),
        ('00035', lambda w, e: lib.TARNEK_FCTN_00035(i, None, P(e[0]), P(w)),
         lambda w, e: MP.three_window_peak(i, binwin_at(e[0]), w)),
        ('00027', lambda w, e: lib.TARNEK_FCTN_00027(i, clip, P(w, hsel), P(w)),
         lambda w, e: MP.phase_bounds(i, clip, work_hist(w, hsel), w)),
        ('00028', lambda w, e: lib.TARNEK_FCTN_00028(order, P(w)), lambda w, e: MP.order_pulses(order, w)),
        ('00029', lambda w, e: lib.TARNEK_FCTN_00029(i, mn, mx, msig, P(w, H), P(w, po), P(e[1])),
         lambda w, e: MP.entry_fill(i, mn, mx, msig, work_hist(w, H), pulse_at(w, i), entry_at(e[1], 0))),
    ]
    pb = pulse_at(work, i).peak_bin if rng.random() < 0.7 else rng.randint(0, 255)
    per = work.period_bins
    hw = pulse_at(work, i).filter_half_width
    steps.append(('00026', lambda w, e: lib.TARNEK_FCTN_00026(pb, sref, per, hw, xo, P(w, AH), P(w, SH), P(w, XH),
                                                             P(w, po + 32)),
                  lambda w, e: _set_sigma(w, i, MP.pulse_sigma(pb, sref, per, hw, xo, work_hist(w, AH),
                                                               work_hist(w, SH), work_hist(w, XH)))))
    ent = rand_bytes(rng, RANGE_SIZE)
    for _ in range(rng.randint(1, 6)):
        name, lc, mc = rng.choice(steps)
        step(ctx, name + ' pulse %d' % i, work, lc, mc, [('binwin', bw), ('entry', ent)])


def fam_robust(ctx):
    """Inputs outside the defined domain (bin counts above 24, periods longer than the bin count or 0,
    sequence codes of 16 and more, arbitrary bytes): the library must return without crashing."""
    lib, rng = ctx.lib, ctx.rng
    cal, dcfg = gen_dmax(rng)
    cfg = gen_config(rng)
    hist = gen_measured(rng) if rng.random() < 0.5 else hist_at(rand_bytes(rng, HIST_SIZE))
    if rng.random() < 0.5:
        hist.vcsel_period = rng.randint(0, 255)
    if rng.random() < 0.3:
        hist.bin_count = rng.randint(25, 255)
    xarg = gen_xtalk_arg(rng) if rng.random() < 0.5 else rand_bytes(rng, XTALK_ARG_SIZE)
    res = rand_bytes(rng, RESULTS_SIZE)
    lib.TARNEK_hist_process_data(P(cal.buf), P(dcfg.buf), P(cfg.buf), P(hist.buf), P(xarg), P(res))
    work = rand_bytes(rng, WORK_SIZE)
    bw = rand_bytes(rng, BINWIN_SIZE)
    dw = rand_bytes(rng, DMAX_WORK_SIZE)
    xh = rand_bytes(rng, HIST_SIZE)
    if rng.random() < 0.5:
        lib.TARNEK_FCTN_00017(P(cal.buf), P(dcfg.buf), P(cfg.buf), P(hist.buf), P(xh), P(work), P(dw), P(res))
    else:
        lib.TARNEK_FCTN_00033(P(cal.buf), P(dcfg.buf), P(cfg.buf), P(hist.buf), P(xh), P(work), P(bw), P(dw),
                              P(res))
    w = work_at(rand_bytes(rng, WORK_SIZE))
    i = rng.randint(0, 255)
    for fn, args in ((lib.TARNEK_FCTN_00018, (rng.randint(0, 65535), rng.randint(0, 255), 0, 1, P(w, WORK_HIST),
                                             P(w, WORK_XTALK_HIST), P(w))),
                     (lib.TARNEK_FCTN_00019, (P(w),)), (lib.TARNEK_FCTN_00020, (P(w),)),
                     (lib.TARNEK_FCTN_00021, (P(w),)), (lib.TARNEK_FCTN_00022, (i, P(w, WORK_HIST), P(w))),
                     (lib.TARNEK_FCTN_00023, (i, P(w, WORK_HIST), P(w), 5, P(w, WORK_PULSE_SIGNAL_HIST))),
                     (lib.TARNEK_FCTN_00024, (i, P(w, WORK_HIST), P(w))), (lib.TARNEK_FCTN_00025, (i, 0, P(w))),
                     (lib.TARNEK_FCTN_00034, (i, P(w, WORK_HIST), P(w), P(bw))),
                     (lib.TARNEK_FCTN_00035, (i, None, P(bw), P(w))),
                     (lib.TARNEK_FCTN_00027, (i, 1, P(w, WORK_HIST), P(w))),
                     (lib.TARNEK_FCTN_00028, (rng.randint(0, 2), P(w))),
                     (lib.TARNEK_FCTN_00026, (rng.randint(0, 255), 1, rng.randint(0, 255), rng.randint(0, 255), 1,
                                             P(w, WORK_HIST), P(w, WORK_HIST), P(w, WORK_HIST),
                                             P(w, WORK_PULSES + 32)))):
        fn(*args)
    out = ctypes.c_uint32(0)
    lib.TARNEK_FCTN_00030(rng.randint(-32768, 32767), rng.randint(-32768, 32767), rng.randint(0, 255),
                          1, P(w, WORK_HIST), ctypes.byref(out))
    release()
    ctx.undefined += 1


FAMILIES = {'robust': fam_robust, 'edge': fam_edge, 'gen3': fam_gen3, 'gen4': fam_gen4, 'driver': fam_driver, 'detect': fam_detect, 'pulse': fam_pulse,
            'phase': fam_phase}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--library', required=True)
    ap.add_argument('--family', required=True, choices=sorted(FAMILIES) + ['all'])
    ap.add_argument('--cases', type=int, default=200)
    ap.add_argument('--seed', type=int, default=1)
    ap.add_argument('--verbose', action='store_true')
    ap.add_argument('--keep-going', action='store_true')
    ap.add_argument('--include-choices', action='store_true',
                    help='also bit-compare the cases decided by the two deliberate choices of the model')
    args = ap.parse_args()
    INCLUDE_CHOICES[0] = args.include_choices
    lib = Lib(args.library)
    fams = sorted(FAMILIES) if args.family == 'all' else [args.family]
    failures = 0
    for fam in fams:
        ctx = Ctx(lib, None, args.verbose)
        for case in range(args.cases):
            ctx.rng = random.Random('%s-%d-%d' % (fam, args.seed, case))
            del MP.CHOICES[:]
            try:
                FAMILIES[fam](ctx)
            except Mismatch as m:
                failures += 1
                print('FAIL %s seed %d case %d: %s' % (fam, args.seed, case, m))
                if not args.keep_going:
                    return 1
        print('%s: %d cases, %d comparisons, %d outside the defined domain and %d decided by a deliberate '
              'choice (checked for crashes only)' % (fam, args.cases, ctx.compared, ctx.undefined, ctx.choices))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())

"""Worked examples of the fixed-point rules with their expected values, checked against the model and
against the library (run.py --family examples)."""
import ctypes

import model_arith as ar
import model_dmax as dm
import model_ranging as rg
import model_xtalk as xt
from model_records import (Rec, HIST, DMAX_CAL, DMAX_CFG, DMAX_WORK, I16, CAL_INPUT, CAL_WORK, RATE_SAMPLE,
                           cal_sample)


def _hist(bins=(), count=None, **fields):
    b = bytearray(HIST.size)
    h = Rec(b, HIST)
    ar.init_histogram(h, 0, 24)
    for i, v in enumerate(bins):
        h.bin_data[i] = v
    h.bin_count = len(bins) if count is None else count
    for name, value in fields.items():
        if isinstance(value, list):
            for i, v in enumerate(value):
                getattr(h, name)[i] = v
        else:
            setattr(h, name, value)
    return b


def _dmax_records(**changes):
    cal, cfg, hist = bytearray(DMAX_CAL.size), bytearray(DMAX_CFG.size), _hist()
    values = dict(ref_spad_count=10240, ref_signal_rate=2560, ref_distance_mm=600, ref_reflectance=17,
                  signal_scale=256, signal_noise_sigma=32, signal_threshold_sigma=80, min_total_events=32,
                  min_pulse_events=100, dmax_spad_count=10240, ambient_rate_limit=2000,
                  oscillator_frequency=48288, periods_elapsed=100, ambient_per_bin=50, spad_count=10240,
                  pulse_width=48)
    values.update(changes)
    for name, value in values.items():
        for buf, layout in ((cal, DMAX_CAL), (cfg, DMAX_CFG), (hist, HIST)):
            if name in layout.fields:
                setattr(Rec(buf, layout), name, value)
    return cal, cfg, hist


def _lib_dmax(lib, reflectance, cal, cfg, hist):
    fn = lib.TARNEK_FCTN_00001
    fn.argtypes = [ctypes.c_uint16] + [ctypes.c_void_p] * 5
    fn.restype = ctypes.c_int8
    bufs = [ctypes.create_string_buffer(bytes(x), len(x)) for x in (cal, cfg, hist, bytes(DMAX_WORK.size),
                                                                     bytes(2))]
    fn(reflectance, *[ctypes.cast(b, ctypes.c_void_p) for b in bufs])
    return Rec(bytearray(bufs[3].raw), DMAX_WORK), Rec(bytearray(bufs[4].raw), I16).value


def _model_dmax(reflectance, cal, cfg, hist):
    work, out = bytearray(DMAX_WORK.size), bytearray(2)
    dm.fctn_00001(reflectance, cal, cfg, hist, work, out)
    return Rec(work, DMAX_WORK), Rec(out, I16).value


def dmax_examples():
    checks = []
    cal, cfg, hist = _dmax_records()
    expected = dict(bin_duration=274, ref_rate_per_spad=1024000, ambient_per_spad=9343, spad_count_used=10240,
                    bin_ambient_events=50, target_signal_events=5480, dmax_bin=396, dmax_pulse=435)
    checks.append(('dmax worked example', (17, cal, cfg, hist), expected, 396))
    checks.append(('dmax reflectance 5', (5, cal, cfg, hist), dict(dmax_pulse=236), 214))
    checks.append(('dmax reflectance 88', (88, cal, cfg, hist), dict(dmax_pulse=991), 901))
    checks.append(('dmax ambient limit 10', (17,) + _dmax_records(ambient_rate_limit=10),
                   dict(spad_count_used=4384), 285))
    checks.append(('dmax min_total_events 100', (17,) + _dmax_records(min_total_events=100), {}, 342))
    checks.append(('dmax ref distance 60000', (17,) + _dmax_records(ref_distance_mm=60000), {}, -25893))
    return checks


def scalar_examples():
    """(description, model function, library symbol, argument types, result type, arguments, expected)."""
    u8, u16, u32, i32, u64 = ctypes.c_uint8, ctypes.c_uint16, ctypes.c_uint32, ctypes.c_int32, ctypes.c_uint64
    return [
        ('pll period of 0', ar.calc_pll_period_us, 'TARNEK_calc_pll_period_us', [u16], u32, (0,), 0),
        ('pll period of 1', ar.calc_pll_period_us, 'TARNEK_calc_pll_period_us', [u16], u32, (1,), 0x40000000),
        ('duration saturates', ar.duration_maths, 'TARNEK_duration_maths', [u32] * 4, u32,
         (0x100000, 0xFFFF, 2048, 0xFFFF), 0xFFFFFFFF),
        ('rate of 0x1000000 on the 7-bit path', ar.rate_maths, 'TARNEK_rate_maths', [i32, u32], u32,
         (0x1000000, 0x80000000), (((0x1000000 << 7) + 0x40000000) // 0x80000000)),
        ('rate of 0x1000001 on the 3-bit path', ar.rate_maths, 'TARNEK_rate_maths', [i32, u32], u32,
         (0x1000001, 0x8000000), (((0x1000001 << 3) + 0x4000000) // 0x8000000) << 4),
        ('rate of negative events', ar.rate_maths, 'TARNEK_rate_maths', [i32, u32], u32, (-5, 10), 0),
        ('rate with zero duration', ar.rate_maths, 'TARNEK_rate_maths', [i32, u32], u32, (1234, 0), 1234),
        ('rate per spad without spads', ar.rate_per_spad_maths, 'TARNEK_rate_per_spad_maths',
         [u32, u32, u16, u32], u32, (6, 100, 0, 65535), 6400),
        ('range at zero phase', ar.range_maths, 'TARNEK_range_maths', [u16, u16, u16, u8, i32, i32], i32,
         (48288, 500, 500, 0, 8192, 0), 0),
        ('isqrt of 0xFFFFFFFF', ar.isqrt, 'TARNEK_isqrt', [u32], u32, (0xFFFFFFFF,), 65535),
        ('isqrt of 15', ar.isqrt, 'TARNEK_isqrt', [u32], u32, (15,), 3),
        ('isqrt of 16', ar.isqrt, 'TARNEK_isqrt', [u32], u32, (16,), 4),
        ('period code 127', ar.decode_vcsel_period, 'TARNEK_decode_vcsel_period', [u8], u8, (127,), 0),
        ('period code 128', ar.decode_vcsel_period, 'TARNEK_decode_vcsel_period', [u8], u8, (128,), 2),
        ('root-sum-square 3, 4', rg.fctn_00043, 'TARNEK_FCTN_00043', [u32, u32], u32, (3, 4), 5),
        ('root-sum-square 65536, 0', rg.fctn_00043, 'TARNEK_FCTN_00043', [u32, u32], u32, (65536, 0), 65535),
        ('highest bit of 1', rg.fctn_00046, 'TARNEK_FCTN_00046', [u64, u32], u32, (1, 64), 0),
        ('highest bit of 2^40', rg.fctn_00046, 'TARNEK_FCTN_00046', [u64, u32], u32, (1 << 40, 64), 40),
        ('highest bit of 0xFFFFFFFF', rg.fctn_00046, 'TARNEK_FCTN_00046', [u64, u32], u32, (0xFFFFFFFF, 32), 31),
        ('highest bit of 255', rg.fctn_00046, 'TARNEK_FCTN_00046', [u64, u32], u32, (255, 64), 7),
        ('gradient of -262144', xt.gradient, None, None, None, (-262144,), -32767),
        ('gradient of -262143', xt.gradient, None, None, None, (-262143,), -32767),
        ('gradient of 300000', xt.gradient, None, None, None, (300000,), 32767),
        ('gradient of -50', xt.gradient, None, None, None, (-50,), -6),
        ('row and column of 0', ar.decode_row_col, None, None, None, (0,), (0, 15)),
        ('row and column of 127', ar.decode_row_col, None, None, None, (127,), (7, 0)),
        ('row and column of 128', ar.decode_row_col, None, None, None, (128,), (15, 0)),
        ('row and column of 255', ar.decode_row_col, None, None, None, (255,), (8, 15)),
        ('plane rate centred, gradients 0', xt.plane_rate, None, None, None, (1000, 0, 0, 0, 0, 17, 0x35), 4000),
        ('plane rate centred region', xt.plane_rate, None, None, None, (1000, 37, -5, 0, 0, 199, 0xFF), 4001),
        ('sigma with no spread', lambda *a: rg.sigma_from_window_sums(*a)[1], None, None, None,
         (1, 7, 500, 7, 0, 0, 0, 0, 0, 100, 48288), 128),
        ('sigma at the ambient', lambda *a: rg.sigma_from_window_sums(*a), None, None, None,
         (1, 7, 100, 7, 0, 0, 0, 0, 0, 100, 48288), (-15, 0xFFFF)),
        ('phase with zero centre excess', lambda *a: rg.fctn_00015(*a, bytearray(4)), None, None, None,
         (3, 1, 50, 2, 0, 20, 0, 30, 4), -15),
    ]


def record_examples():
    """(description, check function returning a list of problems)."""
    def thresholded():
        b = _hist([100, 110, 125])
        ar.hist_estimate_ambient_from_thresholded_bins(16, b)
        h = Rec(b, HIST)
        return [] if (h.ambient_bins_used, h.ambient_sum, h.ambient_per_bin) == (1, 100, 100) else [
            (h.ambient_bins_used, h.ambient_sum, h.ambient_per_bin)]

    def flat():
        b = _hist([40] * 24, ambient_per_bin=-9)
        ar.hist_estimate_ambient_from_thresholded_bins(0, b)
        h = Rec(b, HIST)
        return [] if (h.ambient_bins_used, h.ambient_sum, h.ambient_per_bin) == (0, 0, -9) else ['flat']

    def removal_codes():
        b = _hist([0] * 24, group_code=[7, 2, 15, 3, 4, 5], group_repeats=[1, 2, 3, 4, 5, 6])
        ar.hist_remove_ambient_bins(b)
        h = Rec(b, HIST)
        ok = h.group_code.tolist() == [2, 3, 4, 5, 16, 16] and h.group_repeats.tolist() == [2, 4, 5, 6, 0, 0]
        return [] if ok else [h.group_code.tolist(), h.group_repeats.tolist()]

    def removal_bins():
        b = _hist(list(range(100, 124)), ambient_bin_count=4)
        ar.hist_remove_ambient_bins(b)
        h = Rec(b, HIST)
        ok = h.bin_data.tolist() == list(range(104, 124)) + [120, 121, 122, 123] and h.bin_count == 20
        return [] if ok else [h.bin_data.tolist()]

    def merge():
        b = _hist(list(range(24)), group_code=[7, 0, 1, 7, 0, 1])
        out = bytearray(HIST.size)
        xt.fctn_00039(b, out)
        h = Rec(out, HIST)
        ok = h.group_code.tolist() == [7, 0, 1, 16, 16, 16] and h.group_repeats.tolist() == [2, 2, 2, 0, 0, 0] \
            and h.bin_count == 12 and h.ambient_bin_count == 4 and h.bin_data[0] == (0 + 12 + 1) // 2
        return [] if ok else [h.group_code.tolist(), h.bin_data.tolist()]

    def window(start, end, kept, rotation):
        b = _hist([1000 + i for i in range(20)], zero_distance_phase=100)
        xt.fctn_00052(b, 0, start, end)
        h = Rec(b, HIST)
        got = [i for i in range(20) if h.bin_data[i] != 0]
        ok = got == kept and h.zero_distance_phase == (100 + 2048 * rotation) & 0xFFFF
        return [] if ok else [(start, end, got, h.zero_distance_phase)]

    def plane_offsets():
        problems = []
        for rate, offset, offset_rate in ((0xFFFFB, 0x3FFFE, 0x3FFFE), (0xFFFFC, 0x3FFFF, 0x3FFFF),
                                          (0xFFFFFFFF, 0x3FFFF, 0x3FFFFFFF)):
            s, w, out = bytearray(RATE_SAMPLE.size), bytearray(CAL_WORK.size), bytearray(4)
            Rec(s, RATE_SAMPLE).valid = 1
            Rec(s, RATE_SAMPLE).rate_unsigned = rate
            xt.fctn_00048(s, w, out)
            if (int.from_bytes(out, 'little'), Rec(w, CAL_WORK).offset_rate) != (offset, offset_rate):
                problems.append(rate)
        return problems

    def alignment_shift():
        problems = []
        for diff, shift in ((0, 0), (2048, 0), (3071, 0), (3072, 1), (-1023, 0), (-1024, -1), (-3072, -2)):
            ref = _hist([1] + [0] * 23, zero_distance_phase=10000, vcsel_period=11)
            target = _hist([5] * 24, zero_distance_phase=10000 + diff, vcsel_period=11)
            rg.fctn_00004(ref, target, bytearray(HIST.size))
            got = [i for i in range(24) if Rec(target, HIST).bin_data[i] == 4]
            if got != [shift % 24]:
                problems.append((diff, got))
        return problems

    return [('thresholded ambient example', thresholded), ('flat histogram', flat),
            ('removal of ambient codes', removal_codes), ('removal of ambient bins', removal_bins),
            ('merge of repeated groups', merge),
            ('window 5 to 9', lambda: window(5, 9, [5, 6, 7, 8, 9], 0)),
            ('window 18 to 2', lambda: window(18, 2, [0, 1, 2, 3, 19], 1)),
            ('window 19 to 2', lambda: window(19, 2, [0, 1, 2, 19], 0)),
            ('window 7 to 7', lambda: window(7, 7, [19], 12)),
            ('window start 25', lambda: window(25, 9, [5, 6, 7, 8, 9], 0)),
            ('plane offsets', plane_offsets), ('alignment shifts', alignment_shift)]


def run(lib):
    failures = 0
    for name, args, fields, result in dmax_examples():
        for who, (work, out) in (('model', _model_dmax(*args)), ('library', _lib_dmax(lib, *args))):
            bad = {f: getattr(work, f) for f, v in fields.items() if getattr(work, f) != v}
            if bad or out != result:
                failures += 1
                print('EXAMPLE %s: %s gives %r %r, expected %r' % (name, who, out, bad, result))
    for name, model, symbol, argtypes, restype, args, expected in scalar_examples():
        got = model(*args)
        if got != expected:
            failures += 1
            print('EXAMPLE %s: model gives %r, expected %r' % (name, got, expected))
        if symbol:
            fn = getattr(lib, symbol)
            fn.argtypes, fn.restype = argtypes, restype
            got = fn(*args)
            if got != expected:
                failures += 1
                print('EXAMPLE %s: library gives %r, expected %r' % (name, got, expected))
    for name, check in record_examples():
        problems = check()
        if problems:
            failures += 1
            print('EXAMPLE %s: model gives %r' % (name, problems))
    print('family examples: %d failures' % failures)
    return failures

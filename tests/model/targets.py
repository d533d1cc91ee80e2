"""The exported functions under comparison: argument kinds, result type, model, input generator and
the predicate that says whether the rules fully define the result for an input."""
from collections import namedtuple

import gen_inputs as gi
import model_arith as ar
import model_dmax as dm
import model_ranging as rg
import model_xtalk as xt
from model_records import (Rec, HIST, CONFIG, RANGE_DATA, RESULTS, WINDOW_SUMS, CANDIDATES, XTALK_BIN,
                           RATE_SAMPLE, CAL_INPUT, PLANE_MODEL, CAL_WORK, DUAL, PLANE_PARAMS, ROI_PARAMS,
                           DMAX_CAL, DMAX_CFG, DMAX_WORK, I16, U16, I32, U32, U8, Layout, cal_sample,
                           CAL_INPUT_HISTOGRAM_OFFSET, DUAL_A_OFFSET, DUAL_B_OFFSET)

Target = namedtuple('Target', 'symbol args result model generate defined')

OUTPUT_AREA = Layout('output_area', 176, [])


def always(args):
    return True


def hist(b):
    return Rec(b, HIST)


def bins_fit(b):
    """bin_count and bin_capacity within the 24 slots."""
    h = hist(b)
    return h.bin_count <= 24 and h.bin_capacity <= 24


def either(rng, valid, wild_layout):
    return valid(rng) if rng.random() < 0.85 else gi.wild(rng, wild_layout)


def some_hist(rng, **kw):
    return either(rng, lambda r: gi.histogram(r, **kw), HIST)


def scalars(*kinds, small=None):
    return lambda rng: [gi.scalar(rng, k, small) for k in kinds]


def pair(*gens):
    return lambda rng: [g(rng) for g in gens]


# ---- Records ----
RECORDS = [
    Target('TARNEK_init_histogram_bin_data_struct', ['i32', 'u16', HIST], None,
           ar.init_histogram_bin_data_struct,
           lambda r: [gi.scalar(r, 'i32', 1000), r.choice([0, 1, 23, 24, 25, 255, 256, 300, gi.scalar(r, 'u16', 30)]),
                      gi.wild(r, HIST)], always),
    Target('TARNEK_copy_xtalk_bin_data_to_histogram_data_struct', [XTALK_BIN, HIST], None,
           ar.copy_xtalk_bin_data_to_histogram_data_struct, lambda r: [gi.wild(r, XTALK_BIN), gi.wild(r, HIST)],
           always),
]

# ---- Fixed-point conversions ----
CONVERSIONS = [
    Target('TARNEK_calc_pll_period_us', ['u16'], 'u32', ar.calc_pll_period_us, scalars('u16'), always),
    Target('TARNEK_calc_pll_period_mm', ['u16'], 'u32', ar.calc_pll_period_mm, scalars('u16'), always),
    Target('TARNEK_duration_maths', ['u32', 'u32', 'u32', 'u32'], 'u32', ar.duration_maths,
           lambda r: [gi.scalar(r, 'u32', 30000), gi.scalar(r, 'u32', 400), r.choice([2048, gi.scalar(r, 'u32')]),
                      gi.scalar(r, 'u32', 100000)], always),
    Target('TARNEK_events_per_spad_maths', ['i32', 'u16', 'u32'], 'u32', ar.events_per_spad_maths,
           scalars('i32', 'u16', 'u32', small=20000), always),
    Target('TARNEK_rate_maths', ['i32', 'u32'], 'u32', ar.rate_maths,
           lambda r: [r.choice([0x1000000, 0x1000001, 0x1FFFFFFF, 0x20000000, gi.scalar(r, 'i32', 100000)]),
                      gi.scalar(r, 'u32', 5000)], always),
    Target('TARNEK_rate_per_spad_maths', ['u32', 'u32', 'u16', 'u32'], 'u32', ar.rate_per_spad_maths,
           lambda r: [r.choice([0, 6, 7, 31, 32, 33, gi.scalar(r, 'u32', 40)]), gi.scalar(r, 'u32', 131070),
                      gi.scalar(r, 'u16', 20000), r.choice([65535, gi.scalar(r, 'u32')])], always),
    Target('TARNEK_range_maths', ['u16', 'u16', 'u16', 'u8', 'i32', 'i32'], 'i32', ar.range_maths,
           lambda r: [r.choice([0, 1, 48288, gi.scalar(r, 'u16')]), gi.scalar(r, 'u16'), gi.scalar(r, 'u16'),
                      r.choice([0, 1, 2, gi.scalar(r, 'u8')]), r.choice([2048, 8192, gi.scalar(r, 'i32', 70000)]),
                      gi.scalar(r, 'i32', 1000)], always),
    Target('TARNEK_isqrt', ['u32'], 'u32', ar.isqrt, scalars('u32', small=100000), always),
    Target('TARNEK_decode_vcsel_period', ['u8'], 'u8', ar.decode_vcsel_period, scalars('u8'), always),
    Target('TARNEK_decode_row_col', ['u8', U8, U8], None,
           lambda spad, row_buf, col_buf: _row_col(spad, row_buf, col_buf),
           lambda r: [gi.scalar(r, 'u8'), gi.wild(r, U8), gi.wild(r, U8)], always),
    Target('TARNEK_hist_calc_zero_distance_phase', [HIST], None, ar.hist_calc_zero_distance_phase,
           lambda r: [some_hist(r)], always),
]


def _row_col(spad, row_buf, col_buf):
    row, col = ar.decode_row_col(spad)
    row_buf[0], col_buf[0] = row, col


# ---- Ambient estimation and removal ----
AMBIENT = [
    Target('TARNEK_hist_estimate_ambient_from_thresholded_bins', ['i32', HIST], None,
           ar.hist_estimate_ambient_from_thresholded_bins,
           lambda r: [r.choice([0, 16, 32, 255, gi.scalar(r, 'i32', 300)]), some_hist(r)],
           lambda a: hist(a[1]).bin_count <= 24),
    Target('TARNEK_hist_estimate_ambient_from_ambient_bins', [HIST], None,
           ar.hist_estimate_ambient_from_ambient_bins, lambda r: [some_hist(r)],
           lambda a: hist(a[0]).ambient_bin_count <= hist(a[0]).bin_count <= 24),
    Target('TARNEK_hist_remove_ambient_bins', [HIST], None, ar.hist_remove_ambient_bins,
           lambda r: [some_hist(r)], lambda a: gi.hist_in_model(a[0])),
    Target('TARNEK_hist_find_min_max_bin_values', [HIST], None, ar.hist_find_min_max_bin_values,
           lambda r: [some_hist(r)], lambda a: hist(a[0]).bin_count <= 24),
]

# ---- Crosstalk alignment and subtraction ----
ALIGNMENT = [
    Target('TARNEK_FCTN_00004', [HIST, HIST, HIST], None, rg.fctn_00004,
           lambda r: [some_hist(r), some_hist(r), gi.wild(r, HIST)],
           lambda a: bins_fit(a[1])),
]

# ---- Generation 2 ----


def gen2_args(r):
    return [gi.config(r), some_hist(r), some_hist(r), gi.window_sums(r), gi.window_sums(r), gi.window_sums(r),
            gi.candidates(r) if r.random() < 0.5 else bytearray(CANDIDATES.size),
            gi.wild(r, RESULTS)]


def gen2_defined(a):
    c = Rec(a[0], CONFIG)
    return gi.hist_in_model(a[1]) and bins_fit(a[2]) and flags_ok(a[6]) and c.gen2_detect_half_width <= 127 \
        and c.gen2_range_half_width <= 127


def flags_ok(b):
    """The three flag arrays of the candidates hold 0 or 1, as the data model has them."""
    c = Rec(b, CANDIDATES)
    return all(getattr(c, name)[i] in (0, 1) for name in ('above_threshold', 'peak_shape', 'candidate')
               for i in range(24))


def sums_fit(b):
    return Rec(b, WINDOW_SUMS).bin_count <= 24


def cands_fit(b):
    return Rec(b, CANDIDATES).bin_count <= 24


GEN2 = [
    Target('TARNEK_FCTN_00003', [CONFIG, HIST, HIST, WINDOW_SUMS, WINDOW_SUMS, WINDOW_SUMS, CANDIDATES, RESULTS],
           'i8', rg.fctn_00003, gen2_args, gen2_defined),
    Target('TARNEK_FCTN_00005', ['u8', HIST, WINDOW_SUMS], None, rg.fctn_00005,
           lambda r: [r.choice([0, 1, 2, 3, 11, 12, 13, 127, gi.scalar(r, 'u8')]), some_hist(r), gi.wild(r, WINDOW_SUMS)],
           lambda a: a[0] <= 127 and hist(a[1]).bin_count <= 24),
    Target('TARNEK_FCTN_00006', ['i32', WINDOW_SUMS, CANDIDATES], None, rg.fctn_00006,
           lambda r: [gi.scalar(r, 'i32', 300), gi.window_sums(r), gi.candidates(r, r.random() < 0.8)],
           lambda a: sums_fit(a[1]) and flags_ok(a[2])),
    Target('TARNEK_FCTN_00007', [WINDOW_SUMS, CANDIDATES], None, rg.fctn_00007,
           lambda r: [gi.window_sums(r), gi.candidates(r, r.random() < 0.8)], lambda a: sums_fit(a[0]) and flags_ok(a[1])),
    Target('TARNEK_FCTN_00008', ['u8', WINDOW_SUMS, WINDOW_SUMS, CANDIDATES], None, rg.fctn_00008,
           lambda r: [gi.scalar(r, 'u8', 4), gi.window_sums(r), gi.window_sums(r), gi.candidates(r, r.random() < 0.8)],
           lambda a: sums_fit(a[1]) and flags_ok(a[3])),
    Target('TARNEK_FCTN_00009', [WINDOW_SUMS, U32, CANDIDATES], None, rg.fctn_00009,
           lambda r: [gi.window_sums(r), gi.wild(r, U32), gi.candidates(r, r.random() < 0.8)],
           lambda a: sums_fit(a[0]) and flags_ok(a[2])),
    Target('TARNEK_FCTN_00010', ['i32', 'u16', HIST, WINDOW_SUMS, CANDIDATES, RESULTS], None, rg.fctn_00010,
           lambda r: [gi.scalar(r, 'i32', 1000), gi.scalar(r, 'u16'), some_hist(r), gi.window_sums(r),
                      gi.candidates(r, r.random() < 0.8), gi.wild(r, RESULTS)],
           lambda a: cands_fit(a[4]) and flags_ok(a[4])),
]
for _symbol in ('TARNEK_FCTN_00015', 'TARNEK_FCTN_00036'):
    GEN2.append(Target(_symbol, ['u8', 'i32', 'i32', 'i32', 'i32', 'i32', 'i32', 'i32', 'u8', U32], 'i8',
                       rg.fctn_00015,
                       lambda r: [gi.scalar(r, 'u8', 24)] + [gi.scalar(r, 'i32', 3000) for _ in range(7)]
                       + [gi.scalar(r, 'u8', 16), gi.wild(r, U32)], always))

# ---- Rate and range ----
RATE_RANGE = [
    Target('TARNEK_FCTN_00011', ['u16', 'u16', 'u32', 'u16', RANGE_DATA], 'i8', rg.fctn_00011,
           lambda r: [gi.scalar(r, 'u16', 200), r.choice([0, 48288, gi.scalar(r, 'u16')]),
                      r.choice([0, 1, 100, 0xFFFFFFFF, gi.scalar(r, 'u32', 100000)]),
                      r.choice([0, 10240, gi.scalar(r, 'u16')]), gi.range_data(r)], always),
    Target('TARNEK_FCTN_00012', ['u16', 'i16', RANGE_DATA], None, rg.fctn_00012,
           lambda r: [r.choice([2048, 8192, gi.scalar(r, 'u16')]), gi.scalar(r, 'i16', 200), gi.range_data(r)],
           always),
]

# ---- Sigma estimation ----


def window_args(r):
    h = some_hist(r, cap=24)
    if r.random() < 0.85:
        hist(h).bin_count = r.randint(1, 24)
    return [r.choice([0, 1, 23, gi.scalar(r, 'u8', 24)]), r.choice([0, 1, 2, 12, 13, 127, gi.scalar(r, 'u8', 30)]),
            h, gi.wild(r, I32), gi.wild(r, I32), gi.wild(r, I32)]


def sigma_args(r):
    values = [gi.scalar(r, 'i32', 5000) for _ in range(9)]
    if r.random() < 0.1:
        values[8] = values[1]
    return [gi.scalar(r, 'u8', 4)] + values + [r.choice([0, 48288, gi.scalar(r, 'u16')]), gi.wild(r, U16)]


SIGMA_ARGS = ['u8'] + ['i32'] * 9 + ['u16', U16]

SIGMA = [
    Target('TARNEK_FCTN_00013', ['u8', 'u8', HIST, I32, I32, I32], None, rg.fctn_00013, window_args,
           lambda a: a[0] < 24 and a[1] <= 127 and 1 <= hist(a[2]).bin_count <= 24),
    Target('TARNEK_FCTN_00014', SIGMA_ARGS, 'i8', rg.fctn_00014, sigma_args, always),
    Target('TARNEK_FCTN_00045', SIGMA_ARGS, 'i8', rg.fctn_00045, sigma_args, always),
    Target('TARNEK_FCTN_00042', ['u8', 'u8', 'u8', RANGE_DATA], 'u16', rg.fctn_00042,
           lambda r: [gi.scalar(r, 'u8', 20), gi.scalar(r, 'u8', 20), gi.scalar(r, 'u8', 20), gi.range_data(r)],
           always),
    Target('TARNEK_FCTN_00044', ['u8', 'u8', 'u8', RANGE_DATA], 'u16', rg.fctn_00044,
           lambda r: [gi.scalar(r, 'u8', 20), gi.scalar(r, 'u8', 20), gi.scalar(r, 'u8', 20), gi.range_data(r)],
           always),
    Target('TARNEK_FCTN_00043', ['u32', 'u32'], 'u32', rg.fctn_00043,
           lambda r: [r.choice([65535, 65536, gi.scalar(r, 'u32', 70000)]), gi.scalar(r, 'u32', 70000)], always),
    Target('TARNEK_FCTN_00046', ['u64', 'u32'], 'u32', rg.fctn_00046,
           lambda r: [gi.scalar(r, 'u64', 1 << 40), r.choice([0, 1, 2, 3, 4, 8, 16, 24, 32, 64, 127, 128,
                                                              gi.scalar(r, 'u32', 200)])],
           lambda a: a[1] <= 127),
]

# ---- Ambient DMAX ----
DMAX = [
    Target('TARNEK_FCTN_00001', ['u16', DMAX_CAL, DMAX_CFG, HIST, DMAX_WORK, I16], 'i8', dm.fctn_00001,
           lambda r: [r.choice([5, 17, 88, gi.scalar(r, 'u16', 200)]), gi.dmax_cal(r), gi.dmax_cfg(r), some_hist(r),
                      gi.wild(r, DMAX_WORK), gi.wild(r, I16)], always),
    Target('TARNEK_hist_ambient_dmax', ['u16', DMAX_CAL, DMAX_CFG, HIST, I16], 'i8', dm.hist_ambient_dmax,
           lambda r: [r.choice([5, 17, 88, gi.scalar(r, 'u16', 200)]), gi.dmax_cal(r), gi.dmax_cfg(r), some_hist(r),
                      gi.wild(r, I16)], always),
    Target('TARNEK_FCTN_00002', ['u32', 'u32', 'u32', 'u32'], 'u32', dm.fctn_00002,
           scalars('u32', 'u32', 'u32', 'u32', small=20000), always),
]

# ---- Crosstalk correction of the measured histogram ----


def merge_args(r):
    codes = None
    if r.random() < 0.5:
        codes = [r.choice([0, 1, 2, 7, 15, r.randint(0, 15)]) for _ in range(6)]
    return [either(r, lambda rr: gi.histogram(rr, cap=24, codes=codes), HIST), gi.wild(r, HIST)]


def merge_defined(a):
    h = hist(a[0])
    return h.bin_capacity == 24 and all(h.group_code[g] <= 15 for g in range(6))


def one_shot_args(r):
    return [gi.wild(r, PLANE_PARAMS), gi.wild(r, ROI_PARAMS), gi.shape(r), some_hist(r), gi.wild(r, HIST),
            some_hist(r)]


XTALK_CORRECTION = [
    Target('TARNEK_FCTN_00039', [HIST, HIST], 'i8', xt.fctn_00039, merge_args, merge_defined),
    Target('TARNEK_FCTN_00038', [HIST, HIST], 'i32', xt.fctn_00038, lambda r: [some_hist(r), some_hist(r)], always),
    Target('TARNEK_FCTN_00040', ['u32', 'i16', 'i16', 'i8', 'i8', 'u16', 'u8', 'u8', I32], 'i8', xt.fctn_00040,
           lambda r: [r.choice([0, 0x3FFFF, gi.scalar(r, 'u32', 0x3FFFF)]), gi.scalar(r, 'i16', 500),
                      gi.scalar(r, 'i16', 500), gi.scalar(r, 'i8', 3), gi.scalar(r, 'i8', 3), gi.scalar(r, 'u16'),
                      r.choice([199, gi.scalar(r, 'u8')]), r.choice([0, 0xFF, 0x33, gi.scalar(r, 'u8')]),
                      gi.wild(r, I32)], always),
    Target('TARNEK_FCTN_00041', [HIST, XTALK_BIN, 'u32', HIST], 'i8', xt.fctn_00041,
           lambda r: [some_hist(r), gi.shape(r), r.choice([0, 4, 1000, gi.scalar(r, 'u32', 0xFFFFF)]),
                      gi.wild(r, HIST)],
           lambda a: Rec(a[1], XTALK_BIN).bin_count <= 12),
    Target('TARNEK_FCTN_00055', [HIST, HIST, 'u8'], 'i8', xt.fctn_00055,
           lambda r: [some_hist(r), some_hist(r), r.choice([0, 4, 8, 12, 24, gi.scalar(r, 'u8', 30)])],
           lambda a: hist(a[1]).bin_count <= 24),
    Target('TARNEK_FCTN_00054', [PLANE_PARAMS, ROI_PARAMS, XTALK_BIN, HIST, HIST, HIST], 'i8', xt.fctn_00054,
           one_shot_args, lambda a: Rec(a[2], XTALK_BIN).bin_count <= 12 and hist(a[5]).bin_count <= 24),
]

# ---- Crosstalk calibration ----


def removal_leaves_bins(b):
    h = hist(b)
    return gi.hist_in_model(b) and h.bin_count - h.ambient_bin_count >= 1


def sample(r):
    cal = Rec(gi.calibration_input(r), CAL_INPUT)
    return bytearray(cal_sample(cal, 4).raw())


def calibration_defined(a):
    cal = Rec(a[0], CAL_INPUT)
    s4 = cal_sample(cal, 4)
    if not s4.valid:
        return True
    h = a[0][CAL_INPUT_HISTOGRAM_OFFSET:CAL_INPUT_HISTOGRAM_OFFSET + HIST.size]
    return removal_leaves_bins(h) and s4.normalising_count >= 0


def shape_step_defined(a):
    return hist(a[0]).ambient_bin_count <= 12 and Rec(a[1], RATE_SAMPLE).normalising_count >= 0


CALIBRATION = [
    Target('TARNEK_xtalk_calibration_process_data', [CAL_INPUT, XTALK_BIN, PLANE_MODEL], 'i8',
           xt.xtalk_calibration_process_data,
           lambda r: [gi.calibration_input(r), gi.wild(r, XTALK_BIN), gi.wild(r, PLANE_MODEL)], calibration_defined),
    Target('TARNEK_FCTN_00047', [CAL_INPUT, CAL_WORK, I16, I16], 'i8', xt.fctn_00047,
           lambda r: [gi.calibration_input(r), gi.wild(r, CAL_WORK), gi.wild(r, I16), gi.wild(r, I16)], always),
    Target('TARNEK_FCTN_00048', [RATE_SAMPLE, CAL_WORK, U32], 'i8', xt.fctn_00048,
           lambda r: [sample(r), gi.wild(r, CAL_WORK), gi.wild(r, U32)], always),
    Target('TARNEK_FCTN_00049', [HIST, CAL_WORK, RATE_SAMPLE, 'u8', 'u8', XTALK_BIN], 'i8', xt.fctn_00049,
           lambda r: [some_hist(r), gi.wild(r, CAL_WORK), sample(r), r.choice([0, 5, 18, 19, 25, gi.scalar(r, 'u8')]),
                      r.choice([2, 7, 9, gi.scalar(r, 'u8')]), gi.wild(r, XTALK_BIN)],
           lambda a: removal_leaves_bins(a[0]) and Rec(a[2], RATE_SAMPLE).normalising_count >= 0),
    Target('TARNEK_FCTN_00037', [HIST, 'i32'], None, xt.fctn_00037,
           lambda r: [some_hist(r), gi.scalar(r, 'i32', 1000)], lambda a: hist(a[0]).bin_count <= 24),
    Target('TARNEK_FCTN_00051', ['u8', 'i32', I32], 'i8', xt.fctn_00051,
           lambda r: [r.choice([6, gi.scalar(r, 'u8')]), gi.scalar(r, 'i32', 10000), gi.wild(r, I32)], always),
    Target('TARNEK_FCTN_00052', [HIST, 'i32', 'u8', 'u8'], 'i8', xt.fctn_00052,
           lambda r: [some_hist(r), gi.scalar(r, 'i32', 1000), r.choice([0, 5, 7, 18, 19, 25, gi.scalar(r, 'u8')]),
                      r.choice([2, 7, 9, gi.scalar(r, 'u8')])],
           lambda a: removal_leaves_bins(a[0])),
    Target('TARNEK_FCTN_00053', [HIST, RATE_SAMPLE, CAL_WORK, XTALK_BIN], 'i8', xt.fctn_00053,
           lambda r: [some_hist(r), sample(r), gi.wild(r, CAL_WORK), gi.wild(r, XTALK_BIN)], shape_step_defined),
]

# ---- Dual-reflectance samples ----


def dual_args(r):
    b = gi.wild(r, DUAL)
    for k in range(5):
        for base in (DUAL_A_OFFSET, DUAL_B_OFFSET):
            start = base + HIST.size * k
            b[start:start + HIST.size] = some_hist(r)
    if r.random() < 0.2:
        for k in range(5):
            b[DUAL_B_OFFSET + HIST.size * k:DUAL_B_OFFSET + HIST.size * (k + 1)] = \
                b[DUAL_A_OFFSET + HIST.size * k:DUAL_A_OFFSET + HIST.size * (k + 1)]
    return [b, gi.scalar(r, 'u16'), r.choice([0, 1, 2, gi.scalar(r, 'u8')]), gi.wild(r, OUTPUT_AREA)]


def dual_defined(a):
    return all(bins_fit(a[0][base + HIST.size * k:base + HIST.size * (k + 1)])
               for k in range(5) for base in (DUAL_A_OFFSET, DUAL_B_OFFSET))


DUAL_SAMPLES = [
    Target('TARNEK_generate_dual_reflectance_xtalk_samples', [DUAL, 'u16', 'u8', OUTPUT_AREA], 'i8',
           xt.generate_dual_reflectance_xtalk_samples, dual_args, dual_defined),
    Target('TARNEK_FCTN_00050', [HIST, HIST, U32, 'u8', 'u8'], 'i8', xt.fctn_00050,
           lambda r: [some_hist(r), some_hist(r), gi.wild(r, U32), r.choice([0, 1, 2, gi.scalar(r, 'u8')]),
                      r.choice([0, 1, 2, gi.scalar(r, 'u8')])],
           lambda a: bins_fit(a[0]) and bins_fit(a[1])),
]

FAMILIES = {
    'records': RECORDS,
    'conversions': CONVERSIONS,
    'ambient': AMBIENT,
    'alignment': ALIGNMENT,
    'gen2': GEN2,
    'rate_range': RATE_RANGE,
    'sigma': SIGMA,
    'dmax': DMAX,
    'xtalk_correction': XTALK_CORRECTION,
    'calibration': CALIBRATION,
    'dual': DUAL_SAMPLES,
}

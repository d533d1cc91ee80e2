"""Random and edge-biased inputs for the differential run: whole records of random bytes, and records
whose layout fields are repaired into the data model with realistic or edge values."""
from model_records import Rec, HIST, CONFIG, RANGE_DATA, RESULTS, WINDOW_SUMS, CANDIDATES, XTALK_BIN, \
    RATE_SAMPLE, CAL_INPUT, DMAX_CAL, DMAX_CFG, cal_sample, CAL_INPUT_HISTOGRAM_OFFSET

RANGES = {'u8': (0, 0xFF), 'i8': (-0x80, 0x7F), 'u16': (0, 0xFFFF), 'i16': (-0x8000, 0x7FFF),
          'u32': (0, 0xFFFFFFFF), 'i32': (-0x80000000, 0x7FFFFFFF), 'u64': (0, (1 << 64) - 1)}


def scalar(rng, kind, small=None):
    """A value of the C type `kind`: edges, small values (up to `small`) or uniform."""
    lo, hi = RANGES[kind]
    r = rng.random()
    if r < 0.15:
        return rng.choice([v for v in (lo, lo + 1, hi, hi - 1, 0, 1, -1, 2) if lo <= v <= hi])
    if r < 0.55 and small is not None:
        return rng.randint(max(lo, -small), min(hi, small))
    if r < 0.7:
        bits = rng.randint(1, 8 * ((hi - lo).bit_length() // 8 + 1))
        v = rng.getrandbits(bits)
        if lo < 0 and rng.random() < 0.5:
            v = -v
        return min(max(v, lo), hi)
    return rng.randint(lo, hi)


def wild(rng, layout):
    return bytearray(rng.randbytes(layout.size))


def realistic_bins(rng, count):
    """An ambient floor with zero to three pulses, or extreme values now and then."""
    style = rng.random()
    if style < 0.1:
        return [scalar(rng, 'i32') for _ in range(24)]
    if style < 0.2:
        return [rng.randint(-50, 50) for _ in range(24)]
    floor = rng.choice([0, 1, 5, 20, 100, 1000, rng.randint(0, 100000)])
    bins = [floor + rng.randint(0, max(1, int(floor ** 0.5) * 2)) for _ in range(24)]
    for _ in range(rng.randint(0, 3)):
        centre = rng.randint(0, max(0, count - 1))
        height = rng.choice([10, 100, 1000, 10000, rng.randint(0, 2000000)])
        for k in range(-2, 3):
            i = centre + k
            if 0 <= i < 24:
                bins[i] += height // (1 + 2 * abs(k))
    return bins


def histogram(rng, cap=None, max_count=24, codes=None):
    b = wild(rng, HIST)
    h = Rec(b, HIST)
    if cap is None:
        cap = 24 if rng.random() < 0.8 else rng.randint(0, 24)
    h.bin_capacity = cap
    count = cap if rng.random() < 0.5 else rng.randint(0, cap)
    count = min(count, max_count)
    h.bin_count = count
    h.ambient_bin_count = min(count, rng.choice([0, 0, 4, 8, rng.randint(0, count)]))
    h.first_bin = 0 if rng.random() < 0.6 else rng.randint(0, count)
    if codes is None:
        pattern = rng.random()
        if pattern < 0.3:
            codes = [0, 1, 2, 3, 4, 5]
        elif pattern < 0.6:
            codes = [rng.choice([7, 15])] + [rng.randint(0, 15) for _ in range(5)]
        else:
            codes = [rng.randint(0, 16) for _ in range(6)]
    for g in range(6):
        h.group_code[g] = codes[g]
        h.group_repeats[g] = rng.randint(0, 6)
    for i, v in enumerate(realistic_bins(rng, count)):
        h.bin_data[i] = v
    h.vcsel_period = rng.choice([0, 1, 2, 3, 4, 5, 7, 8, 11, 15, 16, 127, 128, 255, rng.randint(0, 255)])
    period = ((2 * h.vcsel_period + 2) & 0xFF) * 2048
    h.reference_phase = scalar(rng, 'u16', 4 * 2048)
    h.phase_start_bin = rng.choice([0, 1, 2, 5, rng.randint(0, 255)])
    h.reference_start_bin = rng.choice([0, 1, 3, rng.randint(0, 255)])
    h.zero_distance_phase = rng.randint(0, period - 1) if period and rng.random() < 0.8 else scalar(rng, 'u16')
    h.oscillator_frequency = rng.choice([0, 1, 48288, 50000, rng.randint(30000, 60000), scalar(rng, 'u16')])
    h.periods_elapsed = rng.choice([0, 1, 100, 1000, 60000, scalar(rng, 'u32', 100000)])
    h.spad_count = rng.choice([0, 1, 256, 10240, 40000, scalar(rng, 'u16')])
    h.pulse_width = rng.choice([0, 16, 48, 160, scalar(rng, 'u16', 400)])
    h.ambient_per_bin = rng.choice([0, 1, 50, 1000, scalar(rng, 'i32', 10000)])
    h.measurement_duration = rng.choice([0, 1000, 200000, scalar(rng, 'u32', 10000000)])
    return b


def hist_in_model(b):
    h = Rec(b, HIST)
    return h.bin_capacity <= 24 and h.bin_count <= h.bin_capacity and h.first_bin <= h.bin_count \
        and h.ambient_bin_count <= h.bin_count


def config(rng):
    b = wild(rng, CONFIG)
    c = Rec(b, CONFIG)
    c.gen2_detect_half_width = rng.choice([0, 1, 2, 3, 5, 11, 12, 30, 127])
    c.gen2_range_half_width = rng.choice([0, 1, 2, 3, 5, 11, 12, 30, 127])
    c.ambient_estimation_mode = rng.choice([0, 1, 2, 2, rng.randint(0, 255)])
    c.ambient_threshold_sigma = rng.choice([0, 16, 32, 48, rng.randint(0, 255)])
    c.signal_threshold_sigma = rng.choice([0, 16, 32, 64, rng.randint(0, 255)])
    c.min_signal_events = rng.choice([0, 10, 100, -1, scalar(rng, 'i32', 1000)])
    c.sigma_estimator_ref = rng.choice([0, 1, 2, rng.randint(0, 255)])
    c.max_sigma = rng.choice([0, 0xFFFF, 10000, 60000, scalar(rng, 'u16')])
    c.range_offset_mm = scalar(rng, 'i16', 100)
    c.range_gain = rng.choice([2048, 8192, 8000, scalar(rng, 'u16')])
    c.xtalk_compensation_enable = rng.choice([0, 1, 0, 1, rng.randint(0, 255)])
    return b


def range_data(rng):
    b = wild(rng, RANGE_DATA)
    e = Rec(b, RANGE_DATA)
    if rng.random() < 0.7:
        e.window_bins = rng.choice([0, 1, 3, 5, 7, 24, rng.randint(0, 255)])
        e.signal_events = rng.choice([0, 1, -1, 100, 5000, scalar(rng, 'i32', 100000)])
        e.ambient_events = rng.choice([0, 1, -1, 100, 5000, scalar(rng, 'i32', 100000)])
        e.oscillator_frequency = rng.choice([0, 48288, scalar(rng, 'u16')])
        e.peak_signal_rate = rng.choice([0, 1, 128, 1000, scalar(rng, 'u16')])
        e.ambient_rate = rng.choice([0, 1, 128, scalar(rng, 'u16')])
    return b


def window_sums(rng, max_count=24):
    b = wild(rng, WINDOW_SUMS)
    w = Rec(b, WINDOW_SUMS)
    if rng.random() < 0.9:
        count = rng.randint(0, max_count)
        w.bin_count = count
        w.first_bin = 0 if rng.random() < 0.6 else rng.randint(0, count)
        w.bin_capacity = 24
        w.vcsel_period = rng.choice([0, 3, 5, 7, 127, rng.randint(0, 255)])
        w.oscillator_frequency = rng.choice([0, 48288, scalar(rng, 'u16')])
        w.ambient_per_bin = rng.choice([0, 10, 100, scalar(rng, 'i32', 10000)])
        w.ambient_per_window = rng.choice([0, 30, 500, scalar(rng, 'i32', 100000)])
        if rng.random() < 0.7:
            for name in ('lower_sum', 'centre', 'upper_sum', 'window_total', 'lower_excess', 'upper_excess'):
                arr = getattr(w, name)
                for i in range(24):
                    arr[i] = rng.choice([0, 0, -1, 1, w.ambient_per_bin, rng.randint(-1000, 1000),
                                         rng.randint(0, 100000)])
    return b


def candidates(rng, flags_only=True):
    b = wild(rng, CANDIDATES)
    c = Rec(b, CANDIDATES)
    if flags_only:
        for name in ('above_threshold', 'peak_shape', 'candidate'):
            arr = getattr(c, name)
            for i in range(24):
                arr[i] = rng.randint(0, 1)
        if rng.random() < 0.5:
            for i in range(24):
                c.candidate_sigma[i] = rng.choice([0, 100, 1000, 0xFFFF, rng.randint(0, 0xFFFF)])
    return b


def shape(rng, max_count=12):
    b = wild(rng, XTALK_BIN)
    s = Rec(b, XTALK_BIN)
    if rng.random() < 0.9:
        s.bin_count = rng.choice([12, 12, 0, rng.randint(0, max_count)])
        if rng.random() < 0.7:
            for i in range(12):
                s.bin_data[i] = rng.choice([0, 1, 512, 1024, rng.randint(0, 2048), scalar(rng, 'u32')])
    return b


def dmax_cal(rng):
    b = wild(rng, DMAX_CAL)
    c = Rec(b, DMAX_CAL)
    if rng.random() < 0.7:
        c.ref_spad_count = rng.choice([0, 10240, rng.randint(1, 40000)])
        c.ref_signal_rate = rng.choice([2560, rng.randint(0, 10000)])
        c.ref_distance_mm = rng.choice([600, 60000, rng.randint(0, 2000)])
        c.ref_reflectance = rng.choice([0, 17, rng.randint(1, 100)])
        c.signal_scale = rng.choice([256, rng.randint(0, 1024)])
    return b


def dmax_cfg(rng):
    b = wild(rng, DMAX_CFG)
    c = Rec(b, DMAX_CFG)
    if rng.random() < 0.7:
        c.signal_noise_sigma = rng.choice([0, 16, 32, rng.randint(0, 255)])
        c.signal_threshold_sigma = rng.choice([0, 80, rng.randint(0, 255)])
        c.min_total_events = rng.choice([0, 32, 100, scalar(rng, 'u32', 1000)])
        c.min_pulse_events = rng.choice([0, 100, scalar(rng, 'u32', 1000)])
        c.dmax_spad_count = rng.choice([0, 10240, rng.randint(0, 40000)])
        c.ambient_rate_limit = rng.choice([0, 10, 2000, rng.randint(0, 0xFFFF)])
    return b


def calibration_input(rng):
    b = wild(rng, CAL_INPUT)
    cal = Rec(b, CAL_INPUT)
    for k in range(5):
        s = cal_sample(cal, k)
        if rng.random() < 0.8:
            s.valid = rng.choice([1, 1, 1, 0, rng.randint(0, 255)])
            s.rate_signed = rng.choice([0, 800, 100, 50, rng.randint(-300000, 300000), scalar(rng, 'i32')])
        if k == 4 and rng.random() < 0.8:
            s.rate_unsigned = rng.choice([0xFFFFB, 0xFFFFC, 0xFFFFFFFF, rng.randint(0, 0x200000)])
            s.normalising_count = rng.choice([0, 1, 1000, rng.randint(1, 100000)])
    b[CAL_INPUT_HISTOGRAM_OFFSET:CAL_INPUT_HISTOGRAM_OFFSET + HIST.size] = histogram(rng)
    cal.window_start_bin = rng.choice([0, 5, 7, 18, 19, 25, rng.randint(0, 255)])
    cal.window_end_bin = rng.choice([2, 7, 9, 11, rng.randint(0, 255)])
    return b

"""Reference model of the fixed-point conversions that every processing step shares: the PLL period,
durations, rates, events and rates per SPAD, range from phase, the integer square root and the period and
SPAD decoders. Both reference models (tests/model, tests/model_pulse) take them from here."""
from model_int import u8, u32, u64, s32, tdiv, udiv


def calc_pll_period_us(oscillator_frequency):
    return udiv(0x40000000, oscillator_frequency)


def calc_pll_period_mm(oscillator_frequency):
    p = calc_pll_period_us(oscillator_frequency)
    product = u32((p >> 2) * 37463)
    return u32(product + 0x8000) >> 16


def duration_maths(pll_period, width, window, periods):
    a = u32(window * pll_period) >> 12
    b = u32(periods * width) >> 4
    d = (a * b) >> 12
    return d if d < 0xFFFFFFFF else 0xFFFFFFFF


def events_per_spad_maths(events, spad_count, duration):
    a = u64(s32(events) * 256000)
    a = udiv(a, spad_count)
    a = u64(a << 11)
    if duration != 0:
        a = u64(a + duration // 2) // duration
    return u32(a)


def rate_maths(events, duration):
    events = s32(events)
    e = min(max(events, 0), 0x1FFFFFFF)
    large = events > 0x1000000
    if duration != 0:
        s = 3 if large else 7
        e = u32(u32(e << s) + duration // 2) // duration
    if large:
        e = u32(e << 4)
    return e if e < 0xFFFF else 0xFFFF


def rate_per_spad_maths(frac_bits, rate, spad_count, max_value):
    shift = frac_bits % 32
    if spad_count != 0:
        v = u32(u32(u32(rate << 8) << shift) + spad_count // 2) // spad_count
    else:
        v = u32(rate << shift)
    return v if v < max_value else max_value


def range_maths(oscillator_frequency, phase, zero_phase, frac_bits, gain, offset_mm):
    p = calc_pll_period_us(oscillator_frequency)
    d = phase - zero_phase
    t = d * p
    t = tdiv(t, 512)
    t = t * 37463  # at most 2^53 in magnitude: no 64-bit wrap
    t = tdiv(t, 1 << 22)
    r = s32(t)
    r = s32(r + offset_mm)
    r = s32(r * gain + 1024)
    if frac_bits == 0:
        return tdiv(r, 8192)
    if frac_bits == 1:
        return tdiv(r, 4096)
    return tdiv(r, 2048)


def isqrt(num):
    num = u32(num)
    bit = 0x40000000
    while bit > num:
        bit >>= 2
    res = 0
    while bit != 0:
        if num >= res + bit:
            num -= res + bit
            res = (res >> 1) + bit
        else:
            res >>= 1
        bit >>= 2
    return res


def decode_vcsel_period(code):
    return u8(2 * code + 2)


def decode_row_col(spad_number):
    if spad_number < 128:
        return spad_number % 8, (127 - spad_number) // 8
    return 15 - spad_number % 8, (spad_number - 128) // 8

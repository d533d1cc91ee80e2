"""Integer helpers of the reference models: explicit widths, wrap-around and C-style division."""


def u8(x):
    return x & 0xFF


def u16(x):
    return x & 0xFFFF


def u32(x):
    return x & 0xFFFFFFFF


def u64(x):
    return x & 0xFFFFFFFFFFFFFFFF


def s8(x):
    x &= 0xFF
    return x - 0x100 if x & 0x80 else x


def s16(x):
    x &= 0xFFFF
    return x - 0x10000 if x & 0x8000 else x


def s32(x):
    x &= 0xFFFFFFFF
    return x - 0x100000000 if x & 0x80000000 else x


def s64(x):
    x &= 0xFFFFFFFFFFFFFFFF
    return x - (1 << 64) if x & (1 << 63) else x


def tdiv(a, b):
    """Division truncating toward zero; a divisor of 0 yields 0."""
    if b == 0:
        return 0
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def udiv(a, b):
    """Unsigned division; a divisor of 0 yields 0."""
    return a // b if b else 0

"""Marks inputs for which the rules give no result.

Some rules state a signed difference or sum without a width; where the exact value does not fit the
32-bit field it is stored in, the outcome is the implementation's choice.  The model notes such a
case here, and the runner then only checks that the library survives it.
"""
_reasons = []


def reset():
    del _reasons[:]


def note_outside(reason):
    _reasons.append(reason)


def outside():
    return list(_reasons)


def fits_i32(value):
    return -0x80000000 <= value <= 0x7FFFFFFF


def exact_i32(value, reason):
    """The exact value, noted as outside the rules when it does not fit 32 bits."""
    if not fits_i32(value):
        note_outside(reason)
    return value

"""Integer arguments checked against the width of the C parameter they are
passed as: ctypes would wrap 70000 to a port of 4464, or -1 to 4294967295,
without a word."""

import operator


def unsigned(value: int, bits: int, what: str) -> int:
    """value as an int when 0 <= value < 2**bits; ValueError naming what,
    otherwise (TypeError for what is no integer, as ctypes raises)."""
    number = operator.index(value)
    if not 0 <= number < 1 << bits:
        raise ValueError("%s is 0 to %d, not %d" % (what, (1 << bits) - 1, number))
    return number

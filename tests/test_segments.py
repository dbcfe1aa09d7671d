"""Wilder-style recurrences run in segments side by side, each started from a
guess some bars early and checked against the segment before it. Every bar
must still be exactly what one chain gives: these tests step the chain
literally in Python (the same IEEE operations) from the kernel's own first
value, on series long enough for the segments, with data that makes guesses
catch up late or never (flat stretches, an overflow to inf)."""
import math
import random
import struct

import pytest
import vorn_library as vl

from conftest import make_ohlcv

N = 40_003


def bits(v):
    return [struct.pack("<d", x) for x in v]


def first_index(v):
    return next(i for i, x in enumerate(v) if not math.isnan(x))


def series(kind):
    d = make_ohlcv(N, seed=23)
    h, l, c = d["high"], d["low"], d["close"]
    if kind == "flat":
        # Flat bars across where the segments meet: the true range is 0 and
        # the averages decay toward the subnormals, where guesses stall.
        for i in range(4_000, 12_000):
            h[i] = l[i] = c[i] = c[3_999]
        for i in range(20_000, 34_000, 2):
            h[i] = l[i] = c[i] = c[i - 1]
    elif kind == "overflow":
        # One bar's range overflows: the average is inf from there on, which
        # no later guess reaches.
        h[15_000], l[15_000] = 1.7e308, -1.7e308
    elif kind == "tiny":
        scale = 1e-300
        h, l, c = [x * scale for x in h], [x * scale for x in l], [x * scale for x in c]
    return h, l, c


KINDS = ("plain", "flat", "overflow", "tiny")
# 1, 2 and 14 run in segments at this length; 300 is too long a period for them
PERIODS = (1, 2, 14, 300)


def literal_atr(h, l, c, p, seed):
    out = [seed]
    a = seed
    for i in range(p + 1, len(c)):
        tr = max(h[i] - l[i], abs(h[i] - c[i - 1]), abs(l[i] - c[i - 1]))
        a = (a * (p - 1) + tr) / p
        out.append(a)
    return out


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("p", PERIODS)
def test_atr_and_natr_are_one_chain(kind, p):
    h, l, c = series(kind)
    atr = vl.py_atr(h, l, c, p)
    assert first_index(atr) == p
    want = literal_atr(h, l, c, p, atr[p])
    assert bits(atr[p:]) == bits(want)
    natr = vl.py_natr(h, l, c, p)
    pct = [math.nan if math.isnan(a) or abs(x) < 1e-10 else a / x * 100.0 for a, x in zip(want, c[p:])]
    assert bits(natr[p:]) == bits(pct)

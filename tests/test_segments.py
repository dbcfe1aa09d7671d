"""Wilder-style recurrences run in segments side by side, each started from a
guess some bars early and checked against the segment before it. Every bar
must still be exactly what one chain gives: these tests step the chain
literally in Python (the same IEEE operations) from the kernel's own first
value, on series long enough for the segments, with data that makes guesses
catch up late or never (flat stretches, an overflow to inf)."""
import math
import struct

import pytest
import vorn_library as vl

from conftest import literal_up_down, make_ohlcv, rsi_of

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
# At this length 1, 2 and 14 run in eight segments, 80 in four, 150 in two;
# 300 is too long a period for them
PERIODS = (1, 2, 14, 80, 150, 300)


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


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("p", PERIODS)
def test_rsi_and_cmo_are_one_chain(kind, p):
    _, _, c = series(kind)
    if kind == "overflow":
        c[15_000], c[15_001] = 1.7e308, -1.7e308  # a move overflows
    avgs = literal_up_down(c, p)
    rsi = vl.py_rsi(c, p)
    assert first_index(rsi) == p
    assert bits(rsi[p:]) == bits([rsi_of(u, d) for u, d in avgs])
    cmo = vl.py_cmo(c, p)
    assert bits(cmo[p:]) == bits([0.0 if abs(u + d) < 1e-10 else (u - d) * 100.0 / (u + d) for u, d in avgs])


def literal_kama(x, p, fast_p, slow_p):
    fast, slow = 2.0 / (fast_p + 1.0), 2.0 / (slow_p + 1.0)
    out = [math.nan] * len(x)
    out[p - 1] = x[p - 1]
    for i in range(p, len(x)):
        change = abs(x[i] - x[i - p])
        volatility = 0.0
        for k in range(i - p + 1, i + 1):
            volatility += abs(x[k] - x[k - 1])
        er = change / volatility if volatility > 0.0 else 0.0
        base = er * (fast - slow) + slow
        out[i] = base * base * (x[i] - out[i - 1]) + out[i - 1]
    return out


@pytest.mark.parametrize("kind", KINDS)
# (30, 5, 200) keeps so little of each bar that the series is too short for segments
@pytest.mark.parametrize("periods", [(2, 2, 30), (10, 2, 30), (30, 5, 200)])
def test_kama_is_one_chain(kind, periods):
    _, _, c = series(kind)
    if kind == "overflow":
        c[15_000], c[15_001] = 1.7e308, -1.7e308  # a change overflows: NaN from there on
    assert bits(vl.py_kama(c, *periods)) == bits(literal_kama(c, *periods))

import importlib.util
import math
import os
import random
import sys

import pytest


def make_ohlcv(n, seed=7, start=100.0):
    """A seeded random walk with plausible bars: high >= max(open, close), low <= min(open, close)."""
    rng = random.Random(seed)
    opens, highs, lows, closes, volumes = [], [], [], [], []
    price = start
    for _ in range(n):
        o = price
        c = max(1.0, o * math.exp(rng.gauss(0.0, 0.015)))
        h = max(o, c) * (1.0 + abs(rng.gauss(0.0, 0.006)))
        low = min(o, c) * (1.0 - abs(rng.gauss(0.0, 0.006)))
        opens.append(o)
        highs.append(h)
        lows.append(low)
        closes.append(c)
        volumes.append(float(rng.randint(1_000, 50_000)))
        price = c
    return {"open": opens, "high": highs, "low": lows, "close": closes, "volume": volumes}


@pytest.fixture(scope="session")
def ohlcv():
    """Four hundred realistic bars."""
    return make_ohlcv(400)


@pytest.fixture(scope="session")
def long_ohlcv():
    """Long enough to cross several of the kernels' periodic rebuilds."""
    return make_ohlcv(5000, seed=11)


def assert_series_close(actual, expected, rel=1e-9, abs_=1e-9):
    assert len(actual) == len(expected)
    for i, (a, e) in enumerate(zip(actual, expected)):
        if isinstance(e, float) and math.isnan(e):
            assert math.isnan(a), f"index {i}: expected NaN, got {a}"
        else:
            assert a == pytest.approx(e, rel=rel, abs=abs_), f"index {i}: {a} != {e}"


def same(a, b):
    """Exact equality of series (or tuples of series), NaN equal to NaN."""
    if isinstance(a, tuple):
        return isinstance(b, tuple) and len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return len(a) == len(b) and all(x == y or (math.isnan(x) and math.isnan(y)) for x, y in zip(a, b))


def as_list(a):
    return [float(x) for x in a]


def leading_nans(series):
    n = 0
    for x in series:
        if not math.isnan(x):
            break
        n += 1
    return n


# Slow literal references shared by several families.

NAN = float("nan")


def isnan(x):
    return x != x


def ref_sma(v, p):
    """Mean of the last p values; a NaN restarts the window."""
    out, run = [], []
    for x in v:
        if isnan(x):
            run = []
            out.append(NAN)
            continue
        run.append(x)
        out.append(sum(run[-p:]) / p if len(run) >= p else NAN)
    return out


def ref_ema(v, p, alpha=None):
    """Seeded with the mean of the first p values after a (re)start; a NaN restarts it."""
    alpha = 2 / (p + 1) if alpha is None else alpha
    out, seen, e = [], [], None
    for x in v:
        if isnan(x):
            seen, e = [], None
            out.append(NAN)
        elif e is None:
            seen.append(x)
            if len(seen) == p:
                e = sum(seen) / p
            out.append(NAN if e is None else e)
        else:
            e = e * (1 - alpha) + x * alpha
            out.append(e)
    return out


def ref_rolling(v, p, f):
    """f of every complete window without NaN; NaN elsewhere."""
    out = [NAN] * len(v)
    for i in range(p - 1, len(v)):
        w = v[i - p + 1:i + 1]
        if not any(isnan(x) for x in w):
            out[i] = f(w)
    return out


def kahan_add(s, comp, x):
    """One compensated addition, as the kernels' Kahan sums take it."""
    y = x - comp
    t = s + y
    return t, (t - s) - y


def literal_window_sums(a, b, p, first):
    """Two compensated sums of p-bar windows as the sliding kernels step them:
    rebuilt from the window at bar `first` and every 1000 bars after it, slid
    (the newest value less the one leaving) in between. (sum of a, sum of b)
    for each bar from `first` on."""
    out = []
    for i in range(first, len(a)):
        if (i - first) % 1000 == 0:
            sa = ca = sb = cb = 0.0
            for k in range(i - p + 1, i + 1):
                sa, ca = kahan_add(sa, ca, a[k])
                sb, cb = kahan_add(sb, cb, b[k])
        else:
            sa, ca = kahan_add(sa, ca, a[i] - a[i - p])
            sb, cb = kahan_add(sb, cb, b[i] - b[i - p])
        out.append((sa, sb))
    return out


def literal_up_down(x, p):
    """The up and down averages as one chain steps them: compensated seed sums
    of the first p moves, then (avg * (p - 1) + move) / p, the moves taken as
    the hardware max takes them (signed zeros included)."""
    su = cu = sd = cd = 0.0
    for i in range(1, p + 1):
        d = x[i] - x[i - 1]
        if d > 0.0:
            su, cu = kahan_add(su, cu, d)
        else:
            sd, cd = kahan_add(sd, cd, -d)
    up, down = su / p, sd / p
    out = [(up, down)]
    for i in range(p + 1, len(x)):
        d = x[i] - x[i - 1]
        up = (up * (p - 1) + (d if d > 0.0 else 0.0)) / p
        down = (down * (p - 1) + (0.0 if 0.0 > -d else -d)) / p
        out.append((up, down))
    return out


def rsi_of(g, lo):
    if math.isnan(g) or math.isnan(lo):
        return math.nan
    if abs(lo) < 1e-10:
        return 0.0 if abs(g) < 1e-10 else 100.0
    return 100.0 - 100.0 / (1.0 + g / lo)


def ref_tr(h, lo, c, drift=1):
    """True range against the close `drift` bars back; NaN before that."""
    return [NAN] * drift + [max(h[i] - lo[i], abs(h[i] - c[i - drift]), abs(lo[i] - c[i - drift]))
                            for i in range(drift, len(c))]


def ref_atr(h, lo, c, p):
    """Wilder average of the true range, seeded with the mean of ranges 1..p."""
    tr = ref_tr(h, lo, c)
    out = [NAN] * len(c)
    a = sum(tr[1:p + 1]) / p
    out[p] = a
    for i in range(p + 1, len(c)):
        a = (a * (p - 1) + tr[i]) / p
        out[i] = a
    return out


# vorn is found installed, or else as the package at the repository root.
if importlib.util.find_spec("vorn") is None:
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))

"""Window extremes and the studies built on them, bit for bit against slow
literal references: realistic bars plus series made to trip a block scheme
(constant runs, ties, monotone runs, +0.0 / -0.0, near-ties within 1e-10),
with periods from 1 to the series length, lengths that leave partial blocks,
and a period long enough to take the one-block-at-a-time path.
"""
import math
import random
import struct

import numpy as np
import pytest

import vorn_library as vl
from conftest import make_ohlcv

NAN = float("nan")
EPS = 1e-10


def bits(xs):
    """Exact bytes of each value, every NaN alike."""
    return [b"nan" if x != x else struct.pack("<d", x) for x in xs]


def held(w, newer):
    """The value a scan keeps, a later element taking over whenever newer(x, held)."""
    out = w[0]
    for x in w[1:]:
        out = x if newer(x, out) else out
    return out


def wmax(w):
    return held(w, lambda a, b: a >= b)  # of equal values the newest


def wmin(w):
    return held(w, lambda a, b: a <= b)


def rolling(p, n, f):
    return [NAN] * (p - 1) + [f(i - p + 1, i + 1) for i in range(p - 1, n)]


def ref_minmaxindex(xs, p):
    lo = rolling(p, len(xs), lambda a, b: float(min(range(a, b), key=lambda k: (xs[k], k)) - a))
    hi = rolling(p, len(xs), lambda a, b: float(min(range(a, b), key=lambda k: (-xs[k], k)) - a))
    return lo, hi


def ref_williams(h, l, c, p):
    def one(a, b):
        hh, ll = wmax(h[a:b]), wmin(l[a:b])
        return -50.0 if abs(hh - ll) < EPS else (hh - c[b - 1]) / (hh - ll) * -100.0

    return rolling(p, len(c), one)


def ref_aroon(h, l, p):
    def since(xs, i, extreme):
        return next(k for k in range(p + 1) if abs(xs[i - k] - extreme) < EPS)

    n = len(h)
    up, down, osc = [NAN] * n, [NAN] * n, [NAN] * n
    for i in range(p, n):
        up[i] = (p - since(h, i, max(h[i - p : i + 1]))) / p * 100.0
        down[i] = (p - since(l, i, min(l[i - p : i + 1]))) / p * 100.0
        osc[i] = up[i] - down[i]
    return up, down, osc


def series(kind, n, seed=5):
    rng = random.Random(seed)
    if kind == "bars":
        return make_ohlcv(n, seed=seed)["close"]
    if kind == "rounded":  # many ties
        return [float(round(x)) for x in make_ohlcv(n, seed=seed)["close"]]
    if kind == "constant":
        return [2.5] * n
    if kind == "rising":
        return [float(k) for k in range(n)]
    if kind == "falling":
        return [float(n - k) for k in range(n)]
    if kind == "zeros":  # equal values of either sign
        return [rng.choice([0.0, -0.0, 0.0, -0.0, 1.0, -1.0]) for _ in range(n)]
    if kind == "runs":  # constant runs of random length
        out = []
        while len(out) < n:
            out += [float(rng.randint(-3, 3))] * rng.randint(1, 12)
        return out[:n]
    if kind == "near":  # values a few 1e-11 apart around a few levels
        return [100.0 + rng.randint(0, 2) + rng.randint(0, 4) * 3e-11 for _ in range(n)]
    raise ValueError(kind)


KINDS = ["bars", "rounded", "constant", "rising", "falling", "zeros", "runs", "near"]
# (length, period): partial last blocks, a single block, period = length, long windows.
SHAPES = [(317, 1), (317, 2), (317, 3), (317, 7), (317, 30), (120, 119), (120, 120), (60, 45)]


def hl(kind, n):
    xs = series(kind, n)
    ys = series(kind, n, seed=9)
    return [max(a, b) for a, b in zip(xs, ys)], [min(a, b) for a, b in zip(xs, ys)], ys


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("n,p", SHAPES)
def test_single_series_extremes(kind, n, p):
    xs = series(kind, n)
    hi = rolling(p, n, lambda a, b: wmax(xs[a:b]))
    lo = rolling(p, n, lambda a, b: wmin(xs[a:b]))
    assert bits(vl.py_max(xs, p)) == bits(hi)
    assert bits(vl.py_min(xs, p)) == bits(lo)
    assert [bits(s) for s in vl.py_minmax(xs, p)] == [bits(lo), bits(hi)]
    assert [bits(s) for s in vl.py_minmaxindex(xs, p)] == [bits(s) for s in ref_minmaxindex(xs, p)]
    assert bits(vl.py_midpoint(xs, p)) == bits(rolling(p, n, lambda a, b: (wmax(xs[a:b]) + wmin(xs[a:b])) * 0.5))


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("n,p", SHAPES)
def test_high_low_extremes(kind, n, p):
    h, l, c = hl(kind, n)
    hh = rolling(p, n, lambda a, b: wmax(h[a:b]))
    ll = rolling(p, n, lambda a, b: wmin(l[a:b]))
    mid = [(a + b) * 0.5 for a, b in zip(hh, ll)]
    assert bits(vl.py_midprice(h, l, p)) == bits(mid)
    assert [bits(s) for s in vl.py_donchian_channel(h, l, p)] == [bits(hh), bits(mid), bits(ll)]
    assert bits(vl.py_williams_r(h, l, c, p)) == bits(ref_williams(h, l, c, p))
    tenkan, kijun = vl.py_ichimoku_cloud(h, l, c, p, n, 1)[:2]
    assert bits(tenkan) == bits(mid)
    if 2 <= p < n:  # Aroon's window is period + 1 bars
        assert [bits(s) for s in vl.py_aroon(h, l, p)] == [bits(s) for s in ref_aroon(h, l, p)]


@pytest.mark.parametrize("n,p", [(2400, 1100), (70_150, 70_000)])
def test_long_periods(n, p):
    # Periods above 65536 walk the blocks one at a time. Realistic bars have no
    # ties, so the builtins serve as references here.
    h, l, c = hl("bars", n)
    win = range(p - 1, n)
    warm = [NAN] * (p - 1)
    hh = warm + [max(h[i - p + 1 : i + 1]) for i in win]
    ll = warm + [min(l[i - p + 1 : i + 1]) for i in win]
    assert bits(vl.py_max(h, p)) == bits(hh) and bits(vl.py_min(l, p)) == bits(ll)
    lo, hi = vl.py_minmaxindex(h, p)
    assert bits(hi) == bits(warm + [float(h[i - p + 1 : i + 1].index(hh[i])) for i in win])
    assert bits(lo) == bits(warm + [float(h[i - p + 1 : i + 1].index(min(h[i - p + 1 : i + 1]))) for i in win])
    wr = [NAN if x != x else (x - z) / (x - y) * -100.0 for x, y, z in zip(hh, ll, c)]
    assert bits(vl.py_williams_r(h, l, c, p)) == bits(wr)
    q = p - 1  # Aroon's window is period + 1 bars
    up = [NAN] * q + [(q - (i - max(range(i - q, i + 1), key=h.__getitem__))) / q * 100.0 for i in range(q, n)]
    assert bits(vl.py_aroon(h, l, q)[0]) == bits(up)


def test_aroon_near_ties_pick_the_newest_bar_within_eps():
    # The exact maximum is the oldest bar; a newer bar 5e-11 below it counts as the high.
    h = [1.0, 3.0, 3.0 - 5e-11, 2.0, 1.0]
    up, _, _ = vl.py_aroon(h, [0.0] * 5, 4)
    assert up[4] == (4 - 2) / 4 * 100.0


@pytest.mark.parametrize("name,args", [
    ("py_max", lambda xs: (xs, 0)), ("py_max", lambda xs: (xs, 51)),
    ("py_minmaxindex", lambda xs: (xs, 51)), ("py_midpoint", lambda xs: (xs, 51)),
])
def test_periods_outside_the_series_are_refused(name, args):
    with pytest.raises(ValueError, match="period"):
        getattr(vl, name)(*args(series("bars", 50)))


def test_stochastic_rsi_windows_skip_the_rsi_warm_up():
    # The RSI's leading NaNs reach the general kernel: windows holding one are NaN.
    c = series("bars", 200)
    k, _ = vl.py_stochrsi(c, 14, 10, 1, 1)
    assert all(math.isnan(x) for x in k[: 14 + 10 - 1]) and not any(math.isnan(x) for x in k[14 + 10 - 1 :])


# ---- finiteness checked in the sweep's own pass ------------------------------------

GOOD = [10.0 + (i * 7 % 5) for i in range(30)]


def with_bad(i, x=NAN, s=GOOD):
    s = list(s)
    s[i] = x
    return s


HL_CALLS = {
    "midprice": lambda h, l, c, p: vl.py_midprice(h, l, p),
    "donchian": lambda h, l, c, p: vl.py_donchian_channel(h, l, p),
    "williams_r": lambda h, l, c, p: vl.py_williams_r(h, l, c, p),
    "stochastic": lambda h, l, c, p: vl.py_stochastic(h, l, c, p, 3, 3),
}
HL_CASES = [
    # (high, low, close, period, message, needs close)
    (with_bad(7), GOOD, GOOD, 3, "Invalid value at index 7: high contains non-finite value: NaN", False),
    (with_bad(7), GOOD[:20], GOOD, 3, "Invalid value at index 7: high contains non-finite value: NaN", False),
    (GOOD, with_bad(29, math.inf), GOOD, 3, "Invalid value at index 29: low contains non-finite value: inf", False),
    (GOOD, with_bad(3), GOOD, 40, "Invalid value at index 3: low contains non-finite value: NaN", False),
    (GOOD, GOOD[:20], GOOD, 3, "Length mismatch: high=30, low=20", False),
    (GOOD, GOOD, with_bad(0, -math.inf), 3, "Invalid value at index 0: close contains non-finite value: -inf", True),
    (with_bad(29, math.inf), GOOD, with_bad(0), 3, "Invalid value at index 29: high contains non-finite value: inf", True),
]


@pytest.mark.parametrize("name", sorted(HL_CALLS))
@pytest.mark.parametrize("case", HL_CASES, ids=range(len(HL_CASES)))
@pytest.mark.parametrize("as_array", [False, True])
def test_first_bad_value_in_order(name, case, as_array):
    *series, period, message, needs_close = case
    if needs_close and name in ("midprice", "donchian"):
        pytest.skip("no close")
    if as_array:
        series = [np.asarray(s, dtype=np.float64) for s in series]
    with pytest.raises(ValueError) as e:
        HL_CALLS[name](*series, period)
    assert str(e.value) == message


@pytest.mark.parametrize("name", ["py_max", "py_min", "py_minmax", "py_midpoint"])
def test_single_series_bad_value_before_bad_period(name):
    f = getattr(vl, name)
    with pytest.raises(ValueError, match=r"^Invalid value at index 29: values contains non-finite value: NaN$"):
        f(with_bad(29), 40)
    with pytest.raises(ValueError, match=r"^Invalid value at index 7: values contains non-finite value: inf$"):
        f(np.asarray(with_bad(7, math.inf)), 3)
    with pytest.raises(ValueError, match=r"^Invalid period: 40"):
        f(GOOD, 40)

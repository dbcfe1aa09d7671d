import math

import pytest

import vorn_library as vl
from conftest import NAN, make_ohlcv, ref_atr


# ---- slow literal references -------------------------------------------------

def ref_combine(b1, s1, b2, s2, w1):
    w2 = 1 - w1
    st1 = [min(max(max(b, s), 0.0), 1.0) for b, s in zip(b1, s1)]
    st2 = [min(max(max(b, s), 0.0), 1.0) for b, s in zip(b2, s2)]
    total = w1 + w2
    n = len(b1)
    buy, sell, strength = [0.0] * n, [0.0] * n, [0.0] * n
    for i in range(n):
        bs = ((st1[i] * w1 if b1[i] > 0.5 else 0) + (st2[i] * w2 if b2[i] > 0.5 else 0)) / total
        ss = ((st1[i] * w1 if s1[i] > 0.5 else 0) + (st2[i] * w2 if s2[i] > 0.5 else 0)) / total
        if bs > 0.5:
            buy[i], strength[i] = 1.0, min(bs, 1)
        if ss > 0.5:
            sell[i], strength[i] = 1.0, min(ss, 1)
    return buy, sell, strength


def ref_stops(c, a, buy, sell, slm, tpm):
    sl, tp = [NAN] * len(c), [NAN] * len(c)
    for i in range(len(c)):
        if math.isnan(a[i]):
            continue
        if buy[i] > 0.5:
            sl[i], tp[i] = c[i] - slm * a[i], c[i] + tpm * a[i]
        elif sell[i] > 0.5:
            sl[i], tp[i] = c[i] + slm * a[i], c[i] - tpm * a[i]
    return sl, tp


def ref_trailing(c, a, d, m):
    out = [NAN] * len(c)
    hi = lo = c[0]
    for i in range(len(c)):
        if math.isnan(a[i]):
            continue
        if d[i] > 0.5:
            hi = max(hi, c[i])
            out[i] = hi - a[i] * m
        elif d[i] < -0.5:
            lo = min(lo, c[i])
            out[i] = lo + a[i] * m
        else:
            hi = lo = c[i]
    return out


def nan_equal(a, b):
    return len(a) == len(b) and all(x == y or (math.isnan(x) and math.isnan(y)) for x, y in zip(a, b))


@pytest.fixture(scope="module")
def signal_sets(ohlcv):
    """Two realistic signal sets: the SuperTrend's side and Heikin-Ashi grades."""
    h, l, c, o = (ohlcv[k] for k in ("high", "low", "close", "open"))
    _, d, _, _ = vl.py_supertrend(h, l, c, 10, 3.0)
    b1, s1 = [float(x > 0) for x in d], [float(x < 0) for x in d]
    b2, s2, _ = vl.py_heikin_ashi_signals(o, h, l, c, 3)
    return b1, s1, b2, s2


# ---- combination ---------------------------------------------------------------

@pytest.mark.parametrize("w1", [0.5, 0.3, 0.8, 1.0, 1.5, -0.2])
def test_combine_matches_the_reference(signal_sets, w1):
    got = vl.py_combine_signals(*signal_sets, w1)
    assert got == ref_combine(*signal_sets, w1)


def test_combine_needs_both_sets_at_equal_weights(signal_sets):
    buy, sell, _ = vl.py_combine_signals(*signal_sets, None)
    assert sum(buy) > 0 and sum(sell) > 0
    assert vl.py_combine_signals([1.0, 1.0], [0.0, 0.0], [0.0, 1.0], [0.0, 0.0], None) == \
        ([0.0, 1.0], [0.0, 0.0], [0.0, 1.0])


def test_combine_with_full_weight_ignores_the_second_set():
    assert vl.py_combine_signals([0.0, 0.8], [0.6, 0.0], [1.0, 1.0], [1.0, 0.0], 1.0) == \
        ([0.0, 1.0], [1.0, 0.0], [0.6, 0.8])


def test_combine_strength_is_clamped_by_the_record():
    # Strengths max(buy, sell) clamped: [0, 1, 1] from buy [0, 1, 2], sell [0, 0.5, -1].
    b, s = [0.0, 1.0, 2.0], [0.0, 0.5, -1.0]
    assert vl.py_combine_signals(b, s, b, s, None) == ([0.0, 1.0, 1.0], [0.0, 0.0, 0.0], [0.0, 1.0, 1.0])
    # A sell on the same bar replaces the buy's strength.
    assert vl.py_combine_signals([1.0], [0.9], [1.0], [0.9], None) == ([1.0], [1.0], [1.0])


# ---- stops ---------------------------------------------------------------------

@pytest.mark.parametrize("buy, sell, expected", [
    ([1.0], [0.0], ([97.0], [105.0])),
    ([0.0], [1.0], ([103.0], [95.0])),
    ([1.0], [1.0], ([97.0], [105.0])),
    ([0.5], [0.5], ([NAN], [NAN])),
])
def test_stops_hand_cases(buy, sell, expected):
    got = vl.py_calculate_stops([100.0], [2.0], buy, sell, None, None)
    assert all(nan_equal(g, e) for g, e in zip(got, expected))


def test_stops_match_the_reference(ohlcv, signal_sets):
    h, l, c = ohlcv["high"], ohlcv["low"], ohlcv["close"]
    a = ref_atr(h, l, c, 14)
    sig, _, _ = vl.py_atr2_signals(h, l, c, ohlcv["volume"], 5, 0.5, 3)
    b1, s1 = [float(x > 0) for x in sig], [float(x < 0) for x in sig]
    got = vl.py_calculate_stops(c, a, b1, s1, 1.0, 3.0)
    assert all(nan_equal(g, e) for g, e in zip(got, ref_stops(c, a, b1, s1, 1.0, 3.0)))
    assert sum(not math.isnan(x) for x in got[0]) == sum(b1[14:]) + sum(s1[14:]) > 0


# ---- trailing stop -------------------------------------------------------------

def test_trailing_stop_ratchets_and_resets():
    c = [10.0, 11.0, 13.0, 12.0, 9.0, 8.0, 9.0, 7.0]
    d = [1.0, 1.0, 1.0, 1.0, 1.0, 0.0, -1.0, -1.0]
    assert vl.py_trailing_stop(c, [1.0] * 8, d, None)[:5] == [8.0, 9.0, 11.0, 11.0, 11.0]
    out = vl.py_trailing_stop(c, [1.0] * 8, d, None)
    assert math.isnan(out[5]) and out[6:] == [10.0, 9.0]


def test_trailing_stop_extremes_survive_a_switch_of_side():
    # Long up to 12, then short at once: the running low is still the first close.
    out = vl.py_trailing_stop([10.0, 12.0, 11.0], [1.0, 1.0, 1.0], [1.0, 1.0, -1.0], 1.0)
    assert out == [9.0, 11.0, 11.0]


def test_trailing_stop_matches_the_reference(ohlcv):
    h, l, c = ohlcv["high"], ohlcv["low"], ohlcv["close"]
    a = ref_atr(h, l, c, 10)
    _, d, _, _ = vl.py_supertrend(h, l, c, 10, 2.0)
    d = [0.0 if i % 37 == 0 else x for i, x in enumerate(d)]
    assert nan_equal(vl.py_trailing_stop(c, a, d, 2.5), ref_trailing(c, a, d, 2.5))


# ---- errors --------------------------------------------------------------------

@pytest.mark.parametrize("call, message", [
    (lambda: vl.py_combine_signals([], [1.0], [1.0], [1.0], None), "Empty input: buy cannot be empty"),
    (lambda: vl.py_combine_signals([NAN], [], [1.0], [1.0], None),
     "Invalid value at index 0: buy contains non-finite value: NaN"),
    (lambda: vl.py_combine_signals([1.0], [], [1.0], [1.0], None), "Empty input: sell cannot be empty"),
    (lambda: vl.py_combine_signals([1.0], [1.0, NAN], [1.0], [1.0], None), "Length mismatch: buy=1, sell=2"),
    (lambda: vl.py_combine_signals([1.0], [math.inf], [1.0], [1.0], None),
     "Invalid value at index 0: sell contains non-finite value: inf"),
    (lambda: vl.py_combine_signals([1.0], [1.0], [1.0, 2.0], [1.0], None), "Length mismatch: buy=2, sell=1"),
    (lambda: vl.py_combine_signals([0.0] * 5, [0.0] * 5, [0.0] * 4, [0.0] * 4, None),
     "Length mismatch: signals[0]=5, signals[n]=4"),
    (lambda: vl.py_combine_signals([1.0], [1.0], [1.0], [1.0], NAN),
     "Invalid value at index 0: weights contains non-finite value: NaN"),
    (lambda: vl.py_combine_signals([1.0], [1.0], [1.0], [1.0], -math.inf),
     "Invalid value at index 0: weights contains non-finite value: -inf"),
    (lambda: vl.py_combine_signals([1.0], [1.0], [1.0], [1.0], 1e17), "Invalid value at index 0: total weight is zero"),
    (lambda: vl.py_calculate_stops([], [1.0], [], [1.0], None, None), "Empty input: buy cannot be empty"),
    (lambda: vl.py_calculate_stops([], [1.0], [1.0], [1.0], -1.0, None), "Empty input: close cannot be empty"),
    (lambda: vl.py_calculate_stops([1.0], [], [1.0], [1.0], -1.0, -2.0),
     "Parameter sl_multiplier out of range: -1 (valid range: 0..inf)"),
    (lambda: vl.py_calculate_stops([1.0], [], [1.0], [1.0], 1.0, -2.0),
     "Parameter tp_multiplier out of range: -2 (valid range: 0..inf)"),
    (lambda: vl.py_calculate_stops([1.0], [], [1.0], [1.0], None, None), "Length mismatch: close=1, atr=0"),
    (lambda: vl.py_calculate_stops([1.0], [1.0], [1.0] * 2, [1.0] * 2, None, None), "Length mismatch: close=1, signals=2"),
    (lambda: vl.py_calculate_stops([1.0, 2.0], [1.0, math.inf], [0.0] * 2, [0.0] * 2, None, None),
     "Invalid value at index 1: atr contains infinite value"),
    (lambda: vl.py_trailing_stop([], [1.0], [1.0], None), "Empty input: close cannot be empty"),
    (lambda: vl.py_trailing_stop([1.0], [], [], -0.5), "Parameter multiplier out of range: -0.5 (valid range: 0..inf)"),
    (lambda: vl.py_trailing_stop([1.0], [], [], None), "Length mismatch: close=1, atr=0"),
    (lambda: vl.py_trailing_stop([1.0], [1.0], [], None), "Length mismatch: close=1, direction=0"),
    (lambda: vl.py_trailing_stop([1.0, 2.0], [-math.inf, 1.0], [0.0, 0.0], None),
     "Invalid value at index 0: atr contains infinite value"),
])
def test_errors_in_order(call, message):
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value) == message

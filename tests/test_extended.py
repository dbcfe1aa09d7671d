import math
import statistics

import pytest

import vorn_library as vl
from conftest import assert_series_close, leading_nans, make_ohlcv, ref_atr, ref_ema, ref_rolling, ref_sma, same

NAN = float("nan")


def isnan(x):
    return x != x


# ---- slow literal references -------------------------------------------------

def ref_roc(x, p):
    return [NAN] * min(p, len(x)) + [
        NAN if isnan(x[i - p]) or isnan(x[i]) or abs(x[i - p]) < 1e-10 else (x[i] - x[i - p]) / x[i - p] * 100
        for i in range(p, len(x))]


def ref_shift(x, k):
    return ([NAN] * k + list(x))[:len(x)]


def ref_stoch_raw(x, p):
    out = [NAN] * len(x)
    if p == 0 or p >= len(x):
        return out
    for i in range(p, len(x)):
        hh, ll = -math.inf, math.inf
        for v in x[i - p + 1:i + 1]:
            if not isnan(v):
                hh, ll = max(hh, v), min(ll, v)
        out[i] = (x[i] - ll) / (hh - ll) * 100 if abs(hh - ll) > 1e-10 else 50.0
    return out


def ref_rsi(c, p):
    out = [NAN] * len(c)
    d = [c[i] - c[i - 1] for i in range(1, len(c))]
    g = sum(max(x, 0) for x in d[:p]) / p
    l = sum(max(-x, 0) for x in d[:p]) / p

    def val(g, l):
        if abs(l) < 1e-10:
            return 0.0 if abs(g) < 1e-10 else 100.0
        return 100 - 100 / (1 + g / l)
    out[p] = val(g, l)
    for i in range(p + 1, len(c)):
        x = d[i - 1]
        g = (g * (p - 1) + max(x, 0)) / p
        l = (l * (p - 1) + max(-x, 0)) / p
        out[i] = val(g, l)
    return out


def ref_qqe(c, rp, sm, mult):
    ma = ref_ema(ref_rsi(c, rp), sm)
    d = [NAN] + [NAN if isnan(ma[j]) or isnan(ma[j - 1]) else abs(ma[j] - ma[j - 1]) for j in range(1, len(c))]
    dar = ref_ema(d, sm)
    trail, trend = [NAN] * len(c), [0.0] * len(c)
    for j in range(1, len(c)):
        if isnan(ma[j]) or isnan(dar[j]):
            continue
        prev = 50.0 if isnan(trail[j - 1]) else trail[j - 1]
        band = dar[j] * mult
        if prev < ma[j]:
            trail[j], trend[j] = min(ma[j], prev + band), 1.0
        elif prev > ma[j]:
            trail[j], trend[j] = max(ma[j], prev - band), -1.0
        else:
            trail[j] = prev
    return ma, trail, trend


def ref_er(c, p):
    out = [NAN] * len(c)
    for i in range(p, len(c)):
        s = sum(abs(c[k] - c[k - 1]) for k in range(i - p + 1, i + 1))
        out[i] = abs(c[i] - c[i - p]) / s if s > 1e-10 else 0.0
    return out


def ref_bias(c, p):
    m = ref_sma(c, p)
    return [NAN if isnan(mm) or abs(mm) < 1e-10 else (x - mm) / mm * 100 for x, mm in zip(c, m)]


def ref_psl(c, p):
    return [NAN] * p + [sum(c[j] > c[j - 1] for j in range(i - p + 1, i + 1)) / p * 100 for i in range(p, len(c))]


def ref_rvi(o, h, l, c, p, sp):
    n = len(c)
    co = [c[i] - o[i] for i in range(n)]
    hl = [h[i] - l[i] for i in range(n)]
    num = [NAN] * 3 + [(co[i] + 2 * co[i - 1] + 2 * co[i - 2] + co[i - 3]) / 6 for i in range(3, n)]
    den = [NAN] * 3 + [(hl[i] + 2 * hl[i - 1] + 2 * hl[i - 2] + hl[i - 3]) / 6 for i in range(3, n)]
    a, b = ref_sma(num, p), ref_sma(den, p)
    r = [NAN if isnan(y) or abs(y) < 1e-10 else x / y for x, y in zip(a, b)]
    return r, ref_sma(r, sp)


def ref_inertia(o, h, l, c, rp, gp):
    r = ref_rvi(o, h, l, c, rp, 4)[0]
    out = [NAN] * len(c)
    xs = list(range(gp))
    mx = sum(xs) / gp
    for i in range(gp, len(c)):
        w = r[i - gp + 1:i + 1]
        if any(isnan(v) for v in w):
            continue
        my = sum(w) / gp
        b = sum((x - mx) * (y - my) for x, y in zip(xs, w)) / sum((x - mx) ** 2 for x in xs)
        a = my - b * mx
        out[i] = a + b * (gp - 1)
    return out


def ref_alligator(h, l, jp, tp, lp):
    med = [(a + b) * 0.5 for a, b in zip(h, l)]
    return tuple(ref_shift(ref_ema(med, p, 1 / p), k) for p, k in ((jp, 8), (tp, 5), (lp, 3)))


def ref_kst(c, r1, r2, r3, r4, sp):
    s = [ref_sma(ref_roc(c, r), w) for r, w in ((r1, 10), (r2, 10), (r3, 10), (r4, 15))]
    k = [a + 2 * b + 3 * cc + 4 * d for a, b, cc, d in zip(*s)]
    return k, ref_sma(k, sp)


def ref_macd_line(c, fast, slow):
    a, b = ref_ema(c, fast), ref_ema(c, slow)
    return [NAN if isnan(y) or isnan(x) else x - y for x, y in zip(a, b)]


def ref_stc(c, fast, slow, cycle):
    return ref_stoch_raw(ref_stoch_raw(ref_macd_line(c, fast, slow), cycle), cycle)


def ref_tdfi(c, p, sm):
    return ref_ema([NAN] * p + [abs(c[i] - c[i - p]) for i in range(p, len(c))], sm)


def ref_wae(c, fast, slow, sig, bb, mult):
    m = ref_macd_line(c, fast, slow)
    s = ref_sma(m, sig)
    sd = ref_rolling(c, bb, statistics.stdev)
    return [abs(a - b) for a, b in zip(m, s)], [2 * mult * x for x in sd]


def ref_smi(h, l, c, p, s1, s2):
    hh, ll = ref_rolling(h, p, max), ref_rolling(l, p, min)
    diff = [x - (a + b) * 0.5 for x, a, b in zip(c, hh, ll)]
    half = [(a - b) * 0.5 for a, b in zip(hh, ll)]
    num = ref_ema(ref_ema(diff, s1), s2)
    den = ref_ema(ref_ema(half, s1), s2)
    return [NAN if isnan(d) or abs(d) < 1e-10 else x / d * 100 for x, d in zip(num, den)]


def ref_coppock(c, p1, p2, w):
    s = [a + b for a, b in zip(ref_roc(c, p1), ref_roc(c, p2))]
    return ref_rolling(s, w, lambda win: sum((m + 1) * v for m, v in enumerate(win)) / (w * (w + 1) / 2))


def ref_pgo(h, l, c, p):
    m, a = ref_sma(c, p), ref_atr(h, l, c, p)
    return [NAN if isnan(x) or isnan(y) or abs(y) < 1e-10 else (cc - x) / y for cc, x, y in zip(c, m, a)]


def ref_bop(o, h, l, c):
    return [(cc - oo) / (hh - ll) if hh - ll > 1e-10 else 0.0 for oo, hh, ll, cc in zip(o, h, l, c)]


def ref_ssl(h, l, c, p):
    sh, sl = ref_sma(h, p), ref_sma(l, p)
    first, second = [NAN] * len(c), [NAN] * len(c)
    for i in range(p - 1, len(c)):
        first[i], second[i] = (sl[i], sh[i]) if c[i] > sh[i] else (sh[i], sl[i])
    return first, second


D = make_ohlcv(400, seed=21)
O, H, L, C = D["open"], D["high"], D["low"], D["close"]


def check(got, expected, rel=1e-9, abs_=1e-9):
    if isinstance(expected, tuple):
        assert isinstance(got, tuple) and len(got) == len(expected)
        for g, e in zip(got, expected):
            assert_series_close(g, e, rel=rel, abs_=abs_)
    else:
        assert_series_close(got, expected, rel=rel, abs_=abs_)


# ---- agreement with the references on realistic bars ------------------------

CASES = [
    ("qqe-default", lambda: vl.py_qqe(C, 14, 5, 4.236), lambda: ref_qqe(C, 14, 5, 4.236)),
    ("qqe-short", lambda: vl.py_qqe(C, 3, 2, 0.5), lambda: ref_qqe(C, 3, 2, 0.5)),
    ("er", lambda: vl.py_er(C, 10), lambda: ref_er(C, 10)),
    ("er-1", lambda: vl.py_er(C, 1), lambda: ref_er(C, 1)),
    ("bias", lambda: vl.py_bias(C, 20), lambda: ref_bias(C, 20)),
    ("psl", lambda: vl.py_psl(C, 12), lambda: ref_psl(C, 12)),
    ("psl-1", lambda: vl.py_psl(C, 1), lambda: ref_psl(C, 1)),
    ("rvi", lambda: vl.py_rvi(O, H, L, C, 10, 4), lambda: ref_rvi(O, H, L, C, 10, 4)),
    ("rvi-1", lambda: vl.py_rvi(O, H, L, C, 1, 1), lambda: ref_rvi(O, H, L, C, 1, 1)),
    ("inertia", lambda: vl.py_inertia(O, H, L, C, 14, 20), lambda: ref_inertia(O, H, L, C, 14, 20)),
    ("inertia-short", lambda: vl.py_inertia(O, H, L, C, 3, 5), lambda: ref_inertia(O, H, L, C, 3, 5)),
    ("alligator", lambda: vl.py_alligator(H, L, 13, 8, 5), lambda: ref_alligator(H, L, 13, 8, 5)),
    ("kst", lambda: vl.py_kst(C, 10, 15, 20, 30, 9), lambda: ref_kst(C, 10, 15, 20, 30, 9)),
    ("kst-small", lambda: vl.py_kst(C, 1, 2, 3, 4, 1), lambda: ref_kst(C, 1, 2, 3, 4, 1)),
    ("stc", lambda: vl.py_stc(C, 23, 50, 10), lambda: ref_stc(C, 23, 50, 10)),
    ("stc-fast-above-slow", lambda: vl.py_stc(C, 30, 12, 5), lambda: ref_stc(C, 30, 12, 5)),
    ("tdfi", lambda: vl.py_tdfi(C, 13, 3), lambda: ref_tdfi(C, 13, 3)),
    ("wae", lambda: vl.py_wae(C, 20, 40, 9, 20, 2.0), lambda: ref_wae(C, 20, 40, 9, 20, 2.0)),
    ("smi", lambda: vl.py_smi(H, L, C, 13, 25, 2), lambda: ref_smi(H, L, C, 13, 25, 2)),
    ("smi-short", lambda: vl.py_smi(H, L, C, 5, 3, 3), lambda: ref_smi(H, L, C, 5, 3, 3)),
    ("coppock", lambda: vl.py_coppock(C, 11, 14, 10), lambda: ref_coppock(C, 11, 14, 10)),
    ("pgo", lambda: vl.py_pgo(H, L, C, 14), lambda: ref_pgo(H, L, C, 14)),
    ("bop", lambda: vl.py_bop(O, H, L, C), lambda: ref_bop(O, H, L, C)),
    ("ssl", lambda: vl.py_ssl_channel(H, L, C, 10), lambda: ref_ssl(H, L, C, 10)),
]


@pytest.mark.parametrize("name, got, expected", CASES, ids=[c[0] for c in CASES])
def test_matches_reference(name, got, expected):
    check(got(), expected())


@pytest.mark.parametrize("fn, args, warm_up", [
    (vl.py_er, (C, 10), [10]),
    (vl.py_bias, (C, 20), [19]),
    (vl.py_psl, (C, 12), [12]),
    (vl.py_rvi, (O, H, L, C, 10, 4), [12, 15]),
    (vl.py_inertia, (O, H, L, C, 14, 20), [35]),
    (vl.py_alligator, (H, L, 13, 8, 5), [20, 12, 7]),
    (vl.py_kst, (C, 10, 15, 20, 30, 9), [44, 52]),
    (vl.py_stc, (C, 23, 50, 10), [49]),  # the first difference; its window holds one value
    (vl.py_tdfi, (C, 13, 3), [15]),
    (vl.py_wae, (C, 20, 40, 9, 20, 2.0), [47, 19]),
    (vl.py_coppock, (C, 11, 14, 10), [23]),
    (vl.py_pgo, (H, L, C, 14), [14]),
    (vl.py_ssl_channel, (H, L, C, 10), [9, 9]),
    (vl.py_qqe, (C, 14, 5), None),
])
def test_warm_up_counts(fn, args, warm_up):
    out = fn(*args) if fn is not vl.py_qqe else fn(*args, 4.236)
    lines = out if isinstance(out, tuple) else (out,)
    if warm_up is None:  # qqe: RSI 14 + smoothing 4; the change 1 more + its smoothing 4
        assert [leading_nans(x) for x in lines] == [18, 23, 0]
        return
    assert [leading_nans(x) for x in lines] == warm_up


# ---- agreement with TA-Lib where the definitions coincide -------------------

@pytest.fixture(scope="module")
def ta():
    return pytest.importorskip("talib"), pytest.importorskip("numpy")


def test_bop_agrees_with_talib(ta):
    t, np = ta
    got = vl.py_bop(O, H, L, C)
    assert_series_close(got, list(t.BOP(*(np.array(x) for x in (O, H, L, C)))), rel=1e-12)


def test_rate_of_change_agrees_with_talib_through_coppock(ta):
    t, np = ta
    c = np.array(C)
    expected = t.WMA(t.ROC(c, 11) + t.ROC(c, 14), 10)
    assert_series_close(vl.py_coppock(C, 11, 14, 10), list(expected), rel=1e-9)


def test_raw_stochastic_agrees_with_talib_fast_stochastic_through_stc(ta):
    t, np = ta
    c = np.array(C)
    fast, slow, cycle = 12, 26, 10
    m = t.EMA(c, fast) - t.EMA(c, slow)
    k1 = t.STOCHF(m, m, m, cycle, 1)[0]
    k2 = t.STOCHF(k1, k1, k1, cycle, 1)[0]
    got = vl.py_stc(C, fast, slow, cycle)
    # Ours reads windows of fewer values during the warm-up, and gives 50
    # (TA-Lib 0) on a flat window; compare where both read full, non-flat windows.
    start = slow + 2 * cycle - 3
    compared = [i for i in range(start, len(C)) if max(k1[i - cycle + 1:i + 1]) - min(k1[i - cycle + 1:i + 1]) > 1e-10]
    assert len(compared) > 250
    for i in compared:
        assert got[i] == pytest.approx(k2[i], rel=1e-9, abs=1e-9), i


# ---- stated edge cases ----------------------------------------------------------

def test_flat_window_gives_50_in_the_raw_stochastic():
    out = vl.py_stc([5.0] * 30, 2, 3, 4)
    assert out[6:] == [50.0] * 24


def test_bop_without_range_is_zero():
    assert vl.py_bop([1.0, 2.0], [3.0, 2.0], [1.0, 2.0], [2.0, 2.5]) == [0.5, 0.0]


def test_er_straight_line_and_flat():
    line = [1.0 + 0.5 * i for i in range(30)]
    assert vl.py_er(line, 5)[5:] == pytest.approx([1.0] * 25, rel=1e-14)
    assert vl.py_er([3.0] * 30, 5)[5:] == [0.0] * 25


def test_psl_rising_series_is_100_from_period():
    out = vl.py_psl([float(i) for i in range(20)], 4)
    assert all(isnan(x) for x in out[:4]) and out[4:] == [100.0] * 16


def test_kst_needs_ten_values_even_with_small_periods():
    with pytest.raises(ValueError) as info:
        vl.py_kst(C[:9], 1, 1, 1, 1, 1)
    assert str(info.value) == "Invalid period: 10 (must be > 0 and <= data length 9)"
    with pytest.raises(ValueError) as info:
        vl.py_kst(C[:12], 1, 1, 1, 1, 1)
    assert str(info.value) == "Invalid period: 15 (must be > 0 and <= data length 12)"


def test_alligator_jaw_is_shifted_even_with_period_one():
    jaw, teeth, lips = vl.py_alligator(H[:30], L[:30], 1, 1, 1)
    med = [(a + b) * 0.5 for a, b in zip(H[:30], L[:30])]
    assert all(isnan(x) for x in jaw[:8]) and jaw[8:] == med[:22]
    assert all(isnan(x) for x in teeth[:5]) and teeth[5:] == med[:25]
    assert all(isnan(x) for x in lips[:3]) and lips[3:] == med[:27]
    assert all(isnan(x) for x in vl.py_alligator(H[:8], L[:8], 1, 1, 1)[0])


def test_qqe_trend_is_never_nan():
    rsi_ma, trailing, trend = vl.py_qqe(C, 14, 5, 4.236)
    assert not any(isnan(x) for x in trend)
    assert set(trend) <= {1.0, -1.0, 0.0} and trend[:19] == [0.0] * 19 and isnan(trailing[18])


def test_ssl_lines_swap_without_memory():
    first, second = vl.py_ssl_channel(H, L, C, 10)
    sh = ref_sma(H, 10)
    swaps = sum(1 for i in range(10, len(C)) if (C[i] > sh[i]) != (C[i - 1] > sh[i - 1]))
    assert swaps > 5
    for i in range(9, len(C)):
        assert (first[i] < second[i]) == (C[i] > sh[i])


def test_inertia_needs_four_bars_for_the_fixed_signal():
    with pytest.raises(ValueError) as info:
        vl.py_inertia(O[:3], H[:3], L[:3], C[:3], 2, 2)
    assert str(info.value) == "Invalid period: 4 (must be > 0 and <= data length 3)"


def test_none_selects_the_defaults():
    assert same(vl.py_qqe(C, None, None, None), vl.py_qqe(C, 14, 5, 4.236))
    assert same(vl.py_er(C, None), vl.py_er(C, 10))
    assert same(vl.py_bias(C, None), vl.py_bias(C, 20))
    assert same(vl.py_psl(C, None), vl.py_psl(C, 12))
    assert same(vl.py_rvi(O, H, L, C, None, None), vl.py_rvi(O, H, L, C, 10, 4))
    assert same(vl.py_inertia(O, H, L, C, None, None), vl.py_inertia(O, H, L, C, 14, 20))
    assert same(vl.py_alligator(H, L, None, None, None), vl.py_alligator(H, L, 13, 8, 5))
    assert same(vl.py_kst(C, *[None] * 5), vl.py_kst(C, 10, 15, 20, 30, 9))
    assert same(vl.py_stc(C, None, None, None), vl.py_stc(C, 23, 50, 10))
    assert same(vl.py_tdfi(C, None, None), vl.py_tdfi(C, 13, 3))
    assert same(vl.py_wae(C, *[None] * 5), vl.py_wae(C, 20, 40, 9, 20, 2.0))
    assert same(vl.py_smi(H, L, C, None, None, None), vl.py_smi(H, L, C, 13, 25, 2))
    assert same(vl.py_coppock(C, None, None, None), vl.py_coppock(C, 11, 14, 10))
    assert same(vl.py_pgo(H, L, C, None), vl.py_pgo(H, L, C, 14))
    assert same(vl.py_ssl_channel(H, L, C, None), vl.py_ssl_channel(H, L, C, 10))


@pytest.mark.parametrize("name, sig", [
    ("py_qqe", "(close, rsi_period=14, smooth=5, multiplier=4.236)"),
    ("py_er", "(close, period)"),
    ("py_rvi", "(open, high, low, close, period, signal_period)"),
    ("py_kst", "(close, roc1, roc2, roc3, roc4, signal_period)"),
    ("py_wae", "(close, fast, slow, signal, bb_period, multiplier)"),
    ("py_bop", "(open, high, low, close)"),
    ("py_ssl_channel", "(high, low, close, period)"),
])
def test_text_signatures(name, sig):
    assert getattr(vl, name).__text_signature__ == sig


# ---- errors --------------------------------------------------------------------

def ip(p, n=len(C)):
    return f"Invalid period: {p} (must be > 0 and <= data length {n})"


@pytest.mark.parametrize("call, message", [
    (lambda: vl.py_qqe(C, 0, 5, 4.236), ip(0)),
    (lambda: vl.py_qqe(C, 14, 401, 4.236), ip(401)),
    (lambda: vl.py_qqe(C, 400, 5, 4.236), "Insufficient data: need at least 401 elements, got 400"),
    (lambda: vl.py_qqe(C, 14, 5, NAN), "Invalid value at index 0: multiplier (NaN) must be finite"),
    (lambda: vl.py_qqe(C, 0, 5, NAN), ip(0)),
    (lambda: vl.py_er(C, 0), ip(0)),
    (lambda: vl.py_er(C, 401), ip(401)),
    (lambda: vl.py_er(C, 400), "Insufficient data: need at least 401 elements, got 400"),
    (lambda: vl.py_bias(C, 401), ip(401)),
    (lambda: vl.py_psl(C, 0), ip(0)),
    (lambda: vl.py_rvi(O, H, L, C, 10, 0), ip(0)),
    (lambda: vl.py_rvi(O, H[:5], L, C, 10, 4), "Length mismatch: open=400, high=5"),
    (lambda: vl.py_inertia(O, H, L, C, 14, 0), ip(0)),
    (lambda: vl.py_alligator(H, L, 13, 0, 0), ip(0)),
    (lambda: vl.py_alligator(H, L, 401, 0, 5), ip(401)),
    (lambda: vl.py_kst(C, 10, 500, 20, 450, 9), ip(500)),
    (lambda: vl.py_kst(C, 10, 0, 20, 30, 9), ip(0)),
    (lambda: vl.py_kst(C, 0, 500, 20, 30, 9), ip(500)),
    (lambda: vl.py_kst(C, 10, 0, 20, 30, 401), ip(0)),
    (lambda: vl.py_kst(C, 10, 15, 20, 30, 0), ip(0)),
    (lambda: vl.py_stc(C, 23, 0, 10), ip(0)),
    (lambda: vl.py_tdfi(C, 401, 0), ip(401)),
    (lambda: vl.py_wae(C, 20, 40, 9, 0, 2.0), ip(0)),
    (lambda: vl.py_wae(C, 20, 40, 9, 20, float("inf")), "Invalid value at index 0: multiplier (inf) must be finite"),
    (lambda: vl.py_smi(H, L, C, 13, 25, 0), ip(0)),
    (lambda: vl.py_coppock(C, 11, 401, 10), ip(401)),
    (lambda: vl.py_coppock(C, 0, 14, 10), ip(0)),
    (lambda: vl.py_coppock(C, 0, 14, 0), ip(0)),
    (lambda: vl.py_coppock(C, 11, 14, 0), ip(0)),
    (lambda: vl.py_pgo(H, L, C, 400), "Insufficient data: need at least 401 elements, got 400"),
    (lambda: vl.py_pgo(H, L, C, 0), ip(0)),
    (lambda: vl.py_bop(O, H, L, [1.0, NAN]), "Length mismatch: open=400, close=2"),
    (lambda: vl.py_bop([], H, L, C), "Empty input: open cannot be empty"),
    (lambda: vl.py_ssl_channel(H, L, C, 0), ip(0)),
    (lambda: vl.py_er([1.0, NAN, 2.0], 1), "Invalid value at index 1: close contains non-finite value: NaN"),
])
def test_errors(call, message):
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value) == message

import math

import pytest

import vorn_library as vl
from conftest import assert_series_close, make_ohlcv, same

NAN = float("nan")


# ---- slow literal references -------------------------------------------------

def ref_psar(h, l, c, af_init, inc, af_max):
    n = len(c)
    long_ = c[0] < c[1]
    sar, trend = [0.0] * n, [0.0] * n
    sar[0] = l[0] if long_ else h[0]
    trend[0] = 1.0 if long_ else -1.0
    ep, af = (h[1] if long_ else l[1]), af_init
    for i in range(1, n):
        cand = sar[i - 1] + af * (ep - sar[i - 1])
        if long_:
            cand = min(cand, l[i - 1]) if i == 1 else min(cand, l[i - 1], l[i - 2])
            if l[i] < cand:
                long_, sar[i], ep, af = False, ep, l[i], af_init
            else:
                sar[i] = cand
                if i >= 2 and h[i] > ep:
                    ep, af = h[i], min(af + inc, af_max)
        else:
            cand = max(cand, h[i - 1]) if i == 1 else max(cand, h[i - 1], h[i - 2])
            if h[i] > cand:
                long_, sar[i], ep, af = True, ep, h[i], af_init
            else:
                sar[i] = cand
                if i >= 2 and l[i] < ep:
                    ep, af = l[i], min(af + inc, af_max)
        trend[i] = 1.0 if long_ else -1.0
    return sar, trend


def ref_sar(h, l, acc, mx):
    n = len(h)
    long_ = h[1] + l[1] > h[0] + l[0]
    out = [NAN] * n
    out[1] = l[0] if long_ else h[0]
    ep, af = (h[1] if long_ else l[1]), acc
    for i in range(2, n):
        cand = out[i - 1] + af * (ep - out[i - 1])
        if long_:
            cand = min(cand, l[1]) if i == 2 else min(cand, l[i - 1], l[i - 2])
            if l[i] < cand:
                long_, out[i], ep, af = False, ep, l[i], acc
            else:
                out[i] = cand
                if h[i] > ep:
                    ep, af = h[i], min(af + acc, mx)
        else:
            cand = max(cand, h[1]) if i == 2 else max(cand, h[i - 1], h[i - 2])
            if h[i] > cand:
                long_, out[i], ep, af = True, ep, h[i], acc
            else:
                out[i] = cand
                if l[i] < ep:
                    ep, af = l[i], min(af + acc, mx)
    return out


def ref_sarext(h, l, start, offset, ail, al, aml, ais, as_, ams):
    n = len(h)
    out = [0.0] * n
    out[0] = l[0] if abs(start) < 1e-10 else start
    ep, af, long_ = h[0], ail, True
    for i in range(1, n):
        cand = out[i - 1] + af * (ep - out[i - 1])
        prior = [l[i - 1]] if i == 1 else [l[i - 1], l[i - 2]]
        prior_h = [h[i - 1]] if i == 1 else [h[i - 1], h[i - 2]]
        if long_:
            if cand > l[i]:
                long_, af, out[i], ep = False, ais, ep + offset, l[i]
            else:
                if h[i] > ep:
                    af, ep = min(af + al, aml), h[i]
                out[i] = min([cand] + prior)
        else:
            if h[i] > cand:
                long_, af, out[i], ep = True, ail, ep - offset, h[i]
            else:
                if l[i] < ep:
                    af, ep = min(af + as_, ams), l[i]
                out[i] = max([cand] + prior_h)
    return out


def hl(d):
    return d["high"], d["low"]


# ---- agreement with the references on realistic bars ------------------------

@pytest.mark.parametrize("fn", ["py_psar", "py_parabolic_sar"])
@pytest.mark.parametrize("params", [(0.02, 0.02, 0.2), (0.01, 0.03, 0.5), (0.1, 0.1, 0.1)])
def test_psar_matches_reference(ohlcv, fn, params):
    got = getattr(vl, fn)(ohlcv["high"], ohlcv["low"], ohlcv["close"], *params)
    for g, e in zip(got, ref_psar(ohlcv["high"], ohlcv["low"], ohlcv["close"], *params)):
        assert_series_close(g, e, rel=1e-12, abs_=1e-12)
    assert set(got[1]) == {1.0, -1.0}


@pytest.mark.parametrize("seed", [7, 8])
@pytest.mark.parametrize("params", [(0.02, 0.2), (0.05, 0.3), (0.2, 0.2)])
def test_sar_matches_reference(seed, params):
    d = make_ohlcv(400, seed=seed)
    assert_series_close(vl.py_sar(*hl(d), *params), ref_sar(*hl(d), *params), rel=1e-12, abs_=1e-12)


@pytest.mark.parametrize("params", [
    (0.0, 0.0, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2),
    (95.0, 0.5, 0.01, 0.03, 0.3, 0.04, 0.01, 0.1),
    (-5.0, -0.25, 0.2, 0.2, 0.2, 0.02, 0.02, 0.02),
])
def test_sarext_matches_reference(ohlcv, params):
    assert_series_close(vl.py_sarext(*hl(ohlcv), *params), ref_sarext(*hl(ohlcv), *params), rel=1e-12, abs_=1e-12)


@pytest.mark.parametrize("seed", range(2, 10))
def test_sar_agrees_with_talib_except_where_talib_limits_a_reversal_to_the_bar(seed):
    talib = pytest.importorskip("talib")
    np = pytest.importorskip("numpy")
    d = make_ohlcv(400, seed=seed)
    h, l = np.array(d["high"]), np.array(d["low"])
    ours, theirs = vl.py_sar(*hl(d), 0.02, 0.2), talib.SAR(h, l, 0.02, 0.2)
    # The walks may start in different directions (TA-Lib reads the first
    # directional move); after the first reversal they coincide. On a reversal
    # bar TA-Lib also limits the new stop to that bar's range; we keep the
    # prior extreme point.
    compared = [i for i in range(20, 400) if theirs[i] not in (h[i], l[i])]
    assert len(compared) > 350
    for i in compared:
        assert ours[i] == pytest.approx(theirs[i], rel=1e-12), i


# ---- starts and the stated edge cases -----------------------------------------

def test_psar_two_bars_rising_close_starts_long():
    sar, trend = vl.py_psar([10.0, 11.0], [9.0, 10.0], [9.5, 10.5], 0.02, 0.02, 0.2)
    assert sar[0] == 9.0 and trend[0] == 1.0
    sar, trend = vl.py_psar([10.0, 11.0], [9.0, 10.0], [9.5, 9.5], 0.02, 0.02, 0.2)
    assert sar[0] == 10.0 and trend[0] == -1.0


def test_sar_starts_at_index_one_from_the_first_bar():
    up = vl.py_sar([10.0, 12.0, 13.0], [9.0, 11.0, 12.0], 0.02, 0.2)
    assert math.isnan(up[0]) and up[1] == 9.0
    down = vl.py_sar([10.0, 9.0, 8.0], [9.0, 8.0, 7.0], 0.02, 0.2)
    assert math.isnan(down[0]) and down[1] == 10.0
    assert same(vl.py_sar([10.0, 12.0], [9.0, 11.0], 0.02, 0.2), [NAN, 9.0])


def test_sarext_start_value_and_offset(ohlcv):
    h, l = hl(ohlcv)
    base = vl.py_sarext(h, l, 0.0, 0.0, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2)
    assert base[0] == l[0]
    assert vl.py_sarext(h, l, 1e-11, 0.0, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2)[0] == l[0]
    assert vl.py_sarext(h, l, -3.0, 0.0, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2)[0] == -3.0
    # The walk starts long, so the first reversal lands on the highest high so
    # far; the offset moves exactly that bar, by exactly its amount.
    shifted = vl.py_sarext(h, l, 0.0, 0.5, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2)
    k = next(i for i in range(len(h)) if shifted[i] != base[i])
    assert base[k] == max(h[:k])
    assert shifted[k] == base[k] + 0.5
    assert base[k] > h[k]


def test_none_selects_the_defaults(ohlcv):
    h, l, c = hl(ohlcv) + (ohlcv["close"],)
    assert same(vl.py_psar(h, l, c, None, None, None), vl.py_psar(h, l, c, 0.02, 0.02, 0.2))
    assert same(vl.py_parabolic_sar(h, l, c, None, None, None), vl.py_psar(h, l, c, 0.02, 0.02, 0.2))
    assert same(vl.py_sar(h, l, None, None), vl.py_sar(h, l, 0.02, 0.2))
    assert same(vl.py_sarext(h, l, *[None] * 8), vl.py_sarext(h, l, 0, 0, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2))


def test_psar_keyword_is_af_init_although_the_signature_shows_af_initial(ohlcv):
    h, l, c = hl(ohlcv) + (ohlcv["close"],)
    assert "af_initial" in vl.py_psar.__text_signature__
    assert same(vl.py_psar(h, l, c, af_init=0.05, af_increment=0.02, af_max=0.2), vl.py_psar(h, l, c, 0.05, 0.02, 0.2))
    with pytest.raises(TypeError, match="unexpected keyword argument 'af_initial'"):
        vl.py_psar(h, l, c, af_initial=0.05, af_increment=0.02, af_max=0.2)


@pytest.mark.parametrize("name, sig", [
    ("py_psar", "(high, low, close, af_initial=0.02, af_increment=0.02, af_max=0.2)"),
    ("py_parabolic_sar", "(high, low, close, af_init=0.02, af_increment=0.02, af_max=0.2)"),
    ("py_sar", "(high, low, acceleration=0.02, maximum=0.2)"),
    ("py_sarext", "(high, low, start_value, offset_on_reverse, af_init_long, af_long, af_max_long, "
                  "af_init_short, af_short, af_max_short)"),
])
def test_text_signatures(name, sig):
    assert getattr(vl, name).__text_signature__ == sig


# ---- errors --------------------------------------------------------------------

H2, L2, C2 = [10.0, 11.0], [9.0, 10.0], [9.5, 10.5]
IV = "Invalid value at index 0: "


@pytest.mark.parametrize("params, message", [
    ((0.3, 0.02, 0.2), "af_max (0.2) must be >= af_init (0.3)"),
    ((0.0, 0.02, 0.2), "af_init (0) must be > 0"),
    ((-0.01, 0.02, 0.2), "af_init (-0.01) must be > 0"),
    ((0.02, 0.0, 0.2), "af_increment (0) must be > 0"),
    ((0.02, 0.02, -1.0), "af_max (-1) must be > 0"),
    ((NAN, 0.02, 0.2), "af_init (NaN) must be > 0"),
    ((0.02, NAN, 0.2), "af_increment (NaN) must be > 0"),
    ((0.02, 0.02, NAN), "af_max (NaN) must be > 0"),
])
def test_psar_parameter_errors(params, message):
    for fn in (vl.py_psar, vl.py_parabolic_sar):
        with pytest.raises(ValueError) as info:
            fn(H2, L2, C2, *params)
        assert str(info.value) == IV + message


@pytest.mark.parametrize("params, message", [
    ((0.0, 0.2), "acceleration (0) must be > 0"),
    ((0.02, 0.0), "maximum (0) must be > 0"),
    ((0.3, 0.2), "maximum (0.2) must be >= acceleration (0.3)"),
    ((NAN, 0.2), "acceleration (NaN) must be > 0"),
    ((0.02, NAN), "maximum (NaN) must be > 0"),
])
def test_sar_parameter_errors(params, message):
    with pytest.raises(ValueError) as info:
        vl.py_sar(H2, L2, *params)
    assert str(info.value) == IV + message


DEFAULTS = [0.0, 0.0, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2]


@pytest.mark.parametrize("k, value, message", [
    (2, 0.0, "af_init_long (0) must be > 0"),
    (3, -1.0, "af_long (-1) must be > 0"),
    (4, 0.01, "af_max_long (0.01) must be >= af_init_long (0.02)"),
    (5, 0.0, "af_init_short (0) must be > 0"),
    (6, 0.0, "af_short (0) must be > 0"),
    (7, 0.01, "af_max_short (0.01) must be >= af_init_short (0.02)"),
    (2, NAN, "af_init_long (NaN) must be > 0"),
    (3, NAN, "af_long (NaN) must be > 0"),
    (4, NAN, "af_max_long (NaN) must be >= af_init_long (0.02)"),
    (5, NAN, "af_init_short (NaN) must be > 0"),
    (6, NAN, "af_short (NaN) must be > 0"),
    (7, NAN, "af_max_short (NaN) must be >= af_init_short (0.02)"),
    (0, NAN, "start_value (NaN) must be finite"),
    (0, float("inf"), "start_value (inf) must be finite"),
    (1, NAN, "offset_on_reverse (NaN) must be finite"),
    (1, float("-inf"), "offset_on_reverse (-inf) must be finite"),
])
def test_sarext_parameter_errors(k, value, message):
    params = list(DEFAULTS)
    params[k] = value
    with pytest.raises(ValueError) as info:
        vl.py_sarext(H2, L2, *params)
    assert str(info.value) == IV + message


def test_sarext_factor_checks_come_before_the_start_value_check():
    with pytest.raises(ValueError, match="af_long"):
        vl.py_sarext(H2, L2, NAN, 0.0, 0.02, 0.0, 0.2, 0.02, 0.02, 0.2)


def test_single_bar_and_check_order():
    # py_psar checks its factors before the length; py_sar and py_sarext after it.
    with pytest.raises(ValueError, match=r"^Invalid value at index 0: af_init \(0\)"):
        vl.py_psar([1.0], [1.0], [1.0], 0.0, 0.02, 0.2)
    with pytest.raises(ValueError, match=r"^Insufficient data: need at least 2 elements, got 1$"):
        vl.py_psar([1.0], [1.0], [1.0], 0.02, 0.02, 0.2)
    with pytest.raises(ValueError, match=r"^Insufficient data: need at least 2 elements, got 1$"):
        vl.py_sar([1.0], [1.0], 0.0, 0.2)
    with pytest.raises(ValueError, match=r"^Insufficient data: need at least 2 elements, got 1$"):
        vl.py_sarext([1.0], [1.0], NAN, 0.0, 0.0, 0.02, 0.2, 0.02, 0.02, 0.2)


@pytest.mark.parametrize("call, message", [
    (lambda: vl.py_psar([1.0, 2.0], [1.0], [1.0, 2.0], 0.02, 0.02, 0.2), "Length mismatch: high=2, low=1"),
    (lambda: vl.py_psar([1.0, 2.0], [1.0, 2.0], [1.0, NAN], 0.02, 0.02, 0.2),
     "Invalid value at index 1: close contains non-finite value: NaN"),
    (lambda: vl.py_sar([], [1.0], 0.02, 0.2), "Empty input: high cannot be empty"),
    (lambda: vl.py_sarext([1.0, 2.0], [1.0, 2.0, 3.0], *DEFAULTS), "Length mismatch: high=2, low=3"),
])
def test_series_errors(call, message):
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value) == message


def test_short_series_take_every_early_branch():
    # Bars 1 and 2 have their own limits; random short walks reach every
    # start direction and early reversal.
    import random
    rng = random.Random(3)
    early_reversals = 0
    for _ in range(300):
        n = rng.randint(2, 6)
        mid = [rng.uniform(9, 11) for _ in range(n)]
        h = [m + rng.uniform(0, 1) for m in mid]
        l = [m - rng.uniform(0, 1) for m in mid]
        c = [rng.uniform(lo, hi) for lo, hi in zip(l, h)]
        args = (0.3, 0.1, 0.5)
        got = vl.py_psar(h, l, c, *args)
        assert same(got, tuple(ref_psar(h, l, c, *args)))
        early_reversals += got[1][1] != got[1][0]
        assert same(vl.py_sar(h, l, 0.3, 0.5), ref_sar(h, l, 0.3, 0.5))
        ext = (0.0, 0.1, 0.3, 0.1, 0.5, 0.2, 0.2, 0.4)
        assert same(vl.py_sarext(h, l, *ext), ref_sarext(h, l, *ext))
    assert early_reversals > 20

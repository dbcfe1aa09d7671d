import math

import pytest

import vorn_library as vl
from conftest import assert_series_close, make_ohlcv, same

NAN = float("nan")


# ---- slow literal references -------------------------------------------------

def ref_chain(x):
    n = len(x)
    smooth, i_, q, i2, q2 = ([0.0] * n for _ in range(5))
    for t in range(10, n):
        smooth[t] = (x[t] + 2 * x[t - 2] + 3 * x[t - 4] + 3 * x[t - 6] + 2 * x[t - 8] + x[t - 10]) / 12
    for t in range(10, n):
        i_[t] = smooth[t]
        q[t] = (smooth[t - 2] + 2 * smooth[t - 4] + smooth[t - 6]) * 0.25
    for t in range(10, n):
        i2[t] = (4 * i_[t] + 3 * i_[t - 1] + 2 * i_[t - 2] + i_[t - 3]) / 10
        q2[t] = (4 * q[t] + 3 * q[t - 1] + 2 * q[t - 2] + q[t - 3]) / 10
    return i2, q2


def ref_dcperiod(x):
    i2, q2 = ref_chain(x)
    n = len(x)
    p = [0.0] * n
    for k in range(6, n - 1):
        re = i2[k] * i2[k + 1] + q2[k] * q2[k + 1]
        im = i2[k + 1] * q2[k] - q2[k + 1] * i2[k]
        a1 = math.atan(im / re) if abs(im) >= 1e-10 and abs(re) >= 1e-10 else 0.0
        d = a1 - math.atan(i2[k] * q2[k])
        p[k + 1] = p[k] if abs(d) < 0.1 else min(max(2 * math.pi / abs(d), 6.0), 50.0)
    return [NAN] * 32 + [(p[t] + 2 * p[t - 1] + p[t - 2]) * 0.25 for t in range(32, n)]


def ref_dcphase(x):
    i2, q2 = ref_chain(x)
    out = [NAN] * len(x)
    for t in range(32, len(x)):
        if abs(i2[t]) < 1e-10:
            out[t] = 0.0
        else:
            a = math.atan(q2[t] / i2[t]) * 57.29577951308232
            out[t] = a + 360 if a < 0 else a
    return out


def ref_trendmode(x):
    p = ref_dcperiod(x)
    out = [NAN] * len(x)
    out[63] = 0.0
    c = 1 if p[63] > 40 else 0
    for t in range(64, len(x)):
        if p[t] > 40 or p[t] - p[t - 1] > 1:
            c += 1
        elif p[t] < 15:
            c = max(c - 1, 0)
        out[t] = 1.0 if c > 3 else 0.0
    return out


def ref_mama(x, fast, slow):
    a0 = min(max(fast / 6, slow), fast)
    m, f = [x[0]], [x[0]]
    m.append((1 - a0) * x[0] + a0 * x[1])
    f.append((1 - a0 / 2) * x[0] + a0 / 2 * m[1])
    for k in range(2, 6):
        m.append((1 - a0) * m[-1] + a0 * x[k])
        f.append((1 - a0 / 2) * f[-1] + a0 / 2 * m[k])
    period = 6.0
    for k in range(6, len(x)):
        if x[k] != x[k - 1]:
            period = 0.075 * period + 0.54
        period = min(max(period, 6.0), 50.0)
        a = min(max(fast / period, slow), fast)
        m.append((1 - a) * m[-1] + a * x[k])
        f.append((1 - a / 2) * f[-1] + a / 2 * m[k])
    return m, f


CLOSE = make_ohlcv(400, seed=5)["close"]
# Deviations from the mean at a small scale: the period leaves its clamp and
# the |delta| < 0.1 branch is taken, unlike on price levels.
_mean = sum(CLOSE) / len(CLOSE)
SMALL = [(c - _mean) * 0.003 for c in CLOSE]
WAVE = [0.02 * math.sin(2 * math.pi * i / 25) + 0.001 * math.cos(i) for i in range(300)]
INPUTS = {"price": CLOSE, "small": SMALL, "wave": WAVE}


# ---- agreement with the references -------------------------------------------

@pytest.mark.parametrize("data", INPUTS)
def test_dcperiod_matches_reference(data):
    got = vl.py_ht_dcperiod(INPUTS[data])
    assert_series_close(got, ref_dcperiod(INPUTS[data]), rel=1e-12, abs_=1e-12)
    if data != "price":
        assert len({round(v, 6) for v in got[32:]}) > 10


def test_price_levels_put_the_period_at_its_lower_clamp():
    assert set(vl.py_ht_dcperiod(CLOSE)[40:]) == {6.0}
    assert set(vl.py_ht_trendmode(CLOSE)[63:]) == {0.0}


@pytest.mark.parametrize("data", INPUTS)
def test_dcphase_phasor_and_sine_match_reference(data):
    x = INPUTS[data]
    phase = vl.py_ht_dcphase(x)
    assert_series_close(phase, ref_dcphase(x), rel=1e-12, abs_=1e-12)
    assert all(0 <= v < 90 or 270 < v < 360 for v in phase[32:])
    i2, q2 = ref_chain(x)
    assert_series_close(vl.py_ht_phasor(x)[0], [NAN] * 32 + i2[32:], rel=1e-12, abs_=1e-15)
    assert_series_close(vl.py_ht_phasor(x)[1], [NAN] * 32 + q2[32:], rel=1e-12, abs_=1e-15)
    sine, lead = vl.py_ht_sine(x)
    assert_series_close(sine, [NAN] * 32 + [math.sin(p * 0.017453292519943295) for p in phase[32:]])
    assert_series_close(lead, [NAN] * 32 + [math.sin((p + 45) * 0.017453292519943295) for p in phase[32:]])


@pytest.mark.parametrize("data", INPUTS)
def test_trendmode_matches_reference(data):
    x = INPUTS[data]
    assert same(vl.py_ht_trendmode(x), ref_trendmode(x))


def test_trendmode_counts_a_long_period_up():
    x = [(i % 40) / 1000 for i in range(200)]
    mode = vl.py_ht_trendmode(x)
    assert same(mode, ref_trendmode(x))
    assert 1.0 in mode and mode[63] == 0.0


@pytest.mark.parametrize("data", INPUTS)
@pytest.mark.parametrize("limits", [(0.5, 0.05), (0.9, 0.2), (0.1, 0.1), (0.0, 0.0), (1.0, 0.0)])
def test_mama_matches_reference(data, limits):
    for g, e in zip(vl.py_mama(INPUTS[data], *limits), ref_mama(INPUTS[data], *limits)):
        assert_series_close(g, e, rel=1e-12, abs_=1e-12)


def test_mama_is_a_fixed_exponential_average():
    mama, fama = vl.py_mama(CLOSE, 0.5, 0.05)
    a = 0.5 / 6
    for k in range(1, len(CLOSE)):
        assert mama[k] == pytest.approx((1 - a) * mama[k - 1] + a * CLOSE[k], rel=1e-14)
        assert fama[k] == pytest.approx((1 - a / 2) * fama[k - 1] + a / 2 * mama[k], rel=1e-14)


# ---- stated edge cases ----------------------------------------------------------

@pytest.mark.parametrize("fn", ["py_ht_dcperiod", "py_ht_dcphase", "py_ht_phasor", "py_ht_sine"])
def test_warm_up_and_minimum_length(fn):
    f = getattr(vl, fn)
    with pytest.raises(ValueError) as info:
        f(CLOSE[:32])
    assert str(info.value) == "Insufficient data: need at least 33 elements, got 32"
    out = f(CLOSE[:33])
    for line in out if isinstance(out, tuple) else (out,):
        assert len(line) == 33 and all(math.isnan(v) for v in line[:32]) and not math.isnan(line[32])


def test_zero_input_gives_zero_phase_and_period():
    assert vl.py_ht_dcphase([0.0] * 40)[32:] == [0.0] * 8
    assert vl.py_ht_dcperiod([0.0] * 40)[32:] == [0.0] * 8


def test_trendmode_minimum_length():
    with pytest.raises(ValueError) as info:
        vl.py_ht_trendmode(CLOSE[:62])
    assert str(info.value) == "Insufficient data: need at least 63 elements, got 62"
    assert all(math.isnan(v) for v in vl.py_ht_trendmode(CLOSE[:63]))
    out = vl.py_ht_trendmode(CLOSE[:64])
    assert all(math.isnan(v) for v in out[:63]) and out[63] == 0.0


def test_mama_constant_series_stays_constant():
    mama, fama = vl.py_mama([42.5] * 50, 0.5, 0.05)
    assert mama == pytest.approx([42.5] * 50, rel=1e-15) and fama == pytest.approx([42.5] * 50, rel=1e-15)


def test_mama_none_selects_the_defaults():
    assert same(vl.py_mama(CLOSE, None, None), vl.py_mama(CLOSE, 0.5, 0.05))


# ---- errors --------------------------------------------------------------------

@pytest.mark.parametrize("fast, slow, message", [
    (1.5, 0.05, "Parameter fast_limit out of range: 1.5 (valid range: 0..1)"),
    (-0.1, 0.05, "Parameter fast_limit out of range: -0.1 (valid range: 0..1)"),
    (NAN, 0.05, "Parameter fast_limit out of range: NaN (valid range: 0..1)"),
    (float("inf"), 0.05, "Parameter fast_limit out of range: inf (valid range: 0..1)"),
    (0.5, -0.01, "Parameter slow_limit out of range: -0.01 (valid range: 0..1)"),
    (0.5, NAN, "Parameter slow_limit out of range: NaN (valid range: 0..1)"),
    (0.5, float("-inf"), "Parameter slow_limit out of range: -inf (valid range: 0..1)"),
    (0.2, 0.3, "Parameter slow_limit out of range: 0.3 (valid range: 0..0.2)"),
])
def test_mama_limit_errors(fast, slow, message):
    with pytest.raises(ValueError) as info:
        vl.py_mama(CLOSE, fast, slow)
    assert str(info.value) == message


@pytest.mark.parametrize("call, message", [
    (lambda: vl.py_mama([1.0] * 5, 0.5, 0.05), "Insufficient data: need at least 6 elements, got 5"),
    (lambda: vl.py_mama([1.0] * 5, 2.0, 0.05), "Insufficient data: need at least 6 elements, got 5"),
    (lambda: vl.py_mama([], 0.5, 0.05), "Empty input: values cannot be empty"),
    (lambda: vl.py_ht_dcperiod([1.0, NAN]), "Invalid value at index 1: values contains non-finite value: NaN"),
    (lambda: vl.py_ht_trendmode([1.0, float("inf")]), "Invalid value at index 1: values contains non-finite value: inf"),
    (lambda: vl.py_ht_sine([]), "Empty input: values cannot be empty"),
])
def test_input_errors(call, message):
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value) == message


@pytest.mark.parametrize("name", ["py_ht_dcperiod", "py_ht_dcphase", "py_ht_phasor", "py_ht_sine",
                                  "py_ht_trendmode", "py_mama"])
def test_docstrings_warn_about_the_fixed_chain(name):
    doc = getattr(vl, name).__doc__
    assert "not the published" in doc

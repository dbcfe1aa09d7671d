import math

import pytest

import vorn_library as vl
from conftest import assert_series_close, leading_nans, make_ohlcv, ref_ema, ref_sma, same

NAN = float("nan")


# ---- slow literal references -------------------------------------------------

def ref_wma(v, p):
    out, run = [], []
    for x in v:
        if math.isnan(x):
            out.append(NAN)
            run = []
            continue
        run.append(x)
        if len(run) < p:
            out.append(NAN)
        else:
            w = run[-p:]
            out.append(sum((k + 1) * w[k] for k in range(p)) / (p * (p + 1) / 2))
    return out


def combine(a, b, fa, fb):
    return [NAN if math.isnan(x) or math.isnan(y) else fa * x - fb * y for x, y in zip(a, b)]


def ref_hma(v, p):
    raw = combine(ref_wma(v, p // 2), ref_wma(v, p), 2, 1)
    out = ref_wma(raw, int(math.sqrt(p)))
    return out if any(not math.isnan(x) for x in out) else raw


def ref_dema(v, p):
    a = 2 / (p + 1)
    e1 = ref_ema(v, p, a)
    return combine(e1, ref_ema(e1, p, a), 2, 1)


def ref_tema(v, p):
    a = 2 / (p + 1)
    e1 = ref_ema(v, p, a)
    e2 = ref_ema(e1, p, a)
    e3 = ref_ema(e2, p, a)
    if all(math.isnan(x) for x in e3):
        return ref_dema(v, p)
    return [NAN if math.isnan(x) or math.isnan(y) or math.isnan(z) else (3 * x - 3 * y) + z
            for x, y, z in zip(e1, e2, e3)]


REFERENCES = {
    "py_sma": ref_sma,
    "py_ema": lambda v, p: ref_ema(v, p, 2 / (p + 1)),
    "py_rma": lambda v, p: ref_ema(v, p, 1 / p),
    "py_wma": ref_wma,
    "py_hma": ref_hma,
    "py_dema": ref_dema,
    "py_tema": ref_tema,
}

WARMUP = {
    "py_sma": lambda p: p - 1,
    "py_ema": lambda p: p - 1,
    "py_rma": lambda p: p - 1,
    "py_wma": lambda p: p - 1,
    "py_hma": lambda p: p + int(math.sqrt(p)) - 2,
    "py_dema": lambda p: 2 * p - 2,
    "py_tema": lambda p: 3 * p - 3,
}


@pytest.mark.parametrize("name", sorted(REFERENCES))
@pytest.mark.parametrize("period", [2, 9, 30])
def test_matches_literal_reference_and_warmup(ohlcv, name, period):
    close = ohlcv["close"]
    got = getattr(vl, name)(close, period)
    assert_series_close(got, REFERENCES[name](close, period), rel=1e-12)
    assert leading_nans(got) == WARMUP[name](period)


@pytest.mark.parametrize("name, values, period, expected", [
    ("py_sma", [1, 2, 3, 4, 5], 3, [NAN, NAN, 2.0, 3.0, 4.0]),
    ("py_sma", [1, 2, 3, 4, 5], 5, [NAN] * 4 + [3.0]),
    ("py_ema", [1, 2, 3, 4, 5], 3, [NAN, NAN, 2.0, 3.0, 4.0]),
    ("py_rma", [1, 2, 3, 4, 5], 3, [NAN, NAN, 2.0, 8 / 3, 31 / 9]),
    ("py_wma", [1, 2, 3], 3, [NAN, NAN, 14 / 6]),
    ("py_ema", [3.0, -1.5, 7.25], 1, [3.0, -1.5, 7.25]),
    ("py_rma", [3.0, -1.5, 7.25], 1, [3.0, -1.5, 7.25]),
])
def test_small_cases(name, values, period, expected):
    assert_series_close(getattr(vl, name)(values, period), expected, rel=1e-15)


@pytest.mark.parametrize("name", sorted(REFERENCES))
@pytest.mark.parametrize("values, period, message", [
    ([], 0, "Empty input: values cannot be empty"),
    ([1.0, float("inf"), NAN], 0, "Invalid value at index 1: values contains non-finite value: inf"),
    ([1.0, 2.0], 0, "Invalid period: 0 (must be > 0 and <= data length 2)"),
    ([1.0, 2.0], 3, "Invalid period: 3 (must be > 0 and <= data length 2)"),
    ([1.0, 2.0], 2 ** 64 - 1, "Invalid period: 18446744073709551615 (must be > 0 and <= data length 2)"),
])
def test_validation_order_and_messages(name, values, period, message):
    f = getattr(vl, name)
    assert f.__text_signature__ == "(values, period)"
    with pytest.raises(ValueError) as e:
        f(values, period)
    assert str(e.value) == message


def test_hma_period_one_reports_the_derived_half_period():
    with pytest.raises(ValueError, match=r"^Invalid period: 0 \(must be > 0 and <= data length 5\)$"):
        vl.py_hma([1.0, 2.0, 3.0, 4.0, 5.0], 1)


def test_hma_falls_back_to_the_raw_line_when_too_short():
    v = [1.0, 3.0, 2.0, 5.0, 4.0, 6.0, 8.0, 7.0, 9.0, 10.0]
    got = vl.py_hma(v, 9)  # the final WMA(3) needs 11 values
    assert leading_nans(got) == 8
    assert_series_close(got, combine(ref_wma(v, 4), ref_wma(v, 9), 2, 1))


def test_tema_needs_three_periods_else_dema():
    v = [float(x) for x in range(1, 11)]
    got = vl.py_tema(v, 4)
    assert leading_nans(got) == 9 and not math.isnan(got[9])
    assert_series_close(vl.py_tema(v, 5), vl.py_dema(v, 5), rel=0, abs_=0)
    assert leading_nans(vl.py_tema(v, 5)) == 8


@pytest.mark.parametrize("name", ["py_sma", "py_wma"])
def test_constant_series_stays_exact_across_rebuilds(name):
    got = getattr(vl, name)([2.0] * 5000, 7)
    assert all(x == 2.0 for x in got[6:])


@pytest.mark.parametrize("name", ["py_sma", "py_wma"])
def test_long_series_does_not_drift(long_ohlcv, name):
    # Large offset plus small moves is where uncompensated sliding sums drift.
    v = [1e6 + x for x in long_ohlcv["close"]]
    got = getattr(vl, name)(v, 50)
    ref = REFERENCES[name](v, 50)
    assert_series_close(got, ref, rel=1e-14, abs_=0)


def _kahan(s, c, x):
    y = x - c
    t = s + y
    return t, (t - s) - y


def literal_sma(values, period):
    """The simple average step by step: one compensated sum, the leaving value
    subtracted, and on every 1000th slide the sum recomputed over the window
    with its compensation then reset to 0."""
    out = [math.nan] * len(values)
    s = c = 0.0
    count = steps = 0
    for i, x in enumerate(values):
        count += 1
        s, c = _kahan(s, c, x)
        if count == period:
            out[i] = s / period
        elif count > period:
            count, steps = period, steps + 1
            if steps == 1000:
                s = c = 0.0
                for k in range(i - period + 1, i + 1):
                    s, c = _kahan(s, c, values[k])
                c, steps = 0.0, 0
            else:
                s, c = _kahan(s, c, -values[i - period])
            out[i] = s / period
    return out


@pytest.mark.parametrize("period", [1, 2, 7, 999, 1000, 1001])
def test_sma_is_bit_for_bit_the_stepwise_sum_across_recomputations(period):
    close = make_ohlcv(3500, seed=5)["close"]
    assert same(vl.py_sma(close, period), literal_sma(close, period))


def literal_ema_stage(values, period):
    """One exponential average as the core steps it: a compensated seed sum
    over the first `period` values, then avg * (1 - alpha) + x * alpha; a NaN
    restarts it."""
    alpha = 2.0 / (period + 1)
    keep = 1.0 - alpha
    out = [math.nan] * len(values)
    s = c = 0.0
    count, avg = 0, math.nan
    for i, x in enumerate(values):
        if math.isnan(x):
            s = c = 0.0
            count, avg = 0, math.nan
        elif count < period:
            s, c = _kahan(s, c, x)
            count += 1
            if count == period:
                avg = s / period
                out[i] = avg
        else:
            avg = avg * keep + x * alpha
            out[i] = avg
    return out


def literal_cascade(values, period, k):
    stages = [values]
    for _ in range(k):
        stages.append(literal_ema_stage(stages[-1], period))
    return stages[1:]


def literal_t3(values, period, a=0.7):
    e = literal_cascade(values, period, 6)
    c1, c2 = -(a * a * a), 3.0 * (a * a) + 3.0 * (a * a * a)
    c3, c4 = -6.0 * (a * a) - 3.0 * a - 3.0 * (a * a * a), 1.0 + 3.0 * a + a * a * a + 3.0 * (a * a)
    return [math.nan if any(math.isnan(s[i]) for s in e[2:]) else
            c4 * e[2][i] + (c3 * e[3][i] + (c2 * e[4][i] + c1 * e[5][i])) for i in range(len(values))]


def literal_trix(values, period):
    e3 = literal_cascade(values, period, 3)[2]
    return [math.nan if i == 0 or math.isnan(e3[i]) or math.isnan(e3[i - 1]) or abs(e3[i - 1]) < 1e-10
            else (e3[i] - e3[i - 1]) / e3[i - 1] * 100.0 for i in range(len(values))]


CASCADES = {  # name: (call, literal reference)
    "dema": (vl.py_dema, lambda v, p: [math.nan if math.isnan(a) or math.isnan(b) else 2.0 * a - b
                             for a, b in zip(*literal_cascade(v, p, 2))]),
    "tema": (vl.py_tema, lambda v, p: [math.nan if math.isnan(a) or math.isnan(b) or math.isnan(c) else (3.0 * a - 3.0 * b) + c
                             for a, b, c in zip(*literal_cascade(v, p, 3))]),
    "t3": (lambda v, p: vl.py_t3(v, p, 0.7), literal_t3),
    "trix": (vl.py_trix, literal_trix),
}


@pytest.mark.parametrize("name", sorted(CASCADES))
@pytest.mark.parametrize("spike", [None, 1e301, 1.6e308])
def test_cascades_are_bit_for_bit_the_stage_by_stage_averages(name, spike):
    # The stages run skewed, a bar's later stages a few steps after its first,
    # while every value stays far from overflow; a huge value hands the rest of
    # the series to the plain loop, and an overflowing one (its NaN) to the
    # stage-by-stage form.
    values = make_ohlcv(1200, seed=3)["close"]
    if spike is not None:
        values[700] = values[701] = spike
        values[702] = -spike
    call, literal = CASCADES[name]
    for period in (2, 5):
        assert same(call(values, period), literal(values, period))


def literal_sma_runs(values, period):
    """literal_sma over each NaN-free run on its own (a NaN restarts the average)."""
    out, i = [math.nan] * len(values), 0
    while i < len(values):
        if math.isnan(values[i]):
            i += 1
            continue
        j = i
        while j < len(values) and not math.isnan(values[j]):
            j += 1
        out[i:j] = literal_sma(values[i:j], period)
        i = j
    return out


@pytest.mark.parametrize("n, period", [(n, p) for n in (5_500, 40_003) for p in (2, 9, 10, 2001, 33_000) if p <= n])
@pytest.mark.parametrize("kind", ["plain", "huge", "small", "large", "tiny", "zeros"])
def test_trima_is_bit_for_bit_the_average_of_the_average(n, period, kind):
    # Short periods run both averages in one pass, sixteen or eight stretches
    # to a pair of vectors or one (at 5,500 bars six of them, the last cut
    # short by the series' end, and copies of the first) and the last few
    # alone; long periods run the averages chunk by chunk, the outer one close
    # behind the inner one. Huge values overflow the inner sums into inf and
    # NaN, which restart the outer average. The vectors divide without a
    # division, for values of magnitude 2^-400 to 2^400 and zeros: small and
    # large values sit just inside that range, tiny ones outside it.
    values = make_ohlcv(n, seed=4)["close"]
    if kind == "huge":
        values[n // 2:n // 2 + 50] = [1.7e308] * 50
    scale = {"small": 2.0 ** -401, "large": 2.0 ** 388, "tiny": 2.0 ** -412}.get(kind, 1.0)
    values = [v * scale for v in values]
    if kind == "zeros":
        values[n // 3:n // 3 + 3000] = [0.0, -0.0, 0.0] * 1000
    half = period // 2
    want = literal_sma_runs(literal_sma_runs(values, half + period % 2), half + 1)
    assert same(vl.py_trima(values, period), want)

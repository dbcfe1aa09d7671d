"""Studies that check their inputs' finiteness inside their own pass must report
exactly what checking first reports: the first bad value of the first bad
series, ahead of length and period errors that come after it, and nothing at all
for clean input. Numpy input takes the same path (read in place)."""
import math

import numpy as np
import pytest

import vorn_library as vl

GOOD = [10.0 + (i * 7 % 5) for i in range(30)]
SHORT = GOOD[:20]


def with_bad(i, x=math.nan):
    s = list(GOOD)
    s[i] = x
    return s


CALLS = {
    "atr": lambda h, l, c, v, p: vl.py_atr(h, l, c, p),
    "natr": lambda h, l, c, v, p: vl.py_natr(h, l, c, p),
    "ad": lambda h, l, c, v, p: vl.py_ad(h, l, c, v),
    "adosc": lambda h, l, c, v, p: vl.py_adosc(h, l, c, v, p, p + 2),
    "adx": lambda h, l, c, v, p: vl.py_adx(h, l, c, p),
    "dx": lambda h, l, c, v, p: vl.py_dx(h, l, c, p),
    "dmi": lambda h, l, c, v, p: vl.py_dmi(h, l, c, p),
}

CASES = [
    # (high, low, close, volume, period, message)
    (with_bad(7), GOOD, GOOD, GOOD, 3, "Invalid value at index 7: high contains non-finite value: NaN"),
    (with_bad(7), SHORT, GOOD, GOOD, 3, "Invalid value at index 7: high contains non-finite value: NaN"),
    (GOOD, with_bad(29, math.inf), GOOD, GOOD, 3, "Invalid value at index 29: low contains non-finite value: inf"),
    (GOOD, GOOD, with_bad(0, -math.inf), GOOD, 3, "Invalid value at index 0: close contains non-finite value: -inf"),
    (GOOD, SHORT, with_bad(3), GOOD, 3, "Length mismatch: high=30, low=20"),
]


@pytest.mark.parametrize("name", sorted(CALLS))
@pytest.mark.parametrize("case", CASES, ids=range(len(CASES)))
@pytest.mark.parametrize("as_array", [False, True])
def test_first_bad_value_in_order(name, case, as_array):
    *series, period, message = case
    if as_array:
        series = [np.asarray(s, dtype=np.float64) for s in series]
    with pytest.raises(ValueError) as e:
        CALLS[name](*series, period)
    assert str(e.value) == message


@pytest.mark.parametrize("name", ["atr", "natr", "adx", "dx", "dmi"])
def test_bad_value_before_bad_period(name):
    with pytest.raises(ValueError, match="^Invalid value at index 29: close contains non-finite value: NaN$"):
        CALLS[name](GOOD, GOOD, with_bad(29), GOOD, 40)
    with pytest.raises(ValueError, match="^Insufficient data: need at least 41 elements, got 30$"):
        CALLS[name](GOOD, GOOD, GOOD, GOOD, 40)


@pytest.mark.parametrize("where", [0, 15, 29])
def test_volume_and_obv_report_volume(where):
    bad = with_bad(where, math.inf)
    msg = f"Invalid value at index {where}: volume contains non-finite value: inf"
    for call in (lambda: vl.py_obv(GOOD, bad), lambda: vl.py_ad(GOOD, GOOD, GOOD, bad),
                 lambda: vl.py_adosc(GOOD, GOOD, GOOD, bad, 3, 10)):
        with pytest.raises(ValueError) as e:
            call()
        assert str(e.value) == msg


# Long series through studies that check in their own pass. The sliding windows
# run their stretches on vectors that take only finite input and hand anything
# else back to the scalar steps; the cascades, chunked and element-wise passes
# and the candlestick walk watch as they go. The bad value must be found
# wherever it lies: in a first window, a vector stretch, a stretch's scalar
# tail, the stretches left over after the last full batch, the last bar.
LONG = 100.0 + np.sin(np.arange(40_003) * 0.01) * 5.0
SLIDING = {
    "sma": (lambda s, p: vl.py_sma(s, p), "values"),
    "trima": (lambda s, p: vl.py_trima(s, p), "values"),
    "wma": (lambda s, p: vl.py_wma(s, p), "values"),
    "sum": (lambda s, p: vl.py_sum(s, p), "values"),
    "var": (lambda s, p: vl.py_var(s, p), "values"),
    "zscore": (lambda s, p: vl.py_zscore(s, p), "values"),
    "bollinger": (lambda s, p: vl.py_bollinger_bands(s, p, 2.0), "close"),
    "linearreg": (lambda s, p: vl.py_linearreg(s, p), "values"),
    "slope": (lambda s, p: vl.py_linearreg_slope(s, p), "values"),
    "angle": (lambda s, p: vl.py_linearreg_angle(s, p), "values"),
    "intercept": (lambda s, p: vl.py_linearreg_intercept(s, p), "values"),
    "tsf": (lambda s, p: vl.py_tsf(s, p), "values"),
    "cfo": (lambda s, p: vl.py_cfo(s, p), "close"),
    "regression": (lambda s, p: vl.py_linear_regression(s, p), "y_values"),
    "standard_error": (lambda s, p: vl.py_standard_error(s, p), "y_values"),
    "cti": (lambda s, p: vl.py_cti(s, p), "close"),
    # two series: the bad value in the second, the first clean
    "correl": (lambda s, p: vl.py_correl(LONG, s, p), "values2"),
    "correlation": (lambda s, p: vl.py_correlation(LONG, s, p), "y"),
    "covariance": (lambda s, p: vl.py_covariance(LONG, s, p), "y"),
    "beta": (lambda s, p: vl.py_beta(LONG, s, p), "benchmark_returns"),
    # the exponential cascades, skewed or not
    "dema": (lambda s, p: vl.py_dema(s, p), "values"),
    "tema": (lambda s, p: vl.py_tema(s, p), "values"),
    "t3": (lambda s, p: vl.py_t3(s, p, 0.7), "values"),
    "trix": (lambda s, p: vl.py_trix(s, p), "close"),
    "kama": (lambda s, p: vl.py_kama(s, p, 2, 30), "values"),
    "macd": (lambda s, p: vl.py_macd(s, p, p + 12, 9), "close"),
    "uo": (lambda s, p: vl.py_ultimate_oscillator(LONG, LONG, s, p, p + 1, 2 * p), "close"),
    # a high of -inf drops out of the pressures' max: the bar itself is checked
    "uo_high": (lambda s, p: vl.py_ultimate_oscillator(s, LONG - 1.0, LONG, p, p + 1, 2 * p), "high"),
    # Wilder's averages in segments: the bad value stays in one of them
    "rsi": (lambda s, p: vl.py_rsi(s, p), "close"),
    "cmo": (lambda s, p: vl.py_cmo(s, p), "close"),
    # the average true range in segments: a bad close can hide in the range's max
    "atr_high": (lambda s, p: vl.py_atr(s, LONG - 1.0, LONG, p), "high"),
    "atr_low": (lambda s, p: vl.py_atr(LONG + 1.0, s, LONG, p), "low"),
    "atr_close": (lambda s, p: vl.py_atr(LONG + 1.0, LONG - 1.0, s, p), "close"),
    "natr_close": (lambda s, p: vl.py_natr(LONG + 1.0, LONG - 1.0, s, p), "close"),
    # element-wise, several columns
    "bop": (lambda s, p: vl.py_bop(LONG, LONG, s, LONG), "low"),
    "true_range": (lambda s, p: vl.py_true_range(LONG, LONG, s, p), "close"),
    # candlestick detectors, through their shared walk
    "morning_star": (lambda s, p: vl.py_morning_star(LONG, LONG, s, LONG), "low"),
    "tweezers_bottom": (lambda s, p: vl.py_tweezers_bottom(LONG, LONG, s), "close"),
}


@pytest.mark.parametrize("name", sorted(SLIDING))
@pytest.mark.parametrize("where", [0, 13, 14, 1013, 5_000, 15_999, 17_020, 39_500, 40_002])
@pytest.mark.parametrize("bad", [math.nan, -math.inf])
def test_sliding_reports_first_bad_value(name, where, bad):
    call, arg = SLIDING[name]
    s = LONG.copy()
    s[where] = bad
    text = "NaN" if math.isnan(bad) else "-inf"
    message = f"Invalid value at index {where}: {arg} contains non-finite value: {text}"
    for series in (s, list(s)):
        with pytest.raises(ValueError) as e:
            call(series, 14)
        assert str(e.value) == message
    with pytest.raises(ValueError) as e:
        call(s, 40_004)  # the value is reported before the period
    assert str(e.value) == message
    if where + 700 < len(s):
        s[where + 700] = math.inf  # a later one is not the one reported
        with pytest.raises(ValueError) as e:
            call(s, 14)
        assert str(e.value) == message


@pytest.mark.parametrize("call", [vl.py_correl, vl.py_beta, vl.py_covariance])
def test_two_series_report_the_first_series_first(call):
    a, b = LONG.copy(), LONG.copy()
    a[20_000], b[3] = math.nan, math.nan
    for x, y in ((a, b), (list(a), list(b))):
        with pytest.raises(ValueError, match="^Invalid value at index 20000: "):
            call(x, y, 14)


@pytest.mark.parametrize("name", ["var", "zscore", "slope", "bollinger", "correl", "standard_error"])
def test_periods_that_read_nothing_still_check(name):
    # period 1 (2 for the standard error) computes no window sums
    call, arg = SLIDING[name]
    s = LONG.copy()
    s[5] = math.inf
    with pytest.raises(ValueError, match=f"^Invalid value at index 5: {arg} contains non-finite value: inf$"):
        call(s, 2 if name == "standard_error" else 1)

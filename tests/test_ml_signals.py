import math

import pytest

import vorn_library as vl
import ml_reference as ref
from conftest import assert_series_close, make_ohlcv, same

NAN = float("nan")
BIG = 2**64 - 1


@pytest.fixture(scope="module")
def data():
    return ref.market(vl, 400, 21)


def ridge_fit(alpha):
    return lambda rows, y: ref.ridge(rows, y, alpha if alpha > 0 else 0.0)


def levels(close, a, side):
    a = 0.0 if math.isnan(a) else a
    return close - side * 2 * a, close + side * 3 * a


def ref_supertrend_ml(d, st_length, mult, model_type, lookback, window):
    h, l, c = d["high"], d["low"], d["close"]
    line, direction = vl.py_supertrend(h, l, c, st_length, mult)[:2]
    atr = vl.py_atr(h, l, c, st_length)
    rows, y = ref.supertrend_features(c, atr, lookback)
    fit = ref.ols if model_type == "linreg" else ridge_fit(1.0)
    pred = ref.online_predict(rows, y, len(c), lookback, window, fit)
    n = len(c)
    buy, sell, sl, tp = [0.0] * n, [0.0] * n, [NAN] * n, [NAN] * n
    for i in range(1, n):
        if direction[i - 1] < 0.5 and direction[i] > 0.5 and pred[i] > 0:
            buy[i] = 1.0
            sl[i], tp[i] = levels(c[i], atr[i], 1)
        if direction[i - 1] > -0.5 and direction[i] < -0.5 and pred[i] < 0:
            sell[i] = 1.0
            sl[i], tp[i] = levels(c[i], atr[i], -1)
    return (line, direction, buy, sell, sl, tp), pred


def ref_atr2_ml(d, rsi_period, atr_period, alpha, window):
    h, l, c, v = d["high"], d["low"], d["close"], d["volume"]
    rsi = vl.py_rsi(c, rsi_period)
    atr = vl.py_atr(h, l, c, atr_period)
    rows, y = ref.atr2_features(c, atr, v, window)
    pred = ref.online_predict(rows, y, len(c), window, 200, ridge_fit(alpha))
    vol_avg = vl.py_sma(v, atr_period)
    n = len(c)
    buy, sell, strength, sl, tp = [0.0] * n, [0.0] * n, [0.0] * n, [NAN] * n, [NAN] * n
    for i in range(atr_period, n):
        ok = v[i] > vol_avg[i] if vol_avg[i] > 0 else True
        r = rsi[i]
        if math.isnan(r):
            continue
        p = max(-10.0, min(10.0, pred[i]))
        lower, upper = 30 - p, 70 + p
        if ok and r < lower:
            buy[i], strength[i] = 1.0, (lower - r) / 30
            sl[i], tp[i] = levels(c[i], atr[i], 1)
        if ok and r > upper:
            sell[i], strength[i] = 1.0, (r - upper) / 30
            sl[i], tp[i] = levels(c[i], atr[i], -1)
    return rsi, buy, sell, strength, sl, tp


def ref_momentum_ml(d, rsi_period, poly, lookback, window):
    rsi = vl.py_rsi(d["close"], rsi_period)
    rows, y = ref.momentum_features(rsi, lookback)
    pred = ref.online_predict(rows, y, len(rsi), lookback, window, ref.ols, poly)
    n = len(rsi)
    zb, zs, ob, os_ = ([0.0] * n for _ in range(4))
    for j in range(1, n):
        zb[j] = 1.0 if pred[j] > 0 and pred[j - 1] <= 0 else 0.0
        zs[j] = 1.0 if pred[j] < 0 and pred[j - 1] >= 0 else 0.0
        ob[j] = 1.0 if pred[j] > 25 else 0.0
        os_[j] = 1.0 if pred[j] < -25 else 0.0
    return rsi, pred, zb, zs, ob, os_


def assert_outputs(actual, expected):
    assert len(actual) == len(expected)
    for a, e in zip(actual, expected):
        assert_series_close(a, e, rel=1e-9, abs_=1e-9)


@pytest.mark.parametrize("args", [(10, 3.0, "linreg", 10, 200), (10, 3.0, "ridge", 10, 200),
                                  (7, 2.0, "linreg", 3, 150), (14, 1.5, "ridge", 20, 300)])
def test_ai_supertrend_ml_matches_the_reference(data, args):
    expected, _ = ref_supertrend_ml(data, *args)
    assert_outputs(vl.py_ai_supertrend_ml(data["high"], data["low"], data["close"], *args), expected)


@pytest.mark.parametrize("args", [(14, 14, 1.0, 10), (7, 10, 0.1, 5), (14, 20, 5.0, 30)])
def test_atr2_signals_ml_matches_the_reference(data, args):
    got = vl.py_atr2_signals_ml(data["high"], data["low"], data["close"], data["volume"], *args)
    assert_outputs(got, ref_atr2_ml(data, *args))


@pytest.mark.parametrize("args", [(14, False, 5, 200), (14, True, 5, 200), (10, False, 12, 100), (7, True, 3, 300)])
def test_ai_momentum_index_ml_matches_the_reference(data, args):
    rsi_period, poly, lookback, window = args
    got = vl.py_ai_momentum_index_ml(data["close"], rsi_period, 3, poly, lookback, window)
    expected = ref_momentum_ml(data, *args)
    assert_series_close(got[1], expected[1], rel=1e-6, abs_=1e-9)
    # The signals follow the returned forecast exactly.
    p = got[1]
    assert got[2] == [0.0] + [1.0 if p[j] > 0 and p[j - 1] <= 0 else 0.0 for j in range(1, len(p))]
    assert got[3] == [0.0] + [1.0 if p[j] < 0 and p[j - 1] >= 0 else 0.0 for j in range(1, len(p))]
    assert got[4] == [0.0] + [1.0 if x > 25 else 0.0 for x in p[1:]]
    assert got[5] == [0.0] + [1.0 if x < -25 else 0.0 for x in p[1:]]
    assert same(got[0], vl.py_rsi(data["close"], rsi_period))


def test_systems_train_on_the_oldest_window_and_forecast_from_bar_lookback(data):
    rsi = vl.py_rsi(data["close"], 14)
    got = vl.py_ai_momentum_index_ml(data["close"], 14, 3, False, 5, 200)[1]
    assert got[:5] == [0.0] * 5 and got[5] != 0.0
    rows, y = ref.momentum_features(rsi, 5)
    oldest = ref.predict(ref.ols(rows[:200], y[:200]), rows)
    newest = ref.predict(ref.ols(rows[-200:], y[-200:]), rows)
    assert_series_close(got[5:], oldest, rel=1e-6, abs_=1e-9)
    assert max(abs(a - b) for a, b in zip(got[5:], newest)) > 1e-3
    # The first bar that can cross zero is bar `lookback` itself.
    assert vl.py_ai_momentum_index_ml(data["close"], 14, 3, False, 5, 200)[2][5] == (1.0 if got[5] > 0 else 0.0)


@pytest.mark.parametrize("alpha", [0.0, -5.0, NAN])
def test_atr2_ridge_alpha_at_or_below_zero_means_none(data, alpha):
    h, l, c, v = data["high"], data["low"], data["close"], data["volume"]
    assert same(vl.py_atr2_signals_ml(h, l, c, v, 14, 14, alpha, 10), vl.py_atr2_signals_ml(h, l, c, v, 14, 14, 0.0, 10))
    assert_outputs(vl.py_atr2_signals_ml(h, l, c, v, 14, 14, alpha, 10), ref_atr2_ml(data, 14, 14, 0.0, 10))


def test_a_failed_training_gives_zero_forecasts_and_no_signals():
    # A flat close gives a flat RSI: every feature column is constant and least squares fails.
    out = vl.py_ai_momentum_index_ml([100.0] * 300, 14, 3, False, 5, 200)
    assert out[1] == [0.0] * 300 and out[2] == out[3] == [0.0] * 300


def test_none_selects_the_defaults(data):
    h, l, c, v = data["high"], data["low"], data["close"], data["volume"]
    assert same(vl.py_ai_supertrend_ml(h, l, c, None, None, None, None, None),
                vl.py_ai_supertrend_ml(high=h, low=l, close=c, st_length=10, st_multiplier=3.0, model_type="linreg",
                                       lookback=10, train_window=200))
    assert same(vl.py_atr2_signals_ml(h, l, c, v, None, None, None, None),
                vl.py_atr2_signals_ml(h, l, c, v, 14, 14, 1.0, 10))
    assert same(vl.py_ai_momentum_index_ml(c, None, None, None, None, None),
                vl.py_ai_momentum_index_ml(c, 14, 3, False, 5, 200))
    with pytest.raises(TypeError, match="missing"):
        vl.py_ai_momentum_index_ml(c, None, None, None, None)


def test_each_system_signals_on_a_realistic_series():
    d = make_ohlcv(2000, seed=3)
    h, l, c, v = d["high"], d["low"], d["close"], d["volume"]
    for model in ("linreg", "ridge"):
        out = vl.py_ai_supertrend_ml(h, l, c, None, None, model, None, None)
        assert sum(out[2]) > 0 and sum(out[3]) > 0
    out = vl.py_atr2_signals_ml(h, l, c, v, None, None, None, None)
    assert sum(out[1]) > 0 and sum(out[2]) > 0
    out = vl.py_ai_momentum_index_ml(c, None, None, None, None, None)
    assert sum(out[2]) > 0 and sum(out[3]) > 0


def bars(n):
    d = make_ohlcv(n, seed=2)
    return d["high"], d["low"], d["close"], d["volume"]


H, L, C, V = bars(260)


@pytest.mark.parametrize("call, message", [
    # ai_supertrend_ml
    (lambda: vl.py_ai_supertrend_ml(H, L, [], *[None] * 5), "Empty input: close cannot be empty"),
    (lambda: vl.py_ai_supertrend_ml(H, L, C[:-1] + [NAN], *[None] * 5),
     "Invalid value at index 259: close contains non-finite value: NaN"),
    (lambda: vl.py_ai_supertrend_ml([], L, C, *[None] * 5), "Empty input: high cannot be empty"),
    (lambda: vl.py_ai_supertrend_ml(H, L[:-1], C, *[None] * 5), "Length mismatch: high=260, low=259"),
    (lambda: vl.py_ai_supertrend_ml(H, L, C, 0, None, None, None, None),
     "Invalid period: 0 (must be > 0 and <= data length 260)"),
    (lambda: vl.py_ai_supertrend_ml(H, L, C, None, None, None, 261, None),
     "Invalid period: 261 (must be > 0 and <= data length 260)"),
    (lambda: vl.py_ai_supertrend_ml(H, L, C, None, None, None, None, 0),
     "Invalid period: 0 (must be > 0 and <= data length 260)"),
    (lambda: vl.py_ai_supertrend_ml(H, L, C, None, None, None, 10, BIG - 5),
     "Invalid value at index 0: train_window + lookback overflow"),
    (lambda: vl.py_ai_supertrend_ml(*bars(209)[:3], *[None] * 5),
     "Insufficient data: need at least 210 elements, got 209"),
    (lambda: vl.py_ai_supertrend_ml(H, L, C, 260, None, None, 10, 200),
     "Insufficient data: need at least 261 elements, got 260"),
    (lambda: vl.py_ai_supertrend_ml(H, L, C, None, None, "Ridge", None, None),
     "Invalid value at index 0: unknown model_type: Ridge"),
    # The model type is checked after the SuperTrend.
    (lambda: vl.py_ai_supertrend_ml(H, L, C, 260, None, "Ridge", 10, 200),
     "Insufficient data: need at least 261 elements, got 260"),
    # atr2_signals_ml
    (lambda: vl.py_atr2_signals_ml(H, L, [], V, *[None] * 4), "Empty input: close cannot be empty"),
    (lambda: vl.py_atr2_signals_ml(H, L, C, V[:-1], *[None] * 4), "Length mismatch: high=260, volume=259"),
    (lambda: vl.py_atr2_signals_ml(H, L, C, V[:-1] + [math.inf], *[None] * 4),
     "Invalid value at index 259: volume contains non-finite value: inf"),
    (lambda: vl.py_atr2_signals_ml(H, L, C, V, 0, 0, None, None), "Invalid period: 0 (must be > 0 and <= data length 260)"),
    (lambda: vl.py_atr2_signals_ml(H, L, C, V, None, 300, None, None),
     "Invalid period: 300 (must be > 0 and <= data length 260)"),
    (lambda: vl.py_atr2_signals_ml(H, L, C, V, None, None, None, 0),
     "Invalid period: 0 (must be > 0 and <= data length 260)"),
    (lambda: vl.py_atr2_signals_ml(H, L, C, V, None, None, None, BIG - 100),
     "Invalid value at index 0: train_window + momentum_window overflow"),
    (lambda: vl.py_atr2_signals_ml(*bars(209), *[None] * 4), "Insufficient data: need at least 210 elements, got 209"),
    (lambda: vl.py_atr2_signals_ml(H, L, C, V, 260, 14, None, None),
     "Insufficient data: need at least 261 elements, got 260"),
    (lambda: vl.py_atr2_signals_ml(H, L, C, V, 14, 260, None, None),
     "Insufficient data: need at least 261 elements, got 260"),
    # ai_momentum_index_ml
    (lambda: vl.py_ai_momentum_index_ml([], *[None] * 5), "Empty input: close cannot be empty"),
    (lambda: vl.py_ai_momentum_index_ml(C, 0, 0, None, 0, None), "Invalid period: 0 (must be > 0 and <= data length 260)"),
    (lambda: vl.py_ai_momentum_index_ml(C, None, 261, None, None, None),
     "Invalid period: 261 (must be > 0 and <= data length 260)"),
    (lambda: vl.py_ai_momentum_index_ml(C, None, None, None, 0, None),
     "Invalid period: 0 (must be > 0 and <= data length 260)"),
    (lambda: vl.py_ai_momentum_index_ml(C, None, None, None, None, 0),
     "Invalid period: 0 (must be > 0 and <= data length 260)"),
    (lambda: vl.py_ai_momentum_index_ml(C, None, None, None, 5, BIG - 4),
     "Invalid value at index 0: train_window + lookback overflow"),
    (lambda: vl.py_ai_momentum_index_ml(C, None, None, None, 61, None),
     "Insufficient data: need at least 261 elements, got 260"),
    (lambda: vl.py_ai_momentum_index_ml(C, 260, None, None, None, None),
     "Insufficient data: need at least 261 elements, got 260"),
])
def test_failures_in_order(call, message):
    with pytest.raises(ValueError) as info:
        call()
    assert type(info.value) is ValueError and info.value.args == (message,)


@pytest.mark.parametrize("call", [
    lambda: vl.py_ai_supertrend_ml(H, L, C, None, None, 1, None, None),
    lambda: vl.py_ai_momentum_index_ml(C, None, None, 1, None, None),
])
def test_model_type_and_flag_are_strictly_typed(call):
    with pytest.raises(TypeError, match="^argument '(model_type|use_polynomial)': "):
        call()

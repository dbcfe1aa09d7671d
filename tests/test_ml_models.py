import math

import pytest

import vorn_library as vl
import ml_reference as ref
from conftest import assert_series_close

NAN = float("nan")


@pytest.fixture(scope="module")
def data():
    return ref.market(vl, 400, 9)


def sine_rsi(n):
    # r[t] - 50 = 2 cos(w) (r[t-1] - 50) - (r[t-2] - 50): the next change is linear in the last two values.
    return [50.0 + 20.0 * math.sin(0.3 * t) for t in range(n)]


def next_returns(close):
    return [(close[i + 1] - close[i]) / close[i] for i in range(len(close) - 1)] + [0.0]


def atr2_targets(close):
    n = len(close)
    return [max(-5.0, min(5.0, 100 * (close[g + 1] - close[g]) / close[g])) if g + 1 < n else 0.0 for g in range(n)]


# Each model kind recovers an exact linear relation: the target is an affine function of one feature
# column, so a fit on every sample reproduces the targets.
@pytest.mark.parametrize("train, prepare, targets", [
    (lambda d: vl.py_train_momentum_model(sine_rsi(300), 1000, 2),
     lambda d: vl.py_prepare_momentum_features(sine_rsi(300), 2),
     lambda d: [b - a for a, b in zip(sine_rsi(300)[1:], sine_rsi(300)[2:])]),
    # The atr column carries the next bar's return.
    (lambda d: vl.py_train_supertrend_model(d["close"], next_returns(d["close"]), 1000, 1),
     lambda d: vl.py_prepare_supertrend_features(d["close"], next_returns(d["close"]), 1),
     lambda d: next_returns(d["close"])[:-1][0:]),
    (lambda d: vl.py_train_supertrend_model(d["close"], next_returns(d["close"]), 1000, 1, True, 0.0),
     lambda d: vl.py_prepare_supertrend_features(d["close"], next_returns(d["close"]), 1),
     lambda d: next_returns(d["close"])[:-1]),
    # The atr column carries the clamped percentage move, 0.0 on the last bar; a negative alpha trains with 0.
    (lambda d: vl.py_train_atr2_model(d["close"], atr2_targets(d["close"]), d["volume"], 1000, 5, -5.0),
     lambda d: vl.py_prepare_atr2_features(d["close"], atr2_targets(d["close"]), d["volume"], 5),
     lambda d: atr2_targets(d["close"])[5:]),
], ids=["ols-momentum", "ols-supertrend", "ridge0-supertrend", "ridge0-atr2"])
def test_each_model_kind_recovers_an_exact_linear_relation(data, train, prepare, targets):
    model = train(data)
    flat, n, c = prepare(data)
    assert model.is_trained() and model.features_dim() == c
    assert_series_close(model.predict(flat, n), targets(data)[:n], rel=1e-7, abs_=1e-9)


def test_atr2_targets_clamp_at_five_percent():
    close = [100.0, 101.0, 108.07, 100.0, 99.0, 92.07, 93.0, 94.0] * 10
    t = atr2_targets(close)
    assert max(t) == 5.0 and min(t) == -5.0
    model = vl.py_train_atr2_model(close, t, [1000.0 + i for i in range(80)], None, 2, 0.0)
    flat, n, _ = vl.py_prepare_atr2_features(close, t, [1000.0 + i for i in range(80)], 2)
    assert_series_close(model.predict(flat, n), t[2:], rel=1e-7, abs_=1e-9)


@pytest.mark.parametrize("alpha", [0.5, 1.0, 7.0])
def test_ridge_matches_the_closed_form(data, alpha):
    # Two standardised features, so the 2x2 system is solved by Cramer's rule.
    close, atr = data["close"], data["atr"]
    rows, y = ref.supertrend_features(close, atr, 1)
    rows, y = rows[-150:], y[-150:]
    r = len(rows)
    mu = [sum(x[j] for x in rows) / r for j in range(2)]
    ybar = sum(y) / r
    xc = [[x[j] - mu[j] for j in range(2)] for x in rows]
    a = [[sum(u[j] * u[k] for u in xc) + (alpha if j == k else 0.0) for k in range(2)] for j in range(2)]
    b = [sum(u[j] * (v - ybar) for u, v in zip(xc, y)) for j in range(2)]
    det = a[0][0] * a[1][1] - a[0][1] * a[1][0]
    w = [(b[0] * a[1][1] - a[0][1] * b[1]) / det, (a[0][0] * b[1] - a[1][0] * b[0]) / det]
    intercept = ybar - mu[0] * w[0] - mu[1] * w[1]
    model = vl.py_train_supertrend_model(close, atr, 150, 1, True, alpha)
    flat, n, _ = vl.py_prepare_supertrend_features(close, atr, 1)
    expected = [w[0] * flat[2 * i] + w[1] * flat[2 * i + 1] + intercept for i in range(n)]
    assert_series_close(model.predict(flat, n), expected, rel=1e-9, abs_=1e-12)


@pytest.mark.parametrize("use_ridge, lookback, window", [(False, 10, 200), (True, 10, 200), (False, 3, 50)])
def test_supertrend_model_trains_on_the_newest_samples(data, use_ridge, lookback, window):
    close, atr = data["close"], data["atr"]
    rows, y = ref.supertrend_features(close, atr, lookback)
    fit = (lambda x, t: ref.ridge(x, t, 1.0)) if use_ridge else ref.ols
    expected = ref.predict(fit(rows[-window:], y[-window:]), rows)
    model = vl.py_train_supertrend_model(close, atr, window, lookback, use_ridge, None)
    flat, n, _ = vl.py_prepare_supertrend_features(close, atr, lookback)
    assert_series_close(model.predict(flat, n), expected, rel=1e-6, abs_=1e-9)


def test_momentum_and_atr2_models_match_the_reference(data):
    rsi, close, atr, volume = data["rsi"], data["close"], data["atr"], data["volume"]
    rows, y = ref.momentum_features(rsi, 10)
    model = vl.py_train_momentum_model(rsi, None, None)
    assert_series_close(model.predict(*vl.py_prepare_momentum_features(rsi, 10)[:2]),
                        ref.predict(ref.ols(rows[-200:], y[-200:]), rows), rel=1e-6, abs_=1e-9)
    rows, y = ref.atr2_features(close, atr, volume, 10)
    model = vl.py_train_atr2_model(close, atr, volume)
    assert model.features_dim() == 3
    assert_series_close(model.predict(*vl.py_prepare_atr2_features(close, atr, volume, 10)[:2]),
                        ref.predict(ref.ridge(rows[-200:], y[-200:], 1.0), rows), rel=1e-9, abs_=1e-12)


@pytest.mark.parametrize("call, message", [
    (lambda d: vl.py_train_momentum_model([50.0] * 10, None, 10), "Insufficient data for training"),
    (lambda d: vl.py_train_momentum_model([], None, None), "Insufficient data for training"),
    (lambda d: vl.py_train_momentum_model(d["rsi"], 0, None), "Empty training data"),
    (lambda d: vl.py_train_supertrend_model(d["close"], d["atr"], 0), "Empty training data"),
    (lambda d: vl.py_train_atr2_model(d["close"], d["atr"], d["volume"], 0), "Empty training data"),
    # A constant atr standardises to a zero column: singular without regularisation.
    (lambda d: vl.py_train_atr2_model(d["close"], [1.0] * 400, d["volume"], None, None, 0.0),
     "Singular matrix, cannot solve"),
    # Below zero and NaN both mean no regularisation.
    (lambda d: vl.py_train_atr2_model(d["close"], [1.0] * 400, d["volume"], None, None, -5),
     "Singular matrix, cannot solve"),
    (lambda d: vl.py_train_supertrend_model(d["close"], [1.0] * 400, None, 1, True, NAN),
     "Singular matrix, cannot solve"),
    (lambda d: vl.py_train_momentum_model([50.0] * 100, None, 3),
     "Linear regression training failed: rank-deficient design (column 1 of [1 | X])"),
    (lambda d: vl.py_train_supertrend_model(d["close"], [1.0] * 400, None, 2),
     "Linear regression training failed: rank-deficient design (column 3 of [1 | X])"),
    (lambda d: vl.py_train_momentum_model(d["rsi"], 3, 5),
     "Linear regression training failed: fewer rows (3) than coefficients (6)"),
    # The last close enters only the last target; one bar earlier it is also a feature.
    (lambda d: vl.py_train_supertrend_model(d["close"][:-1] + [NAN], d["atr"]),
     "Linear regression training failed: non-finite coefficient"),
    (lambda d: vl.py_train_supertrend_model(d["close"][:-1] + [math.inf], d["atr"]),
     "Linear regression training failed: non-finite coefficient"),
    (lambda d: vl.py_train_supertrend_model(d["close"][:-2] + [NAN, 100.0], d["atr"]),
     "Linear regression training failed: non-finite value in the features"),
    (lambda d: vl.py_train_momentum_model(d["rsi"], None, 0), "Invalid period: 0 (must be > 0 and <= data length 400)"),
    (lambda d: vl.py_train_supertrend_model(d["close"], d["atr"][:-1]), "Length mismatch: close=400, atr=399"),
    (lambda d: vl.py_train_atr2_model(d["close"], d["atr"], d["volume"][:10]), "Length mismatch: close=400, volume=10"),
])
def test_training_failures(data, call, message):
    with pytest.raises(ValueError) as info:
        call(data)
    assert type(info.value) is ValueError and info.value.args == (message,)


def test_predict_checks_the_exact_feature_count(data):
    model = vl.py_train_momentum_model(data["rsi"], None, 10)
    assert model.features_dim() == 10
    assert model.predict([], 0) == []
    with pytest.raises(ValueError, match=r"^Expected 20 features \(2x10\), got 19$"):
        model.predict([0.0] * 19, 2)
    # n_samples x features_dim does not wrap: 2^63 x 20 is printed exactly and never matches a short list.
    with pytest.raises(ValueError, match=r"^Expected 92233720368547758080 features \(9223372036854775808x10\), got 0$"):
        model.predict([], 2**63)


def test_defaults_and_none_agree(data):
    close, atr = data["close"], data["atr"]
    flat, n, _ = vl.py_prepare_supertrend_features(close, atr, 10)
    a = vl.py_train_supertrend_model(close, atr).predict(flat, n)
    b = vl.py_train_supertrend_model(close, atr, None, None, None, None).predict(flat, n)
    c = vl.py_train_supertrend_model(close=close, atr=atr, train_window=200, lookback=10, use_ridge=False,
                                     ridge_alpha=1.0).predict(flat, n)
    assert a == b == c


def test_model_class_surface(data):
    model = vl.py_train_momentum_model(data["rsi"], None, 4)
    assert type(model) is vl.SFGModel and model.is_trained() is True and model.features_dim() == 4
    assert vl.SFGModel.predict.__text_signature__ == "($self, features, n_samples)"
    assert vl.SFGModel.is_trained.__doc__.splitlines()[-1] == "Check if model is trained"
    with pytest.raises(TypeError, match="cannot create 'vorn_library.SFGModel' instances"):
        vl.SFGModel()
    with pytest.raises(TypeError, match="^argument 'features': "):
        model.predict("abc", 1)
    with pytest.raises(OverflowError):
        model.predict([], -1)

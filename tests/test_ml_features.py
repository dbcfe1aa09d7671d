import math

import pytest

import vorn_library as vl
import ml_reference as ref
from conftest import assert_series_close

NAN = float("nan")
BIG = 2**64 - 1


@pytest.fixture(scope="module")
def data():
    return ref.market(vl, 300, 5)


def test_momentum_example_with_plain_sums():
    assert vl.py_prepare_momentum_features([50.0, 60.0, 70.0, 80.0], 2) == ([-1.0, -1.0, 1.0, 1.0], 2, 2)


@pytest.mark.parametrize("rows", [10, 49, 50, 120])
def test_constant_column_standardises_to_zeros(rows):
    close = [100.0 + (i % 7) for i in range(rows + 1)]
    flat, n, c = vl.py_prepare_supertrend_features(close, [2.5] * (rows + 1), 1)
    assert (n, c) == (rows, 2)
    assert flat[1::2] == [0.0] * rows
    assert flat[0::2] != [0.0] * rows


@pytest.mark.parametrize("call, n_features", [
    (lambda lb: vl.py_prepare_supertrend_features([1.0, 2.0, 3.0], [1.0] * 3, lb), lambda lb: 2 * lb),
    (lambda lb: vl.py_prepare_atr2_features([1.0, 2.0, 3.0], [1.0] * 3, [1.0] * 3, lb), lambda lb: 3),
    (lambda lb: vl.py_prepare_momentum_features([1.0, 2.0, 3.0], lb), lambda lb: lb),
])
@pytest.mark.parametrize("lookback", [3, 4, 2**63, BIG])
def test_lookback_at_or_past_the_length_gives_no_samples(call, n_features, lookback):
    # 2 * lookback is exact, never wrapped to 64 bits.
    assert call(lookback) == ([], 0, n_features(lookback))


@pytest.mark.parametrize("lookback", [1, 3, 10])
def test_supertrend_features_match_the_reference(data, lookback):
    close, atr = data["close"], data["atr"]
    flat, n, c = vl.py_prepare_supertrend_features(close, atr, lookback)
    rows, _ = ref.supertrend_features(close, atr, lookback)
    assert (n, c) == (len(close) - lookback, 2 * lookback)
    assert_series_close(flat, ref.flat(rows), rel=1e-12, abs_=1e-12)


@pytest.mark.parametrize("lookback", [1, 5, 20])
def test_atr2_features_match_the_reference(data, lookback):
    close, atr, volume = data["close"], data["atr"], data["volume"]
    flat, n, c = vl.py_prepare_atr2_features(close, atr, volume, lookback)
    rows, _ = ref.atr2_features(close, atr, volume, lookback)
    assert (n, c) == (len(close) - lookback, 3)
    assert_series_close(flat, ref.flat(rows), rel=1e-9, abs_=1e-12)


@pytest.mark.parametrize("size", [30, 300])
def test_momentum_features_match_the_reference(data, size):
    # NaN RSI values (the warm-up, and one inside a window) become 50 before standardisation.
    rsi = data["rsi"][:size]
    rsi[20] = NAN
    flat, n, c = vl.py_prepare_momentum_features(rsi, 5)
    rows, _ = ref.momentum_features(rsi, 5)
    assert (n, c) == (size - 5, 5)
    assert_series_close(flat, ref.flat(rows), rel=1e-12, abs_=1e-12)


def test_nan_in_a_long_column_is_skipped_by_the_statistics():
    # From 50 rows the sums skip NaN: the other elements still standardise, the NaN stays NaN.
    close = [100.0 + math.sin(i) for i in range(61)]
    close[30] = NAN
    flat, n, c = vl.py_prepare_supertrend_features(close, [1.0] * 61, 1)
    rows, _ = ref.supertrend_features(close, [1.0] * 61, 1)
    assert math.isnan(flat[2 * 30]) and not math.isnan(flat[0])
    assert_series_close(flat, ref.flat(rows), rel=1e-12, abs_=1e-12)
    # Below 50 rows a NaN poisons the plain sums and the column becomes zeros.
    flat, _, _ = vl.py_prepare_supertrend_features(close[:41], [1.0] * 41, 1)
    assert flat[0::2] == [0.0] * 40


@pytest.mark.parametrize("call, message", [
    (lambda: vl.py_prepare_supertrend_features([1.0] * 5, [1.0] * 5, 0),
     "Invalid period: 0 (must be > 0 and <= data length 5)"),
    (lambda: vl.py_prepare_atr2_features([1.0] * 5, [1.0] * 5, [1.0] * 5, 0),
     "Invalid period: 0 (must be > 0 and <= data length 5)"),
    (lambda: vl.py_prepare_momentum_features([1.0] * 4, 0), "Invalid period: 0 (must be > 0 and <= data length 4)"),
    (lambda: vl.py_prepare_momentum_features([], 0), "Invalid period: 0 (must be > 0 and <= data length 0)"),
    (lambda: vl.py_prepare_supertrend_features([1.0] * 5, [1.0] * 4, 2), "Length mismatch: close=5, atr=4"),
    (lambda: vl.py_prepare_atr2_features([1.0] * 5, [1.0] * 4, [1.0] * 5, 2), "Length mismatch: close=5, atr=4"),
    (lambda: vl.py_prepare_atr2_features([1.0] * 5, [1.0] * 5, [], 2), "Length mismatch: close=5, volume=0"),
    # Lengths are checked before the lookback.
    (lambda: vl.py_prepare_supertrend_features([1.0] * 5, [1.0] * 4, 0), "Length mismatch: close=5, atr=4"),
])
def test_inputs_that_would_read_outside_the_data_are_errors(call, message):
    with pytest.raises(ValueError) as info:
        call()
    assert type(info.value) is ValueError and info.value.args == (message,)


def test_longer_atr_and_volume_are_accepted_and_ignored_past_close(data):
    close, atr, volume = data["close"][:100], data["atr"][:100], data["volume"][:100]
    assert vl.py_prepare_supertrend_features(close, atr + [1e9] * 5, 4) == vl.py_prepare_supertrend_features(close, atr, 4)
    assert (vl.py_prepare_atr2_features(close, atr + [1.0], volume + [1e9], 4)
            == vl.py_prepare_atr2_features(close, atr, volume, 4))


def test_empty_series_give_no_samples():
    assert vl.py_prepare_supertrend_features([], [], 3) == ([], 0, 6)
    assert vl.py_prepare_atr2_features([], [], [], 3) == ([], 0, 3)
    assert vl.py_prepare_momentum_features([], 3) == ([], 0, 3)

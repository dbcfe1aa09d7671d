import math

import pytest
import vorn_library as vl

from conftest import make_ohlcv, same

N = 300


@pytest.fixture(scope="module")
def bars():
    return make_ohlcv(N, seed=21)


def frame_of(b):
    return vl.OhlcvFrame(list(range(len(b["close"]))), b["open"], b["high"], b["low"], b["close"], b["volume"])


HLC = ("high", "low", "close")
HLCV = ("high", "low", "close", "volume")

# method, its arguments, the module function, its columns, its extra arguments
METHODS = [
    ("sma", (10,), "py_sma", ("close",), (10,)),
    ("ema", (10,), "py_ema", ("close",), (10,)),
    ("wma", (10,), "py_wma", ("close",), (10,)),
    ("hma", (9,), "py_hma", ("close",), (9,)),
    ("rsi", (14,), "py_rsi", ("close",), (14,)),
    ("macd", (12, 26, 9), "py_macd", ("close",), (12, 26, 9)),
    ("stochastic", (14, 3, 3), "py_stochastic", HLC, (14, 3, 3)),
    ("cci", (20,), "py_cci", HLC, (20,)),
    ("williams_r", (14,), "py_williams_r", HLC, (14,)),
    ("atr", (14,), "py_atr", HLC, (14,)),
    ("true_range", (), "py_true_range", HLC, (1,)),
    ("bollinger_bands", (20, 2.5), "py_bollinger_bands", ("close",), (20, 2.5)),
    ("supertrend", (10, 3.0), "py_supertrend", HLC, (10, 3.0)),
    ("adx", (14,), "py_adx", HLC, (14,)),
    ("obv", (), "py_obv", ("close", "volume"), ()),
    ("vwap", (20,), "py_vwap", HLCV, (20,)),
    ("vwap", (0,), "py_vwap", HLCV, (0,)),
    ("mfi", (14,), "py_mfi", HLCV, (14,)),
]


@pytest.mark.parametrize("method, args, func, cols, fargs", METHODS, ids=[f"{m[0]}{m[1]}" for m in METHODS])
def test_method_equals_module_function_first_call_and_hit(bars, method, args, func, cols, fargs):
    f = frame_of(bars)
    expected = getattr(vl, func)(*(bars[c] for c in cols), *fargs)
    first = getattr(f, method)(*args)
    second = getattr(f, method)(*args)
    assert same(first, expected) and same(second, expected)
    assert type(first) is type(expected)


KEYS = [
    ("sma", (20,), ["sma_20"]),
    ("rsi", (14,), ["rsi_14"]),
    ("macd", (12, 26, 9), ["macd_12_26_9", "macd_signal_12_26_9", "macd_hist_12_26_9"]),
    ("stochastic", (14, 3, 5), ["stoch_k_14_3_5", "stoch_d_14_3_5"]),
    ("williams_r", (14,), ["willr_14"]),
    ("true_range", (), ["true_range"]),
    ("bollinger_bands", (20, 2.0), ["bb_upper_20_2", "bb_mid_20_2", "bb_lower_20_2"]),
    ("bollinger_bands", (20, 2.5), ["bb_upper_20_2.5", "bb_mid_20_2.5", "bb_lower_20_2.5"]),
    ("supertrend", (10, 3.0), ["supertrend_10_3", "supertrend_dir_10_3", "supertrend_upper_10_3",
                               "supertrend_lower_10_3"]),
    ("supertrend", (10, 1e-7), ["supertrend_10_0.0000001", "supertrend_dir_10_0.0000001",
                                "supertrend_upper_10_0.0000001", "supertrend_lower_10_0.0000001"]),
    ("adx", (14,), ["adx_14", "adx_plus_di_14", "adx_minus_di_14"]),
    ("obv", (), ["obv"]),
    ("vwap", (0,), ["vwap_0"]),
    ("mfi", (14,), ["mfi_14"]),
]


@pytest.mark.parametrize("method, args, keys", KEYS, ids=[f"{k[0]}{k[1]}" for k in KEYS])
def test_keys_follow_the_result_in_order(bars, method, args, keys):
    f = frame_of(bars)
    result = getattr(f, method)(*args)
    assert sorted(f.cached_indicators()) == sorted(keys)
    parts = result if isinstance(result, tuple) else (result,)
    for key, series in zip(keys, parts):
        assert same(f.get_cached(key), series)


def test_close_floats_give_distinct_keys(bars):
    f = frame_of(bars)
    a = f.bollinger_bands(20, 1e-7)
    b = f.bollinger_bands(20, 2e-7)
    assert not same(a[0], b[0])
    assert sorted(k for k in f.cached_indicators() if k.startswith("bb_upper")) == [
        "bb_upper_20_0.0000001", "bb_upper_20_0.0000002"]


def test_a_hit_returns_new_lists_never_the_cache(bars):
    f = frame_of(bars)
    first = f.sma(3)
    kept = list(first)
    first[5] = 123.0
    second = f.sma(3)
    assert same(second, kept) and second is not first
    cached = f.get_cached("sma_3")
    cached[5] = -1.0
    assert same(f.get_cached("sma_3"), kept) and same(f.sma(3), kept)
    bands = f.bollinger_bands(20, 2.0)
    again = f.bollinger_bands(20, 2.0)
    assert same(again, bands) and all(a is not b for a, b in zip(again, bands))


def test_columns_are_copied_at_construction(bars):
    close = list(bars["close"])
    f = vl.OhlcvFrame(list(range(N)), bars["open"], bars["high"], bars["low"], close, bars["volume"])
    expected = vl.py_sma(close, 5)
    close[:] = [1.0] * N
    assert same(f.sma(5), expected)


@pytest.mark.parametrize("call, message", [
    (lambda f: f.sma(0), "Invalid period: 0 (must be > 0 and <= data length 300)"),
    (lambda f: f.rsi(300), "Insufficient data: need at least 301 elements, got 300"),
    (lambda f: f.macd(26, 12, 9), None),
    (lambda f: f.atr(0), None),
    (lambda f: f.bollinger_bands(0, 2.0), None),
])
def test_failure_leaves_the_cache_unchanged(bars, call, message):
    f = frame_of(bars)
    f.sma(3)
    before = sorted(f.cached_indicators())
    with pytest.raises(ValueError) as err:
        call(f)
    if message is not None:
        assert str(err.value) == message
    assert sorted(f.cached_indicators()) == before


@pytest.mark.parametrize("method, args, func, cols, fargs", [
    ("atr", (0,), "py_atr", HLC, (0,)),
    ("mfi", (500,), "py_mfi", HLCV, (500,)),
    ("stochastic", (14, 0, 3), "py_stochastic", HLC, (14, 0, 3)),
    ("supertrend", (0, 3.0), "py_supertrend", HLC, (0, 3.0)),
])
def test_method_fails_as_its_module_function(bars, method, args, func, cols, fargs):
    with pytest.raises(ValueError) as expected:
        getattr(vl, func)(*(bars[c] for c in cols), *fargs)
    with pytest.raises(ValueError) as got:
        getattr(frame_of(bars), method)(*args)
    assert str(got.value) == str(expected.value)


def test_nan_column_is_accepted_and_reported_by_the_method(bars):
    close = list(bars["close"][:10])
    close[2] = math.nan
    f = vl.OhlcvFrame(list(range(10)), bars["open"][:10], bars["high"][:10], bars["low"][:10], close,
                      bars["volume"][:10])
    with pytest.raises(ValueError, match=r"^Invalid value at index 2: values contains non-finite value: NaN$"):
        f.sma(3)
    with pytest.raises(ValueError, match=r"^Invalid value at index 2: close contains non-finite value: NaN$"):
        f.rsi(3)
    assert f.cached_indicators() == []


def test_empty_frame():
    f = vl.OhlcvFrame([], [], [], [], [], [])
    assert len(f) == 0 and f.len() == 0 and f.is_empty() is True and f.cached_indicators() == []
    with pytest.raises(ValueError, match="^Empty input: values cannot be empty$"):
        f.sma(5)
    assert f.get_cached("nope") is None


COMMON = {"sma_20": "sma_20", "ema_20": "ema_20", "rsi_14": "rsi_14", "macd": "macd_12_26_9",
          "macd_signal": "macd_signal_12_26_9", "macd_hist": "macd_hist_12_26_9", "atr_14": "atr_14",
          "bb_upper": "bb_upper_20_2", "bb_mid": "bb_mid_20_2", "bb_lower": "bb_lower_20_2"}


def test_compute_common_indicators_and_clear(bars):
    f = frame_of(bars)
    out = f.compute_common_indicators()
    assert sorted(out) == sorted(COMMON)
    assert sorted(f.cached_indicators()) == sorted(COMMON.values())
    for name, key in COMMON.items():
        assert same(out[name], f.get_cached(key))
    upper, mid, lower = vl.py_bollinger_bands(bars["close"], 20, 2.0)
    assert same(out["bb_upper"], upper) and same(out["bb_mid"], mid) and same(out["bb_lower"], lower)
    assert f.clear_cache() is None
    assert f.cached_indicators() == [] and len(f) == N


def test_common_indicators_failure_keeps_what_was_computed(bars):
    # 25 bars: SMA, EMA and RSI succeed, MACD (26 bars for its slow average) fails.
    f = frame_of({k: v[:25] for k, v in bars.items()})
    with pytest.raises(ValueError):
        f.compute_common_indicators()
    assert sorted(f.cached_indicators()) == ["ema_20", "rsi_14", "sma_20"]


@pytest.mark.parametrize("columns, message", [
    ((5, 5, 5, 5, 4, 5), "Length mismatch: timestamps=5, close=4"),
    ((5, 4, 4, 4, 4, 4), "Length mismatch: timestamps=5, open=4"),
    ((5, 5, 5, 5, 5, 6), "Length mismatch: timestamps=5, volume=6"),
    ((0, 0, 1, 0, 0, 0), "Length mismatch: timestamps=0, high=1"),
])
def test_constructor_length_checks(columns, message):
    n_ts, *lens = columns
    with pytest.raises(ValueError) as err:
        vl.OhlcvFrame(list(range(n_ts)), *([1.0] * n for n in lens))
    assert str(err.value) == message


@pytest.mark.parametrize("timestamps, exc", [
    ([1, 2.5], TypeError), ("12", TypeError), (iter([1, 2]), TypeError), ([1, "2"], TypeError),
    ([2**63, 0], OverflowError), ([-2**63 - 1, 0], OverflowError),
])
def test_constructor_timestamps(timestamps, exc):
    with pytest.raises(exc) as err:
        vl.OhlcvFrame(timestamps, [1.0, 2.0], [1.0, 2.0], [1.0, 2.0], [1.0, 2.0], [1.0, 2.0])
    if exc is TypeError:
        assert str(err.value).startswith("argument 'timestamps': ")


def test_timestamps_at_the_int64_limits_and_numpy():
    np = pytest.importorskip("numpy")
    f = vl.OhlcvFrame([-2**63, 2**63 - 1], [1.0, 2.0], [1.0, 2.0], [1.0, 2.0], [1.0, 2.0], [1.0, 2.0])
    assert len(f) == 2
    g = vl.OhlcvFrame(np.arange(3, dtype=np.int64), *(np.ones(3) for _ in range(5)))
    assert g.sma(2)[1:] == [1.0, 1.0]


def test_reentrant_calls_are_refused(bars):
    f = frame_of(bars)
    seen = []

    class Period:
        def __index__(self):
            for attempt in (lambda: f.sma(3), lambda: f.clear_cache(), lambda: f.get_cached("sma_3"),
                            lambda: len(f), lambda: f.cached_indicators()):
                try:
                    attempt()
                except RuntimeError as e:
                    seen.append(str(e))
            return 5

    assert same(f.sma(Period()), vl.py_sma(bars["close"], 5))
    assert len(seen) == 5
    assert f.cached_indicators() == ["sma_5"]


def test_signatures():
    assert vl.OhlcvFrame.__text_signature__ == "(timestamps, open, high, low, close, volume)"
    assert vl.OhlcvFrame.stochastic.__text_signature__ == "($self, k_period, smooth_k, d_period)"
    assert vl.OhlcvFrame.compute_common_indicators.__text_signature__ == "($self)"
    with pytest.raises(TypeError):
        frame_of(make_ohlcv(30)).sma()

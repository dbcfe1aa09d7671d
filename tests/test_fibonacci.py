import math

import pytest

import vorn_library as vl
from conftest import make_ohlcv

NAN, INF = float("nan"), float("inf")
RETRACEMENT = [("0.000", 0.0), ("0.236", 0.236), ("0.382", 0.382), ("0.500", 0.5), ("0.618", 0.618),
               ("0.786", 0.786), ("1.000", 1.0)]


def ref_retracement(start, end):
    return {k: end - r * (end - start) for k, r in RETRACEMENT}


def ref_dynamic(prices, lookback):
    """Windows of lookback + 1 values, first smallest and last largest, earlier extreme as the start."""
    out = []
    for i in range(len(prices)):
        if i < lookback:
            out.append({})
            continue
        w = prices[i - lookback:i + 1]
        lo = min(range(len(w)), key=lambda k: (w[k], k))
        hi = max(range(len(w)), key=lambda k: (w[k], k))
        out.append(ref_retracement(w[lo], w[hi]) if lo < hi else ref_retracement(w[hi], w[lo]))
    return out


@pytest.mark.parametrize("fn", [vl.py_fib_retracement, vl.py_fibonacci_retracement])
def test_retracement(fn):
    got = fn(100, 200)
    assert [k for k, _ in got] == ["0.000", "0.236", "0.382", "0.500", "0.618", "0.786", "1.000"]
    assert [p for _, p in got] == pytest.approx([200, 176.4, 161.8, 150, 138.2, 121.4, 100], rel=1e-14)
    assert all(isinstance(t, tuple) for t in got)


@pytest.mark.parametrize("fn", [vl.py_fib_extension, vl.py_fibonacci_extension])
def test_extension(fn):
    got = fn(100, 200, 150)
    assert [k for k, _ in got] == ["1.272", "1.414", "1.618", "2.000", "2.618", "3.618"]
    assert [p for _, p in got] == pytest.approx([277.2, 291.4, 311.8, 350, 411.8, 511.8], rel=1e-14)


@pytest.mark.parametrize("call, message", [
    (lambda: vl.py_fib_retracement(100, NAN), "end_price contains non-finite value: NaN"),
    (lambda: vl.py_fib_retracement(-INF, NAN), "start_price contains non-finite value: -inf"),
    (lambda: vl.py_fibonacci_retracement(INF, 1), "start_price contains non-finite value: inf"),
    (lambda: vl.py_fib_extension(1, 2, INF), "retracement_price contains non-finite value: inf"),
    (lambda: vl.py_fibonacci_extension(1, NAN, INF), "end_price contains non-finite value: NaN"),
    (lambda: vl.py_fib_fan_lines(0, 10, NAN, 1, 20), "start_price contains non-finite value: NaN"),
    (lambda: vl.py_fib_fan_lines(10, 10, 1, 2, 20), "start_index must be < end_index"),
    (lambda: vl.py_fib_fan_lines(0, 10, 1, 2, 10), "target_index must be > end_index"),
    (lambda: vl.py_fib_time_zones(0, 93), None),
    (lambda: vl.py_fib_time_zones(2**64 - 1, 2**64 - 1), None),
    (lambda: vl.py_fib_time_zones(2**64 - 2, 2), "fib_time_zones index overflow"),
    (lambda: vl.py_detect_fib_touch(NAN, [("0.5", 1.0)], None), "current_price contains non-finite value: NaN"),
    (lambda: vl.py_detect_fib_touch(1.0, [("0.5", INF)], None), "fib_levels contains non-finite value: inf"),
    (lambda: vl.py_detect_fib_touch(1.0, [("0.5", 1e-11)], None), "fib_levels contains zero price level"),
])
def test_invalid_values_at_index_zero(call, message):
    with pytest.raises(ValueError) as info:
        call()
    expected = "Invalid value at index 92: Fibonacci sequence overflow" if message is None else \
        f"Invalid value at index 0: {message}"
    assert str(info.value) == expected


def test_fan_lines():
    assert vl.py_fib_fan_lines(0, 10, 100, 110, 20) == pytest.approx((107.64, 110.0, 112.36), rel=1e-15)
    assert vl.py_fib_fan_lines(5, 6, 10.0, 8.0, 7) == pytest.approx((10 - 0.382 * 4, 8.0, 10 - 0.618 * 4))


def test_time_zones():
    assert vl.py_fib_time_zones(100, 5) == [101, 102, 103, 105, 108]
    assert vl.py_fib_time_zones(7, 1) == [8]
    zones = vl.py_fib_time_zones(0, 92)
    assert len(zones) == 92 and zones[-1] == 12200160415121876738
    assert all(zones[k] == zones[k - 1] + zones[k - 2] for k in range(2, 92))
    with pytest.raises(ValueError, match=r"^Invalid period: 0 \(must be > 0 and <= data length 1\)$"):
        vl.py_fib_time_zones(5, 0)


def test_dynamic_retracement_against_reference():
    closes = make_ohlcv(300)["close"]
    for lookback in (1, 20, 299):
        got = vl.py_dynamic_fib_retracement(closes, lookback)
        ref = ref_dynamic(closes, lookback)
        assert len(got) == 300
        assert all(g == {}
                   for g in got[:lookback])
        for g, r in zip(got[lookback:], ref[lookback:]):
            assert g.keys() == r.keys() and all(math.isclose(g[k], r[k], rel_tol=1e-14) for k in r)
    assert vl.py_dynamic_fib_retracement(closes, None) == vl.py_dynamic_fib_retracement(closes, 20)


@pytest.mark.parametrize("prices, zero, one", [
    ([10.0, 8.0, 5.0], 5.0, 10.0),        # falling: the later extreme is the end
    ([5.0, 8.0, 10.0], 10.0, 5.0),        # rising
    ([7.0, 7.0, 7.0], 7.0, 7.0),          # flat: first low, last high
])
def test_dynamic_retracement_extremes(prices, zero, one):
    last = vl.py_dynamic_fib_retracement(prices, 2)[-1]
    assert last["0.000"] == zero and last["1.000"] == one


@pytest.mark.parametrize("prices, lookback, message", [
    ([], 2, "Empty input: prices cannot be empty"),
    ([1.0, INF], 1, "Invalid value at index 1: prices contains non-finite value: inf"),
    ([1.0, 2.0, 3.0], 3, "Invalid period: 3 (must be > 0 and <= data length 2)"),
    ([1.0, 2.0, 3.0], 0, "Invalid period: 0 (must be > 0 and <= data length 2)"),
    ([1.0], 2**64 - 1, "Invalid period: 18446744073709551615 (must be > 0 and <= data length 0)"),
])
def test_dynamic_retracement_errors(prices, lookback, message):
    with pytest.raises(ValueError) as info:
        vl.py_dynamic_fib_retracement(prices, lookback)
    assert str(info.value) == message


@pytest.mark.parametrize("price, levels, tolerance, expected", [
    (150.1, vl.py_fib_retracement(100, 200), None, "0.500"),
    (151.0, vl.py_fib_retracement(100, 200), None, None),
    (151.0, vl.py_fib_retracement(100, 200), 0.01, "0.500"),
    (2.0, [("a", 1.0), ("a", 2.0)], 0.0, "a"),            # a repeated key keeps the last price
    (1.0, [("a", 1.0), ("a", 2.0)], 0.0, None),
    (1.0, (("k", 1.0),), NAN, None),
])
def test_detect_fib_touch(price, levels, tolerance, expected):
    assert vl.py_detect_fib_touch(price, levels, tolerance) == expected


def test_detect_fib_touch_errors():
    with pytest.raises(ValueError, match=r"^Empty input: fib_levels cannot be empty$"):
        vl.py_detect_fib_touch(1.0, [], None)
    with pytest.raises(ValueError, match=r"^Parameter tolerance out of range: -1 \(valid range: 0..inf\)$"):
        vl.py_detect_fib_touch(1.0, [("a", 1.0)], -1)
    for bad in ("0.5", [("a", 1.0, 2.0)], [["a", 1.0]], [(1, 1.0)], [("a", "x")], 5):
        with pytest.raises(TypeError, match=r"^argument 'levels': "):
            vl.py_detect_fib_touch(1.0, bad, None)

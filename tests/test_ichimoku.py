import math

import pytest

import vorn_library as vl
from conftest import leading_nans, make_ohlcv, same

NAN, INF = float("nan"), float("inf")


def ref_midline(h, l, p):
    return [NAN if i < p - 1 else (max(h[i - p + 1:i + 1]) + min(l[i - p + 1:i + 1])) / 2 for i in range(len(h))]


def ref_cloud(h, l, c, tp, kp, bp):
    n = len(c)
    tenkan, kijun, b = ref_midline(h, l, tp), ref_midline(h, l, kp), ref_midline(h, l, bp)
    a_span, b_span, chikou = [NAN] * n, [NAN] * n, [NAN] * n
    for j in range(n):
        if j + kp < n:
            if not (math.isnan(tenkan[j]) or math.isnan(kijun[j])):
                a_span[j + kp] = (tenkan[j] + kijun[j]) / 2
            b_span[j + kp] = b[j]
    for i in range(n - kp):
        chikou[i] = c[i + kp]
    return tenkan, kijun, a_span, b_span, chikou


def ref_signals(c, a, b, k):
    out = []
    for cj, aj, bj, kj in zip(c, a, b, k):
        if math.isnan(aj) or math.isnan(bj):
            out.append(0)
        elif cj > max(aj, bj):
            out.append(2 if cj < kj and aj > bj else 1)
        elif cj < min(aj, bj):
            out.append(-2 if not aj > bj and kj < cj else -1)
        else:
            out.append(0)
    return out


@pytest.mark.parametrize("periods", [(9, 26, 52), (3, 5, 7), (20, 10, 30), (1, 1, 1)])
def test_cloud_against_reference(ohlcv, periods):
    h, l, c = ohlcv["high"], ohlcv["low"], ohlcv["close"]
    got = vl.py_ichimoku_cloud(h, l, c, *periods)
    ref = ref_cloud(h, l, c, *periods)
    assert isinstance(got, tuple) and len(got) == 5
    for g, r in zip(got, ref):
        assert same(g, r)


def test_warm_up_counts_with_sixty_bars():
    d = make_ohlcv(60)
    tenkan, kijun, a, b, chikou = vl.py_ichimoku_cloud(d["high"], d["low"], d["close"], None, None, None)
    assert [leading_nans(s) for s in (tenkan, kijun, a, b)] == [8, 25, 51, 60]
    assert leading_nans(chikou) == 0 and all(math.isnan(x) for x in chikou[-26:])
    assert same((tenkan, kijun, a, b, chikou), vl.py_ichimoku_cloud(d["high"], d["low"], d["close"], 9, 26, 52))


def test_kijun_period_equal_to_length():
    d = make_ohlcv(30)
    _, kijun, a, b, chikou = vl.py_ichimoku_cloud(d["high"], d["low"], d["close"], 9, 30, 10)
    assert leading_nans(kijun) == 29 and all(math.isnan(x) for x in a + b + chikou)


def test_bound_names_differ_from_the_text_signature():
    assert vl.py_ichimoku_cloud.__text_signature__ == "(high, low, conversion=9, base=26, span_b=52, displacement=26)"
    d = make_ohlcv(80)
    kw = vl.py_ichimoku_cloud(high=d["high"], low=d["low"], close=d["close"], tenkan_period=9, kijun_period=26,
                              senkou_b_period=52)
    assert same(kw, vl.py_ichimoku_cloud(d["high"], d["low"], d["close"], 9, 26, 52))
    with pytest.raises(TypeError):
        vl.py_ichimoku_cloud(d["high"], d["low"], conversion=9)


@pytest.mark.parametrize("args, message", [
    (([], [1.0], [1.0], 1, 1, 1), "Empty input: high cannot be empty"),
    (([NAN], [], [], 1, 1, 1), "Invalid value at index 0: high contains non-finite value: NaN"),
    (([1.0], [], [1.0], 1, 1, 1), "Empty input: low cannot be empty"),
    (([1.0, 2.0], [1.0], [1.0], 1, 1, 1), "Length mismatch: high=2, low=1"),
    (([1.0], [1.0], [INF], 1, 1, 1), "Invalid value at index 0: close contains non-finite value: inf"),
    (([1.0] * 5, [1.0] * 5, [1.0] * 5, 0, 9, 9), "Invalid period: 0 (must be > 0 and <= data length 5)"),
    (([1.0] * 5, [1.0] * 5, [1.0] * 5, 5, 6, 0), "Invalid period: 6 (must be > 0 and <= data length 5)"),
    (([1.0] * 5, [1.0] * 5, [1.0] * 5, 5, 5, 2**64 - 1),
     "Invalid period: 18446744073709551615 (must be > 0 and <= data length 5)"),
    (([1.0] * 5, [1.0] * 5, [1.0] * 5, None, None, None), "Invalid period: 9 (must be > 0 and <= data length 5)"),
])
def test_cloud_errors(args, message):
    with pytest.raises(ValueError) as info:
        vl.py_ichimoku_cloud(*args)
    assert str(info.value) == message


def test_readers_against_reference(ohlcv):
    h, l, c = ohlcv["high"], ohlcv["low"], ohlcv["close"]
    lines = vl.py_ichimoku_cloud(h, l, c, 9, 26, 52)
    tenkan, kijun, a, b, chikou = lines
    signals = vl.py_ichimoku_signals(c, *lines)
    assert signals == ref_signals(c, a, b, chikou) and all(type(s) is int for s in signals)
    assert set(signals[-26:]) <= {-1, 0, 1}  # no chikou on the last kijun bars: never strong
    assert {2, -2} <= set(signals)
    cross = vl.py_ichimoku_tk_cross(*lines)
    ref_cross = [0.0] + [
        0.0 if any(math.isnan(x) for x in (tenkan[i - 1], kijun[i - 1], tenkan[i], kijun[i])) else
        1.0 if tenkan[i - 1] <= kijun[i - 1] and tenkan[i] > kijun[i] else
        -1.0 if tenkan[i - 1] >= kijun[i - 1] and tenkan[i] < kijun[i] else 0.0
        for i in range(1, len(c))]
    assert cross == ref_cross and {1.0, -1.0} <= set(cross)
    assert same(vl.py_cloud_thickness(*lines), [abs(x - y) for x, y in zip(a, b)])
    color = vl.py_cloud_color(*lines)
    assert color == [1.0 if x > y else -1.0 if x < y else 0.0 for x, y in zip(a, b)]
    assert color[:77] == [0.0] * 77 and all(math.isnan(x) for x in vl.py_cloud_thickness(*lines)[:77])


def test_tk_cross_touch_without_crossing():
    tenkan = [1.0, 2.0, 2.0, 3.0, 2.0, 2.5]
    kijun = [2.0, 2.0, 2.0, 2.0, 2.0, 2.5]
    rest = [NAN] * 6
    assert vl.py_ichimoku_tk_cross(tenkan, kijun, rest, rest, rest) == [0.0, 0.0, 0.0, 1.0, 0.0, 0.0]
    assert vl.py_ichimoku_tk_cross([3.0, 1.0], [2.0, 2.0], [1.0] * 2, [1.0] * 2, [1.0] * 2) == [0.0, -1.0]


@pytest.mark.parametrize("fn", [vl.py_ichimoku_tk_cross, vl.py_cloud_thickness, vl.py_cloud_color])
def test_reader_validation(fn):
    ok = [1.0, NAN]
    with pytest.raises(ValueError, match=r"^Empty input: ichimoku.tenkan_sen cannot be empty$"):
        fn([], [], [], [], [])
    cases = [((ok, [1.0], ok, ok, ok), "ichimoku.kijun_sen=1"), ((ok, ok, [], ok, ok), "ichimoku.senkou_span_a=0"),
             ((ok, ok, ok, ok * 2, [1.0]), "ichimoku.senkou_span_b=4"), ((ok, ok, ok, ok, [1.0]), "ichimoku.chikou_span=1")]
    for args, tail in cases:
        with pytest.raises(ValueError) as info:
            fn(*args)
        assert str(info.value) == f"Length mismatch: ichimoku.tenkan_sen=2, {tail}"


@pytest.mark.parametrize("args, message", [
    (([], [1.0], [1.0], [1.0], [1.0], [1.0]), "Empty input: close cannot be empty"),
    (([NAN], [], [], [], [], []), "Invalid value at index 0: close contains non-finite value: NaN"),
    (([1.0], [], [], [], [], []), "Empty input: ichimoku.tenkan_sen cannot be empty"),
    (([1.0], [1.0, 1.0], [1.0], [1.0], [1.0], [1.0]), "Length mismatch: ichimoku.tenkan_sen=2, ichimoku.kijun_sen=1"),
    (([1.0], [NAN] * 2, [NAN] * 2, [NAN] * 2, [NAN] * 2, [NAN] * 2), "Length mismatch: close=1, ichimoku.tenkan_sen=2"),
])
def test_signals_validation(args, message):
    with pytest.raises(ValueError) as info:
        vl.py_ichimoku_signals(*args)
    assert str(info.value) == message

import pytest

import vorn_library as vl
from conftest import make_ohlcv


def ref_ha_signals(o, h, l, c, lookback):
    n = len(c)
    hc = [(a + b + x + y) * 0.25 for a, b, x, y in zip(o, h, l, c)]
    ho = [(o[0] + c[0]) * 0.5]
    for i in range(1, n):
        ho.append((ho[i - 1] + hc[i - 1]) * 0.5)
    hh = [h[0]] + [max(h[i], ho[i], hc[i]) for i in range(1, n)]
    hl = [l[0]] + [min(l[i], ho[i], hc[i]) for i in range(1, n)]
    buy, sell, strength = [0.0] * n, [0.0] * n, [0.0] * n
    if lookback >= n:
        return buy, sell, strength
    half = lookback // 2
    for k in range(lookback, n):
        rng = hh[k] - hl[k]
        if rng > 0:
            strength[k] = abs(hc[k] - ho[k]) / rng
        tol = 0.1 * rng
        window = range(k - lookback + 1, k + 1)
        bull = sum(1 for b in window if hc[b] > ho[b] and ho[b] - hl[b] < tol)
        bear = sum(1 for b in window if hc[b] < ho[b] and hh[b] - ho[b] < tol)
        buy[k] = 1.0 if bull >= lookback else 0.5 if bull >= half else 0.0
        sell[k] = 1.0 if bear >= lookback else 0.5 if bear >= half else 0.0
    return buy, sell, strength


@pytest.mark.parametrize("lookback", [0, 1, 2, 3, 5, 400])
def test_heikin_ashi_signals_match_the_reference(ohlcv, lookback):
    args = [ohlcv[k] for k in ("open", "high", "low", "close")] + [lookback]
    assert vl.py_heikin_ashi_signals(*args) == ref_ha_signals(*args)


def test_heikin_ashi_grades_on_realistic_bars(long_ohlcv):
    buy, sell, _ = vl.py_heikin_ashi_signals(*(long_ohlcv[k] for k in ("open", "high", "low", "close")), None)
    assert buy.count(1.0) > 0 and buy.count(0.5) > 0 and sell.count(1.0) > 0 and sell.count(0.5) > 0


def test_heikin_ashi_lookback_edges():
    d = make_ohlcv(20)
    args = [d[k] for k in ("open", "high", "low", "close")]
    assert vl.py_heikin_ashi_signals(*args, 20) == ([0.0] * 20,) * 3
    buy, sell, _ = vl.py_heikin_ashi_signals(*args, 0)
    assert buy == sell == [1.0] * 20
    buy, sell, _ = vl.py_heikin_ashi_signals(*args, 1)
    assert min(buy[1:]) >= 0.5 and min(sell[1:]) >= 0.5


@pytest.mark.parametrize("args, message", [
    (([1.0], [1.0], [1.0], [], 3), "Empty input: close cannot be empty"),
    (([], [1.0], [1.0], [float("nan")], 3), "Invalid value at index 0: close contains non-finite value: NaN"),
    (([], [1.0], [1.0], [1.0], 3), "Empty input: open cannot be empty"),
    (([1.0], [1.0], [1.0, 2.0], [1.0], 3), "Length mismatch: open=1, low=2"),
])
def test_errors(args, message):
    with pytest.raises(ValueError) as info:
        vl.py_heikin_ashi_signals(*args)
    assert str(info.value) == message

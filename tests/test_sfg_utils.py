import math
import random

import pytest

import vorn_library as vl
from conftest import NAN, make_ohlcv, ref_atr

BIG = 2**64 - 1


# ---- slow literal references -------------------------------------------------

def ref_swings(v, n):
    hi, lo = [False] * len(v), [False] * len(v)
    for i in range(n, len(v) - n):
        hi[i] = all(v[i] > v[i - j] and v[i] > v[i + j] for j in range(1, n + 1))
        lo[i] = all(v[i] < v[i - j] and v[i] < v[i + j] for j in range(1, n + 1))
    return hi, lo


def ref_zones(h, l, c, v, tol):
    hi, lo = ref_swings(c, 5)
    cands = []
    for side, flags, kind in ((l, lo, "demand"), (h, hi, "supply")):
        for j in range(len(c)):
            if flags[j]:
                p = side[j]
                touches = sum(1 for x in side if abs(x - p) <= tol * p)
                if touches >= 2:
                    cands.append([p, touches, min(touches / 5, 1), kind])
    cands.sort(key=lambda z: z[0])
    zones = []
    for z in cands:
        if zones and tol * zones[-1][0] >= abs(z[0] - zones[-1][0]):
            cur = zones[-1]
            cur[1] += z[1]
            cur[2] = (cur[2] + z[2]) / 2
            cur[0] = (cur[0] + z[0]) / 2
        else:
            zones.append(list(z))
    avg = math.fsum(v) / len(v)
    for z in zones:
        side = l if z[3] == "demand" else h
        vols = [v[b] for b in range(len(c)) if abs(side[b] - z[0]) <= tol * z[0]]
        zone_volume = math.fsum(vols) / len(vols) if vols else 0.0
        z[2] *= 1.2 if zone_volume > avg else 0.8
    return zones


def ref_channel(c, h):
    n = len(c)
    line, up, dn = [NAN] * n, [NAN] * n, [NAN] * n
    xm = (h - 1) / 2
    for i in range(h - 1, n):
        y = c[i - h + 1:i + 1]
        ym = sum(y) / h
        slope = sum((x - xm) * (y[x] - ym) for x in range(h)) / sum((x - xm) ** 2 for x in range(h))
        icpt = ym - xm * slope
        se = math.sqrt(sum((y[x] - (slope * x + icpt)) ** 2 for x in range(h)) / (h - 2))
        line[i] = slope * (h - 1) + icpt
        up[i], dn[i] = line[i] + 2 * se, line[i] - 2 * se
    return line, up, dn


def ref_linreg_sd(h, l, c, v, period, tol):
    a = ref_atr(h, l, c, 14)
    line, up, dn = ref_channel(c, period)
    zones = ref_zones(h, l, c, v, tol)
    n = len(c)
    buy, sell, sl, tp = [0.0] * n, [0.0] * n, [NAN] * n, [NAN] * n
    for m in range(period, n):
        if math.isnan(a[m]):
            continue
        for p, _, s, kind in zones:
            if kind == "demand" and s > 0.5 and abs(c[m] - p) < tol * p and c[m] <= dn[m]:
                buy[m], sl[m], tp[m] = 1.0, p - tol * p - a[m], line[m]
                break
        for p, _, s, kind in zones:
            if kind == "supply" and s > 0.5 and abs(c[m] - p) < tol * p and c[m] >= up[m]:
                sell[m], sl[m], tp[m] = 1.0, p + tol * p + a[m], line[m]
                break
    return buy, sell, sl, tp


def ref_pd_array(h, l, c, lb):
    a = ref_atr(h, l, c, 14)
    hi, lo = ref_swings(c, lb)
    n = len(c)
    zone, eq = [None] * n, [NAN] * n
    H = L = None
    for i in range(n):
        if hi[i]:
            H = h[i]
        if lo[i]:
            L = l[i]
        if H is not None and L is not None and H - L > 0:
            eq[i] = L + (H - L) * 0.5
            zone[i] = "premium" if eq[i] < c[i] else "discount"
    buy, sell, sl, tp = [0.0] * n, [0.0] * n, [NAN] * n, [NAN] * n
    for p in range(1, n):
        if math.isnan(a[p]):
            continue
        if zone[p - 1] == "premium" and zone[p] == "discount":
            buy[p], sl[p], tp[p] = 1.0, c[p] - 2 * a[p], eq[p] + a[p]
        elif zone[p - 1] == "discount" and zone[p] == "premium":
            sell[p], sl[p], tp[p] = 1.0, c[p] + 2 * a[p], eq[p] - a[p]
    return buy, sell, sl, tp


def ref_fvg(h, l):
    n = len(h)
    gaps = []
    for k in range(2, n):
        if l[k] > h[k - 2]:
            gaps.append((k, l[k], h[k - 2], True))
        if h[k] < l[k - 2]:
            gaps.append((k, l[k - 2], h[k], False))
    out = [[NAN] * n for _ in range(4)]
    for k, up, dn, bull in gaps:
        if any(l[j] <= up and h[j] >= dn for j in range(k + 1, n)):
            continue
        out[0 if bull else 1][k - 1] = 1.0
        out[2][k - 1], out[3][k - 1] = up, dn
    return tuple(out)


def ref_breaker(o, h, l, c, lb):
    n = len(c)
    blocks = []
    for w in range(lb, n - 1):
        nm = (c[w + 1] - c[w]) / c[w]
        r = min(w, lb)
        if c[w] > o[w] and nm > 0.01 and all(c[w - k + 1] <= c[w - k] for k in range(1, r + 1)):
            blocks.append((w, h[w], l[w], True))
        elif c[w] < o[w] and nm < -0.01 and all(c[w - k] <= c[w - k + 1] for k in range(1, r + 1)):
            blocks.append((w, h[w], l[w], False))
    buy, sell, up, dn = [0.0] * n, [0.0] * n, [NAN] * n, [NAN] * n
    for w, bh, bl, bull in blocks:
        brk = next((j for j in range(w + 1, n) if (c[j] < bl if bull else c[j] > bh)), None)
        if brk is None:
            continue
        if (not bull and any(c[j] < bl for j in range(brk + 1, n))) or (bull and any(c[j] > bh for j in range(brk + 1, n))):
            continue
        up[brk], dn[brk] = bh, bl
        for m in range(brk + 1, n):
            if not bull and bh >= l[m] and bl <= c[m]:
                buy[m] = 1.0
                break
            if bull and bl <= h[m] and bh >= c[m]:
                sell[m] = 1.0
                break
    return buy, sell, up, dn


def gapped_ohlcv(n, seed):
    """Bars that open away from the previous close, as real sessions do: a block
    needs an up bar that still closes at or below the previous close."""
    rng = random.Random(seed)
    o, h, l, c = [], [], [], []
    price = 100.0
    for _ in range(n):
        op = price * math.exp(rng.gauss(0.0, 0.01))
        cl = op * math.exp(rng.gauss(0.0, 0.015))
        o.append(op)
        c.append(cl)
        h.append(max(op, cl) * (1 + abs(rng.gauss(0.0, 0.004))))
        l.append(min(op, cl) * (1 - abs(rng.gauss(0.0, 0.004))))
        price = cl
    return o, h, l, c


def close_enough(got, expected):
    assert len(got) == len(expected)
    for g, e in zip(got, expected):
        assert len(g) == len(e)
        for x, y in zip(g, e):
            assert (math.isnan(x) and math.isnan(y)) or x == pytest.approx(y, rel=1e-12, abs=1e-12)


# ---- signal systems against their references ----------------------------------

@pytest.mark.parametrize("seed, params", [(7, (20, 0.02)), (3, (10, 0.01)), (9, (3, 0.05))])
def test_linreg_supply_demand_matches_the_reference(seed, params):
    d = make_ohlcv(400, seed=seed)
    args = (d["high"], d["low"], d["close"], d["volume"]) + params
    got = vl.py_linreg_supply_demand_signals(*args)
    close_enough(got, ref_linreg_sd(*args))
    if seed == 7:
        assert sum(got[0]) > 0 and sum(got[1]) > 0


@pytest.mark.parametrize("lookback", [1, 3, 20])
def test_pd_array_matches_the_reference(ohlcv, lookback):
    args = (ohlcv["high"], ohlcv["low"], ohlcv["close"], lookback)
    got = vl.py_pd_array_signals(*args)
    close_enough(got, ref_pd_array(*args))
    assert sum(got[0]) > 0 and sum(got[1]) > 0


def test_pd_array_waits_for_both_swings():
    # A swing low at bar 3 and no swing high until bar 12: nothing before that.
    c = [10.0, 9.0, 8.0, 7.0, 8.0, 9.0, 10.0, 11.0, 12.0, 13.0, 14.0, 15.0, 16.0, 15.0, 14.0, 13.0, 12.0,
         11.0, 10.0, 9.0] + [9.0 + (i % 5) for i in range(20)]
    h, l = [x + 0.5 for x in c], [x - 0.5 for x in c]
    buy, sell, _, _ = vl.py_pd_array_signals(h, l, c, 3)
    assert buy[:12] == [0.0] * 12 and sell[:12] == [0.0] * 12
    close_enough(vl.py_pd_array_signals(h, l, c, 3), ref_pd_array(h, l, c, 3))


@pytest.mark.parametrize("seed", [7, 8])
def test_fvg_matches_the_reference(seed):
    d = make_ohlcv(500, seed=seed)
    got = vl.py_fvg_signals(d["high"], d["low"])
    close_enough(got, ref_fvg(d["high"], d["low"]))


@pytest.mark.parametrize("high, low, expected", [
    ([10, 11, 13, 14], [9, 10, 12, 11], ([NAN] * 4,) * 4),
    ([10, 11, 13], [9, 10, 12], ([NAN, 1.0, NAN], [NAN] * 3, [NAN, 12.0, NAN], [NAN, 10.0, NAN])),
    ([14, 13, 11], [12, 11, 9], ([NAN] * 3, [NAN, 1.0, NAN], [NAN, 12.0, NAN], [NAN, 11.0, NAN])),
])
def test_fvg_hand_cases(high, low, expected):
    close_enough(vl.py_fvg_signals(high, low), expected)


@pytest.mark.parametrize("lookback, seed", [(1, 3), (2, 3), (3, 1)])
def test_breaker_blocks_match_the_reference(lookback, seed):
    args = gapped_ohlcv(600, seed) + (lookback,)
    got = vl.py_breaker_block_signals(*args)
    close_enough(got, ref_breaker(*args))
    assert any(not math.isnan(x) for x in got[2])


def test_no_block_forms_when_every_bar_opens_at_the_previous_close(long_ohlcv):
    d = long_ohlcv
    got = vl.py_breaker_block_signals(d["open"], d["high"], d["low"], d["close"], 1)
    assert all(math.isnan(x) for x in got[2]) and sum(got[0]) + sum(got[1]) == 0


def test_breaker_block_hand_case():
    # Bar 3 gaps down and closes up yet below bar 2 (two falling closes), then
    # +3.7 %: a bullish block (96.5, 93). Bar 5 closes below it: a bearish
    # breaker, which bar 6 retests from below.
    o = [100.0, 99.0, 98.0, 94.0, 95.5, 99.0, 92.0, 92.5]
    c = [100.0, 98.0, 96.0, 95.5, 99.0, 92.0, 92.5, 91.0]
    h = [x + 1.0 for x in map(max, o, c)]
    l = [x - 1.0 for x in map(min, o, c)]
    buy, sell, up, dn = vl.py_breaker_block_signals(o, h, l, c, 2)
    assert up[5] == 96.5 and dn[5] == 93.0
    assert sell == [0.0] * 6 + [1.0, 0.0] and buy == [0.0] * 8
    close_enough((buy, sell, up, dn), ref_breaker(o, h, l, c, 2))


# ---- errors --------------------------------------------------------------------

def bars(n):
    d = make_ohlcv(n)
    return d["open"], d["high"], d["low"], d["close"], d["volume"]


O, H, L, C, V = bars(30)


@pytest.mark.parametrize("call, message", [
    (lambda: vl.py_linreg_supply_demand_signals([], L, C, V, 20, 0.02), "Empty input: high cannot be empty"),
    (lambda: vl.py_linreg_supply_demand_signals(H[:14], L[:14], C[:14], V, 20, 0.02),
     "Insufficient data: need at least 15 elements, got 14"),
    (lambda: vl.py_linreg_supply_demand_signals(H, L, C, V[:3], 20, -1.0), "Length mismatch: high=30, volume=3"),
    (lambda: vl.py_linreg_supply_demand_signals(H, L, C, V, 0, -1.0),
     "Parameter tolerance out of range: -1 (valid range: 0..inf)"),
    (lambda: vl.py_linreg_supply_demand_signals(H, L, C, V, 0, 0.02), "Invalid period: 0 (must be > 0 and <= data length 30)"),
    (lambda: vl.py_linreg_supply_demand_signals(H, L, C, V, 2, 0.02), "Invalid period: 2 (must be > 0 and <= data length 30)"),
    (lambda: vl.py_linreg_supply_demand_signals(H, L, C, V, 31, 0.02), "Invalid period: 31 (must be > 0 and <= data length 30)"),
    (lambda: vl.py_pd_array_signals(H, L, C[:20], 1), "Length mismatch: high=30, close=20"),
    (lambda: vl.py_pd_array_signals(H, L, C, 0), "Invalid period: 0 (must be > 0 and <= data length 30)"),
    (lambda: vl.py_pd_array_signals(H, L, C, 2**63), "Invalid value at index 0: lookback * 2 overflow"),
    (lambda: vl.py_pd_array_signals(H, L, C, BIG), "Invalid value at index 0: lookback * 2 overflow"),
    (lambda: vl.py_pd_array_signals(H, L, C, 16), "Insufficient data: need at least 32 elements, got 30"),
    (lambda: vl.py_fvg_signals([], L), "Empty input: high cannot be empty"),
    (lambda: vl.py_fvg_signals(H[:2] + [NAN], []), "Invalid value at index 2: high contains non-finite value: NaN"),
    (lambda: vl.py_fvg_signals(H, L[:29]), "Length mismatch: high=30, low=29"),
    (lambda: vl.py_fvg_signals(H[:2], L[:2]), "Insufficient data: need at least 3 elements, got 2"),
    (lambda: vl.py_breaker_block_signals(O, H, L, [math.inf] * 30, 0),
     "Invalid value at index 0: close contains non-finite value: inf"),
    (lambda: vl.py_breaker_block_signals(O[:5], H, L, C, 0), "Length mismatch: open=5, high=30"),
    (lambda: vl.py_breaker_block_signals(O, H, L, C, 0), "Invalid period: 0 (must be > 0 and <= data length 30)"),
    (lambda: vl.py_breaker_block_signals(O, H, L, C, 29), "Insufficient data: need at least 31 elements, got 30"),
    (lambda: vl.py_breaker_block_signals(O, H, L, C, BIG - 1), f"Insufficient data: need at least {BIG} elements, got 30"),
    (lambda: vl.py_breaker_block_signals(O, H, L, C[:3] + [0.0] + C[4:], 3),
     "Invalid value at index 3: close contains zero, cannot compute next_move"),
])
def test_errors_in_order(call, message):
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value) == message


def test_zero_close_before_the_scan_range_is_not_read():
    c = [0.0] + C[1:]
    vl.py_breaker_block_signals(O, H, L, c, 3)


# ---- divergence ----------------------------------------------------------------

def ref_divergence(price, ind, lb, thr):
    hi, lo = ref_swings(price, lb)
    n = len(price)
    kind, strength = [0] * n, [0.0] * n
    u, d = 1 + thr, 1 - thr

    def s(a, b):
        return min(abs((price[a] - price[b]) / price[b]) + abs((ind[a] - ind[b]) / max(abs(ind[b]), 1)), 1)

    for p in range(lb, n):
        lows = [i for i in range(p - 1, -1, -1) if lo[i]][:2]
        highs = [i for i in range(p - 1, -1, -1) if hi[i]][:2]
        if len(lows) == 2:
            a, b = lows
            if price[a] < d * price[b] and ind[a] > u * ind[b]:
                kind[p], strength[p] = 1, s(a, b)
        if len(highs) == 2:
            a, b = highs
            if price[a] > u * price[b] and ind[a] < d * ind[b]:
                kind[p], strength[p] = 2, s(a, b)
    return kind, strength


@pytest.mark.parametrize("lb, thr", [(5, 0.01), (3, 0.0), (8, 0.005)])
def test_divergence_matches_the_reference(lb, thr):
    c = make_ohlcv(600, seed=5)["close"]
    rsi = [50.0 if math.isnan(x) else x for x in vl.py_rsi(c, 14)]
    got = vl.py_detect_divergence(c, rsi, lb, thr)
    assert got == ref_divergence(c, rsi, lb, thr)
    assert 1 in got[0] and 2 in got[0] and set(got[0]) <= {0, 1, 2}
    assert all(type(x) is int for x in got[0])


def test_divergence_swing_points_by_hand():
    # [1, 3, 1, 3, 1] with lookback 1: highs at 1 and 3, a low at 2; the price
    # makes an equal high while the indicator falls: no 1 % higher high, no signal.
    price = [1.0, 3.0, 1.0, 3.0, 1.0, 2.0]
    assert vl.py_detect_divergence(price, [5.0, 9.0, 5.0, 4.0, 5.0, 5.0], 1, 0.0) == ([0] * 6, [0.0] * 6)
    price = [1.0, 3.0, 1.0, 4.0, 1.0, 2.0]
    got = vl.py_detect_divergence(price, [5.0, 9.0, 5.0, 4.0, 5.0, 5.0], 1, 0.0)
    assert got == ([0, 0, 0, 0, 2, 2], [0.0] * 4 + [min(1 / 3 + 5 / 9, 1)] * 2)


@pytest.mark.parametrize("args, message", [
    (([], [1.0], 1, 0.0), "Empty input: price cannot be empty"),
    (([1.0, 2.0], [1.0], 1, 0.0), "Length mismatch: price=2, indicator=1"),
    (([1.0, 2.0], [1.0, NAN], 1, 0.0), "Invalid value at index 1: indicator contains non-finite value: NaN"),
    (([1.0, 2.0], [1.0, 2.0], 0, -0.5), "Parameter threshold out of range: -0.5 (valid range: 0..inf)"),
    (([1.0, 2.0], [1.0, 2.0], 0, 0.0), "Invalid period: 0 (must be > 0 and <= data length 2)"),
    (([1.0, 2.0], [1.0, 2.0], 2**63, 0.0), "Invalid value at index 0: lookback * 2 overflow"),
    (([1.0, 2.0], [1.0, 2.0], 2, 0.0), "Insufficient data: need at least 4 elements, got 2"),
])
def test_divergence_errors(args, message):
    with pytest.raises(ValueError) as info:
        vl.py_detect_divergence(*args)
    assert str(info.value) == message


def test_divergence_nan_threshold_finds_nothing():
    c = make_ohlcv(300)["close"]
    assert vl.py_detect_divergence(c, c[::-1], 3, NAN) == ([0] * 300, [0.0] * 300)


# ---- volume filter -------------------------------------------------------------

def ref_volume_filter(v, p):
    n = len(v)
    above, rel, spike = [False] * n, [1.0] * n, [False] * n
    s = 0.0
    for x in v[:p]:
        s += x
    for k in range(p, n):
        avg = s / p
        if avg > 0:
            above[k], rel[k], spike[k] = v[k] > avg, v[k] / avg, v[k] > 2 * avg
        s = s - v[k - p] + v[k]
    return above, rel, spike


@pytest.mark.parametrize("period", [1, 5, 20])
def test_volume_filter_matches_the_reference(ohlcv, period):
    v = ohlcv["volume"]
    got = vl.py_volume_filter(v, period)
    assert got == ref_volume_filter(v, period)
    assert all(type(x) is bool for x in got[0] + got[2])


def test_volume_filter_zero_window_and_spikes():
    got = vl.py_volume_filter([0.0, 0.0, 5.0, 1.0, 9.0], 2)
    assert got == ([False, False, False, False, True], [1.0, 1.0, 1.0, 0.4, 3.0], [False, False, False, False, True])


@pytest.mark.parametrize("args, message", [
    (([], 1), "Empty input: volume cannot be empty"),
    (([1.0, math.inf], 1), "Invalid value at index 1: volume contains non-finite value: inf"),
    (([1.0], 0), "Invalid period: 0 (must be > 0 and <= data length 1)"),
    (([1.0], BIG), "Invalid value at index 0: period + 1 overflow"),
    (([1.0] * 5, 5), "Insufficient data: need at least 6 elements, got 5"),
    (([1.0] * 5, BIG - 1), f"Insufficient data: need at least {BIG} elements, got 5"),
])
def test_volume_filter_errors(args, message):
    with pytest.raises(ValueError) as info:
        vl.py_volume_filter(*args)
    assert str(info.value) == message

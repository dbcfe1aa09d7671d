import math

import pytest

import vorn_library as vl
from conftest import NAN, leading_nans, make_ohlcv, ref_atr, ref_sma, same

BIG = 2**64 - 1


def cols(d, *names):
    return [d[k] for k in names]


# ---- slow literal references -------------------------------------------------

def nan_tail_wma(v, p):
    """WMA of a series with a NaN prefix: the average restarts after it."""
    start = leading_nans(v)
    return [NAN] * start + vl.py_wma(v[start:], p)


def ref_ai_supertrend(h, l, c, k, n, price_trend, predict_trend, st_length, mult, half_votes=None):
    line, direction, _, _ = vl.py_supertrend(h, l, c, st_length, mult)
    pw = vl.py_wma(c, price_trend)
    sw = nan_tail_wma(line, predict_trend)
    trend = list(direction)
    for j in range(n, len(c)):
        p = c[j] if math.isnan(pw[j]) else pw[j]
        s = line[j] if math.isnan(sw[j]) else sw[j]
        cands = [(math.sqrt((s - sw[i]) ** 2 + (p - pw[i]) ** 2), i)
                 for i in range(max(k, j - n), j - k) if not (math.isnan(pw[i]) or math.isnan(sw[i]))]
        if len(cands) < k:
            continue
        vote = sum(direction[i + 1] for _, i in sorted(cands)[:k]) / k
        if abs(vote) > 0.5:
            trend[j] = 1.0 if vote > 0 else -1.0
        elif half_votes is not None and abs(vote) == 0.5:
            half_votes.append(j)
    return line, trend


def ref_ai_momentum(c, k, tl, smooth):
    rsi = vl.py_rsi(c, tl)
    pred = [NAN] * len(c)
    for t in range(k + tl, len(c)):
        r = 50.0 if math.isnan(rsi[t]) else rsi[t]
        cands = []
        for i in range(tl, t - tl):
            d = 100 * (c[t] / c[i] - 1) ** 2 if abs(c[i]) >= 1e-10 else 0.0
            cands.append((math.sqrt(d + (r - rsi[i]) ** 2), i))
        if len(cands) < k:
            continue
        changes = [rsi[i + 1] - rsi[i] for _, i in sorted(cands)[:k] if i + 1 < len(c)]
        if changes:
            total = 0.0
            for x in changes:
                total += x
            pred[t] = total / len(changes)
    return pred, ref_sma(pred, smooth)


def ref_heikin_ashi(o, h, l, c):
    hc = [(a + b + x + y) * 0.25 for a, b, x, y in zip(o, h, l, c)]
    ho = [(o[0] + c[0]) * 0.5]
    for i in range(1, len(c)):
        ho.append((ho[i - 1] + hc[i - 1]) * 0.5)
    return ho, hc


def ref_atr2(h, l, c, v, tl, thr, mw):
    a = ref_atr(h, l, c, tl)
    av = ref_sma(v, tl)
    n = len(c)
    sig, sl, tp = [0.0] * n, [NAN] * n, [NAN] * n
    for j in range(tl, n):
        if math.isnan(a[j]) or j < mw:
            continue
        m = (c[j] - c[j - mw]) / a[j] if abs(a[j]) >= 1e-10 else 0.0
        ok = math.isnan(av[j]) or v[j] > av[j]
        if m < -thr and ok:
            sig[j], sl[j], tp[j] = 1.0, c[j] - 2 * a[j], c[j] + 3 * a[j]
        elif m > thr and ok:
            sig[j], sl[j], tp[j] = -1.0, c[j] + 2 * a[j], c[j] - 3 * a[j]
    return sig, sl, tp


# ---- AI SuperTrend -------------------------------------------------------------

@pytest.mark.parametrize("params", [(5, 100, 10, 10, 10, 3.0), (4, 30, 5, 3, 7, 1.5), (1, 20, 3, 4, 5, 2.0)])
def test_ai_supertrend_matches_the_literal_vote(ohlcv, params):
    h, l, c = cols(ohlcv, "high", "low", "close")
    half_votes = []
    expected = ref_ai_supertrend(h, l, c, *params, half_votes=half_votes)
    assert same(vl.py_ai_supertrend(h, l, c, *params), expected)
    if params[0] == 4:  # ties of the vote occur, and they keep the SuperTrend direction
        assert half_votes


def test_ai_supertrend_keeps_the_supertrend_line_and_early_direction():
    d = make_ohlcv(106)
    h, l, c = cols(d, "high", "low", "close")
    line, trend = vl.py_ai_supertrend(h, l, c, None, None, None, None, None, None)
    st_line, st_dir, _, _ = vl.py_supertrend(h, l, c, 10, 3.0)
    assert same(line, st_line)
    assert same(trend[:100], st_dir[:100])


def test_ai_supertrend_overrides_on_realistic_bars(long_ohlcv):
    h, l, c = cols(long_ohlcv, "high", "low", "close")
    _, trend = vl.py_ai_supertrend(h, l, c, None, None, None, None, None, None)
    _, direction, _, _ = vl.py_supertrend(h, l, c, 10, 3.0)
    assert sum(a != b for a, b in zip(trend[100:], direction[100:])) > 50


# ---- AI momentum index ---------------------------------------------------------

@pytest.mark.parametrize("n, params", [(300, (10, 5, 3)), (260, (50, 14, 3)), (200, (1, 3, 1))])
def test_ai_momentum_index_matches_the_literal_forecast(n, params):
    c = make_ohlcv(n, seed=5)["close"]
    pred, smoothed = vl.py_ai_momentum_index(c, *params)
    ref_pred, ref_smoothed = ref_ai_momentum(c, *params)
    assert same(pred, ref_pred)
    assert same(smoothed, ref_smoothed) or all(
        (math.isnan(a) and math.isnan(b)) or a == pytest.approx(b, rel=1e-12, abs=1e-12)
        for a, b in zip(smoothed, ref_smoothed))


def test_ai_momentum_index_on_a_flat_series_follows_the_candidate_range():
    # k candidates first exist at bar k + 2 * trend_length = 78.
    pred, smoothed = vl.py_ai_momentum_index([5.0] * 100, None, None, None)
    assert all(math.isnan(x) for x in pred[:78])
    assert pred[78:] == [0.0] * 22
    assert leading_nans(smoothed) == 80


# ---- dynamic MACD --------------------------------------------------------------

def test_dynamic_macd_is_the_macd_of_the_weighted_price(ohlcv):
    o, h, l, c = cols(ohlcv, "open", "high", "low", "close")
    got = vl.py_dynamic_macd(o, h, l, c, 8, 21, 5)
    w = [(a + b + 2 * x) * 0.25 for a, b, x in zip(h, l, c)]
    assert same(got[:3], vl.py_macd(w, 8, 21, 5))
    assert same(got[3:], tuple(ref_heikin_ashi(o, h, l, c)))


def test_dynamic_macd_on_one_bar():
    got = vl.py_dynamic_macd([1.0], [4.0], [0.5], [2.0], 1, 1, 1)
    assert got[3] == [1.5] and got[4] == [1.875]
    assert same(got[:3], vl.py_macd([(4.0 + 0.5 + 4.0) / 4], 1, 1, 1))
    with pytest.raises(ValueError, match=r"^Invalid period: 12 \(must be > 0 and <= data length 1\)$"):
        vl.py_dynamic_macd([1.0], [4.0], [0.5], [2.0], None, None, None)


# ---- ATR2 ----------------------------------------------------------------------

@pytest.mark.parametrize("params", [(14, 2.0, 10), (5, 0.5, 3), (20, 1.0, 40)])
def test_atr2_signals_match_the_reference(ohlcv, params):
    h, l, c, v = cols(ohlcv, "high", "low", "close", "volume")
    got = vl.py_atr2_signals(h, l, c, v, *params)
    expected = ref_atr2(h, l, c, v, *params)
    assert got[0] == expected[0]
    for a, b in zip(got[1:], expected[1:]):
        assert all((math.isnan(x) and math.isnan(y)) or x == pytest.approx(y, rel=1e-12) for x, y in zip(a, b))


def test_atr2_zero_atr_never_signals_and_zero_threshold_signals_every_confirmed_move():
    flat = [10.0] * 30
    assert vl.py_atr2_signals(flat, flat, flat, [1.0] * 30, 3, 0.0, 2)[0] == [0.0] * 30
    d = make_ohlcv(200, seed=2)
    h, l, c, v = cols(d, "high", "low", "close", "volume")
    sig, _, _ = vl.py_atr2_signals(h, l, c, v, 5, 0.0, 3)
    avg = ref_sma(v, 5)
    for j in range(5, 200):
        expected = 0.0 if v[j] <= avg[j] or c[j] == c[j - 3] else (1.0 if c[j] < c[j - 3] else -1.0)
        assert sig[j] == expected


# ---- errors --------------------------------------------------------------------

H, L, C = [2.0] * 10, [1.0] * 10, [1.5] * 10


@pytest.mark.parametrize("call, message", [
    (lambda: vl.py_ai_supertrend(H, L, [], 1, 1, 1, 1, 1, 1.0), "Empty input: close cannot be empty"),
    (lambda: vl.py_ai_supertrend([], L, C[:3] + [NAN], 1, 1, 1, 1, 1, 1.0),
     "Invalid value at index 3: close contains non-finite value: NaN"),
    (lambda: vl.py_ai_supertrend(H, L[:9], C, 1, 1, 1, 1, 1, 1.0), "Length mismatch: high=10, low=9"),
    (lambda: vl.py_ai_supertrend(H, L, C, 0, 0, 11, 0, 0, 1.0), "Invalid period: 0 (must be > 0 and <= data length 10)"),
    (lambda: vl.py_ai_supertrend(H, L, C, 0, 0, 11, 0, 1, 1.0), "Invalid period: 11 (must be > 0 and <= data length 10)"),
    (lambda: vl.py_ai_supertrend(H, L, C, 0, 0, 1, BIG, 1, 1.0),
     f"Invalid period: {BIG} (must be > 0 and <= data length 10)"),
    (lambda: vl.py_ai_supertrend(H, L, C, BIG, 1, 1, 1, 1, 1.0),
     f"Invalid period: {BIG} (must be > 0 and <= data length 10)"),
    (lambda: vl.py_ai_supertrend(H, L, C, 5, 5, 1, 1, 1, 1.0), "Insufficient data: need at least 11 elements, got 10"),
    (lambda: vl.py_ai_supertrend(H, L, C, 1, 1, 1, 1, 10, 1.0), "Insufficient data: need at least 11 elements, got 10"),
    (lambda: vl.py_ai_momentum_index([], 1, 1, 1), "Empty input: close cannot be empty"),
    (lambda: vl.py_ai_momentum_index(C, 1, 0, BIG), "Invalid period: 0 (must be > 0 and <= data length 10)"),
    (lambda: vl.py_ai_momentum_index(C, 1, 1, BIG), f"Invalid period: {BIG} (must be > 0 and <= data length 10)"),
    (lambda: vl.py_ai_momentum_index(C, 5, 5, 1), "Insufficient data: need at least 11 elements, got 10"),
    (lambda: vl.py_ai_momentum_index([1.0] * 64, None, None, None), "Insufficient data: need at least 65 elements, got 64"),
    (lambda: vl.py_dynamic_macd(H, H, L, [math.inf] + C, 1, 1, 1),
     "Invalid value at index 0: close contains non-finite value: inf"),
    (lambda: vl.py_dynamic_macd(H, H[:9], L, C, 1, 1, 1), "Length mismatch: open=10, high=9"),
    (lambda: vl.py_dynamic_macd(H, H, L, C, 1, 0, 1), "Invalid period: 0 (must be > 0 and <= data length 10)"),
    (lambda: vl.py_dynamic_macd(H, H, L, C, 3, 2, 1), "Invalid period: 3 (must be > 0 and <= data length 10)"),
    (lambda: vl.py_dynamic_macd(H, H, L, C, 1, 5, 7), "Insufficient data: need at least 11 elements, got 10"),
    (lambda: vl.py_atr2_signals(H, L, C, C[:9], 1, 1.0, 1), "Length mismatch: high=10, volume=9"),
    (lambda: vl.py_atr2_signals(H, L, C, C, 3, 1.0, 0), "Invalid period: 0 (must be > 0 and <= data length 10)"),
    (lambda: vl.py_atr2_signals(H, L, C, C, 10, 1.0, 1), "Insufficient data: need at least 11 elements, got 10"),
])
def test_errors_in_order(call, message):
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value) == message


def test_signal_counts_on_realistic_bars(long_ohlcv):
    o, h, l, c, v = cols(long_ohlcv, "open", "high", "low", "close", "volume")
    sig, _, _ = vl.py_atr2_signals(h, l, c, v, None, None, None)
    assert sig.count(1.0) > 20 and sig.count(-1.0) > 20
    pred, _ = vl.py_ai_momentum_index(c[:1500], None, None, None)
    assert sum(x > 0 for x in pred) > 100 and sum(x < 0 for x in pred) > 100


# ---- rolling pivot crossings ----------------------------------------------------

def ref_pivot_buy_sell(h, l, c, lb):
    n = len(c)
    out = [[NAN] * n for _ in range(5)] + [[0.0] * n, [0.0] * n]
    pv, r1, r2, s1, s2, buy, sell = out
    for k in range(lb, n):
        H, L, C = max(h[k - lb:k]), min(l[k - lb:k]), c[k - 1]
        P = (H + L + C) / 3
        pv[k], r1[k], r2[k], s1[k], s2[k] = P, 2 * P - L, P + (H - L), 2 * P - H, P - (H - L)
        if c[k - 1] < s1[k - 1] and c[k] > s1[k]:
            buy[k] = 1.0
        if c[k - 1] > r1[k - 1] and c[k] < r1[k]:
            sell[k] = 1.0
    return tuple(out)


@pytest.mark.parametrize("lookback", [1, 5, 20])
def test_pivot_buy_sell_matches_the_crossing_reference(ohlcv, lookback):
    h, l, c = cols(ohlcv, "high", "low", "close")
    got = vl.py_pivot_buy_sell(h, l, c, lookback)
    assert same(got, ref_pivot_buy_sell(h, l, c, lookback))
    assert sum(got[5]) > 0 and sum(got[6]) > 0


def test_pivot_buy_sell_crossings_by_hand():
    # One-bar windows: bar 1 closes under the S1 of bar 0 (8.0) and bar 2 back
    # over its own (20/3): a buy. Bar 3 closes over R1 = 8.5 and bar 4 under its
    # own (11.87): a sell.
    h, l, c = [10.0, 9.0, 8.5, 11.0, 10.0], [8.0, 7.0, 7.5, 8.0, 8.5], [9.0, 7.5, 8.0, 10.8, 9.0]
    pv, r1, r2, s1, s2, buy, sell = vl.py_pivot_buy_sell(h, l, c, 1)
    assert s1[1] == 8.0 and s1[2] == pytest.approx(20 / 3) and r1[3] == 8.5
    assert buy == [0.0, 0.0, 1.0, 0.0, 0.0] and sell == [0.0, 0.0, 0.0, 0.0, 1.0]


def test_pivot_buy_sell_full_window_gives_no_levels():
    got = vl.py_pivot_buy_sell([2.0] * 10, [1.0] * 10, [1.5] * 10, 10)
    assert same(got, ([NAN] * 10,) * 5 + ([0.0] * 10,) * 2)
    with pytest.raises(ValueError, match=r"^Invalid period: 0 \(must be > 0 and <= data length 10\)$"):
        vl.py_pivot_buy_sell([2.0] * 10, [1.0] * 10, [1.5] * 10, 0)
    with pytest.raises(ValueError, match=r"^Length mismatch: high=10, close=9$"):
        vl.py_pivot_buy_sell([2.0] * 10, [1.0] * 10, [1.5] * 9, 3)


# ---- volume profile ------------------------------------------------------------

def ref_volume_profile(h, l, c, v, period, nb):
    n = len(c)
    poc, vah, val = [NAN] * n, [NAN] * n, [NAN] * n
    buy, sell, strength = [0.0] * n, [0.0] * n, [0.0] * n
    for u in range(period - 1, n):
        w = range(u - period + 1, u + 1)
        lo, hi = min(l[b] for b in w), max(h[b] for b in w)
        if not hi > lo:
            continue
        width = (hi - lo) / nb
        bins, total = [0.0] * nb, 0.0
        for b in w:
            if not (v[b] >= 0 and math.isfinite(v[b])):
                continue
            k = 0 if c[b] <= lo else nb - 1 if c[b] >= hi else min(math.floor((c[b] - lo) / width), nb - 1)
            bins[k] += v[b]
            total += v[b]
        if not total > 0:
            continue
        centre = [lo + (k + 0.5) * width for k in range(nb)]
        poc[u] = centre[bins.index(max(bins))]
        run, taken = 0.0, []
        for k in sorted(range(nb), key=lambda k: -bins[k]):
            run += bins[k]
            taken.append(k)
            if run >= 0.7 * total:
                break
        vah[u], val[u] = centre[max(taken)], centre[min(taken)]
        x, top, bottom = c[u], vah[u], val[u]
        if x <= bottom:
            buy[u], strength[u] = 1.0, min((bottom - x) / abs(bottom) * 5 + 0.5, 1)
        elif x >= top:
            sell[u], strength[u] = 1.0, min((x - top) / abs(top) * 5 + 0.5, 1)
        elif top - bottom > 0:
            if (x - bottom) / (top - bottom) < 0.15:
                buy[u], strength[u] = 0.5, 0.4
            elif (top - x) / (top - bottom) < 0.15:
                sell[u], strength[u] = 0.5, 0.4
    return poc, vah, val, buy, sell, strength


@pytest.mark.parametrize("period, nb", [(50, 20), (10, 5), (30, 1000), (1, 3)])
def test_volume_profile_matches_the_reference(ohlcv, period, nb):
    args = (*cols(ohlcv, "high", "low", "close", "volume"), period, nb)
    got = vl.py_volume_profile_signals(*args)
    assert same(got, ref_volume_profile(*args))
    if period > 1:
        assert got[3].count(1.0) and got[3].count(0.5) and got[4].count(1.0) and got[4].count(0.5)


def test_volume_profile_a_huge_bin_count_needs_no_table():
    d = make_ohlcv(120)
    args = cols(d, "high", "low", "close", "volume")
    poc, vah, val, buy, sell, _ = vl.py_volume_profile_signals(*args, 50, BIG)
    assert leading_nans(poc) == 49 and not any(math.isnan(x) for x in poc[49:])
    assert all(lo <= p <= hi for p, lo, hi in zip(poc[49:], val[49:], vah[49:]))


@pytest.mark.parametrize("h, l, c, v, nb, expected", [
    # One bin: POC = VAH = VAL = its centre, and a close on it is a full buy at 0.5.
    ([12.0] * 3, [8.0] * 3, [10.0] * 3, [1.0] * 3, 1, ([10.0] * 3, [10.0] * 3, [10.0] * 3, [1.0] * 3, [0.0] * 3, [0.5] * 3)),
    # A value area centred on zero: no relative term.
    ([1.0] * 3, [-1.0] * 3, [0.0] * 3, [1.0] * 3, 1, ([0.0] * 3, [0.0] * 3, [0.0] * 3, [1.0] * 3, [0.0] * 3, [0.5] * 3)),
    # Flat window, or no volume: no profile at all.
    ([10.0] * 3, [10.0] * 3, [10.0] * 3, [1.0] * 3, 4, ([NAN] * 3,) * 3 + ([0.0] * 3,) * 3),
    ([12.0] * 3, [8.0] * 3, [10.0] * 3, [0.0] * 3, 4, ([NAN] * 3,) * 3 + ([0.0] * 3,) * 3),
])
def test_volume_profile_hand_cases(h, l, c, v, nb, expected):
    assert same(vl.py_volume_profile_signals(h, l, c, v, 1, nb), expected)


def test_volume_profile_leaves_negative_volume_out_and_long_periods_empty():
    # Bar 1's volume is negative: only bars 0 and 2 build the profile.
    got = vl.py_volume_profile_signals([11.0, 12.0, 13.0], [9.0, 10.0, 11.0], [10.0, 12.0, 12.5], [1.0, -5.0, 2.0], 3, 4)
    assert same(got, ref_volume_profile([11.0, 12.0, 13.0], [9.0, 10.0, 11.0], [10.0, 12.0, 12.5], [1.0, -5.0, 2.0], 3, 4))
    assert got[0][2] == 12.5
    assert same(vl.py_volume_profile_signals([2.0] * 3, [1.0] * 3, [1.5] * 3, [1.0] * 3, 4, 3), ([NAN] * 3,) * 3 + ([0.0] * 3,) * 3)


# ---- grid channel --------------------------------------------------------------

def ref_grid(h, l, c, fast_p, slow_p, atr_p, m):
    fast, slow = vl.py_ema(c, fast_p), vl.py_ema(c, slow_p)
    a = ref_atr(h, l, c, atr_p)
    n = len(c)
    buy, sell, sl, tp = [0.0] * n, [0.0] * n, [NAN] * n, [NAN] * n
    for j in range(max(slow_p, atr_p, 1), n):
        aj = 0.0 if math.isnan(a[j]) else a[j]
        g = aj * m
        up, dn = slow[j] + g, slow[j] - g
        trend = 1 if slow[j] < fast[j] else -1 if slow[j] > fast[j] else 0
        if slow[j] - 1.5 * g <= c[j] <= slow[j] - 0.5 * g and trend > 0.5:
            buy[j], sl[j], tp[j] = 1.0, dn - aj, up
        if slow[j] + 0.5 * g <= c[j] <= slow[j] + 1.5 * g and trend < -0.5:
            sell[j], sl[j], tp[j] = 1.0, up + aj, dn
    return buy, sell, sl, tp


@pytest.mark.parametrize("params", [(20, 50, 14, 1.0), (5, 10, 5, 0.5), (10, 30, 40, 2.0), (20, 50, 14, -1.0)])
def test_grid_signals_match_the_reference(params):
    d = make_ohlcv(600, seed=13)
    h, l, c = cols(d, "high", "low", "close")
    got = vl.py_general_parameters_signals(h, l, c, *params)
    expected = ref_grid(h, l, c, *params)
    assert got[:2] == expected[:2]
    for a, b in zip(got[2:], expected[2:]):
        assert all((math.isnan(x) and math.isnan(y)) or x == pytest.approx(y, rel=1e-12) for x, y in zip(a, b))
    if params[3] > 0:
        assert sum(got[0]) > 0 and sum(got[1]) > 0


def test_grid_needs_the_trend():
    # Falling closes: the slow EMA lies above the fast one, so a close in the buy zone is no buy.
    c = [100.0 - i * 0.5 + (3.0 if i % 7 == 0 else 0.0) for i in range(80)]
    h, l = [x + 1.0 for x in c], [x - 1.0 for x in c]
    buy, _, _, _ = vl.py_general_parameters_signals(h, l, c, 5, 20, 5, 1.0)
    assert buy == [0.0] * 80


# ---- errors of the profile and grid systems ---------------------------------

@pytest.mark.parametrize("call, message", [
    (lambda: vl.py_volume_profile_signals(H, L, [], C, 5, 5), "Empty input: close cannot be empty"),
    (lambda: vl.py_volume_profile_signals([], L, [NAN] * 10, C, 5, 5),
     "Invalid value at index 0: close contains non-finite value: NaN"),
    (lambda: vl.py_volume_profile_signals(H, L, C, C[:4], 0, 0), "Length mismatch: high=10, volume=4"),
    (lambda: vl.py_volume_profile_signals(H, L, C, C, 0, 0), "Invalid period: 0 (must be > 0 and <= data length 10)"),
    (lambda: vl.py_volume_profile_signals(H, L, C, C, 5, 0), "Parameter num_bins out of range: 0 (valid range: 1..inf)"),
    (lambda: vl.py_general_parameters_signals([], L, [math.inf] * 10, 1, 1, 1, 1.0),
     "Invalid value at index 0: close contains non-finite value: inf"),
    (lambda: vl.py_general_parameters_signals([], L, C, 1, 1, 1, 1.0), "Empty input: high cannot be empty"),
    (lambda: vl.py_general_parameters_signals(H, L, C, 0, 1, 1, 1.0), "Invalid period: 0 (must be > 0 and <= data length 10)"),
    (lambda: vl.py_general_parameters_signals(H, L, C, 1, 11, 1, 1.0), "Invalid period: 11 (must be > 0 and <= data length 10)"),
    (lambda: vl.py_general_parameters_signals(H, L, C, 1, 1, BIG, 1.0), f"Invalid period: {BIG} (must be > 0 and <= data length 10)"),
    (lambda: vl.py_general_parameters_signals(H, L, C, 1, 1, 10, 1.0), "Insufficient data: need at least 11 elements, got 10"),
])
def test_profile_and_grid_errors(call, message):
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value) == message

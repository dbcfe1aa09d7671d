"""Adaptive, ML and ensemble streaming engines and their result classes."""
import copy
import math
import pickle

import pytest

import vorn_library as vl
from conftest import make_ohlcv
from test_streaming import ref_macd

INF = float("inf")
NAN = float("nan")
ENGINES_92 = ("OnlineAdaptiveRSI", "OnlineMLSuperTrend", "OnlineAISuperTrendML", "OnlineEnsembleSignal")
RESULTS = ("MLSuperTrendResult", "AISuperTrendMLResult", "EnsembleSignalResult")


@pytest.fixture(scope="module")
def bars():
    d = make_ohlcv(700, seed=31)
    return d["high"], d["low"], d["close"]


def feed(engine, *columns):
    return [engine.update(*bar) for bar in zip(*columns)]


def fields(result, names):
    return None if result is None else tuple(getattr(result, n) for n in names)


ML_FIELDS = ("value", "confirmed_trend", "raw_trend", "confidence", "effective_multiplier")
AI_FIELDS = ("supertrend", "direction", "trend_offset", "buy_signal", "sell_signal", "stop_loss", "take_profit")
ENSEMBLE_FIELDS = ("signal", "rsi_contrib", "macd_contrib", "stoch_contrib", "trend_contrib", "confidence")


# ---- construction -----------------------------------------------------------------

@pytest.mark.parametrize("make, message", [
    (lambda: vl.OnlineAdaptiveRSI(0), "Invalid period: 0 (must be > 0 and <= data length 0)"),
    (lambda: vl.OnlineAdaptiveRSI(min_period=10, max_period=5),
     "Parameter max_period out of range: 5 (valid range: 10..inf)"),
    (lambda: vl.OnlineAdaptiveRSI(volatility_period=0), "Invalid period: 0 (must be > 0 and <= data length 0)"),
    (lambda: vl.OnlineMLSuperTrend(confirmation_bars=0), "Invalid period: 0 (must be > 0 and <= data length 0)"),
    (lambda: vl.OnlineMLSuperTrend(volatility_period=0), "Invalid period: 0 (must be > 0 and <= data length 0)"),
    (lambda: vl.OnlineMLSuperTrend(base_multiplier=0.0),
     "Parameter base_multiplier out of range: 0 (valid range: 0..inf)"),
    (lambda: vl.OnlineMLSuperTrend(base_multiplier=NAN),
     "Parameter base_multiplier out of range: NaN (valid range: 0..inf)"),
    (lambda: vl.OnlineAISuperTrendML(st_length=0), "Invalid period: 0 (must be > 0 and <= data length 0)"),
    (lambda: vl.OnlineAISuperTrendML(lookback=10, train_window=19),
     "Invalid period: 19 (must be > 0 and <= data length 0)"),
    (lambda: vl.OnlineAISuperTrendML(lookback=2**64 - 1), "Invalid period: 200 (must be > 0 and <= data length 0)"),
    (lambda: vl.OnlineAISuperTrendML(lookback=2**64 - 10, train_window=2**64 - 1),
     "Invalid period: 18446744073709551615 (must be > 0 and <= data length 0)"),
    (lambda: vl.OnlineAISuperTrendML(lookback=0), "Invalid period: 0 (must be > 0 and <= data length 0)"),
    (lambda: vl.OnlineAISuperTrendML(st_multiplier=-1.0),
     "Parameter st_multiplier out of range: -1 (valid range: 0..inf)"),
    (lambda: vl.OnlineEnsembleSignal(weights=[0, 0, 0, 0]), "Invalid value at index 0: weights sum cannot be zero"),
    (lambda: vl.OnlineEnsembleSignal(weights=[1, -1, 0.5, -0.5]),
     "Invalid value at index 0: weights sum cannot be zero"),
    (lambda: vl.OnlineEnsembleSignal(weights=[1, NAN, 1, 1]), "Invalid value at index 0: weights must be finite"),
    (lambda: vl.OnlineEnsembleSignal(weights=(INF, 1, 1, 1)), "Invalid value at index 0: weights must be finite"),
    (lambda: vl.OnlineEnsembleSignal(rsi_period=0), "Invalid period: 0 (must be > 0 and <= data length 0)"),
    (lambda: vl.OnlineEnsembleSignal(macd_signal=0), "Invalid period: 0 (must be > 0 and <= data length 0)"),
    (lambda: vl.OnlineEnsembleSignal(macd_fast=26), "Parameter slow out of range: 26 (valid range: 27..inf)"),
    (lambda: vl.OnlineEnsembleSignal(stoch_d=0), "Invalid period: 0 (must be > 0 and <= data length 0)"),
    (lambda: vl.OnlineEnsembleSignal(supertrend_period=0), "Invalid period: 0 (must be > 0 and <= data length 0)"),
    (lambda: vl.OnlineEnsembleSignal(supertrend_multiplier=0.0),
     "Parameter multiplier out of range: 0 (valid range: 0..inf)"),
])
def test_construction_errors(make, message):
    with pytest.raises(ValueError) as info:
        make()
    assert type(info.value) is ValueError and info.value.args == (message,)


@pytest.mark.parametrize("weights", [[1.0, 2.0], [1, 2, 3, 4, 5], "abcd", 4.0])
def test_weights_must_be_four_numbers(weights):
    with pytest.raises(TypeError, match=r"^argument 'weights': "):
        vl.OnlineEnsembleSignal(weights=weights)


def test_signatures_defaults_and_with_defaults(bars):
    assert vl.OnlineAdaptiveRSI.__text_signature__ == "(min_period=7, max_period=21, volatility_period=14)"
    assert vl.OnlineAISuperTrendML.__text_signature__ == "(st_length=10, st_multiplier=3.0, lookback=10, train_window=200)"
    assert vl.OnlineEnsembleSignal.__text_signature__.endswith("weights=None, overbought=70.0, oversold=30.0)")
    assert "Returns (adaptive_rsi, effective_period) or None if not ready" in vl.OnlineAdaptiveRSI.update.__doc__
    assert "Returns MLSuperTrendResult or None if not ready" in vl.OnlineMLSuperTrend.update.__doc__
    assert "Returns EnsembleSignalResult or None if not ready" in vl.OnlineEnsembleSignal.update.__doc__
    for name, names in (("OnlineMLSuperTrend", ML_FIELDS), ("OnlineAISuperTrendML", AI_FIELDS),
                        ("OnlineEnsembleSignal", ENSEMBLE_FIELDS)):
        cls = getattr(vl, name)
        made = cls.with_defaults()
        assert type(made) is cls and vl.OnlineMLSuperTrend.with_defaults.__text_signature__ == "()"
        assert [fields(r, names) for r in feed(made, *bars)] == [fields(r, names) for r in feed(cls(), *bars)]
    explicit = vl.OnlineEnsembleSignal(weights=None)
    assert [fields(r, ENSEMBLE_FIELDS) for r in feed(explicit, *bars)] == \
        [fields(r, ENSEMBLE_FIELDS) for r in feed(vl.OnlineEnsembleSignal(weights=[1, 1, 1, 1]), *bars)]


# ---- result classes -------------------------------------------------------------------

@pytest.fixture(scope="module")
def results(bars):
    return {
        "MLSuperTrendResult": (feed(vl.OnlineMLSuperTrend(), *bars)[-1], ML_FIELDS),
        "AISuperTrendMLResult": (feed(vl.OnlineAISuperTrendML(), *bars)[-1], AI_FIELDS),
        "EnsembleSignalResult": (feed(vl.OnlineEnsembleSignal(), *bars)[-1], ENSEMBLE_FIELDS),
    }


@pytest.mark.parametrize("name", RESULTS)
def test_result_classes_are_read_only_records(name, results):
    cls = getattr(vl, name)
    result, names = results[name]
    assert type(result) is cls
    with pytest.raises(TypeError, match="cannot create"):
        cls()
    for n in names:
        with pytest.raises(AttributeError):
            setattr(result, n, 1)
    clone = pickle.loads(pickle.dumps(result))
    assert type(clone) is cls and fields(clone, names) == fields(result, names)
    assert fields(copy.copy(result), names) == fields(result, names)


def test_result_field_types(results):
    ml, _ = results["MLSuperTrendResult"]
    ai, _ = results["AISuperTrendMLResult"]
    en, _ = results["EnsembleSignalResult"]
    assert [type(getattr(ml, n)) for n in ML_FIELDS] == [float, int, int, float, float]
    assert [type(getattr(ai, n)) for n in AI_FIELDS] == [float, int, float, bool, bool, float, float]
    assert all(type(getattr(en, n)) is float for n in ENSEMBLE_FIELDS)


# ---- slow literal references --------------------------------------------------------------

def ref_adaptive_rsi(values, lo, hi, vp):
    out, prev, moves, gains, losses = [], None, [], [], []
    for x in values:
        if prev is None:
            prev = x
            out.append(None)
            continue
        ch, prev = x - prev, x
        moves = (moves + [abs(ch)])[-vp:]
        gains = (gains + [max(ch, 0.0)])[-hi:]
        losses = (losses + [-ch if ch < 0 else 0.0])[-hi:]
        if len(moves) < vp or len(gains) < lo:
            out.append(None)
            continue
        avg, peak = sum(moves) / vp, max(moves)
        nv = 0.5 if abs(peak) < 1e-10 else min(max(avg / peak, 0.0), 1.0)
        eff = min(max(math.floor(lo + (hi - lo) * (1 - nv) + 0.5), lo), len(gains))
        g, loss = sum(gains[-eff:]) / eff, sum(losses[-eff:]) / eff
        rsi = (0.0 if abs(g) < 1e-10 else 100.0) if abs(loss) < 1e-10 else 100 - 100 / (1 + g / loss)
        out.append((rsi, eff))
    return out


@pytest.mark.parametrize("lo, hi, vp", [(7, 21, 14), (2, 30, 5), (5, 5, 20), (1, 4, 2)])
def test_adaptive_rsi_follows_the_reference(lo, hi, vp, bars):
    close = bars[2]
    out = feed(vl.OnlineAdaptiveRSI(lo, hi, vp), close)
    ref = ref_adaptive_rsi(close, lo, hi, vp)
    assert [v is None for v in out] == [v is None for v in ref]
    assert sum(v is None for v in out) == max(vp, lo)
    assert [v[1] for v in out if v] == [v[1] for v in ref if v]
    assert [v[0] for v in out if v] == [pytest.approx(v[0], rel=1e-10) for v in ref if v]
    assert len({v[1] for v in out if v}) > 1 or lo == hi


def ref_ml_supertrend(h, lo, c, period, base, cb, vp):
    line, dirs, _, _ = vl.py_supertrend(h, lo, c, period, base)
    ranges, pending, pdir, pcount, confirmed, out = [], False, 0, 0, 0, []
    for i in range(len(c)):
        ranges = (ranges + [h[i] - lo[i]])[-vp:]
        if i < period:
            out.append(None)
            continue
        raw, full = int(dirs[i]), len(ranges) == vp
        mean = sum(ranges) / vp
        mult = (mean / max(ranges) * 0.4 + 0.8) * base if full and abs(max(ranges)) >= 1e-10 else base
        if pending and raw == pdir:
            pcount += 1
            if pcount < cb:
                b = pcount / cb * 0.6
            else:
                confirmed, pending, b = raw, False, 0.6
        elif pending or raw != confirmed:
            pending, pdir, pcount, b = True, raw, 1, 1 / cb * 0.6
        else:
            b = 0.6
        bonus = 0.2
        if full and abs(mean) >= 1e-10:
            v = math.sqrt(sum((r - mean) ** 2 for r in ranges) / vp) / mean
            bonus = max(1 - min(v, 1), 0) * 0.4
        out.append((line[i], confirmed, raw, b + bonus, mult))
    return out


@pytest.mark.parametrize("period, base, cb, vp", [(10, 3.0, 2, 20), (7, 1.5, 3, 5), (5, 2.0, 1, 1)])
def test_ml_supertrend_follows_the_reference(period, base, cb, vp, bars):
    out = [fields(r, ML_FIELDS) for r in feed(vl.OnlineMLSuperTrend(period, base, cb, vp), *bars)]
    ref = ref_ml_supertrend(*bars, period, base, cb, vp)
    assert [v is None for v in out] == [v is None for v in ref] and out[period] is not None
    assert [v[:3] for v in out if v] == [v[:3] for v in ref if v]
    assert [v[3:] for v in out if v] == [pytest.approx(v[3:], rel=1e-12) for v in ref if v]


def ref_ai_supertrend(h, lo, c, stl, stm, lb, tw):
    line, dirs, _, _ = vl.py_supertrend(h, lo, c, stl, stm)
    atr = vl.py_atr(h, lo, c, stl)
    closes, prev, out = [], 0, []
    for i in range(len(c)):
        if i < stl:
            out.append(None)
            continue
        closes = (closes + [c[i]])[-tw:]
        off = 0.0
        if len(closes) >= lb + 10:
            ys, xm = closes[-lb:], (lb - 1) / 2
            ym = sum(ys) / lb
            sxx = sum((k - xm) ** 2 for k in range(lb))
            sxy = sum((k - xm) * (y - ym) for k, y in enumerate(ys))
            off = 0.0 if sxx < 1e-10 else sxy / sxx
        d, a = int(dirs[i]), atr[i]
        stop, target = (c[i] - 2 * a, c[i] + 3 * a) if d == 1 else (c[i] + 2 * a, c[i] - 3 * a)
        out.append((line[i], d, off, d > 0 and prev < 1, d < 0 and prev >= 0, stop, target))
        prev = d
    return out


@pytest.mark.parametrize("stl, stm, lb, tw", [(10, 3.0, 10, 200), (5, 2.0, 1, 11), (14, 1.0, 30, 40)])
def test_ai_supertrend_follows_the_reference(stl, stm, lb, tw, bars):
    engine = vl.OnlineAISuperTrendML(stl, stm, lb, tw)
    out = [fields(r, AI_FIELDS) for r in feed(engine, *bars)]
    ref = ref_ai_supertrend(*bars, stl, stm, lb, tw)
    # The first result comes on bar st_length + 1, and the stop distance is py_atr's ATR exactly.
    assert [v is None for v in out] == [v is None for v in ref] and out[stl] is not None
    assert [v[:2] + v[3:] for v in out if v] == [v[:2] + v[3:] for v in ref if v]
    assert [v[2] for v in out if v] == [pytest.approx(v[2], rel=1e-9, abs=1e-12) for v in ref if v]
    assert engine.update_count() == len(bars[0]) and engine.direction() == out[-1][1] and engine.is_ready()


def ensemble_reference(h, lo, c, ob=70.0, os_=30.0, w=(1.0, 1.0, 1.0, 1.0)):
    rsi = vl.py_rsi(c, 14)
    k, d = vl.py_stochastic(h, lo, c, 14, 3, 3)
    _, dirs, _, _ = vl.py_supertrend(h, lo, c, 10, 3.0)
    macd = ref_macd(c, 12, 26, 9)
    unit = lambda x: min(max(x, 0.0), 1.0)  # noqa: E731
    out = []
    for i in range(len(c)):
        if macd[i] is None or math.isnan(rsi[i]) or math.isnan(d[i]) or math.isnan(dirs[i]):
            out.append(None)
            continue
        r, (m, s, hist) = rsi[i], macd[i]
        rs = -unit((r - ob) / (100 - ob)) if r > ob else (unit((os_ - r) / os_) if r < os_ else 0.0)
        q = hist / max(abs(m), 1.0)
        ms = min(q, 1.0) if m > s and hist > 0 else (min(max(q, -1.0), 0.0) if m < s and hist < 0 else 0.0)
        kk, dd = k[i], d[i]
        ss = (-unit((kk + dd - 2 * ob) / (200 - 2 * ob)) if kk > ob and dd > ob
              else (unit((2 * os_ - kk - dd) / (2 * os_)) if kk < os_ and dd < os_ else 0.0))
        scores = (rs, ms, ss, dirs[i])
        contrib = [sc * wi / sum(w) for sc, wi in zip(scores, w)]
        voting = [sc for sc in scores if abs(sc) >= 1e-10]
        conf = max(sum(sc > 0 for sc in voting), sum(sc < 0 for sc in voting)) / len(voting) if voting else 0.0
        out.append((sum(contrib), *contrib, conf))
    return out


def test_ensemble_follows_the_reference(bars):
    out = [fields(r, ENSEMBLE_FIELDS) for r in feed(vl.OnlineEnsembleSignal(), *bars)]
    ref = ensemble_reference(*bars)
    assert [v is None for v in out] == [True] * 44 + [False] * (len(out) - 44)
    assert [v is None for v in ref] == [v is None for v in out]
    assert [v for v in out if v] == [pytest.approx(v, rel=1e-9, abs=1e-12) for v in ref if v]
    assert all(0.0 <= v[5] <= 1.0 for v in out if v)


def test_ensemble_trend_only_weights_give_the_direction(bars):
    out = feed(vl.OnlineEnsembleSignal(weights=[0, 0, 0, 1]), *bars)
    _, dirs, _, _ = vl.py_supertrend(*bars, 10, 3.0)
    assert [r.signal for r in out if r] == dirs[44:]


# ---- the stated edge cases ----------------------------------------------------------------

def test_adaptive_rsi_on_a_constant_series():
    out = feed(vl.OnlineAdaptiveRSI(), [5.0] * 20)
    assert out == [None] * 14 + [(0.0, 14)] * 6
    assert type(out[-1][1]) is int


@pytest.mark.parametrize("cb, confirm_on", [(1, 2), (2, 2), (3, 3)])
def test_ml_supertrend_confirms_after_a_run(cb, confirm_on):
    st = vl.OnlineMLSuperTrend(period=3, confirmation_bars=cb, volatility_period=50)
    flat = feed(st, [4.0] * 4, [4.0] * 4, [4.0] * 4)  # flat bars: a downtrend from the first value on
    assert flat[:3] == [None] * 3 and st.confirmed_trend() == 0
    first = flat[3]
    assert (first.raw_trend, first.confirmed_trend) == (-1, 0)
    assert first.confidence == pytest.approx(1 / cb * 0.6 + 0.2) and first.effective_multiplier == 3.0
    trends = [r.confirmed_trend for r in feed(st, [4.0] * 4, [4.0] * 4, [4.0] * 4)]
    assert trends == [-1 if k + 2 >= confirm_on else 0 for k in range(4)]


def test_ml_supertrend_zero_ranges():
    out = feed(vl.OnlineMLSuperTrend(period=2, volatility_period=3), [5.0] * 8, [5.0] * 8, [5.0] * 8)
    assert [(r.effective_multiplier, r.confidence) for r in out[-3:]] == [(3.0, 0.6 + 0.2)] * 3


def test_ai_supertrend_flags_and_counts():
    ai = vl.OnlineAISuperTrendML(st_length=3, lookback=1, train_window=11)
    rising = [10.0 + k for k in range(20)]
    out = feed(ai, [x + 0.5 for x in rising], [x - 0.5 for x in rising], [x + 0.4 for x in rising])
    assert out[:3] == [None] * 3 and ai.update_count() == 20
    assert out[3].direction == 1 and out[3].buy_signal and not out[3].sell_signal
    assert not any(r.buy_signal or r.sell_signal for r in out[4:])
    assert not vl.OnlineAISuperTrendML().is_ready() and vl.OnlineAISuperTrendML().direction() == 0
    assert [ai.is_ready()] == [True]


# ---- bad bars, reset, copies and pickles ------------------------------------------------------

def make_92():
    return [vl.OnlineAdaptiveRSI(3, 9, 4), vl.OnlineMLSuperTrend(4, 2.0, 2, 5), vl.OnlineAISuperTrendML(4, 2.0, 3, 13),
            vl.OnlineEnsembleSignal(5, 3, 6, 3, 5, 2, 2, 4, 2.0, [1.0, 0.5, 2.0, 1.5])]


def inputs(engine, bars, n):
    if "high" in engine.update.__text_signature__:
        return list(zip(*(col[:n] for col in bars)))
    return [(x,) for x in bars[2][:n]]


def comparable(r):
    if r is None or isinstance(r, tuple):
        return r
    for names in (ML_FIELDS, AI_FIELDS, ENSEMBLE_FIELDS):
        if hasattr(r, names[0]):
            return fields(r, names)


@pytest.mark.parametrize("k", range(4), ids=ENGINES_92)
def test_bad_bar_changes_nothing(k, bars):
    engine, twin = make_92()[k], make_92()[k]
    message = "value must be finite" if k == 0 else "ohlc values must be finite"
    for i, bar in enumerate(inputs(engine, bars, 40)):
        if i in (0, 2, 8, 30):
            for j in range(len(bar)):
                for bad in (NAN, INF, -INF):
                    with pytest.raises(ValueError) as info:
                        engine.update(*(bad if m == j else v for m, v in enumerate(bar)))
                    assert info.value.args == ("Invalid value at index 0: " + message,)
        assert comparable(engine.update(*bar)) == comparable(twin.update(*bar))
    if k == 2:
        assert engine.update_count() == twin.update_count() == 40


def test_ensemble_refusing_macd_moves_no_engine():
    make = lambda: vl.OnlineEnsembleSignal(3, 1, 2, 1, 2, 1, 1, 2, 1.0)  # noqa: E731
    engine, twin = make(), make()
    engine.update(-1.6e308, -1.7e308, -1.7e308)
    twin.update(-1.6e308, -1.7e308, -1.7e308)
    with pytest.raises(ValueError, match="value must be finite"):
        engine.update(-1.6e308, -1.7e308, -1.7e308)  # the MACD's slow seed overflows
    walk = [(2.0 + k % 3, 1.0, 1.5 + k % 2) for k in range(12)]
    assert [comparable(engine.update(*b)) for b in walk] == [comparable(twin.update(*b)) for b in walk]


@pytest.mark.parametrize("k", range(4), ids=ENGINES_92)
def test_reset_restores_the_just_constructed_state(k, bars):
    engine = make_92()[k]
    data = inputs(engine, bars, 80)
    first = [comparable(engine.update(*b)) for b in data]
    engine.reset()
    assert [comparable(engine.update(*b)) for b in data] == first
    if k == 1:
        engine.reset()
        assert engine.confirmed_trend() == 0
    if k == 2:
        engine.reset()
        assert (engine.update_count(), engine.direction(), engine.is_ready()) == (0, 0, False)


@pytest.mark.parametrize("k", range(4), ids=ENGINES_92)
@pytest.mark.parametrize("cut", [0, 5, 60])
def test_copies_and_pickles_continue_bit_for_bit(k, cut, bars):
    engine = make_92()[k]
    data = inputs(engine, bars, 400)
    for b in data[:cut]:
        engine.update(*b)
    clones = [copy.copy(engine), copy.deepcopy(engine), pickle.loads(pickle.dumps(engine))]
    expected = [comparable(engine.update(*b)) for b in data[cut:]]
    for clone in clones:
        assert [comparable(clone.update(*b)) for b in data[cut:]] == expected


def test_huge_periods_allocate_nothing_up_front():
    rsi = vl.OnlineAdaptiveRSI(1, 2**64 - 1, 3)
    out = feed(rsi, [float(k % 5) for k in range(30)])
    assert out[:3] == [None] * 3 and all(1 <= v[1] <= k for k, v in enumerate(out) if v)
    ai = vl.OnlineAISuperTrendML(lookback=2**64 - 11, train_window=2**64 - 1)
    assert feed(ai, [2.0] * 30, [1.0] * 30, [1.5] * 30)[-1].trend_offset == 0.0 and not ai.is_ready()

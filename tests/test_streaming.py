"""Online indicator engines: warm-up, agreement with the batch functions, bad ticks, copies and pickles."""
import copy
import math
import pickle

import pytest

import vorn_library as vl
from conftest import make_ohlcv

INF = float("inf")
NAN = float("nan")


@pytest.fixture(scope="module")
def bars():
    """A few thousand daily bars, crossing the sliding sums' periodic rebuilds."""
    return make_ohlcv(5550, seed=23)


@pytest.fixture(scope="module")
def dear_bars():
    """The same walk at a price where a sum-of-squares variance loses its digits."""
    d = make_ohlcv(3000, seed=5, start=43251.0)
    return d


def feed(engine, *columns):
    return [engine.update(*bar) for bar in zip(*columns)]


def hlc(d):
    return d["high"], d["low"], d["close"]


def none_to_nan(out, width=None):
    if width is None:
        return [NAN if v is None else v for v in out]
    return [tuple([NAN] * width) if v is None else v for v in out]


def column(out, k):
    return [NAN if v is None else v[k] for v in out]


def same(a, b):
    return len(a) == len(b) and all(x == y or (x != x and y != y) for x, y in zip(a, b))


# ---- construction -----------------------------------------------------------------

@pytest.mark.parametrize("make, message", [
    (lambda: vl.OnlineSMA(0), "Invalid period: 0 (must be > 0 and <= data length 0)"),
    (lambda: vl.OnlineEMA(0), "Invalid period: 0 (must be > 0 and <= data length 0)"),
    (lambda: vl.OnlineRSI(0), "Invalid period: 0 (must be > 0 and <= data length 0)"),
    (lambda: vl.OnlineATR(0), "Invalid period: 0 (must be > 0 and <= data length 0)"),
    (lambda: vl.OnlineMACD(0, 26, 9), "Invalid period: 0 (must be > 0 and <= data length 0)"),
    (lambda: vl.OnlineMACD(12, 26, 0), "Invalid period: 0 (must be > 0 and <= data length 0)"),
    (lambda: vl.OnlineMACD(fast=26, slow=26), "Parameter slow out of range: 26 (valid range: 27..inf)"),
    (lambda: vl.OnlineMACD(2**64 - 1, 2**64 - 1),
     "Parameter slow out of range: 18446744073709552000 (valid range: 18446744073709552000..inf)"),
    (lambda: vl.OnlineStochastic(14, 0, 3), "Invalid period: 0 (must be > 0 and <= data length 0)"),
    (lambda: vl.OnlineSuperTrend(0), "Invalid period: 0 (must be > 0 and <= data length 0)"),
    (lambda: vl.OnlineSuperTrend(10, 0.0), "Parameter multiplier out of range: 0 (valid range: 0..inf)"),
    (lambda: vl.OnlineSuperTrend(10, -1.5), "Parameter multiplier out of range: -1.5 (valid range: 0..inf)"),
    (lambda: vl.OnlineSuperTrend(10, NAN), "Parameter multiplier out of range: NaN (valid range: 0..inf)"),
    (lambda: vl.OnlineSuperTrend(10, INF), "Parameter multiplier out of range: inf (valid range: 0..inf)"),
    (lambda: vl.OnlineBollingerBands(0), "Invalid period: 0 (must be > 0 and <= data length 0)"),
    (lambda: vl.OnlineBollingerBands(20, NAN), "Invalid value at index 0: std_dev must be finite"),
])
def test_construction_errors(make, message):
    with pytest.raises(ValueError) as info:
        make()
    assert type(info.value) is ValueError and info.value.args == (message,)


@pytest.mark.parametrize("make, exc, match", [
    (lambda: vl.OnlineSMA(), TypeError, r"missing 1 required positional argument: 'period'"),
    (lambda: vl.OnlineSMA(-1), OverflowError, None),
    (lambda: vl.OnlineSMA(3.0), TypeError, r"^argument 'period': "),
    (lambda: vl.OnlineMACD(None), TypeError, r"^argument 'fast': "),
    (lambda: vl.OnlineMACD(slow=30, speed=3), TypeError, r"unexpected keyword argument 'speed'"),
    (lambda: vl.OnlineSMA(3).update("1"), TypeError, r"^argument 'value': "),
])
def test_argument_conversion_errors(make, exc, match):
    with pytest.raises(exc, match=match):
        make()


def test_signatures_and_keywords():
    assert vl.OnlineSMA.__text_signature__ == "(period)"
    assert vl.OnlineMACD.__text_signature__ == "(fast=12, slow=26, signal=9)"
    assert vl.OnlineStochastic.__text_signature__ == "(k_period=14, smooth_k=3, d_period=3)"
    assert vl.OnlineSuperTrend.__text_signature__ == "(period=10, multiplier=3.0)"
    assert vl.OnlineBollingerBands.__text_signature__ == "(period=20, std_dev=2.0)"
    assert vl.OnlineATR.update.__text_signature__ == "($self, high, low, close)"
    assert "Returns (MACD, Signal, Histogram) or None if not ready" in vl.OnlineMACD.update.__doc__
    assert "Returns (%K, %D) or None if not ready" in vl.OnlineStochastic.update.__doc__
    assert ("Returns (supertrend_value, trend_direction) or None if not ready\n"
            "trend_direction: 1 = uptrend, -1 = downtrend") in vl.OnlineSuperTrend.update.__doc__
    assert "Returns (Upper, Middle, Lower) or None if not ready" in vl.OnlineBollingerBands.update.__doc__
    a, b = vl.OnlineMACD(slow=30, signal=5, fast=4), vl.OnlineMACD(4, 30, 5)
    assert feed(a, [float(i % 9) for i in range(60)]) == feed(b, [float(i % 9) for i in range(60)])


@pytest.mark.parametrize("make", [
    lambda: vl.OnlineSMA(2**40), lambda: vl.OnlineBollingerBands(2**62), lambda: vl.OnlineRSI(2**64 - 1),
    lambda: vl.OnlineEMA(2**64 - 1), lambda: vl.OnlineStochastic(2**64 - 1, 2**64 - 1, 2**64 - 1),
    lambda: vl.OnlineMACD(2**63, 2**64 - 1, 2**64 - 1), lambda: vl.OnlineATR(2**64 - 1),
])
def test_huge_periods_allocate_nothing_up_front(make):
    engine = make()
    bar = (1.0,) if "high" not in engine.update.__text_signature__ else (2.0, 1.0, 1.5)
    assert all(engine.update(*bar) is None for _ in range(100))


# ---- warm-up and the stated examples ---------------------------------------------------

@pytest.mark.parametrize("make, bar, first", [
    (lambda: vl.OnlineSMA(7), 1, 7),
    (lambda: vl.OnlineEMA(7), 1, 7),
    (lambda: vl.OnlineBollingerBands(7), 1, 7),
    (lambda: vl.OnlineRSI(7), 1, 8),
    (lambda: vl.OnlineATR(7), 3, 8),
    (lambda: vl.OnlineSuperTrend(7), 3, 8),
    (lambda: vl.OnlineMACD(), 1, 45),
    (lambda: vl.OnlineMACD(3, 5, 4), 1, 10),
    (lambda: vl.OnlineStochastic(), 3, 18),
    (lambda: vl.OnlineStochastic(5, 1, 1), 3, 5),
])
def test_first_value_arrives_on_its_update(make, bar, first, bars):
    engine = make()
    cols = hlc(bars) if bar == 3 else (bars["close"],)
    out = feed(engine, *(c[:first + 5] for c in cols))
    assert [v is None for v in out] == [True] * (first - 1) + [False] * 6


def test_stated_examples():
    sma = vl.OnlineSMA(3)
    assert feed(sma, [1.0, 2.0, 3.0, 4.0]) == [None, None, 2.0, 3.0]
    assert sma.len() == 3 and not sma.is_empty() and vl.OnlineSMA(3).is_empty()
    ema = vl.OnlineEMA(3)
    assert feed(ema, [1.0, 2.0]) == [None, None] and not ema.is_ready()
    assert ema.update(3.0) == 2.0 and ema.is_ready() and ema.update(4.0) == 3.0
    rsi = vl.OnlineRSI(14)
    assert feed(rsi, [5.0] * 20) == [None] * 14 + [0.0] * 6
    bb = vl.OnlineBollingerBands(3, 2.0)
    sd = math.sqrt(2 / 3)
    assert feed(bb, [1.0, 2.0, 3.0]) == [None, None, pytest.approx((2 + 2 * sd, 2.0, 2 - 2 * sd), rel=1e-15)]
    assert vl.OnlineBollingerBands(1).update(7.5) == (7.5, 7.5, 7.5)
    stoch = vl.OnlineStochastic()
    assert feed(stoch, [2.0] * 18, [2.0] * 18, [2.0] * 18)[-1] == (50.0, 50.0)
    st = vl.OnlineSuperTrend()
    out = feed(st, [4.0] * 11, [4.0] * 11, [4.0] * 11)
    assert st.current_trend() == -1 and out[-1] == (4.0, -1) and out[:-1] == [None] * 10
    assert vl.OnlineSuperTrend().current_trend() == 0


def test_atr_first_bar_never_counts_even_after_reset():
    atr = vl.OnlineATR(3)
    bars_ = [(2.0, 1.0, 1.5), (3.0, 1.0, 2.0), (2.5, 2.0, 2.2), (4.0, 2.0, 3.0), (3.5, 3.0, 3.2)]
    first = feed(atr, *zip(*bars_))
    assert first[:3] == [None] * 3 and first[3] == pytest.approx((2.0 + 0.5 + 2.0) / 3) and atr.is_ready()
    atr.reset()
    assert not atr.is_ready() and feed(atr, *zip(*bars_)) == first


# ---- streaming equals batch ----------------------------------------------------------------

@pytest.mark.parametrize("period", [1, 2, 14, 50])
def test_scalar_engines_equal_their_batch_functions(period, bars):
    c, (h, lo, cl) = bars["close"], hlc(bars)
    assert same(none_to_nan(feed(vl.OnlineSMA(period), c)), vl.py_sma(c, period))
    assert same(none_to_nan(feed(vl.OnlineEMA(period), c)), vl.py_ema(c, period))
    assert same(none_to_nan(feed(vl.OnlineRSI(period), c)), vl.py_rsi(c, period))
    assert same(none_to_nan(feed(vl.OnlineATR(period), h, lo, cl)), vl.py_atr(h, lo, cl, period))


@pytest.mark.parametrize("k, s, d", [(14, 3, 3), (5, 1, 1), (1, 2, 4), (30, 7, 5)])
def test_stochastic_equals_batch(k, s, d, bars):
    out = feed(vl.OnlineStochastic(k, s, d), *hlc(bars))
    kk, dd = vl.py_stochastic(*hlc(bars), k, s, d)
    n = k + s - 1 + d - 1  # where both lines exist
    assert same(column(out, 0)[n - 1:], kk[n - 1:]) and same(column(out, 1), dd)


@pytest.mark.parametrize("period, mult", [(10, 3.0), (7, 1.5), (1, 0.5), (20, 4.0)])
def test_supertrend_equals_batch_values_and_directions(period, mult, bars):
    out = feed(vl.OnlineSuperTrend(period, mult), *hlc(bars))
    line, direction, _, _ = vl.py_supertrend(*hlc(bars), period, mult)
    assert same(column(out, 0), line) and same(column(out, 1), direction)
    assert all(type(v[1]) is int for v in out if v is not None)
    turns = sum(1 for a, b in zip(direction[period:], direction[period + 1:]) if a != b)
    assert turns > 50  # the bands follow the previous close: the trend does turn


@pytest.mark.parametrize("period, mult", [(20, 2.0), (5, 1.0), (2, 3.0), (50, 0.0)])
def test_bollinger_equals_batch_even_at_high_prices(period, mult, bars, dear_bars):
    for c in (bars["close"], dear_bars["close"]):
        out = feed(vl.OnlineBollingerBands(period, mult), c)
        batch = vl.py_bollinger_bands(c, period, mult)
        assert all(same(column(out, k), batch[k]) for k in range(3))


def test_bollinger_negative_deviation_swaps_the_bands(bars):
    c = bars["close"][:100]
    up = feed(vl.OnlineBollingerBands(20, 2.0), c)
    down = feed(vl.OnlineBollingerBands(20, -2.0), c)
    assert [v and (v[2], v[1], v[0]) for v in up] == down


def ref_macd(values, fast, slow, signal):
    """The engine's rule: the slow average starts when the fast one is ready, the signal when both are."""
    def ema(p):
        state = {"seen": [], "e": None}

        def push(x):
            if state["e"] is None:
                state["seen"].append(x)
                if len(state["seen"]) == p:
                    state["e"] = sum(state["seen"]) / p
            else:
                state["e"] = state["e"] * (1 - 2 / (p + 1)) + x * (2 / (p + 1))
            return state["e"]
        return push

    f, s, g = ema(fast), ema(slow), ema(signal)
    out = []
    for x in values:
        a = f(x)
        b = s(x) if a is not None else None
        m = a - b if b is not None else None
        sig = g(m) if m is not None else None
        out.append(None if sig is None else (m, sig, m - sig))
    return out


@pytest.mark.parametrize("fast, slow, signal", [(12, 26, 9), (3, 5, 4), (1, 2, 1)])
def test_macd_follows_its_own_seeding_rule(fast, slow, signal, bars):
    c = bars["close"][:600]
    out = feed(vl.OnlineMACD(fast, slow, signal), c)
    ref = ref_macd(c, fast, slow, signal)
    assert [v is None for v in out] == [v is None for v in ref]
    assert [v for v in out if v] == [pytest.approx(v, rel=1e-10, abs=1e-12) for v in ref if v]


def test_sma_force_recalculate_and_length(bars):
    c = bars["close"][:2500]
    sma = vl.OnlineSMA(20)
    sma.force_recalculate()  # not full: nothing to do
    feed(sma, c)
    sma.force_recalculate()
    assert sma.len() == 20 and sma.update(c[0]) == pytest.approx((sum(c[-19:]) + c[0]) / 20, rel=1e-14)
    bb = vl.OnlineBollingerBands(20)
    feed(bb, c)
    bb.force_recalculate()
    assert bb.update(c[0])[1] == pytest.approx((sum(c[-19:]) + c[0]) / 20, rel=1e-14)


# ---- bad ticks, reset, copies and pickles --------------------------------------------------

SINGLE = ["value must be finite", lambda: [vl.OnlineSMA(5), vl.OnlineEMA(5), vl.OnlineRSI(5), vl.OnlineMACD(3, 6, 4),
                                            vl.OnlineBollingerBands(5, 2.0), vl.OnlineSMA(1), vl.OnlineBollingerBands(1)]]
BAR = ["ohlc values must be finite", lambda: [vl.OnlineATR(5), vl.OnlineStochastic(5, 3, 3), vl.OnlineSuperTrend(5, 2.0)]]


def engines():
    for message, make in (SINGLE, BAR):
        for k in range(len(make())):
            yield pytest.param(message, (lambda make=make, k=k: make()[k]), id=type(make()[k]).__name__ + str(k))


def inputs(engine, d, n):
    if "high" in engine.update.__text_signature__:
        return list(zip(*(col[:n] for col in hlc(d))))
    return [(x,) for x in d["close"][:n]]


def spoil(bar, k, bad):
    return tuple(bad if j == k else v for j, v in enumerate(bar))


@pytest.mark.parametrize("message, make", engines())
def test_bad_tick_changes_nothing(message, make, bars):
    engine, twin = make(), make()
    good = inputs(engine, bars, 40)
    for i, bar in enumerate(good):
        if i in (0, 3, 9, 30):
            for k in range(len(bar)):
                for bad in (NAN, INF, -INF):
                    with pytest.raises(ValueError) as info:
                        engine.update(*spoil(bar, k, bad))
                    assert info.value.args == ("Invalid value at index 0: " + message,)
        assert engine.update(*bar) == twin.update(*bar)


def test_macd_rejects_an_overflowing_line_and_keeps_its_state():
    macd, twin = vl.OnlineMACD(1, 2, 1), vl.OnlineMACD(1, 2, 1)
    assert macd.update(-1.7e308) is None and twin.update(-1.7e308) is None
    with pytest.raises(ValueError, match="value must be finite"):
        macd.update(-1.7e308)  # the slow seed overflows, and with it the line
    assert [macd.update(x) for x in (1.0, 2.0, 3.0)] == [twin.update(x) for x in (1.0, 2.0, 3.0)]


@pytest.mark.parametrize("message, make", engines())
def test_reset_restores_the_just_constructed_state(message, make, bars):
    engine = make()
    data = inputs(engine, bars, 60)
    first = [engine.update(*bar) for bar in data]
    engine.reset()
    assert [engine.update(*bar) for bar in data] == first


@pytest.mark.parametrize("message, make", engines())
@pytest.mark.parametrize("cut", [0, 2, 7, 45])
def test_copies_and_pickles_continue_bit_for_bit(message, make, cut, bars):
    engine = make()
    data = inputs(engine, bars, 1200)
    for bar in data[:cut]:
        engine.update(*bar)
    clones = [copy.copy(engine), copy.deepcopy(engine), pickle.loads(pickle.dumps(engine))]
    expected = [engine.update(*bar) for bar in data[cut:]]
    for clone in clones:
        assert type(clone) is type(engine) and clone is not engine
        assert [clone.update(*bar) for bar in data[cut:]] == expected


@pytest.mark.parametrize("state", [b"", b"OnlineSMA", b"OnlineSMA\x00", b"OnlineEMA\x00" + bytes(80),
                                   b"OnlineSMA\x00" + bytes(40), b"OnlineSMA\x00" + b"\xff" * 64])
def test_malformed_state_is_rejected(state):
    with pytest.raises(ValueError, match="^invalid OnlineSMA state$"):
        vl.OnlineSMA._restore(state)
    with pytest.raises(TypeError):
        vl.OnlineSMA._restore("text")


def test_truncated_or_extended_pickles_are_rejected(bars):
    for engine in (vl.OnlineStochastic(), vl.OnlineBollingerBands(), vl.OnlineSuperTrend(), vl.OnlineMACD()):
        for bar in inputs(engine, bars, 50):
            engine.update(*bar)
        _, (state,) = engine.__reduce__()
        for bad in (state[:-1], state + b"\x00", state[:len(state) // 2]):
            with pytest.raises(ValueError, match="^invalid "):
                type(engine)._restore(bad)


def test_reentrant_update_raises_runtime_error():
    sma = vl.OnlineSMA(2)

    class Sneaky:
        def __float__(self):
            sma.update(1.0)
            return 2.0

    sma.update(1.0)
    with pytest.raises(RuntimeError, match="already borrowed"):
        sma.update(Sneaky())
    assert sma.len() == 1 and sma.update(3.0) == 2.0

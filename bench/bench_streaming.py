"""Per-update cost of the streaming engines, Python call included.

    python bench/bench_streaming.py                 # 100k bars per engine
    python bench/bench_streaming.py --bars 20000 --recompute-bars 1000

For each engine, side by side in one process (best of --repeat):
  vorn       engine.update(...) once per bar, the loop included
  talipp     the talipp object of the same study, .add(...) once per bar (pip install talipp; optional)
  recompute  the batch function on the growing series, once per bar (mean over --recompute-bars bars)
  loop       the same loop calling a do-nothing builtin: what any per-bar Python call costs
Goal: SMA, EMA, RSI and ATR at or under 100 ns per update and at least ten times faster than talipp.
"""
import argparse
import gc
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import vorn_library as vl  # noqa: E402
from common import make_ohlcv  # noqa: E402

try:
    import talipp.indicators as ti
    from talipp.ohlcv import OHLCV
except ImportError:  # talipp is optional: its column stays empty
    ti = None

# name, engine factory, bar shape ("v" one value, "hlc" a bar), batch call on growing columns, talipp factory
ENGINES = [
    ("OnlineSMA(14)", lambda: vl.OnlineSMA(14), "v", lambda h, lo, c: vl.py_sma(c, 14),
     lambda: ti.SMA(14)),
    ("OnlineEMA(14)", lambda: vl.OnlineEMA(14), "v", lambda h, lo, c: vl.py_ema(c, 14),
     lambda: ti.EMA(14)),
    ("OnlineRSI(14)", lambda: vl.OnlineRSI(14), "v", lambda h, lo, c: vl.py_rsi(c, 14),
     lambda: ti.RSI(14)),
    ("OnlineATR(14)", lambda: vl.OnlineATR(14), "hlc", lambda h, lo, c: vl.py_atr(h, lo, c, 14),
     lambda: ti.ATR(14)),
    ("OnlineMACD()", lambda: vl.OnlineMACD(), "v", lambda h, lo, c: vl.py_macd(c, 12, 26, 9),
     lambda: ti.MACD(12, 26, 9)),
    ("OnlineBollingerBands()", lambda: vl.OnlineBollingerBands(), "v",
     lambda h, lo, c: vl.py_bollinger_bands(c, 20, 2.0), lambda: ti.BB(20, 2.0)),
    ("OnlineStochastic()", lambda: vl.OnlineStochastic(), "hlc",
     lambda h, lo, c: vl.py_stochastic(h, lo, c, 14, 3, 3), lambda: ti.Stoch(14, 3)),
    ("OnlineSuperTrend()", lambda: vl.OnlineSuperTrend(), "hlc",
     lambda h, lo, c: vl.py_supertrend(h, lo, c, 10, 3.0), lambda: ti.SuperTrend(10, 3)),
    ("OnlineAdaptiveRSI()", lambda: vl.OnlineAdaptiveRSI(), "v", None, None),
    ("OnlineMLSuperTrend()", lambda: vl.OnlineMLSuperTrend(), "hlc", None, None),
    ("OnlineAISuperTrendML()", lambda: vl.OnlineAISuperTrendML(), "hlc", None, None),
    ("OnlineEnsembleSignal()", lambda: vl.OnlineEnsembleSignal(), "hlc", None, None),
]


def best(fn, repeat):
    times = []
    for _ in range(repeat):
        gc.collect()
        gc.disable()
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
        gc.enable()
    return min(times)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bars", type=int, default=100_000)
    ap.add_argument("--recompute-bars", type=int, default=1000)
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--filter", default="")
    args = ap.parse_args()
    d = make_ohlcv(args.bars)
    h, lo, c = d["high"], d["low"], d["close"]
    bars = list(zip(h, lo, c))
    ohlcv = [OHLCV(o, hi, low, cl, v) for o, hi, low, cl, v in zip(d["open"], h, lo, c, d["volume"])] if ti else None
    n = args.bars

    def loop_v():
        f = abs
        for x in c:
            f(x)

    def loop_hlc():
        f = slice
        for a, b, x in bars:
            f(a, b, x)

    floor = {"v": best(loop_v, args.repeat) / n, "hlc": best(loop_hlc, args.repeat) / n}
    print(f"{n} bars; ns per update (loop: the same loop around a do-nothing builtin: "
          f"{floor['v'] * 1e9:.0f} ns for one value, {floor['hlc'] * 1e9:.0f} ns for a bar)")
    print(f"{'engine':24} {'vorn':>8} {'talipp':>9} {'x faster':>9} {'recompute':>11} {'x faster':>9}")
    for name, make, shape, batch, talipp_make in ENGINES:
        if args.filter not in name or not hasattr(vl, name.split("(")[0]):
            continue

        def run_vorn():
            u = make().update
            if shape == "v":
                for x in c:
                    u(x)
            else:
                for a, b, x in bars:
                    u(a, b, x)

        t_vorn = best(run_vorn, args.repeat) / n
        t_talipp = None
        if ti and talipp_make:
            def run_talipp():
                add = talipp_make().add
                for x in (c if shape == "v" else ohlcv):
                    add(x)
            t_talipp = best(run_talipp, max(1, args.repeat // 2)) / n
        t_re = None
        if batch:
            m = min(args.recompute_bars, n)

            def run_recompute():
                for i in range(60, m):
                    batch(h[:i + 1], lo[:i + 1], c[:i + 1])
            t_re = best(run_recompute, 1) / (m - 60)
        cell = lambda t: f"{t * 1e9:8.0f}" if t else f"{'-':>8}"  # noqa: E731
        ratio = lambda t: f"{t / t_vorn:8.1f}x" if t else f"{'-':>9}"  # noqa: E731
        print(f"{name:24} {cell(t_vorn)} {cell(t_talipp):>9} {ratio(t_talipp)} {cell(t_re):>11} {ratio(t_re)}")


if __name__ == "__main__":
    main()

"""vorn against TA-Lib on arrays and on pandas, and the many-symbols throughput.

    python bench/bench_vorn.py                          # 100k and 1M bars, then many symbols
    python bench/bench_vorn.py --sizes 100000 --filter 'sma|rsi' --no-symbols
    python bench/bench_vorn.py --numpy-only --repeat 30 --no-symbols   # arrays only

For every benchmark row with a TA-Lib counterpart, side by side in one process
(interleaved, best of N):
  numpy     vorn on float64 arrays, arrays out
  talib     TA-Lib on the same arrays, arrays out
  pandas    vorn on pandas Series with a DatetimeIndex, Series or DataFrame out
  talib-pd  TA-Lib on the same Series (its pandas path), Series out
With --numpy-only the pandas columns are left out: vorn and TA-Lib alternate
on arrays alone, so neither pays for the other's cache traffic.
Ratios: numpy/talib (goal <= 3, and <= 1 without compensated sums) and
pandas/numpy (goal <= 1.2). Then examples/many_symbols.py with one worker and
with every core (goal: all cores >= 1.7x one worker on two cores).
"""
import argparse
import gc
import os
import re
import subprocess
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(1, os.path.dirname(HERE))  # vorn from the repository when it is not installed

import vorn  # noqa: E402
from bench import best_of, load_rows  # noqa: E402
from common import make_ohlcv  # noqa: E402

try:
    import talib
except ImportError:
    sys.exit("TA-Lib is needed for this comparison (pip install ta-lib)")
try:
    import pandas as pd
except ImportError:
    pd = None


def bench_row(row, arrays, series, repeat):
    fn = getattr(vorn, row.func[3:])
    a_in = [arrays[s] for s in row.series]
    cands = [lambda: fn(*a_in, *row.args, **row.kwargs), lambda: row.talib(talib, arrays)]
    if series:
        s_in = [series[s] for s in row.series]
        cands += [lambda: fn(*s_in, *row.args, **row.kwargs), lambda: row.talib(talib, series)]
    times = best_of(cands, repeat)
    return times + [None] * (4 - len(times))


def many_symbols(symbols, bars):
    example = os.path.join(os.path.dirname(HERE), "examples", "many_symbols.py")
    out = {}
    for workers in (1, os.cpu_count() or 1):
        done = subprocess.run([sys.executable, example, "--symbols", str(symbols), "--bars", str(bars),
                               "--workers", str(workers), "--quiet", "--out", os.devnull],
                              capture_output=True, text=True, check=True,
                              env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
        rate = float(re.search(r"([\d,]+) symbol-bars/s", done.stdout).group(1).replace(",", ""))
        out[workers] = rate
        print(f"| {workers} | {rate:,.0f} |")
    cores = os.cpu_count() or 1
    if cores > 1:
        print(f"\nall cores / one worker: {out[cores] / out[1]:.2f}x")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--sizes", default="100000,1000000")
    ap.add_argument("--filter", default="")
    ap.add_argument("--repeat", type=int, default=0)
    ap.add_argument("--no-symbols", action="store_true")
    ap.add_argument("--symbols", type=int, default=200)
    ap.add_argument("--bars", type=int, default=5000)
    ap.add_argument("--numpy-only", action="store_true",
                    help="time vorn and TA-Lib on arrays only, alternating, without the pandas columns")
    args = ap.parse_args()
    rows = [r for r in load_rows() if r.talib is not None and re.search(args.filter, r.label or r.func)]

    for n in [int(s) for s in args.sizes.split(",")]:
        repeat = args.repeat or (9 if n <= 100_000 else 5)
        arrays = {k: np.array(v, dtype=np.float64) for k, v in make_ohlcv(n).items()}
        series = {}
        if pd is not None and not args.numpy_only:
            index = pd.date_range("2000-01-01", periods=n, freq="min")
            series = {k: pd.Series(v, index=index, name=k) for k, v in arrays.items()}
        print(f"\n## {n} bars (best of {repeat}; ms)\n")
        print("| function | numpy | talib | numpy/talib | pandas | talib-pd | pandas/numpy |")
        print("|---|---:|---:|---:|---:|---:|---:|")
        worst = []
        gc.disable()
        try:
            for row in rows:
                try:
                    t_np, t_ta, t_pd, t_tapd = bench_row(row, arrays, series, repeat)
                except (TypeError, ValueError) as e:
                    print(f"| {row.label or row.func} | {type(e).__name__}: {e} | | | | | |")
                    continue
                pd_cols = f"{t_pd * 1e3:.3f} | {t_tapd * 1e3:.3f} | {t_pd / t_np:.2f}" if t_pd else "– | – | –"
                print(f"| {row.label or row.func} | {t_np * 1e3:.3f} | {t_ta * 1e3:.3f} | {t_np / t_ta:.2f} | "
                      f"{pd_cols} |")
                worst.append((t_np / t_ta, row.label or row.func))
        finally:
            gc.enable()
        worst.sort(reverse=True)
        over = [f"{name} {r:.1f}x" for r, name in worst if r > 3]
        print(f"\nabove 3x TA-Lib at {n} bars: {', '.join(over) or 'none'}")

    if not args.no_symbols:
        print(f"\n## many symbols: {args.symbols} x {args.bars} bars, process pool\n")
        print("| workers | symbol-bars/s |")
        print("|---:|---:|")
        many_symbols(args.symbols, args.bars)


if __name__ == "__main__":
    main()

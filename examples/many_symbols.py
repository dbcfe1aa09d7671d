"""Compute a bundle of indicators for a universe of symbols and write one table.

    python examples/many_symbols.py                         # 200 generated symbols x 5000 bars, all cores
    python examples/many_symbols.py --csv-dir prices/       # one CSV per symbol: date,open,high,low,close,volume
    python examples/many_symbols.py --workers 1             # one process
    python examples/many_symbols.py --engine dask           # a local Dask cluster, with a progress bar
    python examples/many_symbols.py --engine dask --scheduler tcp://10.0.0.5:8786   # an existing cluster
    python examples/many_symbols.py --engine loop           # a plain loop in this process

The table has one row per symbol with every indicator at its last bar
(--all-bars: every bar). The work is partitioned by symbol: each task loads
one symbol and runs the bundle on it. vorn's functions pickle by name, so the
bundle itself travels to the workers as it is.
"""
from __future__ import annotations

import argparse
import csv
import math
import os
import sys
import time

import numpy as np

import vorn

# (column, function, input columns, keyword arguments); several outputs give
# one column each, named column_output.
BUNDLE = [
    ("sma_20", vorn.sma, ("close",), {"period": 20}),
    ("ema_50", vorn.ema, ("close",), {"period": 50}),
    ("rsi_14", vorn.rsi, ("close",), {"period": 14}),
    ("rsi_sma", None, (), {}),  # filled below: a chained study, SMA(5) of the RSI
    ("macd", vorn.macd, ("close",), {}),
    ("bb", vorn.bollinger_bands, ("close",), {"period": 20}),
    ("atr_14", vorn.atr, ("high", "low", "close"), {"period": 14}),
    ("adx", vorn.adx, ("high", "low", "close"), {"period": 14}),
    ("stoch", vorn.stochastic, ("high", "low", "close"), {}),
    ("obv", vorn.obv, ("close", "volume"), {}),
    ("mfi_14", vorn.mfi, ("high", "low", "close", "volume"), {"period": 14}),
]
COLUMNS = ("open", "high", "low", "close", "volume")


def generated(seed: int, bars: int) -> dict:
    """A seeded random walk of daily bars."""
    rng = np.random.default_rng(seed)
    close = 100.0 * np.exp(np.cumsum(rng.normal(0.0003, 0.015, bars)))
    open_ = np.concatenate([[100.0], close[:-1]])
    high = np.maximum(open_, close) * (1 + np.abs(rng.normal(0, 0.006, bars)))
    low = np.minimum(open_, close) * (1 - np.abs(rng.normal(0, 0.006, bars)))
    volume = rng.integers(10_000, 90_000, bars).astype(np.float64)
    return {"open": open_, "high": high, "low": low, "close": close, "volume": volume}


def read_csv(path: str) -> dict:
    """Columns of a date,open,high,low,close,volume file (a header line is skipped)."""
    rows = []
    with open(path, newline="") as f:
        for rec in csv.reader(f):
            if rec and rec[0].strip().lower() not in ("date", "time", "timestamp"):
                rows.append([float(x) for x in rec[1:6]])
    data = np.array(rows, dtype=np.float64).reshape(-1, 5)
    return {k: data[:, i].copy() for i, k in enumerate(COLUMNS)}


def load(source) -> tuple[str, dict]:
    kind, name, arg = source
    return name, (generated(arg[0], arg[1]) if kind == "gen" else read_csv(arg))


def compute(source, bundle=BUNDLE, all_bars=False) -> tuple[str, list[str], int, np.ndarray]:
    """One symbol: (name, column names, first bar, values: one row per bar or only the last)."""
    name, data = load(source)
    names, cols = [], []
    for col, fn, inputs, kwargs in bundle:
        if fn is None:  # the chained study: SMA of the RSI, warm-up NaNs skipped
            out = vorn.sma(cols[names.index("rsi_14")], 5)
        else:
            out = fn(*(data[c] for c in inputs), **kwargs)
        if isinstance(out, tuple):
            names += [f"{col}_{k}" for k in out._fields]
            cols += list(out)
        else:
            names.append(col)
            cols.append(out)
    table = np.column_stack(cols)
    return (name, names, 0, table) if all_bars else (name, names, len(table) - 1, table[-1:])


def sources(args) -> list:
    if args.csv_dir:
        files = sorted(f for f in os.listdir(args.csv_dir) if f.lower().endswith(".csv"))
        if not files:
            sys.exit(f"{args.csv_dir}: no .csv files")
        return [("csv", f[:-4], os.path.join(args.csv_dir, f)) for f in files]
    return [("gen", f"SYM{i:04d}", (i, args.bars)) for i in range(args.symbols)]


def run_loop(todo, args):
    return [compute(s, BUNDLE, args.all_bars) for s in todo]


def run_processes(todo, args):
    from concurrent.futures import ProcessPoolExecutor

    workers = args.workers or os.cpu_count() or 1
    chunk = max(1, math.ceil(len(todo) / (workers * 8)))
    done = []
    with ProcessPoolExecutor(workers) as pool:
        for i, result in enumerate(pool.map(compute, todo, [BUNDLE] * len(todo), [args.all_bars] * len(todo),
                                            chunksize=chunk)):
            done.append(result)
            progress(i + 1, len(todo), args)
    return done


def run_dask(todo, args):
    from dask.distributed import Client, LocalCluster, progress as dask_progress

    if args.scheduler:
        client = Client(args.scheduler)
    else:
        cluster = LocalCluster(n_workers=args.workers or os.cpu_count() or 1, threads_per_worker=1,
                               processes=True, dashboard_address=":0")
        client = Client(cluster)
    try:
        if client.dashboard_link and not args.quiet:
            print(f"Dask dashboard: {client.dashboard_link}", file=sys.stderr)
        # One task per symbol; the bundle goes once to every worker.
        bundle = client.scatter(BUNDLE, broadcast=True)
        futures = client.map(compute, todo, bundle=bundle, all_bars=args.all_bars, pure=False)
        if not args.quiet and sys.stderr.isatty():
            dask_progress(futures)
        return client.gather(futures)
    finally:
        client.close()
        if not args.scheduler:
            cluster.close()


def progress(done: int, total: int, args) -> None:
    if args.quiet or not sys.stderr.isatty():
        return
    width = 40
    filled = width * done // total
    print(f"\r[{'#' * filled}{' ' * (width - filled)}] {done}/{total} symbols", end="" if done < total else "\n",
          file=sys.stderr, flush=True)


def write(results, path: str) -> None:
    names = results[0][1] if results else []
    with open(path, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["symbol", "bar"] + names)
        for symbol, _, first, table in results:
            for i, row in enumerate(table):
                w.writerow([symbol, first + i] + [repr(float(x)) for x in row])


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--engine", choices=("process", "dask", "loop"), default="process")
    ap.add_argument("--workers", type=int, default=0, help="processes (default: all cores)")
    ap.add_argument("--scheduler", help="address of a running Dask scheduler (default: a local cluster)")
    ap.add_argument("--symbols", type=int, default=200, help="generated symbols")
    ap.add_argument("--bars", type=int, default=5000, help="bars per generated symbol")
    ap.add_argument("--csv-dir", help="a directory of CSV files, one per symbol, instead of generated data")
    ap.add_argument("--all-bars", action="store_true", help="write every bar, not only the last")
    ap.add_argument("--out", default="many_symbols.csv")
    ap.add_argument("--quiet", action="store_true")
    args = ap.parse_args(argv)

    todo = sources(args)
    start = time.perf_counter()
    results = {"loop": run_loop, "process": run_processes, "dask": run_dask}[args.engine](todo, args)
    seconds = time.perf_counter() - start
    bars = sum(len(load(s)[1]["close"]) for s in todo) if args.csv_dir else args.symbols * args.bars
    write(results, args.out)
    print(f"{len(results)} symbols, {bars} bars in {seconds:.2f} s: {bars / seconds:,.0f} symbol-bars/s "
          f"({args.engine}); table in {args.out}")


if __name__ == "__main__":
    main()

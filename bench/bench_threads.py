"""Two threads on two symbols against one thread doing both, through vorn
(numpy in, numpy out). Large inputs are computed without the interpreter
lock, so on two cores the pair should take about half the time. The two
threads are a standing pool, as in an application that keeps its workers.

Three measurements: one pair handed to the pool at a time; one pair with the
calling thread computing one symbol while a worker computes the other (one
hand-off instead of two, the caller never waiting to be woken); and
`--calls` pairs in a row (each worker computes its symbol that many times).
A single pair also pays the pool's hand-off, waking a worker and collecting
its result, which is tens of microseconds next to a millisecond of work for
the cheapest studies; pairs in a row show how the computation itself scales.

    python bench/bench_threads.py [--bars 1000000] [--repeat 5] [--calls 10]
"""
import argparse
import os
import sys
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(1, os.path.dirname(HERE))  # vorn from the repository when it is not installed

import vorn  # noqa: E402
from bench import best_of  # noqa: E402
from common import make_ohlcv  # noqa: E402

STUDIES = {
    "sma": lambda c: vorn.sma(c["close"], 20),
    "wma": lambda c: vorn.wma(c["close"], 20),
    "ema": lambda c: vorn.ema(c["close"], 20),
    "rsi": lambda c: vorn.rsi(c["close"], 14),
    "atr": lambda c: vorn.atr(c["high"], c["low"], c["close"], 14),
    "bollinger_bands": lambda c: vorn.bollinger_bands(c["close"], 20, 2.0),
    "macd": lambda c: vorn.macd(c["close"], 12, 26, 9),
    "mfi": lambda c: vorn.mfi(c["high"], c["low"], c["close"], c["volume"], 14),
}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bars", type=int, default=1_000_000)
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--calls", type=int, default=10)
    a = ap.parse_args()
    symbols = []
    for seed in (3, 4):
        cols = make_ohlcv(a.bars, seed=seed)
        symbols.append({k: np.asarray(v, dtype=np.float64) for k, v in cols.items()})
    print(f"{a.bars} bars per symbol, two symbols, ms per pair (best of {a.repeat})")
    print(f"{'':<17}{'one pair at a time':>31}{'caller + worker':>21}{f'{a.calls} pairs in a row':>31}")
    print(f"{'study':<17}{'1 thread':>10}{'2 threads':>11}{'speed-up':>10}{'2 threads':>11}{'speed-up':>10}"
          f"{'1 thread':>10}{'2 threads':>11}{'speed-up':>10}")
    pool = ThreadPoolExecutor(max_workers=2)
    for name, study in STUDIES.items():
        def one():
            for s in symbols:
                study(s)

        def two():
            for f in [pool.submit(study, s) for s in symbols]:
                f.result()

        def caller_and_worker():
            f = pool.submit(study, symbols[1])
            study(symbols[0])
            f.result()

        def one_in_a_row():
            for _ in range(a.calls):
                one()

        def in_a_row(s):
            for _ in range(a.calls):
                study(s)

        def two_in_a_row():
            for f in [pool.submit(in_a_row, s) for s in symbols]:
                f.result()

        t1, t2, tc = (t * 1e3 for t in best_of([one, two, caller_and_worker], a.repeat))
        r1, r2 = (t * 1e3 / a.calls for t in best_of([one_in_a_row, two_in_a_row], a.repeat))
        print(f"{name:<17}{t1:10.2f}{t2:11.2f}{t1 / t2:10.2f}{tc:11.2f}{t1 / tc:10.2f}"
              f"{r1:10.2f}{r2:11.2f}{r1 / r2:10.2f}")
    pool.shutdown()


if __name__ == "__main__":
    main()

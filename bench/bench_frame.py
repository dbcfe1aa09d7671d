"""OhlcvFrame: the first call of a method (compute and store) against the
second (a cache hit, which should cost about one list conversion).

    python bench/bench_frame.py [--bars 100000]
"""
import argparse
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import vorn_library as vl  # noqa: E402
from bench import best_of  # noqa: E402
from common import make_ohlcv  # noqa: E402

CALLS = [("sma", (20,)), ("rsi", (14,)), ("macd", (12, 26, 9)), ("bollinger_bands", (20, 2.0)),
         ("supertrend", (10, 3.0)), ("adx", (14,))]


def best(fn, repeat):
    return best_of([fn], repeat)[0] * 1e3


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bars", type=int, default=100_000)
    ap.add_argument("--repeat", type=int, default=7)
    a = ap.parse_args()
    c = make_ohlcv(a.bars)
    cols = [c[k] for k in ("open", "high", "low", "close", "volume")]
    ts = list(range(a.bars))
    one_list = np.asarray(c["close"])
    print(f"{a.bars} bars, ms, best of {a.repeat}")
    print(f"{'method':<18}{'first':>9}{'hit':>9}{'lists':>7}{'hit/list':>10}")
    for name, args in CALLS:
        def first():
            f = vl.OhlcvFrame(ts, *cols)
            getattr(f, name)(*args)

        construct = best(lambda: vl.OhlcvFrame(ts, *cols), a.repeat)
        frame = vl.OhlcvFrame(ts, *cols)
        res = getattr(frame, name)(*args)
        n_lists = len(res) if isinstance(res, tuple) else 1
        hit = best(lambda: getattr(frame, name)(*args), a.repeat)
        floor = best(lambda: [one_list.tolist() for _ in range(n_lists)], a.repeat)
        print(f"{name:<18}{best(first, a.repeat) - construct:9.2f}{hit:9.2f}{n_lists:7d}{hit / floor:10.2f}")


if __name__ == "__main__":
    main()

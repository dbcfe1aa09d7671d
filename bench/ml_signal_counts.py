"""Signal counts of the ML signal systems on seeded realistic series.

    python bench/ml_signal_counts.py

For each series: the SuperTrend's own flips (what the AI SuperTrend ML system
filters), then the signals each ML system emits with its defaults.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))

import vorn_library as vl  # noqa: E402
from conftest import make_ohlcv  # noqa: E402


def main():
    for n, seed in ((1000, 7), (5000, 11), (100000, 3)):
        d = make_ohlcv(n, seed=seed)
        h, l, c, v = d["high"], d["low"], d["close"], d["volume"]
        dirs = vl.py_supertrend(h, l, c, 10, 3.0)[1]
        ups = sum(1 for i in range(1, n) if dirs[i - 1] < 0.5 and dirs[i] > 0.5)
        downs = sum(1 for i in range(1, n) if dirs[i - 1] > -0.5 and dirs[i] < -0.5)
        print(f"{n} bars (seed {seed}): SuperTrend flips up/down {ups}/{downs}")
        for model in ("linreg", "ridge"):
            o = vl.py_ai_supertrend_ml(h, l, c, None, None, model, None, None)
            print(f"  py_ai_supertrend_ml {model}: buy {sum(o[2]):.0f}, sell {sum(o[3]):.0f}")
        o = vl.py_atr2_signals_ml(h, l, c, v, None, None, None, None)
        print(f"  py_atr2_signals_ml: buy {sum(o[1]):.0f}, sell {sum(o[2]):.0f}")
        for poly in (False, True):
            o = vl.py_ai_momentum_index_ml(c, None, None, poly, None, None)
            print(f"  py_ai_momentum_index_ml use_polynomial={poly}: zero-cross buy {sum(o[2]):.0f}, "
                  f"sell {sum(o[3]):.0f}; overbought {sum(o[4]):.0f}, oversold {sum(o[5]):.0f}")


if __name__ == "__main__":
    main()

"""The sliding kernels run their rebuild-to-rebuild stretches side by side;
every output must stay bit for bit what the one-chain loop produced. The
fingerprints in data/kernel_hashes.json were taken from that loop, on series
long enough to cross several rebuilds, with periods around the rebuild size.

Regenerate (only when a result is meant to change): python tests/test_kernel_bits.py --write
"""
import functools
import hashlib
import json
import os
import sys

import pytest
import vorn_library as vl

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from conftest import make_ohlcv  # noqa: E402

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "kernel_hashes.json")
LENGTH = 3500
PERIODS = (2, 7, 50, 999, 1000, 1001)
C, HL, HLC, HLCV = ("close",), ("high", "low"), ("high", "low", "close"), ("high", "low", "close", "volume")

# function, its series, how the period enters its arguments
CASES = [
    ("py_sma", C, lambda p: (p,)), ("py_wma", C, lambda p: (p,)), ("py_hma", C, lambda p: (p,)),
    ("py_trima", C, lambda p: (p,)), ("py_sum", C, lambda p: (p,)), ("py_var", C, lambda p: (p,)),
    ("py_bollinger_bands", C, lambda p: (p, 2.0)), ("py_linearreg", C, lambda p: (p,)),
    ("py_linearreg_slope", C, lambda p: (p,)), ("py_linearreg_intercept", C, lambda p: (p,)),
    ("py_tsf", C, lambda p: (p,)), ("py_linear_regression", C, lambda p: (p,)),
    ("py_standard_error", C, lambda p: (p,)), ("py_zscore", C, lambda p: (p,)), ("py_midpoint", C, lambda p: (p,)),
    ("py_historical_volatility", C, lambda p: (p,)), ("py_dpo", C, lambda p: (p,)),
    ("py_correl", ("close", "open"), lambda p: (p,)), ("py_beta", ("close", "open"), lambda p: (p,)),
    ("py_covariance", ("close", "open"), lambda p: (p,)), ("py_vwma", ("close", "volume"), lambda p: (p,)),
    ("py_vwap", HLCV, lambda p: (p,)), ("py_mfi", HLCV, lambda p: (p,)), ("py_cmf", HLCV, lambda p: (p,)),
    ("py_ultimate_oscillator", HLC, lambda p: (max(1, p // 4), max(1, p // 2), p)),
    ("py_stochastic", HLC, lambda p: (p, 3, 3)), ("py_cci", HLC, lambda p: (p,)),
    ("py_vortex", HLC, lambda p: (p,)), ("py_choppiness", HLC, lambda p: (p,)),
    ("py_keltner_channel", HLC, lambda p: (p, p, 2.0)), ("py_mass_index", HL, lambda p: (9, p)),
    ("py_volume_oscillator", ("volume",), lambda p: (max(1, p // 2), p)),
]


def fingerprint(result):
    h = hashlib.sha256()

    def feed(r):
        if isinstance(r, tuple):
            for x in r:
                feed(x)
        else:
            h.update(repr(r).encode())

    feed(result)
    return h.hexdigest()[:24]


@functools.lru_cache(maxsize=1)
def bars_():
    return make_ohlcv(LENGTH, seed=5)


def compute(name, cols, args_of, period):
    bars = bars_()
    try:
        return fingerprint(getattr(vl, name)(*(bars[c] for c in cols), *args_of(period)))
    except ValueError as e:
        return f"ValueError: {e}"


def labels():
    return [(name, cols, args_of, p) for name, cols, args_of in CASES for p in PERIODS]


@pytest.fixture(scope="module")
def stored():
    with open(DATA) as f:
        return json.load(f)


@pytest.mark.parametrize("name, cols, args_of, period", labels(), ids=[f"{c[0]}-{c[3]}" for c in labels()])
def test_results_are_bit_for_bit_unchanged(stored, name, cols, args_of, period):
    assert compute(name, cols, args_of, period) == stored[f"{name}/{period}"]


if __name__ == "__main__" and sys.argv[1:] == ["--write"]:
    table = {f"{name}/{p}": compute(name, cols, args_of, p) for name, cols, args_of, p in labels()}
    with open(DATA, "w") as f:
        json.dump(table, f, indent=0, sort_keys=True)
        f.write("\n")

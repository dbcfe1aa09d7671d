"""The sliding kernels run groups of eight rebuild-to-rebuild stretches, their
starts included, on AVX-512 vectors where the CPU has them, and one stretch per scalar chain
otherwise (VORN_NO_SIMD=1 forces the scalar chains). Both must give the same
bits, at lengths around whole groups of stretches and periods around the
rebuild size.
"""
import array
import hashlib
import json
import os
import subprocess
import sys

import pytest
import vorn_library as vl

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from conftest import make_ohlcv  # noqa: E402

# Groups of eight 1000-bar stretches, give or take a bar, and two or three groups;
# then last groups part filled (topped up with copies of a stretch), some with a
# final stretch cut to under half its length (which runs on its own).
LENGTHS = (7999, 8000, 8001, 8003, 16001, 17009, 33001, 4600, 5700, 12500)
PERIODS = (1, 2, 7, 20, 999, 1000, 1001)
C, HLC, HLCV, TWO = ("close",), ("high", "low", "close"), ("high", "low", "close", "volume"), ("close", "open")

# Functions whose kernels run on the vector engine, directly or underneath.
CASES = [
    ("py_sma", C, lambda p: (p,)), ("py_wma", C, lambda p: (p,)), ("py_sum", C, lambda p: (p,)),
    ("py_var", C, lambda p: (p,)), ("py_zscore", C, lambda p: (p,)),
    ("py_bollinger_bands", C, lambda p: (p, 2.0)), ("py_historical_volatility", C, lambda p: (p,)),
    ("py_linearreg", C, lambda p: (p,)), ("py_linearreg_slope", C, lambda p: (p,)),
    ("py_linearreg_intercept", C, lambda p: (p,)), ("py_tsf", C, lambda p: (p,)),
    ("py_linear_regression", C, lambda p: (p,)), ("py_standard_error", C, lambda p: (p,)),
    ("py_cti", C, lambda p: (p,)), ("py_correl", TWO, lambda p: (p,)), ("py_beta", TWO, lambda p: (p,)),
    ("py_covariance", TWO, lambda p: (p,)), ("py_vortex", HLC, lambda p: (p,)), ("py_mfi", HLCV, lambda p: (p,)),
    ("py_ultimate_oscillator", HLC, lambda p: (p, p + 1, 2 * p)), ("py_trima", C, lambda p: (p,)),
]

# Kernels whose vectors divide by fixed sizes without the divider, for values
# of magnitude 2^-400 to 2^400 and zeros: closes scaled to the edges of that
# range and past it, where only the scalar code may run (subnormal sums
# would round differently), zeros among them.
RANGED = ["py_trima", "py_linearreg", "py_linearreg_slope", "py_linearreg_intercept", "py_tsf",
          "py_linearreg_angle", "py_linear_regression", "py_standard_error", "py_cti"]
SCALES = {"low_edge": 2.0 ** -401, "high_edge": 2.0 ** 388, "below": 2.0 ** -1040, "above": 2.0 ** 420}

SCRIPT = """
import json, sys
sys.path.insert(0, {tests!r})
import test_vector_lanes as t
json.dump(t.results(), sys.stdout)
"""


def bits(result):
    """A digest of every output float's exact bytes, NaN signs included."""
    h = hashlib.sha256()

    def feed(r):
        if isinstance(r, tuple):
            for x in r:
                feed(x)
        else:
            h.update(array.array("d", r).tobytes())

    feed(result)
    return h.hexdigest()


def results():
    out = {}
    for n in LENGTHS:
        bars = make_ohlcv(n, seed=n)
        for name, cols, args_of in CASES:
            for p in PERIODS:
                try:
                    r = bits(getattr(vl, name)(*(bars[c] for c in cols), *args_of(p)))
                except ValueError as e:
                    r = f"ValueError: {e}"
                out[f"{name}/{n}/{p}"] = r
    close = make_ohlcv(17009, seed=5)["close"]
    for label, scale in SCALES.items():
        values = [v * scale for v in close]
        values[3000:4000] = [0.0] * 1000
        for name in RANGED:
            for p in (2, 14, 30):
                out[f"{name}/{label}/{p}"] = bits(getattr(vl, name)(values, p))
    return out


def results_in_child(no_simd):
    env = dict(os.environ, VORN_NO_SIMD="1" if no_simd else "0")
    code = SCRIPT.format(tests=os.path.dirname(os.path.abspath(__file__)))
    done = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


@pytest.fixture(scope="module")
def scalar():
    return results_in_child(no_simd=True)


def test_vectors_and_scalar_chains_agree_bit_for_bit(scalar):
    vector = results_in_child(no_simd=False)
    assert vector.keys() == scalar.keys()
    differ = [k for k in scalar if scalar[k] != vector[k]]
    assert differ == []


def test_this_process_agrees_with_the_scalar_chains(scalar):
    here = results()
    differ = [k for k in scalar if scalar[k] != here[k]]
    assert differ == []


def test_every_case_computes(scalar):
    # Rows that agree by failing alike prove nothing; only period 1 may fail.
    failed = [k for k, v in scalar.items() if v.startswith("ValueError")]
    assert [k for k in failed if not k.endswith("/1")] == []

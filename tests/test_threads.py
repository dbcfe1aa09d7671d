"""Large inputs are computed without the interpreter lock: results from
several threads at once must equal the single-threaded ones, and errors found
while the lock is released are raised as usual."""
import math
import threading

import pytest
import vorn_library as vl

from conftest import make_ohlcv, same

N = 60_000  # above the size from which the lock is released


@pytest.fixture(scope="module")
def big():
    return make_ohlcv(N, seed=9)


CALLS = [
    ("py_sma", ("close",), (20,)),
    ("py_bollinger_bands", ("close",), (20, 2.0)),
    ("py_atr", ("high", "low", "close"), (14,)),
    ("py_macd", ("close",), (12, 26, 9)),
    ("py_mfi", ("high", "low", "close", "volume"), (14,)),
]


def test_threads_agree_with_one_thread(big):
    expected = [getattr(vl, f)(*(big[c] for c in cols), *args) for f, cols, args in CALLS]
    results = {}

    def work(k):
        results[k] = [getattr(vl, f)(*(big[c] for c in cols), *args) for f, cols, args in CALLS]

    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(results) == 4
    for got in results.values():
        assert all(same(g, e) for g, e in zip(got, expected))


def test_errors_found_without_the_lock_are_raised(big):
    close = list(big["close"])
    close[-1] = math.nan
    errors = []

    def work():
        try:
            vl.py_sma(close, 20)
        except ValueError as e:
            errors.append(str(e))

    threads = [threading.Thread(target=work) for _ in range(3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == [f"Invalid value at index {N - 1}: values contains non-finite value: NaN"] * 3

"""Contiguous float64 buffers are read in place for the duration of a call;
every other input takes the converting path. Both give the same bits, the
buffer is handed back, and the caller's data is never written."""
import array
import sys

import pytest
import vorn_library as vl

from conftest import make_ohlcv, same

np = pytest.importorskip("numpy")

BARS = make_ohlcv(300, seed=13)
CALLS = [
    ("py_sma", ("close",), (10,)), ("py_ema", ("close",), (10,)), ("py_wma", ("close",), (10,)),
    ("py_rma", ("close",), (10,)), ("py_rsi", ("close",), (14,)), ("py_macd", ("close",), (12, 26, 9)),
    ("py_sum", ("close",), (10,)), ("py_bollinger_bands", ("close",), (20, 2.0)),
    ("py_atr", ("high", "low", "close"), (14,)),
]


def forms(values):
    base = np.array(values, dtype=np.float64)
    strided = np.empty(2 * len(values))
    strided[::2] = values
    readonly = base.copy()
    readonly.flags.writeable = False
    return {
        "contiguous": base,
        "readonly": readonly,
        "strided": strided[::2],
        "big-endian": base.astype(">f8"),
        "memoryview": memoryview(array.array("d", values)),
    }


@pytest.mark.parametrize("func, cols, args", CALLS, ids=[c[0] for c in CALLS])
def test_every_buffer_form_gives_the_list_result(func, cols, args):
    expected = getattr(vl, func)(*(BARS[c] for c in cols), *args)
    per_col = {c: forms(BARS[c]) for c in cols}
    for form in per_col[cols[0]]:
        inputs = [per_col[c][form] for c in cols]
        before = [np.array(x, copy=True) for x in inputs]
        assert same(getattr(vl, func)(*inputs, *args), expected), form
        assert all(np.array_equal(np.asarray(x), b) for x, b in zip(inputs, before)), form


def test_buffers_are_handed_back():
    a = np.array(BARS["close"])
    refs = sys.getrefcount(a)
    for _ in range(10):
        vl.py_sma(a, 5)
    assert sys.getrefcount(a) == refs
    grows = array.array("d", BARS["close"][:20])
    vl.py_rsi(grows, 5)
    grows.append(1.0)  # fails with BufferError while a view is still exported
    raw = bytearray(np.array(BARS["close"][:20]).tobytes())
    view = memoryview(raw).cast("d")
    vl.py_ema(view, 5)
    view.release()
    raw.extend(b"\0" * 8)


def test_an_error_on_a_borrowed_buffer_names_the_argument():
    a = np.array(BARS["close"])
    a[7] = np.inf
    with pytest.raises(ValueError, match=r"^Invalid value at index 7: close contains non-finite value: inf$"):
        vl.py_rsi(a, 14)
    with pytest.raises(TypeError, match="^argument 'values': "):
        vl.py_sma(np.array(3.0), 1)

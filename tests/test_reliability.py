"""Behaviours at the edges that sampled faults slipped past: buffers handed back, divisor guards at
their threshold, whole-series scans with the extreme on the first bar, and which error wins."""
import array
import math
import pickle
import sys

import pytest

import vorn_library as vl
from conftest import same

np = pytest.importorskip("numpy")


# ---- the buffer fast path ------------------------------------------------------------

@pytest.mark.parametrize("values", [[1.0, 2.0, 3.0, 4.0], [1.0, math.nan, 3.0, 4.0]])
def test_every_buffer_is_handed_back(values):
    # The array holds the NaN case too: the error path must release the buffer as well.
    arr = array.array("d", values)
    data = bytearray([1, 2, 3, 4])
    nd = np.array(values)
    strided = np.repeat(nd, 2)[::2]
    before = sys.getrefcount(nd), sys.getrefcount(strided)
    with memoryview(arr) as view:
        for series in (arr, data, nd, strided, view):
            try:
                vl.py_sma(series, 2)
            except ValueError:
                pass
    del series
    arr.append(5.0)  # BufferError while an export is still held
    data.extend(b"\x05\x06")
    del data[:3]
    assert (sys.getrefcount(nd), sys.getrefcount(strided)) == before


@pytest.mark.parametrize("code", "bBhHiIlLqQfd")
def test_an_object_offering_only_the_buffer_interface_is_read_like_a_list(code):
    data = array.array(code, [3, 1, 4, 1, 5, 9, 2, 6, 5, 3])
    assert same(vl.py_wma(pickle.PickleBuffer(data), 3), vl.py_wma([float(x) for x in data], 3))


def test_int64_buffer_beyond_float_precision():
    big = 2 ** 53 + 1
    data = array.array("q", [big, -big, 7])
    assert vl.py_sma(pickle.PickleBuffer(data), 1) == [float(big), float(-big), 7.0]


def test_a_sequence_claiming_more_elements_than_it_has():
    class Claims:
        def __len__(self):
            return 2 ** 62

        def __getitem__(self, i):
            if i >= 3:
                raise IndexError(i)
            return float(i)

    assert vl.py_sma(Claims(), 1) == [0.0, 1.0, 2.0]


def test_a_zero_dimensional_array_is_not_a_series():
    with pytest.raises(TypeError, match=r"^argument 'values': "):
        vl.py_sma(np.array(1.0), 1)


# ---- divisor guards at their threshold -------------------------------------------------
# Each case builds inputs whose guarded divisor is d: 1.4e-10 (above the 1e-10 guard) still
# divides, 0.9e-10 (below it) gives the stated substitute.

def _williams(d):
    return vl.py_williams_r([d] * 3, [0.0] * 3, [d / 4] * 3, 2)[-1]


def _roc(d):
    return vl.py_roc([d, 2 * d], 1)[-1]


def _cmf(d):
    return vl.py_cmf([2.0, 2.0], [0.0, 0.0], [1.5, 1.5], [d / 2, d / 2], 2)[-1]


def _vortex(d):
    # A window of two bars, each with a true range of d / 2, from tiny prices.
    plus, minus = vl.py_vortex([d / 2] * 3, [0.0] * 3, [d / 4] * 3, 2)
    return plus[-1]


@pytest.mark.parametrize("compute, above, below", [
    (_williams, -75.0, -50.0),
    (_roc, 100.0, math.nan),
    (_cmf, 0.5, 0.0),
    (_vortex, 1.0, math.nan),
], ids=["williams_r", "roc", "cmf", "vortex"])
def test_divisor_guards_at_their_boundary(compute, above, below):
    assert compute(1.4e-10) == pytest.approx(above, rel=1e-6)
    got = compute(0.9e-10)
    assert (math.isnan(got) if math.isnan(below) else got == below), got


# ---- whole-series scans ---------------------------------------------------------------------

@pytest.mark.parametrize("high, low, close, volume, bins, expected", [
    # Highest high and lowest low both on the first bar: the range is 1 .. 10, bins of width 3.
    ([10.0, 6.0, 7.0], [1.0, 4.0, 5.0], [5.0, 5.0, 6.0], [1.0, 2.0, 3.0], 3,
     ([2.5, 5.5, 8.5], [0.0, 6.0, 0.0], 5.5)),
    # Only the lowest low on the first bar.
    ([5.0, 9.0, 6.0], [0.0, 4.0, 5.0], [1.0, 8.0, 5.5], [1.0, 2.0, 4.0], 3,
     ([1.5, 4.5, 7.5], [1.0, 4.0, 2.0], 4.5)),
    # One bar: its own range.
    ([3.0], [1.0], [2.0], [5.0], 4, ([1.25, 1.75, 2.25, 2.75], [0.0, 0.0, 5.0, 0.0], 2.25)),
    # One flat bar: one level whatever the bin count.
    ([2.0], [2.0], [2.0], [5.0], 4, ([2.0], [5.0], 2.0)),
])
def test_volume_profile_range_includes_the_first_bar(high, low, close, volume, bins, expected):
    levels, per_level, poc = vl.py_volume_profile(high, low, close, volume, bins)
    assert levels == pytest.approx(expected[0])
    assert per_level == expected[1]
    assert poc == pytest.approx(expected[2])


# ---- which error wins ---------------------------------------------------------------------

N = 30
BARS = ([2.0 + 0.01 * i for i in range(N)], [1.0] * N, [1.5] * N)


@pytest.mark.parametrize("fn, args, message", [
    # Periods in their stated order, each before the factors.
    ("py_squeeze", (0, -1.0, N + 1, N + 2, -1.0), "Invalid period: 0 (must be > 0 and <= data length 30)"),
    ("py_squeeze", (5, -1.0, N + 1, N + 2, -1.0), "Invalid period: 31 (must be > 0 and <= data length 30)"),
    ("py_squeeze", (5, -1.0, 5, N + 2, -1.0), "Invalid period: 32 (must be > 0 and <= data length 30)"),
    # Then the Bollinger bands' errors before the Keltner channel's.
    ("py_squeeze", (5, -1.0, 5, N, -1.0), "Parameter std_multiplier out of range: -1 (valid range: 0..inf)"),
    ("py_squeeze", (5, 2.0, 5, N, -1.0), "Insufficient data: need at least 31 elements, got 30"),
    ("py_squeeze", (5, 2.0, 5, 5, -1.0), "Parameter multiplier out of range: -1 (valid range: 0..inf)"),
    ("py_keltner_channel", (0, N, -1.0), "Invalid period: 0 (must be > 0 and <= data length 30)"),
    ("py_keltner_channel", (5, 0, -1.0), "Invalid period: 0 (must be > 0 and <= data length 30)"),
    ("py_keltner_channel", (5, N, -1.0), "Insufficient data: need at least 31 elements, got 30"),
    ("py_keltner_channel", (5, 5, -1.0), "Parameter multiplier out of range: -1 (valid range: 0..inf)"),
])
def test_the_first_failing_check_decides(fn, args, message):
    with pytest.raises(ValueError) as info:
        getattr(vl, fn)(*BARS, *args)
    assert str(info.value) == message


def test_series_errors_come_before_every_parameter_error():
    high, low, close = BARS
    with pytest.raises(ValueError, match=r"^Empty input: low cannot be empty$"):
        vl.py_squeeze(high, [], close, 0, -1.0, 0, 0, -1.0)
    with pytest.raises(ValueError, match=r"^Invalid value at index 2: close contains non-finite value: NaN$"):
        vl.py_squeeze(high, low, close[:2] + [math.nan] + close[3:], 0, -1.0, 0, 0, -1.0)

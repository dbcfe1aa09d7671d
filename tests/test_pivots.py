import math

import pytest

import vorn_library as vl
from conftest import make_ohlcv

NAN, INF = float("nan"), float("inf")


def ref_levels(method, o, h, l, c):
    """The five methods' formulas as a 9-tuple (pivot, r1, r2, r3, r4, s1, s2, s3, s4)."""
    rng = h - l
    if method in ("standard", "woodie"):
        p = (h + l + c) / 3 if method == "standard" else (c + c + (h + l)) * 0.25
        return (p, 2 * p - l, p + (h - l), h + 2 * (p - l), NAN, 2 * p - h, p - (h - l), l - 2 * (h - p), NAN)
    if method == "fibonacci":
        p = (h + l + c) / 3
        return (p, p + 0.382 * rng, p + 0.618 * rng, p + rng, NAN, p - 0.382 * rng, p - 0.618 * rng, p - rng, NAN)
    if method == "camarilla":
        return ((h + l + c) / 3, c + rng * (1.1 / 12), c + rng * (1.1 / 6), c + 0.275 * rng, c + 0.55 * rng,
                c - rng * (1.1 / 12), c - rng * (1.1 / 6), c - 0.275 * rng, c - 0.55 * rng)
    x = 2 * l + h + c if o > c else (2 * h + l + c if o < c else h + l + 2 * c)
    return (x * 0.25, x * 0.5 - l, NAN, NAN, NAN, x * 0.5 - h, NAN, NAN, NAN)


def same(a, b, rel=0.0):
    """Level tuples equal element by element (within rel), NaN equal to NaN."""
    return len(a) == len(b) and all((math.isnan(x) and math.isnan(y)) or math.isclose(x, y, rel_tol=rel, abs_tol=0.0)
                                    for x, y in zip(a, b))


def seven(t):
    return t[:4] + t[5:8]


@pytest.mark.parametrize("fn, expected", [
    (vl.py_standard_pivots, (100.0, 110.0, 120.0, 130.0, 90.0, 80.0, 70.0)),
    (vl.py_classic_pivots, (100.0, 110.0, 120.0, 130.0, 90.0, 80.0, 70.0)),
    (vl.py_woodie_pivots, (100.0, 110.0, 120.0, 130.0, 90.0, 80.0, 70.0)),
    (vl.py_fibonacci_pivots, (100.0, 107.64, 112.36, 120.0, 92.36, 87.64, 80.0)),
])
def test_single_bar_methods_by_hand(fn, expected):
    assert fn(110, 90, 100) == pytest.approx(expected, rel=1e-15)


def test_camarilla_uses_the_exact_factors():
    got = vl.py_camarilla_pivots(110.0, 90.0, 100.0)
    assert got == (100.0, 100.0 + 20 * 0.09166666666666667, 100.0 + 20 * 0.18333333333333335, 105.5, 111.0,
                   100.0 - 20 * 0.09166666666666667, 100.0 - 20 * 0.18333333333333335, 94.5, 89.0)


@pytest.mark.parametrize("o, x", [(105.0, 2 * 90 + 110 + 100), (95.0, 2 * 110 + 90 + 100), (100.0, 110 + 90 + 200)])
def test_demark_chooses_x_by_open_against_close(o, x):
    assert same(vl.py_demark_pivots(o, 110, 90, 100), (x / 4, x / 2 - 90, NAN, NAN, x / 2 - 110, NAN, NAN))


@pytest.mark.parametrize("call, name, value", [
    (lambda: vl.py_standard_pivots(NAN, 90, 100), "high", "NaN"),
    (lambda: vl.py_fibonacci_pivots(110, INF, 100), "low", "inf"),
    (lambda: vl.py_camarilla_pivots(110, 90, -INF), "close", "-inf"),
    (lambda: vl.py_demark_pivots(NAN, NAN, 90, 100), "open", "NaN"),
    (lambda: vl.py_woodie_pivots(110, 90, NAN), "close", "NaN"),
])
def test_single_bar_inputs_are_checked_in_order(call, name, value):
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value) == f"Invalid value at index 0: {name} contains non-finite value: {value}"


@pytest.mark.parametrize("method, ref", [
    ("standard", "standard"), ("Classic", "standard"), ("FIBONACCI", "fibonacci"), ("fib", "fibonacci"),
    ("camarilla", "camarilla"), ("Woodie", "woodie"), ("woodies", "woodie"), ("DeMark", "demark"), ("dm", "demark"),
    ("DEMAR\u212a", "demark"),  # the Kelvin sign lowers to an ASCII k
])
def test_pivot_series_against_the_formulas(ohlcv, method, ref):
    o, h, l, c = (ohlcv[k][:200] for k in ("open", "high", "low", "close"))
    got = vl.py_calc_pivot_series(o, h, l, c, method)
    assert len(got) == 200
    expected = [ref_levels(ref, o[max(i - 1, 0)], h[max(i - 1, 0)], l[max(i - 1, 0)], c[max(i - 1, 0)])
                for i in range(200)]
    assert all(same(g, e, rel=1e-14) for g, e in zip(got, expected))
    assert same(got[0], got[1])


def test_pivot_series_single_bar_and_single_bar_functions_agree():
    got = vl.py_calc_pivot_series([100.0], [110.0], [90.0], [100.0], "camarilla")
    assert got == [vl.py_camarilla_pivots(110.0, 90.0, 100.0)]
    std = vl.py_calc_pivot_series([100.0], [110.0], [90.0], [100.0], "standard")[0]
    assert seven(std) == vl.py_standard_pivots(110.0, 90.0, 100.0) and math.isnan(std[4]) and math.isnan(std[8])


@pytest.mark.parametrize("args, message", [
    (([1.0], [], [1.0], [1.0], "standard"), "Empty input: high cannot be empty"),
    (([1.0], [1.0, NAN], [1.0], [1.0], "standard"), "Invalid value at index 1: high contains non-finite value: NaN"),
    (([], [1.0], [1.0], [1.0], "standard"), "Empty input: open cannot be empty"),
    (([1.0, 2.0], [1.0], [1.0], [1.0], "standard"), "Length mismatch: open=2, high=1"),
    (([1.0], [1.0], [1.0, 2.0], [1.0], "standard"), "Length mismatch: open=1, low=2"),
    (([1.0], [1.0], [1.0], [INF], "standard"), "Invalid value at index 0: close contains non-finite value: inf"),
    (([1.0], [1.0], [1.0], [1.0], ""), "Invalid value at index 0: method cannot be empty"),
    (([1.0], [1.0], [1.0], [1.0], " \t\u3000\u2003\n"), "Invalid value at index 0: method cannot be empty"),
    (([1.0], [1.0], [1.0], [1.0], " standard"), "Invalid value at index 0: unknown pivot method:  standard"),
    (([1.0], [1.0], [1.0], [1.0], "Weekly"), "Invalid value at index 0: unknown pivot method: Weekly"),
])
def test_pivot_series_errors(args, message):
    with pytest.raises(ValueError) as info:
        vl.py_calc_pivot_series(*args)
    assert str(info.value) == message


STD = (100.0, 110.0, 120.0, 130.0, NAN, 90.0, 80.0, 70.0, NAN)
CAM = vl.py_camarilla_pivots(110.0, 90.0, 100.0)


@pytest.mark.parametrize("price, levels, tolerance, expected", [
    (110.0 * 1.0005, STD, None, "R1"),
    (110.0 * 1.0015, STD, None, None),
    (110.0 * 1.0015, STD, 0.002, "R1"),
    (100.0, STD, 0.0, "PP"),
    (70.0, STD, None, "S3"),
    (111.0, CAM, 0.0, "R4"),
    (89.0, CAM, 0.0, "S4"),
    (111.0, STD[:4] + (INF,) + STD[5:], 0.0, None),     # an infinite r4 counts as absent
    (100.0, (NAN,) + STD[1:], 0.0, None),              # a NaN level is skipped
    (100.0, STD, NAN, None),                           # a NaN tolerance matches nothing
])
def test_detect_pivot_touch(price, levels, tolerance, expected):
    assert vl.py_detect_pivot_touch(price, levels, tolerance) == expected


@pytest.mark.parametrize("price, levels, tolerance, message", [
    (NAN, STD, None, "Invalid value at index 0: current_price contains non-finite value: NaN"),
    (100.0, STD, -0.5, "Parameter tolerance out of range: -0.5 (valid range: 0..inf)"),
    (100.0, STD[:2] + (INF,) + STD[3:], None, "Invalid value at index 0: r2 contains non-finite value: inf"),
    (100.0, STD[:7] + (-INF, NAN), None, "Invalid value at index 0: s3 contains non-finite value: -inf"),
    (100.0, (0.0,) + STD[1:], None, "Invalid value at index 0: pivot level PP is zero"),
])
def test_detect_pivot_touch_errors(price, levels, tolerance, message):
    with pytest.raises(ValueError) as info:
        vl.py_detect_pivot_touch(price, levels, tolerance)
    assert str(info.value) == message


@pytest.mark.parametrize("price, expected", [
    (131.0, "Above R3"), (130.0, "R2-R3"), (120.5, "R2-R3"), (115.0, "R1-R2"), (110.0, "PP-R1"), (100.5, "PP-R1"),
    (100.0, "PP-S1"), (85.0, "S1-S2"), (75.0, "S2-S3"), (70.0, "Below S3"), (-5.0, "Below S3"),
])
def test_pivot_zone(price, expected):
    assert vl.py_pivot_zone(price, STD) == expected


def test_pivot_zone_errors():
    demark = vl.py_demark_pivots(100, 110, 90, 100)
    demark9 = demark[:4] + (NAN,) + demark[4:] + (NAN,)
    with pytest.raises(ValueError, match=r"^Invalid value at index 0: pivot level r3 is NaN; pivot_zone requires full levels$"):
        vl.py_pivot_zone(100.0, demark9)
    with pytest.raises(ValueError, match=r"^Invalid value at index 0: pivot level pivot is NaN; pivot_zone"):
        vl.py_pivot_zone(100.0, (NAN,) + STD[1:])
    with pytest.raises(ValueError, match=r"^Invalid value at index 0: r1 contains non-finite value: -inf$"):
        vl.py_pivot_zone(100.0, STD[:1] + (-INF,) + STD[2:])
    with pytest.raises(ValueError, match=r"^Invalid value at index 0: current_price contains non-finite value: inf$"):
        vl.py_pivot_zone(INF, STD)


@pytest.mark.parametrize("levels", [list(STD), STD[:8], STD + (1.0,), "abc", None, (1.0,) * 8 + ("x",)])
def test_levels_must_be_a_tuple_of_nine_floats(levels):
    for call in (lambda: vl.py_pivot_zone(100.0, levels), lambda: vl.py_detect_pivot_touch(100.0, levels, None)):
        with pytest.raises(TypeError, match=r"^argument 'levels': "):
            call()


def test_realistic_series_levels_round_trip_into_zone_and_touch():
    d = make_ohlcv(50)
    levels = vl.py_calc_pivot_series(d["open"], d["high"], d["low"], d["close"], "camarilla")
    for price, lv in zip(d["close"], levels):
        assert vl.py_pivot_zone(price, lv) in {"Above R3", "R2-R3", "R1-R2", "PP-R1", "PP-S1", "S1-S2", "S2-S3",
                                               "Below S3"}
        assert vl.py_detect_pivot_touch(lv[4], lv, 0.0) in {"R4", "R3", "R2", "R1", "PP"}

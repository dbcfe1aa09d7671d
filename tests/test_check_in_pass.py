"""Studies that check their inputs' finiteness inside their own pass must report
exactly what checking first reports: the first bad value of the first bad
series, ahead of length and period errors that come after it, and nothing at all
for clean input. Numpy input takes the same path (read in place)."""
import math

import numpy as np
import pytest

import vorn_library as vl

GOOD = [10.0 + (i * 7 % 5) for i in range(30)]
SHORT = GOOD[:20]


def with_bad(i, x=math.nan):
    s = list(GOOD)
    s[i] = x
    return s


CALLS = {
    "atr": lambda h, l, c, v, p: vl.py_atr(h, l, c, p),
    "natr": lambda h, l, c, v, p: vl.py_natr(h, l, c, p),
    "ad": lambda h, l, c, v, p: vl.py_ad(h, l, c, v),
    "adosc": lambda h, l, c, v, p: vl.py_adosc(h, l, c, v, p, p + 2),
    "adx": lambda h, l, c, v, p: vl.py_adx(h, l, c, p),
    "dx": lambda h, l, c, v, p: vl.py_dx(h, l, c, p),
    "dmi": lambda h, l, c, v, p: vl.py_dmi(h, l, c, p),
}

CASES = [
    # (high, low, close, volume, period, message)
    (with_bad(7), GOOD, GOOD, GOOD, 3, "Invalid value at index 7: high contains non-finite value: NaN"),
    (with_bad(7), SHORT, GOOD, GOOD, 3, "Invalid value at index 7: high contains non-finite value: NaN"),
    (GOOD, with_bad(29, math.inf), GOOD, GOOD, 3, "Invalid value at index 29: low contains non-finite value: inf"),
    (GOOD, GOOD, with_bad(0, -math.inf), GOOD, 3, "Invalid value at index 0: close contains non-finite value: -inf"),
    (GOOD, SHORT, with_bad(3), GOOD, 3, "Length mismatch: high=30, low=20"),
]


@pytest.mark.parametrize("name", sorted(CALLS))
@pytest.mark.parametrize("case", CASES, ids=range(len(CASES)))
@pytest.mark.parametrize("as_array", [False, True])
def test_first_bad_value_in_order(name, case, as_array):
    *series, period, message = case
    if as_array:
        series = [np.asarray(s, dtype=np.float64) for s in series]
    with pytest.raises(ValueError) as e:
        CALLS[name](*series, period)
    assert str(e.value) == message


@pytest.mark.parametrize("name", ["atr", "natr", "adx", "dx", "dmi"])
def test_bad_value_before_bad_period(name):
    with pytest.raises(ValueError, match="^Invalid value at index 29: close contains non-finite value: NaN$"):
        CALLS[name](GOOD, GOOD, with_bad(29), GOOD, 40)
    with pytest.raises(ValueError, match="^Insufficient data: need at least 41 elements, got 30$"):
        CALLS[name](GOOD, GOOD, GOOD, GOOD, 40)


@pytest.mark.parametrize("where", [0, 15, 29])
def test_volume_and_obv_report_volume(where):
    bad = with_bad(where, math.inf)
    msg = f"Invalid value at index {where}: volume contains non-finite value: inf"
    for call in (lambda: vl.py_obv(GOOD, bad), lambda: vl.py_ad(GOOD, GOOD, GOOD, bad),
                 lambda: vl.py_adosc(GOOD, GOOD, GOOD, bad, 3, 10)):
        with pytest.raises(ValueError) as e:
            call()
        assert str(e.value) == msg

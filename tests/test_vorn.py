"""vorn: the module's functions for arrays and DataFrames, with chaining and real defaults."""
import inspect
import math
import pickle

import pytest

import vorn_library as vl
from conftest import make_ohlcv
from test_calling import FUNCTIONS, SERIES_NAMES, valid_args

np = pytest.importorskip("numpy")
import vorn  # noqa: E402

NAN = float("nan")


def bits(a):
    """Exact comparison key: the float64 bit patterns (NaN equal to NaN)."""
    return np.asarray(a, dtype=np.float64).view(np.int64).tolist()


def same_result(got, want, n=None):
    if isinstance(want, list) and want and len(want) == n and isinstance(want[0], tuple):
        want = tuple(list(col) for col in zip(*want))  # rows of fields become columns
    if isinstance(want, tuple):
        assert isinstance(got, tuple) and len(got) == len(want)
        for g, w in zip(got, want):
            same_result(g, w)
    elif isinstance(want, list) and all(isinstance(x, (int, float)) for x in want):
        flags = bool(want) and type(want[0]) is bool
        assert isinstance(got, np.ndarray) and (got.dtype == np.bool_ if flags else got.dtype in (np.float64, np.int64))
        assert bits(got) == bits(want)
    elif isinstance(want, (int, float, str, dict, list)) or want is None:
        assert got == want or (got != got and want != want)
    else:  # records and models: the same kind of object
        assert type(got) is type(want)


@pytest.fixture(scope="module")
def bars():
    return {k: np.array(v) for k, v in make_ohlcv(300).items()}


# ---- every function, same core ----------------------------------------------

@pytest.mark.parametrize("name", FUNCTIONS)
def test_every_function_agrees_with_the_module_bit_for_bit(name):
    fn = getattr(vl, name)
    args = valid_args(fn)
    want = fn(**args)
    arrays = {k: np.array(v) if k in SERIES_NAMES and isinstance(v, list) else v for k, v in args.items()}
    n = max((len(v) for k, v in args.items() if k in SERIES_NAMES and isinstance(v, list)), default=None)
    same_result(getattr(vorn, name[3:])(**arrays), want, n)


def test_every_module_function_is_there_and_classes_are_reexported():
    assert [n for n in vorn.__all__ if not n[0].isupper() and n not in ("catalog",)] == [f[3:] for f in FUNCTIONS]
    for n in vl.__all__:
        if not n.startswith("py_"):
            assert getattr(vorn, n) is getattr(vl, n)


# ---- input and output types ---------------------------------------------------

@pytest.mark.parametrize("convert", [
    lambda c: c, lambda c: c.tolist(), lambda c: tuple(c.tolist()),
    lambda c: np.ascontiguousarray(np.repeat(c, 2)[::2]), lambda c: np.repeat(c, 2)[::2],
], ids=["ndarray", "list", "tuple", "copy", "strided"])
def test_arrays_lists_and_tuples_give_float64_arrays(bars, convert):
    got = vorn.rsi(convert(bars["close"]), 14)
    assert type(got) is np.ndarray and got.dtype == np.float64 and got.shape == (300,)
    assert bits(got) == bits(vl.py_rsi(bars["close"].tolist(), 14))


@pytest.mark.parametrize("dtype", ["int8", "int32", "int64", "uint16", "float32", "bool"])
def test_any_real_dtype_is_read_as_float64(dtype):
    raw = (np.arange(40) % 7 + (dtype != "bool")).astype(dtype)
    assert bits(vorn.sma(raw, 3)) == bits(vl.py_sma(raw.astype(np.float64).tolist(), 3))


def test_several_outputs_are_a_named_tuple_of_arrays(bars):
    got = vorn.macd(bars["close"])
    assert got._fields == ("macd", "signal", "histogram")
    assert type(got).__name__ == "MacdResult"
    same_result(tuple(got), vl.py_macd(bars["close"].tolist(), 12, 26, 9))
    assert vorn.stochastic(bars["high"], bars["low"], bars["close"])._fields == ("k", "d")
    assert vorn.linear_regression(bars["close"], 10)._fields == ("slope", "intercept", "r_squared")


def test_pandas_series_in_series_out_with_the_index():
    pd = pytest.importorskip("pandas")
    close = make_ohlcv(120)["close"]
    idx = pd.date_range("2024-01-01", periods=120, freq="D")
    s = pd.Series(close, index=idx, name="px")
    got = vorn.rsi(s, 14)
    assert isinstance(got, pd.Series) and got.index.equals(idx) and got.name == "rsi"
    assert bits(got.to_numpy()) == bits(vl.py_rsi(close, 14))
    bb = vorn.bollinger_bands(s)
    assert isinstance(bb, pd.DataFrame) and list(bb.columns) == ["upper", "middle", "lower"]
    assert bb.index.equals(idx)
    assert bits(bb["lower"].to_numpy()) == bits(vl.py_bollinger_bands(close, 20, 2.0)[2])


def test_pandas_nullable_and_integer_series():
    pd = pytest.importorskip("pandas")
    s = pd.Series([1, 2, 3, 4, 5], dtype="Int64")
    assert bits(vorn.sma(s, 2).to_numpy()) == bits(vl.py_sma([1, 2, 3, 4, 5], 2))
    s = pd.Series([None, 2.0, 3.0, 4.0], dtype="Float64")
    assert bits(vorn.sma(s, 2).to_numpy()) == bits([NAN, NAN, 2.5, 3.5])


def test_polars_series_in_series_out():
    pl = pytest.importorskip("polars")
    close = make_ohlcv(80)["close"]
    got = vorn.ema(pl.Series("c", close), 10)
    assert isinstance(got, pl.Series) and got.name == "ema"
    assert bits(got.to_numpy()) == bits(vl.py_ema(close, 10))
    m = vorn.macd(pl.Series("c", close))
    assert isinstance(m, pl.DataFrame) and m.columns == ["macd", "signal", "histogram"]


@pytest.mark.parametrize("lib", ["pandas", "polars"])
def test_one_dataframe_in_place_of_the_ohlcv_series(lib):
    mod = pytest.importorskip(lib)
    d = make_ohlcv(100)
    frame = mod.DataFrame({"Open": d["open"], "HIGH": d["high"], "low": d["low"], "Close": d["close"],
                           "volume": d["volume"]})
    want = vl.py_atr(d["high"], d["low"], d["close"], 10)
    for got in (vorn.atr(frame, 10), vorn.atr(frame, period=10)):
        assert isinstance(got, mod.Series)
        assert bits(got.to_numpy()) == bits(want)
    adx = vorn.adx(frame)
    assert isinstance(adx, mod.DataFrame) and list(adx.columns) == ["adx", "plus_di", "minus_di"]
    assert bits(vorn.obv(frame).to_numpy()) == bits(vl.py_obv(d["close"], d["volume"]))


def test_dataframe_index_is_kept_and_a_missing_column_is_named():
    pd = pytest.importorskip("pandas")
    d = make_ohlcv(50)
    frame = pd.DataFrame({"high": d["high"], "low": d["low"]}, index=range(100, 150))
    assert vorn.medprice(frame).index.equals(frame.index)
    with pytest.raises(ValueError, match=r"^DataFrame has no column 'close' \(columns are matched by name, "
                                         r"ignoring case\)$"):
        vorn.atr(frame)
    with pytest.raises(TypeError, match=r"^atr\(\) got multiple values for argument 'high'$"):
        vorn.atr(frame, high=d["high"])


def test_mismatched_lengths_are_the_module_error_never_realigned():
    pd = pytest.importorskip("pandas")
    a = pd.Series(np.arange(1.0, 11.0), index=range(10))
    b = pd.Series(np.arange(1.0, 10.0), index=range(1, 10))
    with pytest.raises(ValueError) as got:
        vorn.add(a, b)
    with pytest.raises(ValueError) as want:
        vl.py_add(list(a), list(b))
    assert str(got.value) == str(want.value)


def test_module_type_errors_pass_through_unchanged():
    for call in (lambda f: f("12345", 2), lambda f: f([1.0, 2.0], 2.0), lambda f: f(["1.5", 2.0], 1)):
        with pytest.raises(TypeError) as got:
            call(vorn.sma)
        with pytest.raises(TypeError) as want:
            call(vl.py_sma)
        assert str(got.value) == str(want.value)


# ---- chaining -------------------------------------------------------------------

def test_chaining_skips_leading_nans_and_pads_back(bars):
    close = bars["close"]
    rsi = vorn.rsi(close, 14)
    got = vorn.sma(rsi, 5)
    want = [NAN] * 14 + vl.py_sma(vl.py_rsi(close.tolist(), 14)[14:], 5)
    assert bits(got) == bits(want)
    with pytest.raises(ValueError, match="non-finite"):
        vl.py_sma(rsi.tolist(), 5)  # the module itself is unchanged


def test_leading_nans_common_to_all_series_are_skipped(bars):
    h, l, c = bars["high"].copy(), bars["low"].copy(), bars["close"].copy()
    h[:3] = NAN
    c[:7] = NAN
    want = [NAN] * 7 + vl.py_atr(h[7:].tolist(), l[7:].tolist(), c[7:].tolist(), 14)
    assert bits(vorn.atr(h, l, c)) == bits(want)
    m = vorn.macd(np.concatenate([[NAN] * 4, c[7:]]))
    assert all(bits(x[:4]) == bits([NAN] * 4) for x in m)


@pytest.mark.parametrize("data, message", [
    ([1.0, 2.0, NAN, 4.0, 5.0], "Invalid value at index 2: values contains non-finite value: NaN (leading NaNs "
                                "are skipped, gaps inside a series are not)"),
    ([NAN, NAN, 1.0, NAN, 4.0, 5.0], "Invalid value at index 1: values contains non-finite value: NaN (position 3 "
                                     "of the input; leading NaNs are skipped, gaps inside a series are not)"),
    ([1.0, math.inf, 3.0], "Invalid value at index 1: values contains non-finite value: inf"),
    ([NAN, NAN, 1.0, 2.0], "Invalid period: 3 (must be > 0 and <= data length 2) (after skipping 2 leading NaNs)"),
])
def test_gaps_and_short_defined_parts_are_errors_with_a_hint(data, message):
    for form in (np.array(data), data):
        with pytest.raises(ValueError) as e:
            vorn.sma(form, 3)
        assert str(e.value) == message


# ---- defaults and signatures ----------------------------------------------------

def test_signatures_are_real_and_defaults_apply(bars):
    assert str(inspect.signature(vorn.rsi)) == "(close: 'SeriesLike', period: 'int' = 14) -> 'Output'"
    assert list(inspect.signature(vorn.atr).parameters) == ["high", "low", "close", "period"]
    c = bars["close"].tolist()
    assert bits(vorn.t3(bars["close"])) == bits(vl.py_t3(c, None, None))
    assert bits(vorn.rsi(bars["close"])) == bits(vl.py_rsi(c, 14))
    same_result(tuple(vorn.stochrsi(bars["close"])), vl.py_stochrsi(c, None, None, None, None))


def test_functions_pickle_by_name():
    assert pickle.loads(pickle.dumps(vorn.rsi)) is vorn.rsi
    assert pickle.loads(pickle.dumps(vorn.atr)) is vorn.atr


# ---- catalogue --------------------------------------------------------------------

def test_catalog_lists_every_function():
    entries = vorn.catalog()
    assert [e.name for e in entries] == [f[3:] for f in FUNCTIONS]
    by_name = {e.name: e for e in entries}
    assert by_name["bollinger_bands"].signature == "bollinger_bands(close, period=20, std_multiplier=2.0)"
    assert by_name["bollinger_bands"].outputs == ("upper", "middle", "lower")
    assert by_name["sma"].outputs == ("sma",) and by_name["sma"].summary == "Simple moving average."
    assert all(e.summary and e.signature.startswith(e.name + "(") for e in entries)


# ---- array results from the core, without lists ----------------------------------

def test_results_are_the_core_vectors_viewed_in_place(bars):
    native = pytest.importorskip("vorn._native")
    raw = native.py_sma(bars["close"], 5)
    assert type(raw) is native.Buffer
    view = memoryview(raw)
    assert (view.format, view.itemsize, view.shape, view.readonly) == ("d", 8, (300,), False)
    got = vorn.sma(bars["close"], 5)
    assert got.flags.writeable and not got.flags.owndata
    assert isinstance(got.base, memoryview) and type(got.base.obj) is native.Buffer
    assert bits(np.asarray(raw)) == bits(got)
    assert all(type(x) is native.Buffer for x in native.py_macd(bars["close"], 12, 26, 9))


def test_the_twins_keep_the_module_errors(bars):
    native = pytest.importorskip("vorn._native")
    for call in (lambda f: f("12345", 2), lambda f: f([1.0, 2.0], -1), lambda f: f([1.0, NAN], 1),
                 lambda f: f([1.0], 2), lambda f: f([1.0])):
        with pytest.raises(Exception) as got:
            call(native.py_sma)
        with pytest.raises(Exception) as want:
            call(vl.py_sma)
        assert type(got.value) is type(want.value) and str(got.value) == str(want.value)
    with pytest.raises(TypeError, match=r"^cannot create 'vorn._native.Buffer' instances$"):
        native.Buffer()


# ---- typed ----------------------------------------------------------------------

def test_the_stub_is_generated_from_this_registry():
    import os
    import subprocess
    import sys
    tool = os.path.join(os.path.dirname(__file__), os.pardir, "tools", "gen_vorn_stub.py")
    done = subprocess.run([sys.executable, tool, "--check"], capture_output=True, text=True,
                          env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert done.returncode == 0, done.stderr


def test_type_checkers_see_array_pandas_and_dataframe_calls(tmp_path):
    api = pytest.importorskip("mypy.api")
    import importlib.metadata
    try:
        importlib.metadata.version("pandas-stubs")
    except importlib.metadata.PackageNotFoundError:
        pytest.skip("pandas-stubs is not installed")
    src = tmp_path / "user.py"
    src.write_text(
        "import numpy as np\nimport pandas as pd\nimport vorn\n"
        "c = np.linspace(1.0, 2.0, 50)\n"
        "reveal_type(vorn.rsi(c, 14))\n"
        "reveal_type(vorn.macd(c).signal)\n"
        "reveal_type(vorn.macd(pd.Series(c)))\n"
        "reveal_type(vorn.atr(pd.DataFrame({'high': c, 'low': c, 'close': c}), 14))\n"
        "vorn.rsi(c, period='14')\n")
    out, _, status = api.run([str(src), "--no-error-summary", "--ignore-missing-imports",
                              "--follow-imports=silent", "--cache-dir", str(tmp_path / "cache")])
    lines = [line.split(": ", 1)[1] for line in out.splitlines() if line.startswith(str(src))]
    assert lines[:4] == [
        'note: Revealed type is "numpy.ndarray[tuple[Any, ...], numpy.dtype[numpy.float64]]"',
        'note: Revealed type is "numpy.ndarray[tuple[Any, ...], numpy.dtype[numpy.float64]]"',
        'note: Revealed type is "pandas.core.frame.DataFrame"',
        'note: Revealed type is "pandas.core.series.Series[Any]"',
    ]
    assert lines[4].startswith('error: No overload variant of "rsi" matches argument types')

"""The machinery behind every vorn function: metadata, input and output types,
the leading-NaN skip and the catalogue. Nothing here knows an indicator."""
from __future__ import annotations

import inspect
import math
import re
import sys
from collections import namedtuple
from typing import Any, NamedTuple

import numpy as np

OHLCV = ("open", "high", "low", "close", "volume")
_F64 = np.dtype(np.float64)
_REAL_KINDS = frozenset("biuf")
_NaN = math.nan


class Param(NamedTuple):
    name: str
    kind: str          # "series", "int", "float", "flag", "text", or "any"
    default: Any       # inspect.Parameter.empty when required
    nullable: bool     # None is accepted and selects the default


class Routine:
    """What vorn knows about one module function."""

    __slots__ = ("name", "native", "params", "series", "frame_params", "outputs", "result", "family", "summary",
                 "signature", "tuple_type")

    def __init__(self, name: str, native, params: tuple[Param, ...], outputs: tuple[str, ...] | None,
                 result: str, family: str, summary: str):
        self.name = name
        self.native = native
        self.params = params
        self.series = tuple(i for i, p in enumerate(params) if p.kind == "series")
        self.frame_params = tuple(i for i in self.series if params[i].name in OHLCV)
        self.outputs = outputs
        self.result = result
        self.family = family
        self.summary = summary
        self.tuple_type = None
        self.signature = inspect.Signature([
            inspect.Parameter(p.name, inspect.Parameter.POSITIONAL_OR_KEYWORD, default=p.default,
                              annotation=_ANNOTATION[p.kind] + (" | None" if p.nullable and p.default is None else ""))
            for p in params
        ], return_annotation=_return_annotation(result, outputs))


_ANNOTATION = {"series": "SeriesLike", "int": "int", "float": "float", "flag": "bool", "text": "str", "any": "Any"}


def _return_annotation(result: str, outputs) -> str:
    if result == "series":
        return "Output"
    if result.startswith("tuple") and outputs:
        return "MultiOutput"
    return "Any"


# Output names: the first parenthesised list of plain words that the docstring
# introduces as the result: "Bollinger bands: (upper, middle, lower)",
# "Returns (adx, plus_di, minus_di)", "as (minimum, maximum)".
_GROUP = re.compile(r"(?:[:]|\b[Rr]eturns|\bas|\blist of)\s*\(([^()]*)\)")
_ITEM = re.compile(r"^[%A-Za-z][\w%\- ]*$")


def output_names(doc: str, count: int | None = None) -> tuple[str, ...] | None:
    for m in _GROUP.finditer(doc or ""):
        items = [s.strip() for s in m.group(1).split(",")]
        if len(items) < 2 or not all(_ITEM.match(s) and len(s.split()) <= 5 for s in items):
            continue
        names = tuple(re.sub(r"\W+", "_", s.split()[0].replace("%", "")).strip("_").lower() for s in items)
        # A field may not hide a tuple method.
        names = tuple(n + "_" if n in ("index", "count") else n for n in names)
        if len(set(names)) != len(names) or not all(n.isidentifier() for n in names):
            continue
        if count is None or len(names) == count:
            return names
    return None


def fallback_names(count: int) -> tuple[str, ...]:
    return tuple(f"out{i}" for i in range(count))


def summary_of(doc: str) -> str:
    text = " ".join((doc or "").split())
    m = re.match(r"(.+?)(;|\.(?=\s+[A-Z(])|\.?$)", text)
    return (m.group(1) if m else text).rstrip(" ;.") + "." if text else ""


# ---------------------------------------------------------------- inputs

class _Frame:
    __slots__ = ()


def _module(name):
    return sys.modules.get(name)


def _is_pandas(obj, cls_name):
    pd = _module("pandas")
    return pd is not None and isinstance(obj, getattr(pd, cls_name))


def _is_polars(obj, cls_name):
    pl = _module("polars")
    return pl is not None and isinstance(obj, getattr(pl, cls_name))


def is_frame(obj) -> bool:
    return _is_pandas(obj, "DataFrame") or _is_polars(obj, "DataFrame")


def _leading_nans(a: np.ndarray) -> int:
    if not a.shape[0] or a[0] == a[0]:
        return 0
    defined = ~np.isnan(a)
    return int(defined.argmax()) if defined.any() else a.shape[0]


def _leading_nans_seq(seq) -> int:
    k = 0
    for x in seq:
        if isinstance(x, float) and x != x:
            k += 1
        else:
            break
    return k


class _In:
    """A series argument ready for the module: the data to pass, its length
    (-1 if unknown) and leading NaN count, and the container it came in."""

    __slots__ = ("data", "n", "lead", "lib", "index", "name")

    def __init__(self, data, n, lead, lib=None, index=None, name=None):
        self.data = data
        self.n = n
        self.lead = lead
        self.lib = lib
        self.index = index
        self.name = name


def _from_ndarray(a, lib=None, index=None, name=None, original=None):
    if a.ndim != 1 or a.dtype.kind not in _REAL_KINDS:
        # Not ours to convert: the module reports it with its own message.
        return _In(original if original is not None else a, -1, 0, lib, index, name)
    if a.dtype != _F64:
        a = a.astype(_F64)
    return _In(a, a.shape[0], _leading_nans(a), lib, index, name)


def prepare(obj) -> _In:
    t = type(obj)
    if t is np.ndarray:
        return _from_ndarray(obj)
    if t is list or t is tuple:
        # The module converts lists itself, with its own rules and messages.
        return _In(obj, len(obj), _leading_nans_seq(obj) if obj and obj[0] != obj[0] else 0)
    if _is_pandas(obj, "Series"):
        if obj.dtype.kind in _REAL_KINDS:
            a = obj.to_numpy()
        else:
            try:  # nullable extension dtypes: missing values become NaN
                a = obj.to_numpy(dtype=_F64, na_value=_NaN)
            except (TypeError, ValueError):
                a = obj.to_numpy()
        return _from_ndarray(a, "pandas", obj.index, obj.name)
    if _is_polars(obj, "Series"):
        a = obj.to_numpy() if obj.dtype.is_numeric() else np.asarray(obj.to_list(), dtype=object)
        return _from_ndarray(a, "polars", None, obj.name)
    if isinstance(obj, np.ndarray):
        return _from_ndarray(np.asarray(obj))
    return _In(obj, -1, 0)


def frame_column(frame, want: str):
    """The column named `want` (any case) of a pandas or polars DataFrame."""
    cols = list(frame.columns)
    if want in cols:
        return frame[want]
    hits = [c for c in cols if isinstance(c, str) and c.lower() == want]
    if len(hits) == 1:
        return frame[hits[0]]
    if not hits:
        raise ValueError(f"DataFrame has no column '{want}' (columns are matched by name, ignoring case)")
    raise ValueError(f"DataFrame has several columns named '{want}' ignoring case: {hits}")


# ---------------------------------------------------------------- outputs

def _pad(a: np.ndarray, lead: int) -> np.ndarray:
    out = np.empty(lead + a.shape[0], dtype=np.result_type(a.dtype, _F64))
    out[:lead] = _NaN
    out[lead:] = a
    return out


_BUFFER: type | None = None  # vorn._native.Buffer, set once the twins are loaded


def _array(x) -> Any:
    """A module result element as an array where it is one."""
    if type(x) is _BUFFER:
        return np.asarray(x)
    if type(x) is list and (not x or type(x[0]) is float):
        return np.asarray(x, dtype=_F64)
    if type(x) is list and type(x[0]) is int:
        return np.asarray(x, dtype=np.int64)
    if type(x) is list and type(x[0]) is bool:
        return np.asarray(x, dtype=np.bool_)
    return x


class _Out:
    """Where results go: the input's library, index and length."""

    __slots__ = ("lib", "index", "n", "lead")

    def __init__(self, lib, index, n, lead):
        self.lib = lib
        self.index = index
        self.n = n
        self.lead = lead


def _aligned(x, out: _Out) -> bool:
    return isinstance(x, np.ndarray) and x.ndim == 1 and x.shape[0] == out.n


def _finish_one(x, out: _Out):
    x = _array(x)
    if out.lead and isinstance(x, np.ndarray) and x.ndim == 1 and x.shape[0] + out.lead == out.n:
        x = _pad(x, out.lead)
    return x


def _series(x, name, out: _Out):
    if out.lib == "pandas":
        import pandas as pd
        return pd.Series(x, index=out.index, name=name, copy=False)
    import polars as pl
    return pl.Series(name, x)


def build_result(routine: Routine, raw, out: _Out):
    if type(raw) is list and len(raw) == out.n and type(raw[0]) is tuple:
        # One record per bar: its fields become columns.
        raw = tuple(np.asarray(col) for col in zip(*raw))
    if type(raw) is not tuple:
        x = _finish_one(raw, out)
        if out.lib is not None and _aligned(x, out):
            return _series(x, routine.name, out)
        return x
    parts = [_finish_one(x, out) for x in raw]
    names = routine.outputs if routine.outputs and len(routine.outputs) == len(parts) else fallback_names(len(parts))
    if out.lib is not None:
        if all(_aligned(x, out) for x in parts):
            if out.lib == "pandas":
                import pandas as pd
                return pd.DataFrame(dict(zip(names, parts)), index=out.index, copy=False)
            import polars as pl
            return pl.DataFrame([pl.Series(k, x) for k, x in zip(names, parts)])
        parts = [_series(x, k, out) if _aligned(x, out) else x for k, x in zip(names, parts)]
    cls = routine.tuple_type
    if cls is None or cls._fields != names:
        cls = routine.tuple_type = namedtuple(_camel(routine.name) + "Result", names, module="vorn")
    return cls(*parts)


def _camel(name: str) -> str:
    return "".join(w[:1].upper() + w[1:] for w in name.split("_"))


# ---------------------------------------------------------------- the call

_NONFINITE = re.compile(r"^Invalid value at index (\d+): \w+ contains non-finite value: (\S+)$")


def _hint(err: ValueError, lead: int) -> ValueError:
    """The module's message, plus where the caller should look."""
    msg = str(err)
    m = _NONFINITE.match(msg)
    if m and m.group(2) == "NaN":
        where = f"position {int(m.group(1)) + lead} of the input; " if lead else ""
        return ValueError(f"{msg} ({where}leading NaNs are skipped, gaps inside a series are not)")
    if lead:
        return ValueError(f"{msg} (after skipping {lead} leading NaN{'s' if lead != 1 else ''})")
    return err


def call(routine: Routine, args: list):
    """args: one value per parameter, in order; _OMIT where left out."""
    ins = [None] * len(args)
    n = None
    lead = 0
    lib = index = None
    equal = True
    for i in routine.series:
        x = args[i]
        if x is _OMIT:
            continue
        s = prepare(x)
        ins[i] = s
        if n is None:  # the first series decides the kind of the results
            n, lib, index = s.n, s.lib, s.index
        elif s.n != n:
            equal = False
        if s.lead > lead:
            lead = s.lead
    if not equal or n is None or n < 0:
        lead = 0
    for i in routine.series:
        s = ins[i]
        if s is not None:
            args[i] = s.data[lead:] if lead else s.data
    while args and args[-1] is _OMIT:
        args.pop()
    kw = None
    for v in args:
        if v is _OMIT:
            kw = {routine.params[i].name: v for i, v in enumerate(args) if v is not _OMIT}
            break
    try:
        raw = routine.native(*args) if kw is None else routine.native(**kw)
    except ValueError as e:
        raise _hint(e, lead) from None
    return build_result(routine, raw, _Out(lib, index, n if n is not None else -1, lead))


class _Omit:
    __slots__ = ()

    def __repr__(self):
        return "<omitted>"


_OMIT = _Omit()

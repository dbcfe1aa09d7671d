"""vorn: the functions of vorn_library for numpy, pandas and polars users.

Every ``vorn_library.py_<name>`` is here as ``vorn.<name>`` with the same
parameters and the defaults its signature shows. Series come in as numpy
arrays of any real dtype, lists, tuples, pandas or polars Series, and go out
in the same kind: float64 ndarrays for arrays, lists and tuples, Series with
the input's index for pandas, polars Series for polars. Several outputs come
as a named tuple, or as a DataFrame for pandas and polars input. Functions
that take open, high, low, close or volume also take one DataFrame holding
those columns in their place: ``vorn.atr(df, 14)``.

Leading NaNs common to the series are skipped and given back as NaN, so
results chain: ``vorn.sma(vorn.rsi(close, 14), 5)``. A NaN after the first
value is still an error. ``vorn.catalog()`` lists every function.
"""
from __future__ import annotations

import inspect as _inspect

import vorn_library as _vl

from ._core import OHLCV as _OHLCV
from ._core import Routine as _Routine
from ._core import _OMIT, call as _call, frame_column as _frame_column, is_frame as _is_frame
from ._registry import routines as _routines
from ._catalog import Entry, catalog as _catalog_of

_ROUTINES: dict[str, _Routine] = {}


def _frame_call(routine: _Routine, name: str, args: tuple, kwargs: dict):
    """One DataFrame in place of the OHLCV series; the remaining positional
    arguments fill the other parameters in order."""
    frame = args[0]
    params = routine.params
    supplied = set(routine.frame_params)
    rest = [i for i in range(len(params)) if i not in supplied]
    if len(args) - 1 > len(rest):
        raise TypeError(f"{name}() takes at most {len(rest) + 1} positional arguments with a DataFrame "
                        f"but {len(args)} were given")
    values: list = [_OMIT] * len(params)
    for i, v in zip(rest, args[1:]):
        values[i] = v
    index = {p.name: i for i, p in enumerate(params)}
    for k, v in kwargs.items():
        i = index.get(k)
        if i is None:
            raise TypeError(f"{name}() got an unexpected keyword argument '{k}'")
        if values[i] is not _OMIT or i in supplied:
            raise TypeError(f"{name}() got multiple values for argument '{k}'")
        values[i] = v
    for i in routine.frame_params:
        values[i] = _frame_column(frame, params[i].name)
    for i, p in enumerate(params):
        if values[i] is _OMIT and p.default is not _inspect.Parameter.empty:
            values[i] = p.default
    missing = [p.name for i, p in enumerate(params) if values[i] is _OMIT]
    if missing:
        raise TypeError(f"{name}() missing required argument{'s' if len(missing) > 1 else ''}: "
                        + ", ".join(f"'{m}'" for m in missing))
    return _call(routine, values)


def _make(routine: _Routine):
    ns = {"_vorn_call": _call, "_vorn_routine": routine, "__name__": __name__}
    params = []
    for i, p in enumerate(routine.params):
        if p.default is _inspect.Parameter.empty:
            params.append(p.name)
        else:
            ns[f"_vorn_d{i}"] = p.default
            params.append(f"{p.name}=_vorn_d{i}")
    names = ", ".join(p.name for p in routine.params)
    exec(f"def {routine.name}({', '.join(params)}):\n    return _vorn_call(_vorn_routine, [{names}])\n", ns)
    fn = ns[routine.name]
    if routine.frame_params:
        outer = {"_vorn_arrays": fn, "_vorn_frame": _frame_call, "_vorn_is_frame": _is_frame,
                 "_vorn_routine": routine, "__name__": __name__}
        exec(f"def {routine.name}(*args, **kwargs):\n"
             f"    if args and _vorn_is_frame(args[0]):\n"
             f"        return _vorn_frame(_vorn_routine, {routine.name!r}, args, kwargs)\n"
             f"    return _vorn_arrays(*args, **kwargs)\n", outer)
        fn = outer[routine.name]
    fn.__signature__ = routine.signature
    fn.__annotations__ = {p.name: p.annotation for p in routine.signature.parameters.values()}
    fn.__annotations__["return"] = routine.signature.return_annotation
    fn.__doc__ = _doc(routine)
    return fn


def _doc(routine: _Routine) -> str:
    lines = [f"{routine.name}{routine.signature.replace(parameters=[p.replace(annotation=_inspect.Parameter.empty) for p in routine.signature.parameters.values()], return_annotation=_inspect.Signature.empty)}",
             "", (routine.native.__doc__ or "").strip()]
    if routine.outputs:
        lines += ["", "Outputs: " + ", ".join(routine.outputs) + "."]
    if routine.frame_params:
        cols = ", ".join(routine.params[i].name for i in routine.frame_params)
        lines += ["", f"Also takes one DataFrame with the columns {cols} (any case) in their place."]
    return "\n".join(lines)


for _s in _routines():
    _ROUTINES[_s.name] = _s
    globals()[_s.name] = _make(_s)

# The module's classes, as they are.
for _n in _vl.__all__:
    if not _n.startswith("py_"):
        globals()[_n] = getattr(_vl, _n)


def catalog() -> list[Entry]:
    """Every function: name, family, signature, outputs and a one-line summary."""
    return _catalog_of(_ROUTINES.values())


__all__ = [s for s in _ROUTINES] + [n for n in _vl.__all__ if not n.startswith("py_")] + ["catalog", "Entry"]

del _s, _n

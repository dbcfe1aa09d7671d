"""One Routine per function of vorn_library, read from the module itself."""
from __future__ import annotations

import importlib.machinery
import importlib.util
import inspect
import os
import sys

import vorn_library as _vl

from . import _core
from ._core import Param, Routine, fallback_names, output_names, summary_of

_EMPTY = inspect.Parameter.empty


def load_native():
    """The array-returning twins of the module's functions: a second init
    function of the same shared object, loaded as vorn._native."""
    path = getattr(_vl, "__file__", None)
    if not path:
        return None
    try:
        loader = importlib.machinery.ExtensionFileLoader("vorn._native", path)
        found = importlib.util.spec_from_file_location("vorn._native", path, loader=loader)
        mod = importlib.util.module_from_spec(found)
        loader.exec_module(mod)
    except (ImportError, AttributeError):  # a build without it: list results, converted here
        return None
    sys.modules["vorn._native"] = mod
    _core._BUFFER = mod.Buffer
    return mod


_KINDS = {"Series": "series", "int": "int", "float": "float", "bool": "flag", "str": "text"}


def _from_bindings(fn, info) -> tuple[tuple[Param, ...], int, str]:
    """Parameters, result arity and family from the registry's own description."""
    shown = inspect.signature(fn).parameters
    params = []
    for name, typ, omittable, nullable, default in info["params"]:
        if omittable or nullable:
            value = None if default is Ellipsis else default  # Ellipsis: the routine resolves None
        else:
            value = shown[name].default if name in shown else _EMPTY
        params.append(Param(name, _KINDS.get(typ, "any"), value, bool(nullable)))
    arity = _arity(info.get("result", ""))
    family = os.path.basename(info.get("file", ""))
    family = family[5:-4] if family.startswith("bind_") and family.endswith(".cpp") else ""
    return tuple(params), arity, family


def _arity(result: str) -> int:
    """3 for "tuple[list[float], list[float], list[float]]", 1 for a single
    series, 0 for anything else (records, levels, models)."""
    if result in ("list[float]", "list[int]"):
        return 1
    if not result.startswith("tuple["):
        return 0
    depth, count = 0, 1
    for ch in result[6:-1]:
        if ch == "[":
            depth += 1
        elif ch == "]":
            depth -= 1
        elif ch == "," and depth == 0:
            count += 1
    return count


def routines() -> list[Routine]:
    native = load_native()
    bindings = _vl._bindings()
    out = []
    for full in _vl.__all__:
        if not full.startswith("py_"):
            continue
        fn = getattr(_vl, full)
        doc = fn.__doc__ or ""
        params, arity, family = _from_bindings(fn, bindings[full])
        names = output_names(doc, arity) if arity > 1 else None
        if names is None and arity > 1:
            names = fallback_names(arity)
        result = "series" if arity == 1 else "tuple" if arity else "any"
        call = getattr(native, full, None) or fn
        out.append(Routine(full[3:], call, params, names, result, family, summary_of(doc)))
    return out



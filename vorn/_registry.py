"""One Spec per function of vorn_library, read from the module itself."""
from __future__ import annotations

import inspect
import re

import vorn_library as _vl

from ._core import Param, Spec, output_names, summary_of

# Until the module describes its parameters itself, a parameter without a
# default is a series unless its name says it is a number.
_SCALAR = re.compile(r"period|bins|lookback|drift|offset|sigma|factor|mult|threshold|tolerance|window|count")


def _kind(name: str, default) -> str:
    if default is inspect.Parameter.empty:
        return "any" if _SCALAR.search(name) else "series"
    if isinstance(default, bool):
        return "flag"
    if isinstance(default, int):
        return "int"
    if isinstance(default, float):
        return "float"
    if isinstance(default, str):
        return "text"
    return "any"


def _required(fn) -> list[str]:
    """The parameters a call must supply, as the module's own error lists them."""
    try:
        fn()
    except TypeError as e:
        return re.findall(r"'(\w+)'", str(e).partition(":")[2])
    return []


def _count(fn) -> int:
    """How many parameters the call takes, as the module's own error says."""
    try:
        fn(*[None] * 64)
    except TypeError as e:
        m = re.search(r"takes (?:from \d+ to )?(\d+) positional", str(e))
        if m:
            return int(m.group(1))
    return 64


def _params(fn) -> tuple[Param, ...]:
    shown = inspect.signature(fn).parameters
    names = _required(fn)
    names += [n for n in shown if n not in names]
    del names[_count(fn):]
    out = []
    for n in names:
        d = shown[n].default if n in shown else inspect.Parameter.empty
        out.append(Param(n, _kind(n, d), d, d is None))
    return tuple(out)


def specs() -> list[Spec]:
    out = []
    for full in _vl.__all__:
        if not full.startswith("py_"):
            continue
        fn = getattr(_vl, full)
        doc = fn.__doc__ or ""
        names = output_names(doc)
        out.append(Spec(full[3:], fn, _params(fn), names, "tuple" if names else "series", "", summary_of(doc)))
    return out

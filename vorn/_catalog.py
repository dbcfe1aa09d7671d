"""vorn.catalog(): what is there, in registration order."""
from __future__ import annotations

import inspect
from typing import NamedTuple


class Entry(NamedTuple):
    name: str
    family: str
    signature: str
    outputs: tuple[str, ...]
    summary: str


def _plain(sig: inspect.Signature) -> str:
    return str(sig.replace(parameters=[p.replace(annotation=inspect.Parameter.empty) for p in sig.parameters.values()],
                           return_annotation=inspect.Signature.empty))


def catalog(routines) -> list[Entry]:
    return [Entry(s.name, s.family, s.name + _plain(s.signature), tuple(s.outputs or (s.name,)), s.summary)
            for s in routines]

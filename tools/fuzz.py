"""Registry fuzzer: seeded random calls of every public function and class of vorn_library.

    PYTHONPATH=/tmp/b-me python tools/fuzz.py                                  # every name, 200 calls each
    PYTHONPATH=/tmp/b-me python tools/fuzz.py --names 'py_sar|OnlineSMA' --calls 200
    PYTHONPATH=/tmp/b-me python tools/fuzz.py --seed 1 --seed 77 --jobs 2       # several seeds
    PYTHONPATH=/tmp/b-me python tools/fuzz.py --names '^py_sma$' --seed 1 --replay 42   # re-run one call here
    PYTHONPATH=/tmp/b-me python tools/fuzz.py --names '^py_sma$' --show          # what it learned

Nothing is listed per target: the parameters of a function (and of a class's constructor and methods) are
learned from the registry at run time: the text signature, the binding's own argument errors (which name
the real parameters and their count), and trial conversions that find each parameter's kind (series,
list of integers, float, integer, flag, text, list of series) and whether None is accepted. A name that
lands later is fuzzed without edits here.

Every call is generated from (seed, name, index) alone, so `--replay INDEX` re-runs exactly that call in
this process and prints it. Each target runs in a forked child (with an address-space limit unless a
sanitizer runtime is preloaded), so a crash or a hang is pinned to its call.

A call may return, or raise TypeError, ValueError or OverflowError. A finding is anything else: another
exception (MemoryError included: no input here is large), a crash, a hang, a result list whose length is
not the input's, an argument changed by the call, or a class object whose later results differ from
those of a twin that received only the calls it accepted. Exit status 1 when anything was found.
"""
from __future__ import annotations

import argparse
import array
import faulthandler
import inspect
import math
import operator
import os
import pickle
import random
import re
import resource
import select
import signal
import sys
import time
import traceback
import warnings

for _var in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(_var, "1")  # forked children must not inherit idle BLAS threads

try:
    import numpy as np
except ImportError:  # the fuzzer works without numpy, with fewer hostile inputs
    np = None

import vorn_library as vl

warnings.simplefilter("ignore")  # ComplexWarning and the like from hostile numpy inputs

ALLOWED = (TypeError, ValueError, OverflowError)
# Results whose size is a scalar argument by definition: a MemoryError for an absurd size is the answer.
SIZED_BY_ARGUMENT = {"py_volume_profile"}  # num_bins price levels
# Calls that keep what they did before failing, by definition: the twin gets them too, failures included.
KEEPS_PARTIAL_WORK = {"OhlcvFrame.compute_common_indicators"}  # series computed before the failure stay cached
# The address sanitizer aborts on a failed allocation instead of throwing, so those targets get no absurd sizes there.
SANITIZED = "asan" in os.environ.get("LD_PRELOAD", "")
KINDS = ("series", "int_list", "float", "int", "flag", "text", "series_list", "float_dict", "float_tuple", "pairs")
DATA_KINDS = ("series", "int_list", "series_list")  # regenerated at each call's length
# Python types the registry reports (vorn_library._bindings(), where the module has it) by kind.
BOUND_KINDS = {"Series": "series", "int": "int", "float": "float", "bool": "flag", "str": "text",
               "Sequence[int]": "int_list", "dict[str, float]": "float_dict"}
EMPTY = inspect.Parameter.empty


class Boom(Exception):
    """Raised by hostile elements; the library must pass it through unchanged."""


# ---- realistic data ------------------------------------------------------------------

def ohlcv(rng, n):
    price = rng.uniform(5.0, 500.0)
    cols = {k: [] for k in ("open", "high", "low", "close", "volume")}
    for _ in range(n):
        o = price
        c = max(0.01, o * math.exp(rng.gauss(0.0, 0.02)))
        cols["open"].append(o)
        cols["close"].append(c)
        cols["high"].append(max(o, c) * (1 + abs(rng.gauss(0, 0.006))))
        cols["low"].append(min(o, c) * (1 - abs(rng.gauss(0, 0.006))))
        cols["volume"].append(float(rng.randint(100, 50_000)))
        price = c
    return cols


def series_for(name, bars, rng, n):
    """A plausible series for a parameter, guessed from its name."""
    low = name.lower()
    for key in ("open", "high", "low", "close", "volume"):
        if low == key or low.startswith(key + "_") or low.endswith("_" + key) or low == key + "s":
            return list(bars[key])
    if re.search(r"buy|sell|signal", low):
        return [float(rng.random() < 0.2) for _ in range(n)]
    if re.search(r"direction|trend", low):
        return [rng.choice((1.0, -1.0)) for _ in range(n)]
    if "atr" in low or "range" in low:
        return [h - lo for h, lo in zip(bars["high"], bars["low"])]
    if "rsi" in low:
        return [rng.uniform(5, 95) for _ in range(n)]
    if re.search(r"feature|return", low):
        return [rng.gauss(0, 1) for _ in range(n)]
    return list(bars["close"])


def int_list_for(rng, n):
    t = rng.randint(1_500_000_000, 1_800_000_000)
    return [t + 60 * i for i in range(n)]


def doc_words(obj):
    """Quoted words in a docstring: candidate values for text parameters."""
    text = getattr(obj, "__doc__", None) or ""
    return sorted(set(re.findall(r"['\"`]([A-Za-z_][\w-]{0,30})['\"`]", text)))


# ---- hostile values --------------------------------------------------------------------

class Index:
    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v

    def __repr__(self):
        return f"Index({self.v})"


class BadFloat:
    def __float__(self):
        raise Boom("element conversion")

    def __repr__(self):
        return "BadFloat()"


class Mutator:
    """An element whose conversion changes the list that holds it."""

    def __init__(self, how):
        self.how, self.target = how, None

    def __float__(self):
        t = self.target
        if self.how == "clear":
            t.clear()
        elif self.how == "grow":
            if len(t) < 500:
                t.extend([1.0, 2.0])
        elif self.how == "pop" and t:
            t.pop()
        elif self.how == "shrink":
            del t[len(t) // 2:]
        return 1.5

    def __repr__(self):
        return f"Mutator({self.how!r})"


class LyingSeq:
    """A sequence whose length claims more elements than it yields."""

    def __init__(self, items, extra):
        self.items, self.extra = items, extra

    def __len__(self):
        return len(self.items) + self.extra

    def __getitem__(self, i):
        if isinstance(i, slice):
            return self.items[i]
        if i < 0:
            i += len(self)
        if i >= len(self.items):
            raise IndexError(i)
        return self.items[i]

    def __repr__(self):
        return f"LyingSeq(<{len(self.items)} items>, extra={self.extra})"


class Reenter:
    """A number whose conversion reads the object being called."""

    def __init__(self, obj):
        self.obj = obj

    def __float__(self):
        repr(self.obj)
        for name in dir(type(self.obj)):
            if not name.startswith("_") and not callable(getattr(type(self.obj), name, None)):
                getattr(self.obj, name)
                break
        return 1.0

    __index__ = lambda self: int(float(self))  # noqa: E731

    def __repr__(self):
        return "Reenter(<target>)"


def numpy_variant(rng, values):
    dtypes = ["float64", "float32", "float16", "int8", "int16", "int32", "int64", "uint8", "uint16", "uint32",
              "uint64", "bool", ">f8", "<f4", "complex128", "object"]
    dt = rng.choice(dtypes)
    with np.errstate(all="ignore"):
        base = np.array(values, dtype="float64")
        if dt == "object":
            arr = base.astype(object)
        elif dt.startswith(("int", "uint", "bool")):
            arr = np.nan_to_num(base, nan=0, posinf=0, neginf=0).clip(-100, 100).astype(dt)
        else:
            arr = base.astype(dt)
    r = rng.random()
    if r < 0.2 and len(arr):
        return np.repeat(arr, 2)[::2]  # strided view of the same values
    if r < 0.3:
        return arr[::-1][::-1]
    if r < 0.35:
        return np.asfortranarray(arr)
    if r < 0.4:
        return arr.reshape(-1, 1) if rng.random() < 0.5 else np.array(1.0)
    return arr


def hostile_series(rng, values, int_like=False):
    """A mutation of a series: other containers, bad elements, bad lengths, non-sequences."""
    v = [x if type(x) is float else 1.0 for x in values] if isinstance(values, list) else []
    n = len(v)
    pick = rng.randrange(22)
    if pick == 0 and n:
        v[rng.choice([0, n // 2, n - 1])] = rng.choice([math.nan, math.inf, -math.inf])
        return v
    if pick == 1:
        return tuple(v)
    if pick == 2 and np is not None:
        return numpy_variant(rng, v)
    if pick == 3:
        code = rng.choice("dfbBhHiIlLqQ")
        try:
            return array.array(code, [max(-100, min(100, int(x))) if code not in "df" else x for x in v]
                               if all(math.isfinite(x) for x in v) else [])
        except (OverflowError, ValueError):
            return array.array("d", v)
    if pick == 4:
        return rng.choice(["12345", "", b"\x01\x02", bytearray(b"\x01\x02\x03"), None, 5.0, 3, {"a": 1}, {1.0, 2.0}])
    if pick == 5:
        return iter(v) if rng.random() < 0.5 else (x for x in v)
    if pick == 6 and n:
        v[rng.randrange(n)] = rng.choice(["2", None, BadFloat(), [1.0], 10 ** 400, 2 ** 64, True, -0.0, 1e308, 5e-324])
        return v
    if pick == 7 and n:
        m = Mutator(rng.choice(["clear", "grow", "pop", "shrink"]))
        v[rng.randrange(n)] = m
        m.target = v
        return v
    if pick == 8:
        return LyingSeq(v, rng.choice([1, 3, 100, 2 ** 62]))
    if pick == 9:
        return range(n)
    if pick == 10:
        # PickleBuffer straight over the array: one over a memoryview aborts CPython's own collector
        buf = array.array("d", v)
        return pickle.PickleBuffer(buf) if rng.random() < 0.5 else memoryview(buf)
    if pick == 11:
        return v[: rng.randint(0, 4)]
    if pick == 12:
        return v + v[: rng.randint(1, 5)]
    if pick == 13:
        return [0.0] * n
    if pick == 14:
        return [rng.choice([1e300, -1e300, 1e-300, 0.0]) * x for x in v]
    if pick == 15:
        return [float(i % 3) for i in range(n)]
    if pick == 16:
        return [-abs(x) for x in v]
    if pick == 17 and np is not None:
        return np.array(v, dtype="float64")
    if pick == 18:
        return [int(x) if math.isfinite(x) else 0 for x in v] if not int_like else [float(x) + 0.5 for x in v]
    if pick == 19:
        return [x if rng.random() < 0.9 else math.nan for x in v]
    if pick == 20:
        return [[x] for x in v[:3]]
    return v


def hostile_float(rng, base, obj):
    choices = [math.nan, math.inf, -math.inf, 0.0, -0.0, -base if base else -1.0, 1e308, -1e308, 5e-324, 1e-10,
               1.4e-10, 9e-11, 2 ** 64, 10 ** 400, True, 1, "1.0", None, BadFloat(), [1.0], base * 1e6, -1e-300]
    if np is not None:
        choices += [np.float32(0.5), np.float64(math.nan), np.int64(3)]
    if obj is not None:
        choices.append(Reenter(obj))
    return rng.choice(choices)


def as_index(v):
    try:
        return operator.index(v)
    except Exception:  # noqa: BLE001
        return -1


def hostile_int(rng, n, obj):
    choices = [0, 1, 2, max(n - 1, 0), n, n + 1, 2 * n, 2 ** 31, 2 ** 32, 2 ** 32 + 1, 2 ** 63 - 1, 2 ** 63,
               2 ** 64 - 1, 2 ** 64, -1, -(2 ** 63), -(2 ** 64), True, False, Index(n), 2.0, 3.5, None, "3",
               math.nan]
    if np is not None:
        choices += [np.int64(n), np.uint64(2 ** 64 - 1), np.int8(-1), np.bool_(True)]
    if obj is not None:
        choices.append(Reenter(obj))
    return rng.choice(choices)


def hostile_flag(rng):
    choices = [True, False, 0, 1, None, "True", 1.0]
    if np is not None:
        choices += [np.bool_(True), np.bool_(False)]
    return rng.choice(choices)


def hostile_text(rng, words):
    return rng.choice(list(words) + ["", "x" * 5000, "é☃\u20ac", "a\x00b", "NaN", "-1", " ", b"ols", None, 3,
                                     "OLS", "Ridge".lower(), "unknown"])


def hostile_dict(rng, levels):
    items = list(levels.items())
    pick = rng.randrange(8)
    if pick == 0:
        return {}
    if pick == 1 and items:
        k = rng.choice(items)[0]
        return {**levels, k: rng.choice([math.nan, math.inf, -math.inf, 0.0, 1e-11, -0.0, 1e308])}
    if pick == 2:
        return items  # pairs instead of a dict
    if pick == 3:
        return {**levels, rng.choice([1, None, b"k", ""]): 1.0}
    if pick == 4:
        return {**levels, "x": rng.choice(["1", None, [1.0], BadFloat()])}
    if pick == 5:
        return {str(i): float(i + 1) for i in range(rng.choice([1, 1000]))}
    if pick == 6:
        return [(k,) for k, _ in items] or [("a", 1.0, 2.0)]
    return levels


def hostile_tuple(rng, levels):
    v = list(levels)
    pick = rng.randrange(8)
    if pick == 0 and v:
        v[rng.randrange(len(v))] = rng.choice([math.nan, math.inf, -math.inf, 0.0, -0.0, 1e308, 1e-11])
        return tuple(v)
    if pick == 1:
        return tuple(v[: rng.randint(0, max(0, len(v) - 1))])
    if pick == 2:
        return tuple(v + [1.0])
    if pick == 3:
        return v  # a list
    if pick == 4:
        return tuple(reversed(v))
    if pick == 5:
        return tuple([v[0]] * len(v)) if v else ()
    if pick == 6 and v:
        v[rng.randrange(len(v))] = rng.choice(["1", None, BadFloat()])
        return tuple(v)
    return tuple(v)


# ---- learning a callable ------------------------------------------------------------------

def sig_params(obj):
    text = getattr(obj, "__text_signature__", None)
    if not text:
        return []
    try:
        sig = inspect.signature(obj)
        return [(p.name, p.default) for p in sig.parameters.values()]
    except (ValueError, TypeError):
        names = re.findall(r"(\w+)\s*(?:=\s*([^,)]+))?", text.strip("()"))
        return [(n, EMPTY) for n, _ in names if n not in ("self", "$self")]


def parse_names(text):
    return re.findall(r"'(\w+)'", text)


class Slot:
    def __init__(self, name, default=EMPTY, required=True):
        self.name, self.default, self.required = name, default, required
        self.kind, self.nullable, self.signed, self.base = None, False, False, None
        self.bound = None  # the kind the registry reports
        self.size = 9      # elements of a float_tuple

    def describe(self):
        extra = (" nullable" if self.nullable else "") + (" signed" if self.signed else "")
        d = "" if self.default is EMPTY else f"={self.default!r}"
        return f"{self.name}{d}: {self.kind}{extra}"


class Learned:
    """What a callable takes, found by calling it."""

    def __init__(self, label, fn, slots, words):
        self.label, self.fn, self.slots, self.words = label, fn, slots, words
        self.ok = False          # a baseline call succeeded
        self.lengths = None      # positions of result lists that follow the input length
        self.scalars = {}        # baseline scalar values by slot index

    def describe(self):
        state = "baseline ok" if self.ok else "no accepted baseline"
        keep = f", keeps length at {sorted(self.lengths)}" if self.lengths else ""
        return f"{self.label}({', '.join(s.describe() for s in self.slots)})  [{state}{keep}]"


def first_kind_order(slot):
    d = slot.default
    order = list(KINDS)
    pref = slot.bound
    if isinstance(d, bool):
        pref = "flag"
    elif pref is None and isinstance(d, int):
        pref = "int"
    elif pref is None and isinstance(d, float):
        pref = "float"
    elif pref is None and isinstance(d, str):
        pref = "text"
    if pref:
        order.remove(pref)
        order.insert(0, pref)
    return order


def exemplar(kind, slot, bars, rng, n, words):
    if kind == "series":
        return series_for(slot.name, bars, rng, n)
    if kind == "int_list":
        return int_list_for(rng, n)
    if kind == "float":
        d = slot.default
        return float(d) if isinstance(d, (int, float)) and not isinstance(d, bool) else 0.5
    if kind == "int":
        d = slot.default
        return d if isinstance(d, int) and not isinstance(d, bool) and d >= 0 else 3
    if kind == "flag":
        return slot.default if isinstance(slot.default, bool) else False
    if kind == "text":
        if isinstance(slot.default, str):
            return slot.default
        return words[0] if words else "x"
    if kind == "series_list":
        return [series_for(slot.name, bars, rng, n), series_for(slot.name, bars, rng, n)]
    if kind == "float_dict":
        c = bars["close"][-1] if bars["close"] else 100.0
        return {"0.0": c * 1.1, "0.382": c * 1.02, "0.5": c, "0.618": c * 0.98, "1.0": c * 0.9}
    if kind == "float_tuple":
        c = bars["close"][-1] if bars["close"] else 100.0
        return tuple(c * (1 + 0.01 * (slot.size // 2 - k)) for k in range(slot.size))
    if kind == "pairs":
        return list(exemplar("float_dict", slot, bars, rng, n, words).items())
    return None


def names_type_error(exc, slot):
    return isinstance(exc, TypeError) and str(exc).startswith(f"argument '{slot.name}': ")


def try_call(fn, args):
    try:
        return fn(*args), None
    except Exception as e:  # noqa: BLE001: every outcome is data here
        return None, e


def count_slots(fn, sig):
    """Real parameter names and count, from the binding's own matching errors."""
    sig_names = [n for n, _ in sig]
    defaults = dict(sig)
    _, e = try_call(fn, [None] * (len(sig) + 12))
    top = None
    if isinstance(e, TypeError):
        m = re.search(r"takes (?:from \d+ to )?(\d+) positional arguments? but", str(e))
        if m:
            top = int(m.group(1))
    _, e = try_call(fn, [])
    required = []
    if isinstance(e, TypeError) and "missing" in str(e):
        required = parse_names(str(e).split(":", 1)[1])
    elif e is not None and not isinstance(e, TypeError):
        pass
    elif e is None:
        required = []
    if top is None:
        top = max(len(sig_names), len(required))
    slots = [Slot(n, defaults.get(n, EMPTY), True) for n in required]
    rest = [n for n in sig_names if n not in required]
    for i in range(len(required), top):
        name = rest[i - len(required)] if i - len(required) < len(rest) else f"_{i}"
        slots.append(Slot(name, defaults.get(name, EMPTY), False))
    return slots


def bound_slots(params):
    """Slots from the registry's own description: (name, type, omittable, nullable, default)."""
    slots = []
    for name, typ, omittable, nullable, default in params:
        s = Slot(name, EMPTY if default is Ellipsis else default, not omittable)
        s.nullable = nullable
        s.bound = BOUND_KINDS.get(typ)
        if typ.startswith("tuple[") and set(typ[6:-1].replace(" ", "").split(",")) == {"float"}:
            s.bound, s.size = "float_tuple", typ.count("float")
        slots.append(s)
    return slots


def learn(label, fn, doc_obj, seed_rng=None, bound=None):
    """Find each slot's kind, a baseline call that is accepted, and which result lists keep the length."""
    sig = sig_params(doc_obj)
    slots = bound_slots(bound) if bound is not None else count_slots(fn, sig)
    words = doc_words(doc_obj)
    info = Learned(label, fn, slots, words)
    rng = seed_rng or random.Random(label)
    n = 60
    bars = ohlcv(rng, n)
    orders = [first_kind_order(s) for s in slots]
    for s, order in zip(slots, orders):
        s.kind = order[0]
    for _ in range(8 * max(len(slots), 1) + 4):
        args = [exemplar(s.kind, s, bars, rng, n, words) for s in slots]
        _, e = try_call(fn, args)
        if not isinstance(e, TypeError):
            break
        msg = str(e)
        m = re.match(r"argument '(\w+)': ", msg)
        if not m:
            break
        idx = next((i for i, s in enumerate(slots) if s.name == m.group(1)), None)
        if idx is None:  # a parameter the signature line does not name: the first unnamed slot
            idx = next((i for i, s in enumerate(slots) if s.name.startswith("_")), None)
            if idx is None:
                break
            slots[idx].name = m.group(1)
        order = orders[idx]
        size = re.search(r"sequence of (\d+) numbers", msg)
        if size and slots[idx].kind != "float_tuple":  # the message says how many
            slots[idx].kind, slots[idx].size = "float_tuple", int(size.group(1))
            continue
        if slots[idx].kind not in order:
            break
        pos = order.index(slots[idx].kind)
        slots[idx].kind = order[pos + 1] if pos + 1 < len(order) else "unknown"
    base = [exemplar(s.kind, s, bars, rng, n, words) for s in slots]
    for i, s in enumerate(slots):
        if s.kind == "int":
            _, e = try_call(fn, base[:i] + [0.5] + base[i + 1:])
            if not names_type_error(e, s):
                s.kind = "float"
            else:
                _, e = try_call(fn, base[:i] + [-1] + base[i + 1:])
                s.signed = not isinstance(e, OverflowError)
        if s.bound is None:
            _, e = try_call(fn, base[:i] + [None] + base[i + 1:])
            s.nullable = not names_type_error(e, s)
    find_baseline(info, rng)
    return info


def scalar_candidates(slot, words):
    if slot.kind == "int":
        d = [slot.default] if isinstance(slot.default, int) and not isinstance(slot.default, bool) else []
        return d + [3, 2, 5, 10, 14, 1, 20, 4, 7]
    if slot.kind == "float":
        d = [float(slot.default)] if isinstance(slot.default, (int, float)) and not isinstance(slot.default,
                                                                                                bool) else []
        return d + [0.5, 1.0, 2.0, 0.02, 0.1, 3.0, 0.2, 0.01, 10.0]
    if slot.kind == "flag":
        return [slot.default if isinstance(slot.default, bool) else False, True]
    if slot.kind == "text":
        d = [slot.default] if isinstance(slot.default, str) else []
        return d + list(words) + ["x"]
    if slot.kind in ("float_dict", "float_tuple", "pairs"):
        return [exemplar(slot.kind, slot, ohlcv(random.Random(0), 60), random.Random(0), 60, words)]
    return [None]


def find_baseline(info, rng):
    """Scalars with which the call on realistic bars is accepted, tried in a fixed order then at random."""
    slots = info.slots
    cands = [scalar_candidates(s, info.words) for s in slots]
    choice = [c[0] for c in cands]
    trials = [list(choice)]
    for i, c in enumerate(cands):
        for v in c[1:4]:
            t = list(choice)
            t[i] = v
            trials.append(t)
    for _ in range(60):
        trials.append([rng.choice(c) for c in cands])
    for t in trials:
        res = []
        for n in (60, 73):
            bars = ohlcv(random.Random(n), n)
            args = [series_value(s, bars, rng, n) if s.kind in DATA_KINDS else v
                    for s, v in zip(slots, t)]
            r, e = try_call(info.fn, args)
            if e is not None:
                break
            res.append((n, r))
        if len(res) == 2:
            info.ok = True
            info.scalars = {i: v for i, (s, v) in enumerate(zip(slots, t))
                            if s.kind not in DATA_KINDS}
            has_series = any(s.kind in ("series", "int_list") for s in slots)
            if has_series:
                keep = None
                for n, r in res:
                    k = {i for i, x in enumerate(result_lists(r)) if x is not None and len(x) == n}
                    keep = k if keep is None else keep & k
                info.lengths = keep or None
            return
    info.scalars = {i: v for i, (s, v) in enumerate(zip(slots, choice))
                    if s.kind not in DATA_KINDS}


def series_value(slot, bars, rng, n):
    if slot.kind == "int_list":
        return int_list_for(rng, n)
    if slot.kind == "series_list":
        return [series_for(slot.name, bars, rng, n) for _ in range(2)]
    return series_for(slot.name, bars, rng, n)


def result_lists(r):
    """The numeric lists in a result: the result itself, or the members of a tuple."""
    def numeric(x):
        return isinstance(x, list) and all(isinstance(e, (float, int)) for e in x)
    if numeric(r):
        return [r]
    if isinstance(r, tuple):
        return [x if numeric(x) else None for x in r]
    return []


# ---- one generated call ----------------------------------------------------------------------

def gen_args(info, rng, obj=None):
    """Valid realistic arguments, then zero to three hostile mutations; returns (args, notes, n)."""
    r = rng.random()
    n = rng.randint(0, 4) if r < 0.25 else rng.randint(5, 80) if r < 0.95 else rng.randint(200, 400)
    bars = ohlcv(rng, n)
    args = []
    for i, s in enumerate(info.slots):
        if s.kind in DATA_KINDS:
            args.append(series_value(s, bars, rng, n))
        elif i in info.scalars:
            v = info.scalars[i]
            if s.kind == "int" and rng.random() < 0.3:
                v = rng.randint(1, max(1, n))
            elif s.kind == "float" and rng.random() < 0.3 and isinstance(v, float):
                v = v * rng.uniform(0.2, 3.0)
            args.append(v)
        else:
            args.append(None)
    notes = set()
    k = 0 if rng.random() < 0.2 else rng.randint(1, 3)
    for _ in range(k):
        if not args:
            break
        i = rng.randrange(len(args))
        s = info.slots[i]
        if rng.random() < 0.1:  # a value of another kind altogether
            args[i] = rng.choice([[1.0, 2.0], 3, 2.5, True, "x", None, object()])
            continue
        if s.kind == "series":
            args[i] = hostile_series(rng, args[i] if isinstance(args[i], list) else [])
        elif s.kind == "int_list":
            args[i] = hostile_series(rng, args[i] if isinstance(args[i], list) else [], int_like=True)
        elif s.kind == "series_list":
            args[i] = rng.choice([[], [[]], [args[i][0]], args[i] + [[1.0]], ["abc"], [hostile_series(rng, args[i][0])]])
        elif s.kind == "float":
            args[i] = hostile_float(rng, args[i] if isinstance(args[i], float) else 1.0, obj)
        elif s.kind == "int":
            args[i] = hostile_int(rng, n, obj)
            if SANITIZED and info.label in SIZED_BY_ARGUMENT and as_index(args[i]) > 1 << 20:
                args[i] = n + 1
        elif s.kind == "flag":
            args[i] = hostile_flag(rng)
        elif s.kind == "text":
            args[i] = hostile_text(rng, info.words)
        elif s.kind == "float_dict":
            args[i] = hostile_dict(rng, args[i] if isinstance(args[i], dict) else {})
        elif s.kind == "pairs":
            try:
                d = hostile_dict(rng, dict(args[i]))
            except (TypeError, ValueError):  # already hostile
                d = hostile_dict(rng, {})
            args[i] = list(d.items()) if isinstance(d, dict) and rng.random() < 0.8 else d
        elif s.kind == "float_tuple":
            args[i] = hostile_tuple(rng, args[i] if isinstance(args[i], tuple) else ())
        else:
            args[i] = rng.choice([None, 1, 1.5, "x", [1.0]])
        if s.nullable and rng.random() < 0.1:
            args[i] = None
    for a in args:
        for e in (a if isinstance(a, list) else []):
            if isinstance(e, Mutator):
                notes.add("mutator")
        if isinstance(a, Reenter):
            notes.add("reenter")
    return args, notes, n


def snapshot(a):
    if isinstance(a, list):
        return ("list", [snapshot(x) if isinstance(x, list) else x for x in a])
    if np is not None and isinstance(a, np.ndarray):
        return ("nd", a.dtype.str, a.shape, a.tobytes())
    if isinstance(a, (array.array, bytearray)):
        return ("buf", bytes(a))
    return None


def same_snapshot(x, y):
    if x is None or y is None:
        return True
    if x[0] == "list" and y[0] == "list":
        if len(x[1]) != len(y[1]):
            return False
        return all((same_snapshot(p, q) if isinstance(p, tuple) else p is q) for p, q in zip(x[1], y[1]))
    return x == y


def seq_len(a):
    if isinstance(a, (list, tuple, array.array, range, bytes, bytearray)):
        return len(a)
    if np is not None and isinstance(a, np.ndarray):
        return a.shape[0] if a.ndim == 1 else None
    if isinstance(a, memoryview):
        return a.shape[0] if a.ndim == 1 else None
    return None


def short(v, limit=160):
    text = repr(v)
    if isinstance(v, (list, tuple)) and len(text) > limit:
        text = f"{type(v).__name__}<len {len(v)}: {repr(v[:3])[:-1]}, ...>"
    elif np is not None and isinstance(v, np.ndarray) and len(text) > limit:
        text = f"ndarray<{v.dtype}, shape {v.shape}, strides {v.strides}>"
    return text if len(text) <= limit else text[:limit] + "..."


def check_function_call(info, args, notes, n):
    """Run one call; a description of what went wrong, or None."""
    before = [snapshot(a) for a in args]
    r, e = try_call(info.fn, args)
    allowed = ALLOWED + (Boom,) + ((MemoryError,) if info.label in SIZED_BY_ARGUMENT else ())
    if e is not None and not isinstance(e, allowed):
        return f"raised {type(e).__name__}: {e}"
    if "mutator" not in notes:
        for i, (a, b) in enumerate(zip(args, before)):
            if not same_snapshot(snapshot(a), b):
                return f"argument {i} ({info.slots[i].name}) changed by the call"
    if e is None and info.lengths and "mutator" not in notes:
        lens = {seq_len(a) for s, a in zip(info.slots, args) if s.kind in ("series", "int_list")}
        if len(lens) == 1 and None not in lens:
            (m,) = lens
            lists = result_lists(r)
            for i in info.lengths:
                if i < len(lists) and lists[i] is not None and len(lists[i]) != m:
                    return f"result list {i} has length {len(lists[i])}, input length {m}"
    return None


# ---- classes ----------------------------------------------------------------------------------

def normalize(v, depth=0):
    """A comparable picture of a result: NaN equal to NaN, objects by their public attributes."""
    if isinstance(v, float):
        return ("nan",) if v != v else v
    if isinstance(v, list) and v and all(isinstance(x, str) for x in v):
        return ("names", tuple(sorted(v)))  # lists of names (cache keys) come in no stated order
    if isinstance(v, (list, tuple)):
        return (type(v).__name__, tuple(normalize(x, depth) for x in v))
    if isinstance(v, dict):
        return ("dict", tuple(sorted((repr(k), normalize(x, depth)) for k, x in v.items())))
    if v is None or isinstance(v, (bool, int, str, bytes)):
        return v
    if type(v).__module__ == "vorn_library" and depth < 3:
        out = []
        for name in sorted(dir(type(v))):
            if name.startswith("_") or callable(getattr(type(v), name, None)):
                continue
            try:
                out.append((name, normalize(getattr(v, name), depth + 1)))
            except Exception as e:  # noqa: BLE001
                out.append((name, type(e).__name__))
        return (type(v).__name__, tuple(out))
    return repr(v)


class ClassTarget:
    def __init__(self, cls):
        self.cls = cls
        self.name = cls.__name__
        self.factory = None      # Learned: the constructor or a function that returns instances
        self.methods = {}        # name -> Learned (bound to a probe instance while learning)
        self.props = []          # readable attributes
        self.writable = []       # attributes that accept assignment

    def describe(self):
        lines = [f"{self.name}: made by {self.factory.describe() if self.factory else 'nothing found'}"]
        lines += [f"  .{m.describe()}" for m in self.methods.values()]
        lines.append(f"  attributes {self.props}, writable {self.writable}")
        return "\n".join(lines)


def learn_class(cls, functions, described=None):
    t = ClassTarget(cls)
    described = described or {}
    ctor = learn(cls.__name__, cls, cls, bound=(described.get("new") or {}).get("params"))
    if ctor.ok:
        t.factory = ctor
    else:
        for f in functions:
            if f.ok and isinstance(call_baseline(f, random.Random(0)), cls):
                t.factory = f
                break
    if t.factory is None:
        return t
    probe = call_baseline(t.factory, random.Random(1))
    if not isinstance(probe, cls):
        t.factory = None
        return t
    for name in sorted(dir(cls)):
        if name.startswith("_"):
            continue
        attr = inspect.getattr_static(cls, name)
        if callable(getattr(cls, name)):
            params = ((described.get("methods") or {}).get(name) or {}).get("params")
            t.methods[name] = learn(f"{cls.__name__}.{name}", getattr(probe, name), attr, bound=params)
        else:
            t.props.append(name)
            try:
                setattr(probe, name, getattr(probe, name))
                t.writable.append(name)
            except (AttributeError, TypeError):
                pass
    return t


def call_baseline(info, rng):
    n = 60
    bars = ohlcv(rng, n)
    args = [series_value(s, bars, rng, n) if s.kind in DATA_KINDS
            else info.scalars.get(i) for i, s in enumerate(info.slots)]
    r, _ = try_call(info.fn, args)
    return r


def make_instance(t, rng):
    """A factory call with valid scalars drawn at random (falling back to the baseline)."""
    f = t.factory
    state = rng.getstate()
    for attempt in range(2):
        rng.setstate(state)
        n = 60 if attempt or rng.random() < 0.5 else rng.randint(20, 120)
        bars = ohlcv(rng, n)
        args = []
        for i, s in enumerate(f.slots):
            if s.kind in DATA_KINDS:
                args.append(series_value(s, bars, rng, n))
            else:
                v = f.scalars.get(i)
                if attempt == 0 and s.kind == "int" and isinstance(v, int) and rng.random() < 0.5:
                    v = rng.randint(1, 30)
                args.append(v)
        r, e = try_call(f.fn, args)
        if isinstance(r, t.cls):
            return r, args
    return None, None


def op_args(info, rng, obj, bar):
    """Arguments for one method call: mostly a realistic bar, sometimes hostile."""
    args, notes, n = gen_args(info, rng, obj)
    if rng.random() < 0.7:  # scalars named after prices take this bar's prices
        for i, s in enumerate(info.slots):
            if s.kind == "float":
                key = next((k for k in ("high", "low", "close", "open", "volume") if k in s.name.lower()), None)
                if key or s.name.lower() in ("value", "price", "x"):
                    args[i] = bar[key or "close"]
    return args, notes


def run_class_sequence(t, seed, index, verbose=False):
    """One op sequence on an object and its twin; a finding or None."""
    rng = random.Random(f"{seed}:{t.name}:{index}")
    if t.factory.label == t.name and rng.random() < 0.3:  # a hostile constructor call first
        args, notes, _ = gen_args(t.factory, rng)
        r, e = try_call(t.cls, args)
        if verbose:
            print(f"  {t.name}({', '.join(short(a) for a in args)}) -> {short(r) if e is None else repr(e)}")
        if e is not None and not isinstance(e, ALLOWED + (Boom,)):
            return f"constructor raised {type(e).__name__}: {e}"
    sub = random.Random(rng.random())
    state = sub.getstate()
    a, ctor_args = make_instance(t, sub)
    sub.setstate(state)
    b, _ = make_instance(t, sub)
    if a is None or b is None:
        return None
    if verbose:
        print(f"  made with ({', '.join(short(x) for x in ctor_args)})")
    ops = list(t.methods) + [f"@{p}" for p in t.props] + [f"={p}" for p in t.writable] + ["repr"]
    price = rng.uniform(5, 500)
    for k in range(rng.randint(1, 60)):
        o = math.exp(rng.gauss(0, 0.02))
        close = price * o
        bar = {"open": price, "close": close, "high": max(price, close) * 1.003,
               "low": min(price, close) * 0.997, "volume": float(rng.randint(100, 9999))}
        price = close
        weights = [4 if op in t.methods and any(s.kind in ("float", "series") for s in t.methods[op].slots)
                   else 1 for op in ops]
        op = rng.choices(ops, weights)[0]
        op_seed = rng.random()

        def perform(obj):
            r2 = random.Random(op_seed)
            if op in t.methods:
                info = t.methods[op]
                args, notes = op_args(info, r2, obj, bar)
                before = [snapshot(x) for x in args]
                res, e = try_call(getattr(obj, op), args)
                desc = f".{op}({', '.join(short(x) for x in args)})"
                if e is None and "mutator" not in notes:
                    for i, (x, bsnap) in enumerate(zip(args, before)):
                        if not same_snapshot(snapshot(x), bsnap):
                            return desc, res, RuntimeError(f"argument {i} changed by the call"), notes
                return desc, res, e, notes
            if op == "repr":
                res, e = try_call(repr, [obj])
                return "repr()", None if e else "repr", e, set()
            if op.startswith("@"):
                res, e = try_call(getattr, [obj, op[1:]])
                return f".{op[1:]}", res, e, set()
            value = hostile_float(r2, bar["close"], None) if r2.random() < 0.4 else bar["close"]
            if r2.random() < 0.3:
                value = r2.choice([0, 1, -1, 2 ** 63, 2 ** 64, 1_700_000_000])
            res, e = try_call(setattr, [obj, op[1:], value])
            return f".{op[1:]} = {short(value)}", None, e, set()

        desc, ra, ea, notes = perform(a)
        allowed = ALLOWED + (Boom,) + ((RuntimeError,) if "reenter" in notes else ())
        if ea is not None and not isinstance(ea, allowed):
            return f"op {k} {desc} raised {type(ea).__name__}: {ea}"
        if verbose:
            print(f"  op {k}: {desc} -> {short(ra) if ea is None else f'{type(ea).__name__}: {ea}'}")
        if ea is not None:
            if f"{t.name}.{op}" in KEEPS_PARTIAL_WORK:
                _, rb, eb, _ = perform(b)
                if type(eb) is not type(ea) or str(eb) != str(ea):
                    return f"op {k} {desc}: the twin answered {eb!r} instead of {ea!r}"
            continue  # rejected: the twin never sees it
        _, rb, eb, _ = perform(b)
        if eb is not None:
            return f"op {k} {desc}: accepted by the object but the twin raised {type(eb).__name__}: {eb}"
        if normalize(ra) != normalize(rb):
            return f"op {k} {desc}: {short(ra)} differs from the twin's {short(rb)} (a rejected call left a trace)"
    return None


# ---- driver --------------------------------------------------------------------------------

def targets(pattern):
    rx = re.compile(pattern) if pattern else None
    return [n for n in vl.__all__ if rx is None or rx.search(n)]


def registry():
    """The registry's description of every public name, where the module offers one."""
    describe = getattr(vl, "_bindings", None)
    try:
        return describe() if describe else {}
    except Exception:  # noqa: BLE001: probing alone still works
        return {}


def learn_target(name, cache):
    if "registry" not in cache:
        cache["registry"] = registry()
    described = cache["registry"].get(name) or {}
    obj = getattr(vl, name)
    if isinstance(obj, type):
        if "functions" not in cache:  # factories for classes without a usable constructor
            cache["functions"] = [learn(f, getattr(vl, f), getattr(vl, f), bound=cache["registry"].get(f, {}).get("params"))
                                  for f in vl.__all__
                                  if not isinstance(getattr(vl, f), type) and returns_object(f, cache["registry"])]
        return learn_class(obj, cache["functions"], described)
    return learn(name, obj, obj, bound=described.get("params"))


def returns_object(name, described):
    """Functions whose result may be an object of the module's classes (learning every function is costly)."""
    classes = [n for n in vl.__all__ if isinstance(getattr(vl, n), type)]
    result = (described.get(name) or {}).get("result")
    if result is not None:
        return any(re.search(rf"\b{c}\b", result) for c in classes)
    doc = (getattr(vl, name).__doc__ or "").lower()
    return any(w in doc for w in ("model", "object", "instance", "frame", "pattern"))


def run_one(target, seed, i, verbose=False):
    if isinstance(target, ClassTarget):
        if target.factory is None:
            return None
        return run_class_sequence(target, seed, i, verbose)
    rng = random.Random(f"{seed}:{target.label}:{i}")
    args, notes, n = gen_args(target, rng)
    if verbose:
        print(f"  {target.label}({', '.join(short(a) for a in args)})")
        r, e = try_call(target.fn, list(args))
        print(f"  -> {short(r) if e is None else f'{type(e).__name__}: {e}'}")
        rng = random.Random(f"{seed}:{target.label}:{i}")
        args, notes, n = gen_args(target, rng)
    return check_function_call(target, args, notes, n)


def child(name, seeds, calls, wfd, cache):
    def send(line):
        os.write(wfd, (line.replace("\n", " ") + "\n").encode())

    if not SANITIZED:  # the sanitizer reserves terabytes of shadow memory
        vm = 0
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("VmSize:"):
                    vm = int(line.split()[1]) * 1024
        limit = vm + (2 << 30)
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    faulthandler.enable()  # a crash prints the Python stack of the call
    send("learn")
    target = learn_target(name, cache)
    made = 0
    for seed in seeds:
        for i in range(calls):
            send(f"call {seed} {i}")
            try:
                finding = run_one(target, seed, i)
            except Exception:  # noqa: BLE001: a fault of the fuzzer itself is reported, not hidden
                finding = "fuzzer error: " + traceback.format_exc().strip().splitlines()[-1]
            made += 1
            if finding:
                send(f"finding {seed} {i} {finding}")
    send(f"done {made}")


def replay_hint(name, seed, i):
    return f"python tools/fuzz.py --names '^{name}$' --seed {seed} --replay {i}"


def run_all(names, seeds, calls, jobs, timeout, cache):
    pending = list(names)
    active = {}  # fd -> dict(name, pid, buf, last, where, done)
    findings, total = [], 0
    sys.stdout.flush()
    while pending or active:
        while pending and len(active) < jobs:
            name = pending.pop(0)
            r, w = os.pipe()
            pid = os.fork()
            if pid == 0:
                os.close(r)
                code = 0
                try:
                    child(name, seeds, calls, w, cache)
                except BaseException:  # noqa: BLE001
                    traceback.print_exc()
                    code = 3
                os._exit(code)
            os.close(w)
            active[r] = {"name": name, "pid": pid, "buf": b"", "last": time.monotonic(), "where": "start",
                         "done": None}
        ready, _, _ = select.select(list(active), [], [], 1.0)
        now = time.monotonic()
        for fd in list(active):
            st = active[fd]
            if fd in ready:
                chunk = os.read(fd, 65536)
                if chunk:
                    st["buf"] += chunk
                    st["last"] = now
                    *lines, st["buf"] = st["buf"].split(b"\n")
                    for line in lines:
                        text = line.decode(errors="replace")
                        if text.startswith("finding "):
                            _, s, i, what = text.split(" ", 3)
                            findings.append((st["name"], s, i, what))
                            print(f"FINDING {st['name']} seed={s} call={i}: {what}\n"
                                  f"    replay: {replay_hint(st['name'], s, i)}", flush=True)
                        elif text.startswith("done "):
                            st["done"] = int(text.split()[1])
                        else:
                            st["where"] = text
                    continue
                # end of stream: the child has finished or died
                os.close(fd)
                _, status = os.waitpid(st["pid"], 0)
                del active[fd]
                if st["done"] is not None and status == 0:
                    total += st["done"]
                    continue
                how = (f"signal {signal.Signals(os.WTERMSIG(status)).name}" if os.WIFSIGNALED(status)
                       else f"exit status {os.WEXITSTATUS(status)}")
                where = st["where"]
                what = f"crashed ({how}) during {where}"
                s, i = (where.split()[1:3] if where.startswith("call ") else ("-", "-"))
                findings.append((st["name"], s, i, what))
                print(f"FINDING {st['name']} seed={s} call={i}: {what}" +
                      (f"\n    replay: {replay_hint(st['name'], s, i)}" if s != "-" else ""), flush=True)
            elif now - st["last"] > timeout:
                os.kill(st["pid"], signal.SIGKILL)
                st["where"] = f"{st['where']} (no progress for {timeout:.0f} s: a hang)"
                st["last"] = now + 1e9
    return findings, total


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--names", default="", help="regular expression selecting names of vorn_library.__all__")
    ap.add_argument("--calls", type=int, default=200, help="calls (or object sequences) per target and seed")
    ap.add_argument("--seed", type=int, action="append", help="seed; repeat for several (default 1)")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 1, help="targets fuzzed at once")
    ap.add_argument("--timeout", type=float, default=120.0, help="seconds without progress that count as a hang")
    ap.add_argument("--replay", type=int, help="run this one call of the (single) selected target here, verbosely")
    ap.add_argument("--show", action="store_true", help="print what was learned about the selected targets")
    a = ap.parse_args(argv)
    seeds = a.seed or [1]
    names = targets(a.names)
    if not names:
        print(f"fuzz: no name matches {a.names!r}")
        return 2
    cache = {}
    if a.show or a.replay is not None:
        for name in names:
            t = learn_target(name, cache)
            if a.show:
                print(t.describe())
            if a.replay is not None:
                for seed in seeds:
                    print(f"{name} seed={seed} call={a.replay}:")
                    finding = run_one(t, seed, a.replay, verbose=True)
                    print(f"  finding: {finding}" if finding else "  no finding")
                    if finding:
                        return 1
        return 0
    start = time.monotonic()
    findings, total = run_all(names, seeds, a.calls, max(1, a.jobs), a.timeout, cache)
    took = time.monotonic() - start
    print(f"fuzz: {len(names)} targets, {total} calls, seeds {' '.join(map(str, seeds))}, "
          f"{len(findings)} finding{'s' if len(findings) != 1 else ''}, {took:.0f} s")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())

"""Reference and memory growth check: every function and class called many times, valid calls and error
paths separately; a pass fails on growth of Python objects, of traced Python memory, of the native heap or
of resident memory.

    PYTHONPATH=/tmp/b-me python tools/growth.py                       # 10**4 calls per target and path
    PYTHONPATH=/tmp/b-me python tools/growth.py --count 2000 --names 'py_sar|OnlineSMA'

Arguments are learned from the registry as the fuzzer learns them (tools/fuzz.py), so new names are
checked without edits here. Run it on a build without sanitizers (they replace the allocator).
"""
from __future__ import annotations

import argparse
import ctypes
import gc
import os
import random
import sys
import time
import tracemalloc

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fuzz  # noqa: E402

PER_CALL = 16  # bytes per call: a single leaked float or list element per call is more than this


class MallInfo2(ctypes.Structure):
    _fields_ = [(n, ctypes.c_size_t) for n in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                 "keepcost")]


try:
    _libc = ctypes.CDLL(None)
    _libc.mallinfo2.restype = MallInfo2
except (OSError, AttributeError):
    _libc = None


def native_heap():
    if _libc is None:
        return 0
    m = _libc.mallinfo2()
    return m.uordblks + m.hblkhd


def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def swallow(f, *args):
    try:
        f(*args)
    except (TypeError, ValueError, OverflowError, RuntimeError):
        pass


def function_paths(info):
    rng = random.Random(0)
    bars = fuzz.ohlcv(rng, 60)
    args = [fuzz.series_value(s, bars, rng, 60) if s.kind in ("series", "int_list", "series_list")
            else info.scalars.get(i) for i, s in enumerate(info.slots)]
    bad = []
    for i, s in enumerate(info.slots):
        if s.kind in ("series", "int_list"):
            bad.append(args[:i] + [[]] + args[i + 1:])
            bad.append(args[:i] + [[float("nan")] * 60] + args[i + 1:])
            break
    if args:
        bad.append(["abc"] + args[1:])
        bad.append(args + [None] * 12)

    def valid():
        swallow(info.fn, *args)

    def errors():
        for b in bad:
            swallow(info.fn, *b)
    return valid, errors


def class_paths(t):
    rng = random.Random(0)
    obj, ctor_args = fuzz.make_instance(t, rng)
    calls = []
    for name, m in t.methods.items():
        bars = fuzz.ohlcv(rng, 60)
        args = [fuzz.series_value(s, bars, rng, 60) if s.kind in ("series", "int_list", "series_list")
                else m.scalars.get(i) for i, s in enumerate(m.slots)]
        calls.append((name, args))

    def valid():
        o, _ = fuzz.make_instance(t, random.Random(0))
        for name, args in calls:
            swallow(getattr(o, name), *args)
        for p in t.props:
            swallow(getattr, o, p)
        repr(o)

    def errors():
        if t.factory.label == t.name:
            swallow(t.cls, "abc", object())
        for name, args in calls:
            swallow(getattr(obj, name), *(["abc"] * max(1, len(args))))
            swallow(getattr(obj, name), *(args + [None] * 12))
    return valid, errors


def measure(run, count):
    for _ in range(max(20, count // 10)):  # warm caches and the series buffer pool
        run()
    gc.collect()
    objects, heap, res = len(gc.get_objects()), native_heap(), rss()
    tracemalloc.start()
    traced = tracemalloc.get_traced_memory()[0]
    for _ in range(count):
        run()
    gc.collect()
    traced = tracemalloc.get_traced_memory()[0] - traced
    tracemalloc.stop()
    return (len(gc.get_objects()) - objects, traced, native_heap() - heap, rss() - res)


def growth(measured, limit, count):
    objs, traced, heap, res = measured
    bad = []
    if objs > 10:
        bad.append(f"{objs} more Python objects")
    if traced > limit:
        bad.append(f"{traced} bytes more traced Python memory")
    if heap > limit:
        bad.append(f"{heap} bytes more native heap")
    if res > max(8 << 20, 64 * count):
        bad.append(f"{res} bytes more resident memory")
    return bad


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--names", default="", help="regular expression selecting names of vorn_library.__all__")
    ap.add_argument("--count", type=int, default=10 ** 4, help="calls per target and path")
    a = ap.parse_args(argv)
    names = fuzz.targets(a.names)
    cache, failures, start = {}, [], time.monotonic()
    checked = 0
    for name in names:
        t = fuzz.learn_target(name, cache)
        if isinstance(t, fuzz.ClassTarget):
            if t.factory is None:
                continue
            paths = class_paths(t)
        else:
            paths = function_paths(t)
        for label, run in zip(("valid calls", "error paths"), paths):
            limit = PER_CALL * a.count
            # A leak grows on every round; a one-time allocation inside the
            # first round (a cache filled, an allocator's bookkeeping) does
            # not, so a path over a limit is measured once more before it counts.
            bad = growth(measure(run, a.count), limit, a.count)
            if bad:
                bad = growth(measure(run, a.count), limit, a.count)
            checked += 1
            if bad:
                failures.append(name)
                print(f"GROWTH {name} ({label}, {a.count} calls): {', '.join(bad)}", flush=True)
    took = time.monotonic() - start
    print(f"growth: {checked} paths of {len(names)} targets, {a.count} calls each, "
          f"{len(failures)} growing, {took:.0f} s")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

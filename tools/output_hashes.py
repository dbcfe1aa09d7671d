"""Fingerprints of every benchmarked function's outputs, to prove that a
change to the kernels leaves every result bit for bit as it was.

    python tools/output_hashes.py > before.json        # on the old build
    python tools/output_hashes.py --compare before.json  # on the new build

Each bench row (bench/rows_*.py, plus the signature-default rows) runs on a
few realistic series whose lengths cross several of the kernels' periodic
rebuilds; every output series is hashed from its float64 bytes.
"""
import argparse
import hashlib
import json
import os
import sys

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench"))

import vorn_library as vl  # noqa: E402
from bench import load_rows  # noqa: E402
from common import make_ohlcv  # noqa: E402

CASES = [(2600, 3), (4321, 17)]


def series_of(result):
    if isinstance(result, list) and all(isinstance(x, float) for x in result):
        return [np.asarray(result, dtype=np.float64)]
    if isinstance(result, (tuple, list)):
        return [a for r in result for a in series_of(r)]
    return []


def fingerprints():
    out = {}
    rows = load_rows()
    for n, seed in CASES:
        cols = make_ohlcv(n, seed=seed)
        for row in rows:
            label = f"{row.label or row.func}/{n}"
            try:
                result = getattr(vl, row.func)(*(cols[s] for s in row.series), *row.args, **row.kwargs)
            except (TypeError, ValueError) as e:
                out[label] = f"{type(e).__name__}: {e}"
                continue
            h = hashlib.sha256()
            for a in series_of(result):
                h.update(a.tobytes())
            out[label] = h.hexdigest()[:24]
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--compare", help="a file written by an earlier run")
    args = ap.parse_args()
    now = fingerprints()
    if not args.compare:
        json.dump(now, sys.stdout, indent=0, sort_keys=True)
        return 0
    with open(args.compare) as f:
        before = json.load(f)
    changed = sorted(k for k in before if k in now and before[k] != now[k])
    for k in changed:
        print(f"changed: {k}")
    print(f"{len(before.keys() & now.keys())} compared, {len(changed)} changed")
    return 1 if changed else 0


if __name__ == "__main__":
    sys.exit(main())

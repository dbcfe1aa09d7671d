"""Compute a handful of indicators on OHLCV data and print the last bars.

    python examples/quickstart.py                      # sample data generated here
    python examples/quickstart.py prices.csv           # your own CSV file
    python examples/quickstart.py prices.csv --adjusted   # use its Adj Close as close

The CSV needs a header row; columns are found by name, in any order and case:
date (or timestamp), open, high, low, close, volume. Other columns, Adj Close
included, are ignored unless asked for. A file written by DataFrame.to_csv()
or exported by a broker works as it is.

Only the indicators this build provides are shown.
"""
import argparse
import csv
import math
import random
import sys

import vorn_library as vl

PRICE_COLUMNS = ("open", "high", "low", "close", "volume")
DATE_COLUMNS = ("date", "timestamp", "datetime", "time")


class CsvError(ValueError):
    """A problem with the input file, told in one line."""


def sample_data(n=300, seed=42):
    """A seeded random walk of daily bars: (dates, open, high, low, close, volume)."""
    rng = random.Random(seed)
    dates, cols, price = [], tuple([] for _ in PRICE_COLUMNS), 100.0
    for day in range(n):
        o = price
        c = max(1.0, o * math.exp(rng.gauss(0.0005, 0.015)))
        h = max(o, c) * (1 + abs(rng.gauss(0, 0.006)))
        low = min(o, c) * (1 - abs(rng.gauss(0, 0.006)))
        dates.append(f"day {day + 1}")
        for col, x in zip(cols, (o, h, low, c, float(rng.randint(10_000, 90_000)))):
            col.append(x)
        price = c
    return (dates, *cols)


def read_csv(path, adjusted=False):
    """(dates, open, high, low, close, volume) read by header name; CsvError on any bad cell."""
    with open(path, newline="", encoding="utf-8-sig") as f:
        reader = csv.reader(f)
        header = next(reader, None)
        if header is None:
            raise CsvError("the file is empty")
        names = [h.strip().lower() for h in header]
        wanted = dict(zip(PRICE_COLUMNS, PRICE_COLUMNS))
        if adjusted:
            wanted["close"] = "adj close"
        where = {}
        for key, name in wanted.items():
            if name not in names:
                shown = ", ".join(h.strip() for h in header)
                raise CsvError(f"no '{name}' column (the header reads: {shown})")
            where[key] = names.index(name)
        date_at = next((names.index(d) for d in DATE_COLUMNS if d in names), None)
        if date_at is None and names and names[0] == "":  # an unnamed index written by to_csv()
            date_at = 0
        dates, cols = [], {k: [] for k in PRICE_COLUMNS}
        for line, rec in enumerate(reader, start=2):
            if not any(cell.strip() for cell in rec):
                continue
            if len(rec) < len(header):
                raise CsvError(f"line {line}: {len(rec)} cells, but the header has {len(header)}")
            for key, at in where.items():
                cell = rec[at].strip()
                column = header[at].strip()
                if not cell:
                    raise CsvError(f"line {line}, column '{column}': empty cell")
                try:
                    value = float(cell)
                except ValueError:
                    value = math.nan
                if not math.isfinite(value):
                    raise CsvError(f"line {line}, column '{column}': {cell!r} is not a number")
                cols[key].append(value)
            dates.append(rec[date_at].strip() if date_at is not None else str(len(dates) + 1))
    if not dates:
        raise CsvError("no rows after the header")
    return (dates, *(cols[k] for k in PRICE_COLUMNS))


def add_data_arguments(parser):
    parser.add_argument("csv", nargs="?", help="CSV file with a header row (default: generated sample data)")
    parser.add_argument("--adjusted", action="store_true", help="use the Adj Close column as close")


def data_from(args):
    """The bars the arguments name; one line on stderr and exit status 1 if the file is unusable."""
    if not args.csv:
        return sample_data()
    try:
        return read_csv(args.csv, adjusted=args.adjusted)
    except (OSError, CsvError) as e:
        sys.exit(f"{args.csv}: {e.strerror if isinstance(e, OSError) else e}")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    add_data_arguments(parser)
    dates, o, h, l, c, v = data_from(parser.parse_args(argv))

    # (column title, function name, arguments, which output of a tuple result)
    wanted = [
        ("SMA(20)", "py_sma", (c, 20), None),
        ("EMA(20)", "py_ema", (c, 20), None),
        ("HMA(16)", "py_hma", (c, 16), None),
        ("RSI(14)", "py_rsi", (c, 14), None),
        ("MACD", "py_macd", (c, 12, 26, 9), 0),
        ("ATR(14)", "py_atr", (h, l, c, 14), None),
        ("BB upper", "py_bollinger_bands", (c, 20, 2.0), 0),
        ("ADX(14)", "py_adx", (h, l, c, 14), 0),
        ("SuperTrend", "py_supertrend", (h, l, c, 10, 3.0), 0),
        ("OBV", "py_obv", (c, v), None),
        ("Doji", "py_doji", (o, h, l, c), None),
    ]
    columns = []
    for title, name, args, part in wanted:
        fn = getattr(vl, name, None)
        if fn is None:
            continue
        try:
            out = fn(*args)
        except ValueError as e:  # too little data for this period, say
            print(f"{title}: {e}")
            continue
        columns.append((title, out[part] if part is not None else out))

    n = len(dates)
    last = min(10, n)
    header = ["date", "close"] + [t for t, _ in columns]
    table = [[dates[i], f"{c[i]:.2f}"] + [("" if math.isnan(s[i]) else f"{s[i]:.2f}") for _, s in columns]
             for i in range(n - last, n)]
    widths = [max(len(str(x)) for x in col) for col in zip(header, *table)]
    print(f"{n} bars; last {last}:")
    for line in [header] + table:
        print("  ".join(str(x).rjust(w) for x, w in zip(line, widths)))


if __name__ == "__main__":
    main()

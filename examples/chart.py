"""Draw a price chart with indicators into a PNG file.

    python examples/chart.py                          # sample data, into chart.png
    python examples/chart.py prices.csv --out spy.png --bars 150

Candles with Bollinger bands and SuperTrend over them, RSI below, and markers
where a few candlestick detectors fire. Needs matplotlib (pip install ".[examples]").
The CSV is read as by quickstart.py (header names, any order).
"""
import argparse
import math
import os
import sys

import matplotlib

matplotlib.use("Agg")  # files only: no display needed
import matplotlib.pyplot as plt  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorn_library as vl  # noqa: E402
from quickstart import add_data_arguments, data_from  # noqa: E402

UP, DOWN = "#26a69a", "#ef5350"

# (detector, the columns it reads, label, marker, colour)
PATTERNS = [
    ("py_bullish_engulfing", "oc", "bullish engulfing", "^", "#1565c0"),
    ("py_bearish_engulfing", "oc", "bearish engulfing", "v", "#6a1b9a"),
    ("py_hammer", "ohlc", "hammer", "^", "#ef6c00"),
    ("py_doji", "ohlc", "doji", "o", "#616161"),
]


def masked(values, keep):
    """The series with NaN where keep is false, so a line breaks there."""
    return [x if k else math.nan for x, k in zip(values, keep)]


def draw(dates, o, h, low, c, out, bars):
    n = len(c)
    upper, middle, lower = vl.py_bollinger_bands(c, 20, 2.0)
    trend, direction, _, _ = vl.py_supertrend(h, low, c, 10, 3.0)
    rsi = vl.py_rsi(c, 14)
    columns = {"o": o, "h": h, "l": low, "c": c}
    signals = [(getattr(vl, name)(*(columns[k] for k in reads)), *style) for name, reads, *style in PATTERNS]

    start = max(0, n - bars)
    x = list(range(n - start))
    window = slice(start, n)

    fig, (top, bottom) = plt.subplots(2, 1, sharex=True, figsize=(12, 7), height_ratios=[3, 1])
    colours = [UP if cl >= op else DOWN for op, cl in zip(o[window], c[window])]
    top.vlines(x, low[window], h[window], colors=colours, linewidth=0.8)
    top.bar(x, [abs(cl - op) or 1e-9 for op, cl in zip(o[window], c[window])], bottom=[min(op, cl) for op, cl in zip(o[window], c[window])],
            color=colours, width=0.7)
    top.plot(x, upper[window], color="#90a4ae", linewidth=0.9, label="Bollinger (20, 2)")
    top.plot(x, lower[window], color="#90a4ae", linewidth=0.9)
    top.plot(x, middle[window], color="#90a4ae", linewidth=0.7, linestyle="--")
    top.fill_between(x, upper[window], lower[window], color="#cfd8dc", alpha=0.25)
    d = direction[window]
    top.plot(x, masked(trend[window], [v > 0 for v in d]), color=UP, linewidth=1.6, label="SuperTrend (10, 3) up")
    top.plot(x, masked(trend[window], [v < 0 for v in d]), color=DOWN, linewidth=1.6, label="SuperTrend (10, 3) down")

    span = max(h[window]) - min(low[window])
    for series, label, marker, colour in signals:
        hits = [i for i, v in enumerate(series[window]) if v == v and v != 0]
        if not hits:
            continue
        # Bullish marks sit under the bar, bearish ones over it.
        ys = [low[start + i] - 0.03 * span if series[start + i] > 0 else h[start + i] + 0.03 * span for i in hits]
        top.scatter(hits, ys, marker=marker, color=colour, s=28, label=label, zorder=3)

    top.set_title(f"{bars if n > bars else n} bars, last {dates[-1]}")
    top.legend(loc="upper left", fontsize=8, ncol=2)
    top.grid(alpha=0.2)

    bottom.plot(x, rsi[window], color="#5c6bc0", linewidth=1.1)
    bottom.axhline(70, color=DOWN, linewidth=0.7, linestyle="--")
    bottom.axhline(30, color=UP, linewidth=0.7, linestyle="--")
    bottom.set_ylim(0, 100)
    bottom.set_ylabel("RSI (14)")
    bottom.grid(alpha=0.2)
    ticks = x[:: max(1, len(x) // 8)]
    bottom.set_xticks(ticks, [dates[start + i] for i in ticks], fontsize=8)

    fig.tight_layout()
    fig.savefig(out, dpi=100)
    plt.close(fig)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    add_data_arguments(parser)
    parser.add_argument("--out", default="chart.png", help="PNG file to write (default: chart.png)")
    parser.add_argument("--bars", type=int, default=120, help="how many of the last bars to show (default: 120)")
    args = parser.parse_args(argv)
    dates, o, h, low, c, _ = data_from(args)
    if len(c) < 30:
        sys.exit(f"need at least 30 bars for the indicators, got {len(c)}")
    draw(dates, o, h, low, c, args.out, max(10, args.bars))
    print(f"wrote {args.out}")


if __name__ == "__main__":
    main()

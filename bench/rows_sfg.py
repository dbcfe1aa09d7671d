from common import Row

HLC = ("high", "low", "close")

ROWS = [
    # The vote examines the last n bars for every bar: O(length * n).
    Row("py_ai_supertrend", HLC, (5, 100, 10, 10, 10, 3.0), linear=False),
    # Every earlier bar is a candidate: quadratic by definition.
    Row("py_ai_momentum_index", ("close",), (50, 14, 3), linear=False, max_bars=20_000),
    Row("py_dynamic_macd", ("open",) + HLC, (12, 26, 9)),
    Row("py_atr2_signals", HLC + ("volume",), (14, 2.0, 10)),
]

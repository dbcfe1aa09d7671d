from common import Row

# The readers take the five lines; any five columns of the same length time them alike.
LINES = ("high", "low", "open", "close", "high")

ROWS = [
    Row("py_ichimoku_cloud", ("high", "low", "close"), (9, 26, 52)),
    Row("py_ichimoku_signals", ("close",) + LINES),
    Row("py_ichimoku_tk_cross", LINES),
    Row("py_cloud_thickness", LINES),
    Row("py_cloud_color", LINES),
]

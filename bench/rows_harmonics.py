from common import Row

HL = ("high", "low")

ROWS = [
    Row("py_swing_points", HL, (5, 5)),
    Row("py_swing_points", HL, (50, 50), label="py_swing_points 50/50"),
    Row("py_harmonics", HL + ("close",), (5, 5, 0.5)),
    Row("py_harmonics", HL + ("close",), (2, 2, 0.5), label="py_harmonics 2/2"),
    Row("py_harmonics_patterns", HL, (5, 5, True)),
]

from common import Row

HL = ("high", "low")

ROWS = [
    Row("py_psar", HL + ("close",), (0.02, 0.02, 0.2)),
    Row("py_parabolic_sar", HL + ("close",), (0.02, 0.02, 0.2)),
    Row("py_sar", HL, (0.02, 0.2), talib=lambda t, c: t.SAR(c["high"], c["low"], 0.02, 0.2)),
    # TA-Lib's SAREXT starts from the first directional move and negates short levels: similar work, other values.
    Row("py_sarext", HL, (0.0, 0.0, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2),
        talib=lambda t, c: t.SAREXT(c["high"], c["low"], 0.0, 0.0, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2)),
]

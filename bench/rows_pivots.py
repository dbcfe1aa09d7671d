from common import Row

OHLC = ("open", "high", "low", "close")

ROWS = [
    Row("py_calc_pivot_series", OHLC, ("standard",)),
    Row("py_calc_pivot_series", OHLC, ("camarilla",), label="py_calc_pivot_series camarilla"),
    # Single-bar functions: one call regardless of the size.
    *[Row(f"py_{m}_pivots", (), (110.0, 90.0, 100.0), linear=False)
      for m in ("standard", "classic", "fibonacci", "camarilla", "woodie")],
    Row("py_demark_pivots", (), (95.0, 110.0, 90.0, 100.0), linear=False),
    Row("py_detect_pivot_touch", (), (110.05, (100.0, 110.0, 120.0, 130.0, 0.0, 90.0, 80.0, 70.0, 0.0), None),
        linear=False),
    Row("py_pivot_zone", (), (105.0, (100.0, 110.0, 120.0, 130.0, 0.0, 90.0, 80.0, 70.0, 0.0)), linear=False),
]

from common import Row

ROWS = [
    # One seven-entry dict per bar: building the dicts, not the scan, sets the pace.
    Row("py_dynamic_fib_retracement", ("close",), (20,), linear=False),
    Row("py_dynamic_fib_retracement", ("close",), (1000,), linear=False, label="py_dynamic_fib_retracement 1000"),
    Row("py_fib_retracement", (), (100.0, 200.0), linear=False),
    Row("py_fibonacci_retracement", (), (100.0, 200.0), linear=False),
    Row("py_fib_extension", (), (100.0, 200.0, 150.0), linear=False),
    Row("py_fibonacci_extension", (), (100.0, 200.0, 150.0), linear=False),
    Row("py_detect_fib_touch", (), (150.1, [("0.382", 161.8), ("0.500", 150.0), ("0.618", 138.2)], None),
        linear=False),
    Row("py_fib_fan_lines", (), (0, 10, 100.0, 110.0, 20), linear=False),
    Row("py_fib_time_zones", (), (100, 30), linear=False),
]

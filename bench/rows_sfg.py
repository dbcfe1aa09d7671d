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

ROWS += [
    # The channel refits every window from scratch: O(length * linreg_period).
    Row("py_linreg_supply_demand_signals", HLC + ("volume",), (20, 0.02), linear=False),
    Row("py_pd_array_signals", HLC, (20,)),
    Row("py_fvg_signals", ("high", "low"), ()),
    Row("py_breaker_block_signals", ("open",) + HLC, (20,)),
]

ROWS += [
    # Signal and level inputs stand in as the close and its neighbours: the
    # routines read them as numbers, so the cost is the same.
    Row("py_combine_signals", ("unit", "unit", "unit", "unit"), (0.5,)),
    Row("py_calculate_stops", ("close", "high", "unit", "unit"), (1.5, 2.5)),
    Row("py_trailing_stop", ("close", "high", "unit"), (2.0,)),
    Row("py_pivot_buy_sell", HLC, (5,)),
    Row("py_detect_divergence", ("close", "open"), (5, 0.01)),
    Row("py_volume_filter", ("volume",), (20,)),
    Row("py_heikin_ashi_signals", ("open",) + HLC, (3,)),
]

ROWS += [
    # Each bar rebuilds the profile of its window: O(length * period).
    Row("py_volume_profile_signals", HLC + ("volume",), (50, 20), linear=False),
    Row("py_general_parameters_signals", HLC, (20, 50, 14, 1.0)),
]

from common import Row

# The feature builders read any series of the right length; the bench columns stand in for
# atr ("high": positive, not collinear with close) and rsi ("unit": bounded, noisy).
ROWS = [
    Row("py_prepare_supertrend_features", ("close", "high"), (10,)),
    Row("py_prepare_atr2_features", ("close", "high", "volume"), (10,)),
    Row("py_prepare_momentum_features", ("unit",), (10,)),
    Row("py_train_supertrend_model", ("close", "high"), (200, 10, False, 1.0)),
    Row("py_train_supertrend_model", ("close", "high"), (200, 10, True, 1.0), label="py_train_supertrend_model ridge"),
    Row("py_train_atr2_model", ("close", "high", "volume"), (200, 10, 1.0)),
    Row("py_train_momentum_model", ("unit",), (200, 10)),
]

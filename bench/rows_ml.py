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
ROWS += [
    Row("py_ai_supertrend_ml", ("high", "low", "close"), (10, 3.0, "linreg", 10, 200)),
    Row("py_ai_supertrend_ml", ("high", "low", "close"), (10, 3.0, "ridge", 10, 200), label="py_ai_supertrend_ml ridge"),
    Row("py_atr2_signals_ml", ("high", "low", "close", "volume"), (14, 14, 1.0, 10)),
    Row("py_ai_momentum_index_ml", ("close",), (14, 3, False, 5, 200)),
    Row("py_ai_momentum_index_ml", ("close",), (14, 3, True, 5, 200), label="py_ai_momentum_index_ml polynomial"),
]

from common import Row

OHLC = ("open", "high", "low", "close")
HLC = ("high", "low", "close")


def _coppock(t, c):
    return t.WMA(t.ROC(c["close"], 11) + t.ROC(c["close"], 14), 10)


def _stc(t, c):
    # The same two raw stochastic passes over the same difference of averages.
    m = t.EMA(c["close"], 23) - t.EMA(c["close"], 50)
    k = t.STOCHF(m, m, m, 10, 1)[0]
    return t.STOCHF(k, k, k, 10, 1)[0]


ROWS = [
    Row("py_qqe", ("close",), (14, 5, 4.236)),
    Row("py_er", ("close",), (10,)),
    Row("py_bias", ("close",), (20,)),
    Row("py_psl", ("close",), (12,)),
    Row("py_rvi", OHLC, (10, 4)),
    Row("py_inertia", OHLC, (14, 20)),
    Row("py_alligator", ("high", "low"), (13, 8, 5)),
    Row("py_kst", ("close",), (10, 15, 20, 30, 9)),
    Row("py_stc", ("close",), (23, 50, 10), talib=_stc),
    Row("py_tdfi", ("close",), (13, 3)),
    Row("py_wae", ("close",), (20, 40, 9, 20, 2.0)),
    Row("py_smi", HLC, (13, 25, 2)),
    Row("py_coppock", ("close",), (11, 14, 10), talib=_coppock),
    Row("py_pgo", HLC, (14,)),
    Row("py_bop", OHLC, talib=lambda t, c: t.BOP(c["open"], c["high"], c["low"], c["close"])),
    Row("py_ssl_channel", HLC, (10,)),
]

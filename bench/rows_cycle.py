from common import Row

# TA-Lib computes the published Hilbert transform and adaptive MAMA: the same
# kind of work on the same data, with other values.
ROWS = [
    Row("py_ht_dcperiod", ("close",), talib=lambda t, c: t.HT_DCPERIOD(c["close"])),
    Row("py_ht_dcphase", ("close",), talib=lambda t, c: t.HT_DCPHASE(c["close"])),
    Row("py_ht_phasor", ("close",), talib=lambda t, c: t.HT_PHASOR(c["close"])),
    Row("py_ht_sine", ("close",), talib=lambda t, c: t.HT_SINE(c["close"])),
    Row("py_ht_trendmode", ("close",), talib=lambda t, c: t.HT_TRENDMODE(c["close"])),
    Row("py_mama", ("close",), (0.5, 0.05), talib=lambda t, c: t.MAMA(c["close"], 0.5, 0.05)),
]

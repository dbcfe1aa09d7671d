"""Signal counts of the signal systems on a seeded realistic series.

    python bench/sfg_signal_counts.py

tests/conftest.py's make_ohlcv(5000) (seed 7), every system with its defaults;
breaker blocks also on bars that open away from the previous close, since on
bars that open at the previous close no block can form.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))

import vorn_library as vl  # noqa: E402
from conftest import make_ohlcv  # noqa: E402
from test_sfg_utils import gapped_ohlcv  # noqa: E402

d = make_ohlcv(5000)
o, h, l, c, v = (d[k] for k in ("open", "high", "low", "close", "volume"))
def cnt(s, x): return sum(1 for e in s if e == x)
rows = []
st, tr = vl.py_ai_supertrend(h, l, c, None, None, None, None, None, None)
_, dr, _, _ = vl.py_supertrend(h, l, c, 10, 3.0)
flips = lambda s: sum(1 for i in range(1, len(s)) if s[i] == s[i] and s[i-1] == s[i-1] and s[i] != s[i-1])
rows.append(("py_ai_supertrend", f"trend differs from SuperTrend on {sum(1 for a,b in zip(tr,dr) if a!=b and a==a)} bars; trend flips {flips(tr)} (SuperTrend {flips(dr)})"))
p, sp = vl.py_ai_momentum_index(c, None, None, None)
rows.append(("py_ai_momentum_index", f"prediction >0 on {sum(x>0 for x in p)}, <0 on {sum(x<0 for x in p)} bars; smoothed zero crossings {sum(1 for i in range(1,len(sp)) if sp[i]==sp[i] and sp[i-1]==sp[i-1] and (sp[i]>0)!=(sp[i-1]>0))}"))
m = vl.py_dynamic_macd(o, h, l, c, None, None, None)
hist = m[2]
rows.append(("py_dynamic_macd", f"histogram sign changes {sum(1 for i in range(1,len(hist)) if hist[i]==hist[i] and hist[i-1]==hist[i-1] and (hist[i]>0)!=(hist[i-1]>0))}"))
s, _, _ = vl.py_atr2_signals(h, l, c, v, None, None, None)
rows.append(("py_atr2_signals", f"long {cnt(s,1.0)}, short {cnt(s,-1.0)}"))
r = vl.py_linreg_supply_demand_signals(h, l, c, v, None, None)
rows.append(("py_linreg_supply_demand_signals", f"buy {cnt(r[0],1.0)}, sell {cnt(r[1],1.0)}"))
r = vl.py_pd_array_signals(h, l, c, None)
rows.append(("py_pd_array_signals", f"buy {cnt(r[0],1.0)}, sell {cnt(r[1],1.0)}"))
r = vl.py_fvg_signals(h, l)
rows.append(("py_fvg_signals", f"open bullish gaps {cnt(r[0],1.0)}, bearish {cnt(r[1],1.0)}"))
r = vl.py_breaker_block_signals(o, h, l, c, None)
r1 = vl.py_breaker_block_signals(o, h, l, c, 1)
g = gapped_ohlcv(5000, 3)
rg = [vl.py_breaker_block_signals(*g, lb) for lb in (20, 3, 1)]
rows.append(("py_breaker_block_signals", f"buy {cnt(r[0],1.0)}, sell {cnt(r[1],1.0)} (lookback 20), {cnt(r1[0],1.0)}/{cnt(r1[1],1.0)} (lookback 1); "
             f"gapped bars: lookback 20 buy {cnt(rg[0][0],1.0)}/sell {cnt(rg[0][1],1.0)}, lookback 3 {cnt(rg[1][0],1.0)}/{cnt(rg[1][1],1.0)}, lookback 1 {cnt(rg[2][0],1.0)}/{cnt(rg[2][1],1.0)}"))
r = vl.py_pivot_buy_sell(h, l, c, None)
rows.append(("py_pivot_buy_sell", f"buy {cnt(r[5],1.0)}, sell {cnt(r[6],1.0)}"))
rsi = [50.0 if x != x else x for x in vl.py_rsi(c, 14)]
t, _ = vl.py_detect_divergence(c, rsi, None, None)
rows.append(("py_detect_divergence (close vs RSI 14)", f"bullish {t.count(1)}, bearish {t.count(2)}"))
a, rv, sp = vl.py_volume_filter(v, None)
rows.append(("py_volume_filter", f"above average {sum(a)}, spikes {sum(sp)}"))
hb, hs, _ = vl.py_heikin_ashi_signals(o, h, l, c, None)
rows.append(("py_heikin_ashi_signals", f"buy 1.0 {cnt(hb,1.0)} / 0.5 {cnt(hb,0.5)}; sell 1.0 {cnt(hs,1.0)} / 0.5 {cnt(hs,0.5)}"))
b1, s1 = [float(x == 1.0) for x in dr], [float(x == -1.0) for x in dr]
cb, cs, _ = vl.py_combine_signals(b1, s1, hb, hs, None)
rows.append(("py_combine_signals (SuperTrend side + Heikin-Ashi)", f"buy {cnt(cb,1.0)}, sell {cnt(cs,1.0)}"))
atr = vl.py_atr(h, l, c, 14)
sl, tp = vl.py_calculate_stops(c, atr, cb, cs, None, None)
rows.append(("py_calculate_stops (on the combined set)", f"levels on {sum(x==x for x in sl)} bars"))
ts = vl.py_trailing_stop(c, atr, dr, None)
rows.append(("py_trailing_stop (SuperTrend direction)", f"stop on {sum(x==x for x in ts)} bars"))
r = vl.py_volume_profile_signals(h, l, c, v, None, None)
rows.append(("py_volume_profile_signals", f"buy 1.0 {cnt(r[3],1.0)} / 0.5 {cnt(r[3],0.5)}; sell 1.0 {cnt(r[4],1.0)} / 0.5 {cnt(r[4],0.5)}"))
r = vl.py_general_parameters_signals(h, l, c, None, None, None, None)
rows.append(("py_general_parameters_signals", f"buy {cnt(r[0],1.0)}, sell {cnt(r[1],1.0)}"))
for name, text in rows:
    print(f"| {name} | {text} |")

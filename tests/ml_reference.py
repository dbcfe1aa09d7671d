"""Slow literal references for the models: feature builders, the two
transforms, least squares and ridge in plain Python, and the online
predictors of the ML signal systems."""
import math

NAN = float("nan")


def isnan(x):
    return x != x


def kahan_skip_nan(values):
    s = c = 0.0
    for x in values:
        if isnan(x):
            continue
        y = x - c
        t = s + y
        c = (t - s) - y
        s = t
    return s


def standardize(rows):
    """Column z-scores, population deviation; plain sums below 50 rows, NaN-skipping compensated ones from 50."""
    if not rows or not rows[0]:
        return [list(r) for r in rows]
    r = len(rows)
    total = sum if r < 50 else kahan_skip_nan
    cols = list(zip(*rows))
    out_cols = []
    for col in cols:
        mean = total(col) / r
        sd = math.sqrt(total([(x - mean) ** 2 for x in col]) / r)
        out_cols.append([(x - mean) / sd if sd > 1e-10 else 0.0 for x in col])
    return [list(row) for row in zip(*out_cols)]


def polynomial(rows):
    out = []
    for x in rows:
        d = len(x)
        out.append(list(x) + [x[a] * x[b] for a in range(d) for b in range(a, d)])
    return out


def ret(now, before):
    return (now - before) / before if abs(before) >= 1e-10 else 0.0


def supertrend_features(close, atr, lb):
    n = len(close)
    if lb >= n:
        return [], []
    rows = [close[i:i + lb] + [0.0 if isnan(a) else a for a in atr[i:i + lb]] for i in range(n - lb)]
    y = [ret(close[lb + i], close[lb + i - 1]) for i in range(n - lb)]
    return standardize(rows), y


def atr2_features(close, atr, volume, lb):
    n = len(close)
    if lb >= n:
        return [], []
    avg = [sum(volume[j - lb + 1:j + 1]) / lb if j >= lb - 1 else NAN for j in range(n)]
    rows, y = [], []
    for i in range(n - lb):
        g = lb + i
        ratio = volume[g] / avg[i] if not isnan(avg[i]) and abs(avg[i]) >= 1e-10 else 1.0
        rows.append([0.0 if isnan(atr[g]) else atr[g], ret(close[g], close[g - 1]), ratio])
        y.append(max(-5.0, min(5.0, 100 * (close[g + 1] - close[g]) / close[g])) if g + 1 < n else 0.0)
    return standardize(rows), y


def momentum_features(rsi, lb):
    n = len(rsi)
    if lb >= n:
        return [], []
    rows = [[50.0 if isnan(v) else v for v in rsi[i:i + lb]] for i in range(n - lb)]
    y = [rsi[lb + i] - rsi[lb + i - 1] if not isnan(rsi[lb + i]) and not isnan(rsi[lb + i - 1]) else 0.0
         for i in range(n - lb)]
    return standardize(rows), y


def flat(rows):
    return [x for r in rows for x in r]


def ols(rows, y):
    """Least squares with intercept by modified Gram-Schmidt on [1 | X]; (coefficients, intercept)."""
    a = [[1.0] + list(r) for r in rows]
    m, p = len(a), len(a[0])
    q = [[a[i][j] for i in range(m)] for j in range(p)]
    r = [[0.0] * p for _ in range(p)]
    for j in range(p):
        for k in range(j):
            r[k][j] = sum(q[k][i] * q[j][i] for i in range(m))
            q[j] = [q[j][i] - r[k][j] * q[k][i] for i in range(m)]
        r[j][j] = math.sqrt(sum(v * v for v in q[j]))
        q[j] = [v / r[j][j] for v in q[j]]
    qty = [sum(q[j][i] * y[i] for i in range(m)) for j in range(p)]
    beta = [0.0] * p
    for k in reversed(range(p)):
        beta[k] = (qty[k] - sum(r[k][j] * beta[j] for j in range(k + 1, p))) / r[k][k]
    return beta[1:], beta[0]


def solve(a, b):
    """Plain Gaussian elimination with partial pivoting."""
    n = len(b)
    m = [list(row) + [bi] for row, bi in zip(a, b)]
    for k in range(n):
        p = max(range(k, n), key=lambda i: abs(m[i][k]))
        m[k], m[p] = m[p], m[k]
        for i in range(k + 1, n):
            f = m[i][k] / m[k][k]
            m[i] = [u - f * v for u, v in zip(m[i], m[k])]
    x = [0.0] * n
    for k in reversed(range(n)):
        x[k] = (m[k][n] - sum(m[k][j] * x[j] for j in range(k + 1, n))) / m[k][k]
    return x


def ridge(rows, y, alpha):
    """(Xc'Xc + alpha I) w = Xc'yc on centred data; intercept = mean(y) - mean(X) . w."""
    r, c = len(rows), len(rows[0])
    mu = [sum(row[j] for row in rows) / r for j in range(c)]
    ybar = sum(y) / r
    xc = [[row[j] - mu[j] for j in range(c)] for row in rows]
    yc = [v - ybar for v in y]
    a = [[sum(xr[j] * xr[k] for xr in xc) + (alpha if j == k else 0.0) for k in range(c)] for j in range(c)]
    b = [sum(xr[j] * v for xr, v in zip(xc, yc)) for j in range(c)]
    w = solve(a, b)
    return w, ybar - sum(m * wj for m, wj in zip(mu, w))


def predict(model, rows):
    w, b = model
    return [sum(wj * x for wj, x in zip(w, row)) + b for row in rows]


def online_predict(rows, y, n, lb, window, fit, poly=False):
    """Train on the oldest `window` samples, forecast every sample into bar lb + i."""
    out = [0.0] * n
    if n < window + lb or not rows:
        return out
    if poly:
        rows = polynomial(rows)
    m = min(len(rows), window)
    model = fit(rows[:m], y[:m])
    for i, p in enumerate(predict(model, rows)):
        out[lb + i] = p
    return out


def market(vl, n, seed):
    """Realistic bars with the ATR and RSI (period 14) the models read."""
    from conftest import make_ohlcv
    d = make_ohlcv(n, seed=seed)
    d["atr"] = vl.py_atr(d["high"], d["low"], d["close"], 14)
    d["rsi"] = vl.py_rsi(d["close"], 14)
    return d

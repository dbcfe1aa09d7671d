import math

import pytest

import vorn_library as vl
from conftest import make_ohlcv, same

NAN, INF = float("nan"), float("inf")

# ---- slow literal reference -------------------------------------------------------

KINDS = ["Gartley", "Bat", "Butterfly", "Crab", "DeepCrab", "Shark", "Cypher", "ThreeDrive", "AltBat"]
ZH = ["伽利形态", "蝙蝠形态", "蝴蝶形态", "螃蟹形态", "深蟹形态", "鲨鱼形态", "赛弗形态", "三驱形态", "变体蝙蝠"]
IDEAL = {  # AB/XA, BC/AB, CD/BC, AD/XA
    "Gartley": [(0.618, 0.618), (0.382, 0.886), (1.272, 1.618), (0.786, 0.786)],
    "Bat": [(0.382, 0.5), (0.382, 0.886), (1.618, 2.618), (0.886, 0.886)],
    "Butterfly": [(0.786, 0.786), (0.382, 0.886), (1.618, 2.24), (1.27, 1.618)],
    "Crab": [(0.382, 0.618), (0.382, 0.886), (2.24, 3.618), (1.618, 1.618)],
    "DeepCrab": [(0.886, 0.886), (0.382, 0.886), (2.24, 3.618), (1.618, 1.618)],
    "Shark": [(0.382, 0.618), (1.13, 1.618), (1.618, 2.24), (0.886, 1.13)],
    "Cypher": [(0.382, 0.618), (1.272, 1.414), (0.0, 0.0), (0.786, 0.786)],
    "ThreeDrive": [(1.272, 1.618), (0.618, 0.786), (1.272, 1.618), (1.272, 1.618)],
    "AltBat": [(0.382, 0.382), (0.382, 0.886), (2.0, 3.618), (1.13, 1.13)],
}
SEARCH = ["Gartley", "Bat", "Butterfly", "Crab", "Shark", "Cypher", "DeepCrab", "ThreeDrive", "AltBat"]
CLASSIC = {"Gartley", "Bat", "Butterfly", "Crab", "Cypher"}


def ref_swings(h, l, lb, rb):
    out = []
    for i in range(lb, len(h) - rb):
        others = [j for j in range(i - lb, i + rb + 1) if j != i]
        if all(h[i] >= h[j] for j in others):
            out.append((i, h[i], True))
        if all(l[i] <= l[j] for j in others):
            out.append((i, l[i], False))
    return out


def div(a, b):
    return 0.0 if b < 1e-10 else a / b


def passes(kind, r, rng):
    lo, hi = rng
    if kind in CLASSIC and lo == hi:
        return abs(r - lo) <= 0.03
    return lo - 0.03 <= r <= hi + 0.03


def ref_ratios(kind, p):
    x, a, b, c, d = (q[1] for q in p)
    r = {"AB/XA": div(abs(b - a), abs(a - x)), "BC/AB": div(abs(c - b), abs(b - a))}
    if kind == "Cypher":
        r["CD/XC"] = div(abs(d - c), abs(c - x))
    else:
        r["CD/BC"] = div(abs(d - c), abs(c - b))
    r["AD/XA"] = div(abs(d - a), abs(a - x))
    return r


def ref_matches(kind, p):
    ab, bc, cd, ad = IDEAL[kind]
    r = ref_ratios(kind, p)
    cd_ok = abs(r["CD/XC"] - 0.786) <= 0.03 if kind == "Cypher" else passes(kind, r["CD/BC"], cd)
    return passes(kind, r["AB/XA"], ab) and passes(kind, r["BC/AB"], bc) and cd_ok and passes(kind, r["AD/XA"], ad)


def alternating(w):
    return all(w[k][2] != w[k + 1][2] for k in range(len(w) - 1))


def ref_complete(swings):
    found = [(kind, swings[i - 4:i + 1]) for kind in SEARCH for i in range(4, len(swings))
             if alternating(swings[i - 4:i + 1]) and ref_matches(kind, swings[i - 4:i + 1])]
    return sorted(found, key=lambda f: f[1][4][0])


def mid(rng):
    return (rng[0] + rng[1]) * 0.5


def ref_prz(kind, x, a, b, c):
    (xi, xp, xh), (_, ap, _), (_, bp, bh), (_, cp, _) = x, a, b, c
    sx, sb = (1.0 if xh else -1.0), (1.0 if bh else -1.0)
    ad, cd = IDEAL[kind][3], IDEAL[kind][2]
    z1 = sorted([ap + sx * k * abs(ap - xp) for k in ad])
    if kind == "Cypher":  # zones 1 and 3: C itself would keep the zone from ever containing D
        z2 = [cp + sx * 0.786 * abs(cp - xp)] * 2
    else:
        z2 = sorted([cp + sb * k * abs(cp - bp) for k in cd])
    lo, hi = max(z1[0], z2[0]), min(z1[1], z2[1])
    if lo > hi:
        m = ((z1[0] + z1[1]) / 2 + (z2[0] + z2[1]) / 2) / 2
        lo, hi = m - 0.05 * abs(ap - xp), m + 0.05 * abs(ap - xp)
    return hi, lo, (lo + hi) / 2


def ref_probability(kind, r):
    ab, bc, cd, ad = (mid(x) for x in IDEAL[kind])
    score = lambda v, m: 1 - min(abs(v - m) / max(m, 0.001), 1)  # noqa: E731
    p = 0.3 * score(r["AB/XA"], ab) + 0.2 * score(r["BC/AB"], bc)
    if "CD/BC" in r and cd > 0:
        p += 0.2 * (1 - min(abs(r["CD/BC"] - cd) / cd, 1))
    return p + 0.3 * score(r["AD/XA"], ad)


def ref_forming(swings):
    out = []
    for s in range(max(0, len(swings) - 50), len(swings) - 3):
        w = swings[s:s + 4]
        if not alternating(w):
            continue
        (_, xp, xh), (_, ap, _), (_, bp, _), (_, cp, _) = w
        ab, bc = div(abs(bp - ap), abs(ap - xp)), div(abs(cp - bp), abs(bp - ap))
        for kind in KINDS:
            rab, rbc = IDEAL[kind][0], IDEAL[kind][1]
            if rab[0] - 0.03 <= ab <= rab[1] + 0.03 and rbc[0] - 0.03 <= bc <= rbc[1] + 0.03:
                dbc = abs(bc - mid(rbc)) / max(mid(rbc), 0.001)
                dab = abs(ab - mid(rab)) / max(mid(rab), 0.001)
                out.append((kind, w, 0.7 * ((1 - min(dbc, 1)) + (1 - min(dab, 1))) / 2))
    return out


def ref_patterns(h, l, lb, rb, include_forming=True):
    swings = ref_swings(h, l, lb, rb)
    rows = []
    for kind, w in ref_complete(swings):
        x, a, b, c, d = w
        bull = not x[2]
        diff = abs(d[1] - c[1]) if bull else -abs(d[1] - c[1])
        rows.append(dict(pattern_type=kind, is_bullish=bull, state="complete", points=w,
                         prz=ref_prz(kind, x, a, b, c), probability=ref_probability(kind, ref_ratios(kind, w)),
                         target_prices=[d[1] + 0.382 * diff, d[1] + 0.618 * diff, c[1]],
                         stop_loss=d[1] * (0.98 if bull else 1.02)))
    if include_forming:
        for kind, w, p in ref_forming(swings):
            rows.append(dict(pattern_type=kind, is_bullish=not w[0][2], state="forming", points=w,
                             prz=ref_prz(kind, *w), probability=p, target_prices=[], stop_loss=None))
    return sorted(rows, key=lambda r: r["points"][-1][0])


def close(a, b):
    return a == pytest.approx(b, rel=1e-12, abs=1e-12)


def assert_pattern(obj, ref):
    pts = ref["points"]
    assert (obj.pattern_type, obj.is_bullish, obj.state) == (ref["pattern_type"], ref["is_bullish"], ref["state"])
    assert obj.pattern_type_zh == ZH[KINDS.index(ref["pattern_type"])]
    assert [obj.x_index, obj.a_index, obj.b_index, obj.c_index] == [p[0] for p in pts[:4]]
    assert [obj.x_price, obj.a_price, obj.b_price, obj.c_price] == [p[1] for p in pts[:4]]
    if ref["state"] == "complete":
        assert (obj.d_index, obj.d_price) == pts[4][:2]
        assert close(obj.target_prices, ref["target_prices"]) and close(obj.stop_loss, ref["stop_loss"])
    else:
        assert obj.d_index is None and obj.d_price is None and obj.target_prices == [] and obj.stop_loss is None
    assert close((obj.prz_high, obj.prz_low, obj.prz_center), ref["prz"])
    assert close(obj.probability, ref["probability"])


# ---- ideal shapes -----------------------------------------------------------------

def zigzag(prices, step=10, lead=10):
    """Bars through the given swing prices, straight lines between them; high = low = the line."""
    first_dir = 1.0 if prices[1] > prices[0] else -1.0
    pts = [prices[0] + first_dir * 5.0] + list(prices) + [prices[-1] + (prices[-2] - prices[-1]) * 0.5]
    line = []
    for k in range(len(pts) - 1):
        span = lead if k in (0, len(pts) - 2) else step
        line += [pts[k] + (pts[k + 1] - pts[k]) * t / span for t in range(span)]
    line.append(pts[-1])
    return line, [lead + step * k for k in range(len(prices))]


def grid(rng, steps=12):
    return [rng[0] + (rng[1] - rng[0]) * k / steps for k in range(steps + 1)]


def ideal_shape(kind, ad_xa=None, bullish=True):
    """X, A, B, C, D within the kind's ideal ranges: a match whose zone holds D, most probable first."""
    ab_r, bc_r, cd_r, ad_r = IDEAL[kind]
    best = None
    for ab in grid(ab_r):
        for bc in grid(bc_r):
            x, a = 100.0, 110.0
            b = a - ab * (a - x)
            c = b + bc * (a - b)
            ads = [None] if kind == "Cypher" else ([ad_xa] if ad_xa is not None else grid(ad_r))
            for ad in ads:
                d = c - 0.786 * (c - x) if ad is None else a - ad * (a - x)
                w = [(k, p, k % 2 == 1) for k, p in enumerate([x, a, b, c, d])]
                if ad_xa is None and not ref_matches(kind, w):
                    continue
                hi, lo, _ = ref_prz(kind, *w[:4])
                score = (lo <= d <= hi, ref_probability(kind, ref_ratios(kind, w)))
                if best is None or score > best[0]:
                    best = (score, [x, a, b, c, d])
    prices = best[1]
    return prices if bullish else [200.0 - p for p in prices]


@pytest.mark.parametrize("bullish", [True, False])
@pytest.mark.parametrize("kind", KINDS)
def test_each_kind_fires_on_its_ideal_shape(kind, bullish):
    prices = ideal_shape(kind, bullish=bullish)
    line, bars = zigzag(prices)
    assert vl.py_swing_points(line, line, 3, 3) == [(i, p, (k % 2 == 1) == bullish)
                                                     for k, (i, p) in enumerate(zip(bars, [line[b] for b in bars]))]
    patterns = [p for p in vl.py_harmonics_patterns(line, line, 3, 3, False) if p.pattern_type == kind]
    assert len(patterns) == 1
    p = patterns[0]
    assert p.is_bullish is bullish and p.d_index == bars[4]
    ref = [r for r in ref_patterns(line, line, 3, 3, False) if r["pattern_type"] == kind]
    assert_pattern(p, ref[0])
    assert p.probability >= 0.75
    if kind == "Cypher":
        assert p.probability <= 0.8
    # The reversal zone of the ideal shape holds D.
    assert p.prz_low - 1e-9 <= p.d_price <= p.prz_high + 1e-9
    signals, upper, lower, prob = vl.py_harmonics(line, line, line, 3, 3, 0.0)
    assert signals[bars[4]] == (1.0 if bullish else -1.0) and upper[bars[4]] >= lower[bars[4]]


@pytest.mark.parametrize("kind", [k for k in KINDS if k != "Cypher"])
def test_each_kind_misses_just_outside_its_tolerance(kind):
    hi = IDEAL[kind][3][1]
    line, _ = zigzag(ideal_shape(kind, ad_xa=hi + 0.035))
    kinds = [p.pattern_type for p in vl.py_harmonics_patterns(line, line, 3, 3, False)]
    assert kind not in kinds


def test_cypher_misses_when_cd_leaves_its_tolerance():
    x, a, b, c, _ = ideal_shape("Cypher")
    d = c - (0.786 + 0.035) * (c - x)
    line, _ = zigzag([x, a, b, c, d])
    assert "Cypher" not in [p.pattern_type for p in vl.py_harmonics_patterns(line, line, 3, 3, False)]


def test_gartley_of_the_worked_example():
    line, bars = zigzag([100.0, 110.0, 104.0, 108.0, 102.14])
    complete = [p for p in vl.py_harmonics_patterns(line, line, 3, 3, True) if p.state == "complete"]
    g = [p for p in complete if p.pattern_type == "Gartley"][0]
    assert g.prz_high == pytest.approx(102.14) and g.prz_low == pytest.approx(102.14)
    assert g.target_prices == pytest.approx([104.37852, 105.76148, 108.0])
    assert g.stop_loss == pytest.approx(100.0972)
    assert g.d_index == bars[4] and g.is_bullish


def test_single_valued_ideals_use_the_distance_form():
    # AB/XA of 0.648 + a hair is outside Gartley's 0.618 +- 0.03; 0.647 is inside.
    for ab, inside in ((0.647, True), (0.6485, False)):
        x, a = 100.0, 110.0
        b = a - ab * 10
        c = b + 0.6 * (a - b)
        line, _ = zigzag([x, a, b, c, a - 7.86])
        kinds = [p.pattern_type for p in vl.py_harmonics_patterns(line, line, 3, 3, False)]
        assert ("Gartley" in kinds) is inside


# ---- realistic data against the reference ------------------------------------------

@pytest.fixture(scope="module")
def bars():
    return make_ohlcv(3000, seed=7)


@pytest.mark.parametrize("lb, rb", [(2, 2), (1, 3), (5, 5)])
def test_swing_points_against_reference(bars, lb, rb):
    h, l = bars["high"][:600], bars["low"][:600]
    assert vl.py_swing_points(h, l, lb, rb) == ref_swings(h, l, lb, rb)


@pytest.mark.parametrize("include_forming", [True, False, None])
def test_patterns_against_reference(bars, include_forming):
    h, l = bars["high"], bars["low"]
    got = vl.py_harmonics_patterns(h, l, 1, 1, include_forming)
    ref = ref_patterns(h, l, 1, 1, include_forming is not False)
    assert len(got) == len(ref)
    assert sum(r["state"] == "complete" for r in ref) >= 5
    for obj, r in zip(got, ref):
        assert_pattern(obj, r)


def test_harmonics_against_reference(bars):
    h, l, c = bars["high"], bars["low"], bars["close"]
    n = len(h)
    for min_p in (0.0, 0.5, 0.9):
        signals, upper, lower, prob = vl.py_harmonics(h, l, c, 1, 1, min_p)
        swings = ref_swings(h, l, 1, 1)
        e_sig, e_up, e_lo, e_p = [0.0] * n, [NAN] * n, [NAN] * n, [NAN] * n
        for kind, w in ref_complete(swings):
            p = ref_probability(kind, ref_ratios(kind, w))
            if p >= min_p:
                d = w[4][0]
                e_sig[d] = 1.0 if not w[0][2] else -1.0
                e_up[d], e_lo[d], _ = ref_prz(kind, *w[:4])
                e_p[d] = p
        if e_sig[-1] == 0 and math.isnan(e_up[-1]):
            # The newest forming pattern (latest window, first kind in it) that is likely enough.
            cands = [f for f in ref_forming(swings) if f[2] >= 0.5 * min_p]
            if cands:
                newest = [f for f in cands if f[1] == cands[-1][1]][0]
                e_up[-1], e_lo[-1], _ = ref_prz(newest[0], *newest[1])
                e_p[-1] = newest[2]
        assert signals == e_sig
        for got, exp in ((upper, e_up), (lower, e_lo), (prob, e_p)):
            assert all((math.isnan(g) and math.isnan(e)) or close(g, e) for g, e in zip(got, exp))
        if min_p == 0.0:
            assert sum(1 for s in signals if s) >= 5 and not math.isnan(upper[-1])


def test_forming_level_at_the_last_bar_is_the_newest_setup(bars):
    h, l, c = bars["high"], bars["low"], bars["close"]
    _, upper, lower, prob = vl.py_harmonics(h, l, c, 5, 5, 0.0)
    forming = [p for p in vl.py_harmonics_patterns(h, l, 5, 5, True) if p.state == "forming"]
    newest = max(p.c_index for p in forming)
    first_newest = [p for p in forming if p.c_index == newest][0]
    assert (upper[-1], lower[-1], prob[-1]) == (first_newest.prz_high, first_newest.prz_low, first_newest.probability)


# ---- edges and errors -----------------------------------------------------------------

def test_swing_point_edges():
    rising = [float(i) for i in range(30)]
    assert vl.py_swing_points(rising, rising) == []
    flat = [5.0] * 20
    got = vl.py_swing_points(flat, flat, 2, 3)
    assert got == [p for i in range(2, 17) for p in ((i, 5.0, True), (i, 5.0, False))]
    assert vl.py_swing_points(flat, flat, None, None) == vl.py_swing_points(flat, flat, 5, 5)


def test_defaults_and_none():
    d = make_ohlcv(400)
    h, l, c = d["high"], d["low"], d["close"]
    assert same(vl.py_harmonics(h, l, c), vl.py_harmonics(h, l, c, 5, 5, 0.5))
    assert same(vl.py_harmonics(h, l, c, None, None, None), vl.py_harmonics(h, l, c, 5, 5, 0.5))
    a = vl.py_harmonics_patterns(h, l)
    b = vl.py_harmonics_patterns(h, l, None, None, None)
    assert [repr(x) for x in a] == [repr(x) for x in b] and any(x.state == "forming" for x in a)
    assert all(x.state == "complete" for x in vl.py_harmonics_patterns(h, l, 2, 2, False))


def test_pattern_objects_are_read_only():
    line, _ = zigzag(ideal_shape("Bat"))
    p = vl.py_harmonics_patterns(line, line, 3, 3)[0]
    with pytest.raises(AttributeError):
        p.probability = 1.0
    with pytest.raises(TypeError, match="cannot create 'vorn_library.PyHarmonicPattern' instances"):
        vl.PyHarmonicPattern()
    p.target_prices.append(1.0)
    assert len(p.target_prices) in (0, 3)
    assert vl.PyHarmonicPattern.__text_signature__ == "()"
    assert repr(p).startswith("PyHarmonicPattern(")


BIG = 2**64 - 1
TEN = [float(i % 3) for i in range(10)]


@pytest.mark.parametrize("args, message", [
    (([], [1.0]), "Empty input: high cannot be empty"),
    (([NAN], []), "Invalid value at index 0: high contains non-finite value: NaN"),
    (([1.0], []), "Empty input: low cannot be empty"),
    (([1.0, 2.0], [1.0]), "Length mismatch: high=2, low=1"),
    (([1.0], [-INF]), "Invalid value at index 0: low contains non-finite value: -inf"),
    ((TEN, TEN), "Insufficient data: need at least 11 elements, got 10"),
    ((TEN, TEN, 0, 0), "Invalid period: 0 (must be > 0 and <= data length 10)"),
    ((TEN, TEN, 1, 0), "Invalid period: 0 (must be > 0 and <= data length 10)"),
    ((TEN, TEN, BIG, 1), "Invalid value at index 0: left_bars + right_bars overflow"),
    ((TEN, TEN, BIG - 1, 1), "Invalid value at index 0: left_bars + right_bars overflow"),
    ((TEN, TEN, 2**63, 2**63 - 1), "Invalid value at index 0: left_bars + right_bars overflow"),
    ((TEN, TEN, BIG - 2, 1), "Insufficient data: need at least 18446744073709551615 elements, got 10"),
    ((TEN, TEN, 4, 5), "Insufficient data: need at least 10 elements, got 10") if False else
    ((TEN, TEN, 5, 5), "Insufficient data: need at least 11 elements, got 10"),
])
def test_swing_errors_reach_every_function(args, message):
    h, l, *rest = args
    calls = [lambda: vl.py_swing_points(h, l, *rest), lambda: vl.py_harmonics_patterns(h, l, *rest)]
    if h and l and len(h) == len(l):
        calls.append(lambda: vl.py_harmonics(h, l, h, *rest))
    for call in calls:
        with pytest.raises(ValueError) as info:
            call()
        assert str(info.value) == message


@pytest.mark.parametrize("args, message", [
    (([1.0] * 20, [1.0] * 20, [], 5, 5, 0.5), "Empty input: close cannot be empty"),
    (([1.0] * 20, [1.0] * 20, [1.0] * 19, 5, 5, 0.5), "Length mismatch: high=20, close=19"),
    (([1.0] * 20, [1.0] * 20, [1.0] * 20, 0, 5, 1.5),
     "Parameter min_probability out of range: 1.5 (valid range: 0..1)"),
    (([1.0] * 20, [1.0] * 20, [1.0] * 20, 0, 5, -0.1),
     "Parameter min_probability out of range: -0.1 (valid range: 0..1)"),
    (([1.0] * 20, [1.0] * 20, [1.0] * 20, 5, 5, NAN),
     "Parameter min_probability out of range: NaN (valid range: 0..1)"),
    (([float(i) for i in range(20)],) * 3 + (2, 2, 0.5), "Insufficient data: need at least 5 elements, got 0"),
])
def test_harmonics_errors(args, message):
    with pytest.raises(ValueError) as info:
        vl.py_harmonics(*args)
    assert str(info.value) == message


def test_too_few_swings_fail_rather_than_return_empty():
    line, _ = zigzag([100.0, 110.0, 104.0, 108.0])
    assert len(vl.py_swing_points(line, line, 3, 3)) == 4
    with pytest.raises(ValueError, match=r"^Insufficient data: need at least 5 elements, got 4$"):
        vl.py_harmonics_patterns(line, line, 3, 3)

/*
 * Finds swing highs and lows in a high/low series and matches runs of alternating swings against
 * nine Fibonacci-ratio templates held in kIdeal, indexed by the PatternKind value.
 * detect_swing_points feeds both complete_patterns, which uses five-point X..D windows, and
 * forming_patterns, which uses four-point X..C windows. calculate_prz and
 * calc_completion_probability then score what was found. harmonics condenses the results into
 * per-bar series, and harmonics_patterns into records with reversal zones, targets and stops. Both
 * detect swings once and pass the same list to both pattern searches.
 */
#include "indicators/harmonics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "utils/stats.hpp"

namespace vorn {

namespace {

// One ideal ratio interval; lo == hi marks a single-valued ideal, and mid() is the centre that the
// probability scores measure distance from.
struct Range {
    double lo, hi;
    double mid() const { return (lo + hi) * 0.5; }
};
// One Range per leg ratio; Cypher's cd_bc row is {0, 0} and is never tested, because match and
// calculate_prz use CD/XC for it instead.
struct Ideal {
    Range ab_xa, bc_ab, cd_bc, ad_xa;
};

// By kind id: Gartley, Bat, Butterfly, Crab, DeepCrab, Shark, Cypher, ThreeDrive, AltBat.
constexpr Ideal kIdeal[kPatternKinds] = {
    {{0.618, 0.618}, {0.382, 0.886}, {1.272, 1.618}, {0.786, 0.786}},
    {{0.382, 0.5}, {0.382, 0.886}, {1.618, 2.618}, {0.886, 0.886}},
    {{0.786, 0.786}, {0.382, 0.886}, {1.618, 2.24}, {1.27, 1.618}},
    {{0.382, 0.618}, {0.382, 0.886}, {2.24, 3.618}, {1.618, 1.618}},
    {{0.886, 0.886}, {0.382, 0.886}, {2.24, 3.618}, {1.618, 1.618}},
    {{0.382, 0.618}, {1.13, 1.618}, {1.618, 2.24}, {0.886, 1.13}},
    {{0.382, 0.618}, {1.272, 1.414}, {0.0, 0.0}, {0.786, 0.786}},
    {{1.272, 1.618}, {0.618, 0.786}, {1.272, 1.618}, {1.272, 1.618}},
    {{0.382, 0.382}, {0.382, 0.886}, {2.0, 3.618}, {1.13, 1.13}},
};

// Both name tables follow the enum order, so a kind's underlying value picks its entry.
constexpr const char* kNames[kPatternKinds] = {"Gartley", "Bat",    "Butterfly",  "Crab",  "DeepCrab",
                                               "Shark",   "Cypher", "ThreeDrive", "AltBat"};
constexpr const char* kNamesZh[kPatternKinds] = {"伽利形态", "蝙蝠形态", "蝴蝶形态", "螃蟹形态", "深蟹形态",
                                                 "鲨鱼形态", "赛弗形态", "三驱形态", "变体蝙蝠"};

// The order in which complete patterns are searched (and listed for one D).
constexpr PatternKind kSearchOrder[kPatternKinds] = {
    PatternKind::Gartley, PatternKind::Bat,      PatternKind::Butterfly,  PatternKind::Crab,   PatternKind::Shark,
    PatternKind::Cypher,  PatternKind::DeepCrab, PatternKind::ThreeDrive, PatternKind::AltBat};

// Absolute slack on every ratio: Gartley's AB/XA ideal of 0.618 accepts 0.588 to 0.648.
constexpr double kTolerance = 0.03;

// The enum value indexes the table directly, so the rows of kIdeal must stay in enum order.
const Ideal& ideal(PatternKind kind) { return kIdeal[static_cast<std::size_t>(kind)]; }

// Denominators are absolute lengths, so only a zero-length leg falls under kEps; its ratio becomes
// 0, which fails every range whose lower bound exceeds the tolerance.
double ratio(double num, double den) { return den < kEps ? 0.0 : num / den; }

// The ideal range widened by the tolerance on each side, bounds inclusive.
bool in_widened(double r, const Range& range) { return r >= range.lo - kTolerance && r <= range.hi + kTolerance; }

// The five classic kinds write a single-valued ideal as a distance from it;
// every other test is the widened range (the two differ in the last bit).
bool passes(PatternKind kind, double r, const Range& range) {
    const bool classic = kind == PatternKind::Gartley || kind == PatternKind::Bat || kind == PatternKind::Butterfly ||
                         kind == PatternKind::Crab || kind == PatternKind::Cypher;
    if (classic && range.lo == range.hi) return std::fabs(r - range.lo) <= kTolerance;
    return in_widened(r, range);
}

// s points at five consecutive swings X, A, B, C, D. Example: X=100 (low), A=110, B=103.82, C=108,
// D=102.14 gives AB/XA 0.618, BC/AB 0.676, AD/XA 0.786 and CD/BC 1.402, which is a Gartley.
std::optional<HarmonicPattern> match(PatternKind kind, const SwingPoint* s) {
    const SwingPoint &x = s[0], &a = s[1], &b = s[2], &c = s[3], &d = s[4];
    const Ideal& id = ideal(kind);
    const double xa = std::fabs(a.price - x.price);
    RatioMap r;
    r.ab_xa = ratio(std::fabs(b.price - a.price), xa);
    r.bc_ab = ratio(std::fabs(c.price - b.price), std::fabs(b.price - a.price));
    r.ad_xa = ratio(std::fabs(d.price - a.price), xa);
    if (!passes(kind, *r.ab_xa, id.ab_xa) || !passes(kind, *r.bc_ab, id.bc_ab) || !passes(kind, *r.ad_xa, id.ad_xa))
        return std::nullopt;
    // Cypher is judged on CD against XC, with a fixed 0.786 ideal, rather than on CD/BC.
    if (kind == PatternKind::Cypher) {
        r.cd_xc = ratio(std::fabs(d.price - c.price), std::fabs(c.price - x.price));
        if (!(std::fabs(*r.cd_xc - 0.786) <= kTolerance)) return std::nullopt;
    } else {
        r.cd_bc = ratio(std::fabs(d.price - c.price), std::fabs(c.price - b.price));
        if (!passes(kind, *r.cd_bc, id.cd_bc)) return std::nullopt;
    }
    // A bullish pattern starts at a swing low, so with alternation D is also a low.
    return HarmonicPattern{kind, x, a, b, c, d, r, !x.is_high};
}

// Every neighbouring pair must switch between high and low; two highs in a row reject the window.
bool alternates(const SwingPoint* s, std::size_t count) {
    for (std::size_t k = 0; k + 1 < count; ++k)
        if (s[k].is_high == s[k + 1].is_high) return false;
    return true;
}

// Fewer than five swings cannot form one window and report InsufficientData.
Result<std::vector<HarmonicPattern>> complete_patterns(const std::vector<SwingPoint>& swings) {
    if (swings.size() < 5) return fail(err::InsufficientData{5, swings.size()});
    std::vector<HarmonicPattern> out;
    // Each kind scans every window, then a stable sort by D: a window that fits
    // several kinds lists them in the search order.
    for (PatternKind kind : kSearchOrder)
        for (std::size_t i = 4; i < swings.size(); ++i) {
            // The window ends at swing i, so it covers swings i-4 .. i.
            const SwingPoint* w = &swings[i - 4];
            if (!alternates(w, 5)) continue;
            if (auto p = match(kind, w)) out.push_back(*p);
        }
    std::stable_sort(out.begin(), out.end(),
                     [](const HarmonicPattern& l, const HarmonicPattern& r) { return l.d.index < r.d.index; });
    return out;
}

// Only AB/XA and BC/AB exist without D, so each kind is tested with plain widened ranges in enum
// order; one window can yield several records. The probability is capped at 0.7. Example: Gartley
// with AB/XA 0.618 scores 1, and BC/AB 0.5 against mid 0.634 scores 0.789, giving 0.7 × 0.894 =
// 0.626.
Result<std::vector<HarmonicPatternExt>> forming_patterns(const std::vector<SwingPoint>& swings) {
    const std::size_t count = swings.size();
    if (count < 4) return fail(err::InsufficientData{4, count});
    std::vector<HarmonicPatternExt> out;
    // With more than 50 swings the windows start at count - 50, so at most 47 four-point windows
    // are checked.
    for (std::size_t start = count > 50 ? count - 50 : 0; start + 4 <= count; ++start) {
        const SwingPoint* w = &swings[start];
        if (!alternates(w, 4)) continue;
        const SwingPoint &x = w[0], &a = w[1], &b = w[2], &c = w[3];
        const double ab_xa = ratio(std::fabs(b.price - a.price), std::fabs(a.price - x.price));
        const double bc_ab = ratio(std::fabs(c.price - b.price), std::fabs(b.price - a.price));
        for (std::size_t k = 0; k < kPatternKinds; ++k) {
            const auto kind = static_cast<PatternKind>(k);
            const Ideal& id = ideal(kind);
            if (!in_widened(ab_xa, id.ab_xa) || !in_widened(bc_ab, id.bc_ab)) continue;
            const double d_bc = std::fabs(bc_ab - id.bc_ab.mid()) / std::max(id.bc_ab.mid(), 0.001);
            const double d_ab = std::fabs(ab_xa - id.ab_xa.mid()) / std::max(id.ab_xa.mid(), 0.001);
            HarmonicPatternExt p;
            // Every forming record carries a PRZ projected from X..C, while d stays empty and
            // complete stays false.
            p.prz = calculate_prz(x.is_high, b.is_high, kind, x.price, a.price, b.price, c.price);
            p.x = x, p.a = a, p.b = b, p.c = c;
            p.ratios.ab_xa = ab_xa;
            p.ratios.bc_ab = bc_ab;
            p.probability = 0.7 * ((1.0 - std::min(d_bc, 1.0)) + (1.0 - std::min(d_ab, 1.0))) / 2.0;
            p.is_bullish = !x.is_high;
            p.kind = kind;
            out.push_back(std::move(p));
        }
    }
    return out;
}

// Targets run from D back toward C. Example: bullish, D=102.14 and C=108 give diff 5.86 and
// targets 104.38, 105.76 and 108. The stop sits 2% beyond D, at 100.10.
HarmonicPatternExt with_levels(const HarmonicPattern& p) {
    HarmonicPatternExt e;
    e.prz = calculate_prz(p.x.is_high, p.b.is_high, p.kind, p.x.price, p.a.price, p.b.price, p.c.price);
    const double diff = p.is_bullish ? std::fabs(p.d.price - p.c.price) : -std::fabs(p.d.price - p.c.price);
    e.target_prices = {p.d.price + 0.382 * diff, p.d.price + 0.618 * diff, p.c.price};
    e.stop_loss = p.d.price * (p.is_bullish ? 0.98 : 1.02);
    e.x = p.x, e.a = p.a, e.b = p.b, e.c = p.c, e.d = p.d;
    e.ratios = p.ratios;
    e.probability = calc_completion_probability(p.ratios, p.kind);
    e.complete = true;
    e.is_bullish = p.is_bullish;
    e.kind = p.kind;
    return e;
}

}  // namespace

// Both lookups index by the enum value; a value outside the nine kinds would read past the tables.
const char* pattern_name(PatternKind kind) { return kNames[static_cast<std::size_t>(kind)]; }
const char* pattern_name_zh(PatternKind kind) { return kNamesZh[static_cast<std::size_t>(kind)]; }

// Only high is checked with validate_series; low is checked for length only. Output is in bar
// order, and a bar that is both the highest high and the lowest low of its window gives two
// points, the high first.
Result<std::vector<SwingPoint>> detect_swing_points(SeriesView high, SeriesView low, std::uint64_t left_bars,
                                                    std::uint64_t right_bars) {
    VORN_CHECK(validate_series(high, "high"));
    VORN_CHECK(validate_lengths_match({{high, "high"}, {low, "low"}}));
    const std::size_t n = high.size();
    if (left_bars == 0) return fail(err::InvalidPeriod{0, n});
    if (right_bars == 0) return fail(err::InvalidPeriod{0, n});
    // The window is left + right + 1 bars: neither sum may wrap.
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // The first test catches left + right wrapping; the second catches the + 1 that forms the
    // window wrapping.
    if (left_bars > kMax - right_bars || left_bars + right_bars == kMax)
        return fail(err::InvalidValue{0, "left_bars + right_bars overflow"});
    const std::uint64_t window = left_bars + right_bars + 1;
    if (n < window) return fail(err::InsufficientData{window, n});
    // A bar is a swing high when it equals the highest high of the window
    // around it (ties count), so one rolling pass replaces the neighbour scan
    // and the cost does not grow with the window.
    const Series highest = rolling_max(high, window);
    const Series lowest = rolling_min(low, window);
    std::vector<SwingPoint> out;
    // Reading the rolling result at i + right_bars centres the window on i, with left_bars bars
    // before and right_bars after. The first left_bars and last right_bars bars can never be
    // swings.
    for (std::size_t i = left_bars; i + right_bars < n; ++i) {
        if (high[i] >= highest[i + right_bars]) out.push_back({i, high[i], true});
        if (low[i] <= lowest[i + right_bars]) out.push_back({i, low[i], false});
    }
    return out;
}

Result<std::vector<HarmonicPattern>> detect_all_harmonics(SeriesView high, SeriesView low,
                                                          std::uint64_t left_bars, std::uint64_t right_bars) {
    VORN_TRY_ASSIGN(swings, detect_swing_points(high, low, left_bars, right_bars));
    return complete_patterns(swings);
}

Result<std::vector<HarmonicPatternExt>> detect_forming_patterns(SeriesView high, SeriesView low,
                                                                std::uint64_t left_bars, std::uint64_t right_bars) {
    VORN_TRY_ASSIGN(swings, detect_swing_points(high, low, left_bars, right_bars));
    return forming_patterns(swings);
}

// Intersects two zones: AD/XA projected from A and CD/BC projected from C. Example: bullish X=100,
// A=110, B=103.82, C=108 for a Gartley gives the AD point 102.14 and the CD zone 101.24..102.68,
// so the PRZ collapses to 102.14.
Prz calculate_prz(bool x_is_high, bool b_is_high, PatternKind kind, double x, double a, double b, double c) {
    const Ideal& id = ideal(kind);
    const double s_x = x_is_high ? 1.0 : -1.0;  // from A the projection runs back toward X
    const double s_b = b_is_high ? 1.0 : -1.0;
    const double xa = std::fabs(a - x);
    struct Zone {
        double lo, hi;
    };
    auto zone = [](double base, double sign, double len, const Range& k) {
        const double p = base + sign * k.lo * len, q = base + sign * k.hi * len;
        return Zone{std::min(p, q), std::max(p, q)};
    };
    Zone zones[2];
    zones[0] = zone(a, s_x, xa, id.ad_xa);
    if (kind == PatternKind::Cypher) {
        // Cypher's CD/BC projection is the single point C, which would drag
        // the zone toward C and never contain D: its second zone is the
        // 0.786 retracement of XC instead.
        const double p = c + s_x * 0.786 * std::fabs(c - x);
        zones[1] = {p, p};
    } else {
        zones[1] = zone(c, s_b, std::fabs(c - b), id.cd_bc);
    }
    double lo = std::max(zones[0].lo, zones[1].lo);
    double hi = std::min(zones[0].hi, zones[1].hi);
    // Disjoint zones fall back to a band 10% of XA wide, centred on the mean of the two zone
    // midpoints.
    if (lo > hi) {
        const double m = ((zones[0].lo + zones[0].hi) * 0.5 + (zones[1].lo + zones[1].hi) * 0.5) / 2.0;
        lo = m - 0.05 * xa;
        hi = m + 0.05 * xa;
    }
    return {hi, lo, (lo + hi) * 0.5};
}

// Weights 0.3, 0.2, 0.2 and 0.3 sum to 1, and each term falls linearly with relative distance from
// the range centre, floored at 0. For the Gartley example the terms are 0.3 + 0.187 + 0.194 + 0.3,
// which is about 0.98.
double calc_completion_probability(const RatioMap& r, PatternKind kind) {
    if (r.empty()) return 0.0;
    const Ideal& id = ideal(kind);
    auto score = [](double v, double mid) { return 1.0 - std::min(std::fabs(v - mid) / std::max(mid, 0.001), 1.0); };
    double p = 0.0;
    if (r.ab_xa) p += 0.3 * score(*r.ab_xa, id.ab_xa.mid());
    if (r.bc_ab) p += 0.2 * score(*r.bc_ab, id.bc_ab.mid());
    // Cypher carries CD/XC instead, which no term scores: it tops out at 0.8.
    if (r.cd_bc && id.cd_bc.mid() > 0.0) {
        const double mid = id.cd_bc.mid();
        p += 0.2 * (1.0 - std::min(std::fabs(*r.cd_bc - mid) / mid, 1.0));
    }
    if (r.ad_xa) p += 0.3 * score(*r.ad_xa, id.ad_xa.mid());
    return p;
}

// Bars without a pattern keep signal 0 and NaN for the PRZ bounds and the probability. Each
// complete pattern marks its D bar with +1 or -1.
Result<HarmonicSignals> harmonics(SeriesView high, SeriesView low, SeriesView close,
                                  std::uint64_t left_bars, std::uint64_t right_bars, double min_probability) {
    VORN_CHECK(validate_series(high, "high"));
    VORN_CHECK(validate_hlc(high, low, close));  // close takes part in validation only
    if (!(min_probability >= 0.0 && min_probability <= 1.0))  // NaN included
        return fail(err::ParameterOutOfRange{"min_probability", min_probability, 0.0, 1.0});
    VORN_TRY_ASSIGN(swings, detect_swing_points(high, low, left_bars, right_bars));
    VORN_TRY_ASSIGN(complete, complete_patterns(swings));
    VORN_TRY_ASSIGN(forming, forming_patterns(swings));
    const std::size_t n = high.size();
    HarmonicSignals out{Series(n, 0.0), Series(n, kNaN), Series(n, kNaN), Series(n, kNaN)};
    for (const HarmonicPattern& p : complete) {
        const std::size_t d = p.d.index;
        if (d >= n) continue;
        const double prob = calc_completion_probability(p.ratios, p.kind);
        // Written as a negated comparison so that a NaN probability is rejected as well.
        if (!(prob >= min_probability)) continue;
        const Prz z = calculate_prz(p.x.is_high, p.b.is_high, p.kind, p.x.price, p.a.price, p.b.price, p.c.price);
        out.signals[d] = p.is_bullish ? 1.0 : -1.0;  // a later pattern on the same bar overwrites
        out.prz_upper[d] = z.high;
        out.prz_lower[d] = z.low;
        out.probability[d] = prob;
    }
    // The last bar shows the setup still forming, when no complete pattern
    // took it: the newest one (latest window; kind order within it) that is
    // likely enough. Forming patterns never set a signal.
    const std::size_t last = n - 1;
    if (std::fabs(out.signals[last]) < kEps && std::isnan(out.prz_upper[last])) {
        const HarmonicPatternExt* best = nullptr;
        for (const HarmonicPatternExt& p : forming) {
            // Forming setups need only half the threshold.
            if (!(p.probability >= 0.5 * min_probability)) continue;
            // forming is ordered by window, then by kind. best moves only when X changes, so it
            // ends on the first passing kind of the newest passing window.
            const bool new_window = !best || best->x.index != p.x.index || best->x.is_high != p.x.is_high;
            if (new_window) best = &p;
        }
        if (best) {
            out.prz_upper[last] = best->prz->high;
            out.prz_lower[last] = best->prz->low;
            out.probability[last] = best->probability;
        }
    }
    return out;
}

// Complete patterns arrive already sorted by D, and forming ones in window order. The stable sort
// keys forming records on C. At equal keys, complete records stay ahead because they were inserted
// first.
Result<std::vector<HarmonicPatternExt>> harmonics_patterns(SeriesView high, SeriesView low,
                                                           std::uint64_t left_bars, std::uint64_t right_bars,
                                                           bool include_forming) {
    VORN_TRY_ASSIGN(swings, detect_swing_points(high, low, left_bars, right_bars));
    VORN_TRY_ASSIGN(complete, complete_patterns(swings));
    std::vector<HarmonicPatternExt> out;
    out.reserve(complete.size());
    for (const HarmonicPattern& p : complete) out.push_back(with_levels(p));
    if (include_forming) {
        VORN_TRY_ASSIGN(forming, forming_patterns(swings));
        out.insert(out.end(), std::make_move_iterator(forming.begin()), std::make_move_iterator(forming.end()));
    }
    std::stable_sort(out.begin(), out.end(), [](const HarmonicPatternExt& l, const HarmonicPatternExt& r) {
        return (l.d ? l.d->index : l.c.index) < (r.d ? r.d->index : r.c.index);
    });
    return out;
}

}  // namespace vorn

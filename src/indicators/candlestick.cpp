/*
 * Detects candlestick patterns in open, high, low and close columns, writing for each bar +1 for a
 * bullish verdict, -1 for a bearish one and 0 for none. Each detector is a rule lambda over the K
 * bars ending at a position. walk slides the rule along a Columns view, which hands missing
 * columns to the rule as NaN, and fills the first K - 1 places according to a Lead policy. The
 * wrappers four, pair, with_low and with_high check inputs inside the walk through check_in_pass.
 * against_mean_body checks them before its loop, while counterattack and hikkake walk the shorter
 * of their columns without a check.
 */
#include "indicators/candlestick.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "utils/numeric.hpp"

namespace vorn {
namespace {

// One bar. Field names follow the usual o/h/l/cl shorthand so the rules below
// read like their textbook statements.
struct Bar {
    // Prices of one bar; a column the detector was not given holds NaN here.
    double o, h, l, cl;

    // Body size regardless of colour: open 10 and close 9.5 give 0.5.
    double body() const { return std::abs(cl - o); }
    double range() const { return h - l; }
    // fmax/fmin keep the other operand when one is NaN.
    double upper() const { return h - std::fmax(o, cl); }
    // Shadow below the body: open 10, close 12 and low 9 give 1.
    double lower() const { return std::fmin(o, cl) - l; }
    // Midpoint of the body, not of the high-low range.
    double mid() const { return (o + cl) * 0.5; }
    // Both comparisons are strict, so a bar whose close equals its open is neither bull nor bear.
    bool bull() const { return cl > o; }
    bool bear() const { return cl < o; }
    // Dividing only after range > 0 keeps a flat bar from producing 0/0.
    bool doji(double threshold) const {
        // High 10, low 8 and body 0.1 give a ratio of 0.05, a doji for threshold 0.1; a NaN range
        // fails r > 0.0.
        const double r = range();
        return r > 0.0 && body() / r < threshold;
    }
};

// A detector that does not take a column sees NaN there, so a rule touching
// it could never fire rather than read someone else's data. Which columns a
// detector has is known when it is compiled, so no bar tests for them.
template <bool O, bool H, bool L, bool C>
struct Columns {
    const double* o;
    const double* h;
    const double* l;
    const double* cl;
    std::size_t n;

    // The conditional picks kNaN by the template flag, so the null pointer of an absent column is
    // never read.
    Bar operator[](std::size_t i) const {
        return {O ? o[i] : kNaN, H ? h[i] : kNaN, L ? l[i] : kNaN, C ? cl[i] : kNaN};
    }
    template <class W>
    void show(W& watch, std::size_t i) const {
        // Only present columns go to the watch, so no null pointer is dereferenced.
        if constexpr (O) watch.see(o[i]);
        if constexpr (H) watch.see(h[i]);
        if constexpr (L) watch.see(l[i]);
        if constexpr (C) watch.see(cl[i]);
    }
};
using Ohlc = Columns<true, true, true, true>;
using OpenClose = Columns<true, false, false, true>;
using OpenLowClose = Columns<true, false, true, true>;
using OpenHighClose = Columns<true, true, false, true>;
using HighLow = Columns<false, true, true, false>;

// Turn a hit into the bullish or bearish verdict, and a miss into 0.
constexpr double plus(bool hit) { return hit ? 1.0 : 0.0; }
constexpr double minus(bool hit) { return hit ? -1.0 : 0.0; }

// How a K-bar detector fills the positions before its first complete window.
// Nan: NaN throughout when n < K, else 0.0 there. Zero: always 0.0.
enum class Lead { Nan, Zero };

// Expands the index pack into the K consecutive bars starting at first, oldest first, as the
// rule's arguments.
template <class Cols, std::size_t... I, class Rule>
double apply(const Cols& s, std::size_t first, Rule& rule, std::index_sequence<I...>) {
    return rule(s[first + I]...);
}

// The one walk every detector shares: the rule sees the K bars ending at i,
// oldest first, and its verdict lands on bar i. Rules are lambdas, which the
// walk inlines; a plain function would be called through a pointer per bar.
// Every column's values are shown to `watch` on the way.
template <std::size_t K, class Cols, class Rule, class W = NoWatch>
Series walk(const Cols& s, Lead lead, Rule rule, W&& watch = W{}) {
    const auto see = [&](std::size_t i) { s.show(watch, i); };
    Series out(s.n);
    // With K = 3 and n = 10, positions 0 and 1 are lead; with n = 2 both positions are lead and no
    // window is complete; K = 1 has no lead.
    const std::size_t lead_end = std::min(s.n, K - 1);
    // Lead::Nan writes NaN only when no verdict can be made at all (n < K); with n >= K the lead
    // holds 0.0.
    std::fill_n(out.begin(), lead_end, lead == Lead::Nan && s.n < K ? kNaN : 0.0);
    // The main loop starts at K - 1, so lead elements are shown to the watch here; when n < K this
    // is the only pass over the data.
    for (std::size_t i = 0; i < lead_end; ++i) see(i);
    for (std::size_t i = K - 1; i < s.n; ++i) {
        see(i);
        // The window starts at i + 1 - K: for K = 2 and i = 5 the rule gets bars 4 and 5.
        out[i] = apply(s, i + 1 - K, rule, std::make_index_sequence<K>{});
    }
    return out;
}

// Open, high, low, close is the order in which a failure is reported.
Check check_ohlc(SeriesView open, SeriesView high, SeriesView low, SeriesView close) {
    return validate_lengths_match({{open, "open"}, {high, "high"}, {low, "low"}, {close, "close"}});
}

// `x` (high or low) first, then close against it, then open against close,
// whose length is compared before its values are scanned.
Check check_triple(SeriesView x, const char* x_name, SeriesView close, SeriesView open) {
    // x and close are validated fully first; then open gets the empty, length-against-close and
    // finite checks.
    if (auto e = validate_lengths_match({{x, x_name}, {close, "close"}})) return e;
    if (auto e = check_not_empty(open, "open")) return e;
    if (open.size() != close.size()) return VornError(err::LengthMismatch{"open", open.size(), "close", close.size()});
    return check_finite(open, "open");
}

// The detectors check finiteness in their walk (see check_in_pass): with the
// columns of one length and not empty, only a value that is not finite can
// fail the checks.
template <std::size_t K, Lead L = Lead::Nan, class Rule>
Result<Series> four(SeriesView open, SeriesView high, SeriesView low, SeriesView close, Rule rule) {
    // same_shape only tests that the lengths are equal and not zero. When it fails, the full
    // checks report first; otherwise a non-finite value seen in the walk triggers them afterwards.
    return check_in_pass(
        same_shape({open, high, low, close}), [&] { return check_ohlc(open, high, low, close); },
        [&](FiniteWatch& watch) {
            return walk<K>(Ohlc{open.data(), high.data(), low.data(), close.data(), open.size()}, L, rule, watch);
        });
}

template <std::size_t K, class Rule>
Result<Series> pair(SeriesView open, SeriesView close, Rule rule) {
    return check_in_pass(
        same_shape({open, close}), [&] { return validate_lengths_match({{open, "open"}, {close, "close"}}); },
        [&](FiniteWatch& watch) {
            // High and low are null, so pair rules see them as NaN.
            return walk<K>(OpenClose{open.data(), nullptr, nullptr, close.data(), open.size()}, Lead::Nan, rule, watch);
        });
}

template <std::size_t K, class Rule>
Result<Series> with_low(SeriesView open, SeriesView low, SeriesView close, Rule rule) {
    return check_in_pass(
        same_shape({low, close, open}), [&] { return check_triple(low, "low", close, open); },
        [&](FiniteWatch& watch) {
            return walk<K>(OpenLowClose{open.data(), nullptr, low.data(), close.data(), open.size()}, Lead::Nan, rule,
                           watch);
        });
}

template <std::size_t K, class Rule>
Result<Series> with_high(SeriesView open, SeriesView high, SeriesView close, Rule rule) {
    return check_in_pass(
        same_shape({high, close, open}), [&] { return check_triple(high, "high", close, open); },
        [&](FiniteWatch& watch) {
            return walk<K>(OpenHighClose{open.data(), high.data(), nullptr, close.data(), open.size()}, Lead::Nan, rule,
                           watch);
        });
}

// Long and short line compare a bar with the mean body of the `lookback` bars
// before it. The window is summed afresh for every bar, in bar order, so a
// verdict never depends on rounding carried over from earlier windows.
template <class Rule>
Result<Series> against_mean_body(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                                 std::uint64_t lookback, Rule rule) {
    // Checks run before the loop here, so no watch is involved.
    VORN_CHECK(check_ohlc(open, high, low, close));
    const Ohlc s{open.data(), high.data(), low.data(), close.data(), open.size()};
    Series out(s.n, 0.0);
    // No bar has lookback bars before it, e.g. lookback 5 on 5 bars, so every verdict stays 0.
    if (lookback >= s.n) return out;
    const auto len = static_cast<std::size_t>(lookback);
    // With lookback 3, bar 3 is judged against the mean body of bars 0 to 2, and bar 4 against
    // bars 1 to 3.
    for (std::size_t i = len; i < s.n; ++i) {
        double sum = 0.0;
        for (std::size_t j = i - len; j < i; ++j) sum += s[j].body();
        // lookback = 0 gives 0/0 = NaN, against which every comparison fails.
        out[i] = rule(s[i], sum / static_cast<double>(lookback));
    }
    return out;
}

// Lower shadow at least twice the body and upper shadow at most the body; the colour gives the
// sign. Open 10, close 10.5, high 10.6, low 9 give body 0.5, lower shadow 1.0 and upper shadow
// 0.1, so 1.
double hammer_shape(Bar x) {
    const double b = x.body();
    if (!(b > 0.0)) return 0.0;  // a doji body (or NaN) is no hammer
    if (x.lower() >= 2.0 * b && x.upper() <= b) return x.o < x.cl ? 1.0 : -1.0;
    return 0.0;
}

double inverted_hammer_shape(Bar x) {
    const double b = x.body();
    if (!(b > 0.0)) return 0.0;
    // The hammer's shadow tests mirrored: a long upper shadow and a short lower one.
    if (x.lower() <= b && x.upper() >= 2.0 * b) return x.o < x.cl ? 1.0 : -1.0;
    return 0.0;
}

// Near-marubozu: body over 95% of the range, both shadows under 5% of it.
bool near_marubozu(Bar x) {
    const double r = x.range();
    // Dividing only after r > 0.0 keeps a flat bar from giving 0/0.
    return r > 0.0 && x.body() / r > 0.95 && x.upper() < 0.05 * r && x.lower() < 0.05 * r;
}

// Bar b inside bar a, then bar c breaks back out of b towards a's extreme.
// Every test is made and the verdict selected, without branches: on real
// bars these come out either way and would be mispredicted.
double hikkake_shape(Bar a, Bar b, Bar c) {
    // Bitwise & on bools evaluates both comparisons instead of short-circuiting.
    const bool inside = (b.h < a.h) & (b.l > a.l);
    const bool up = (b.h < c.h) & (c.h < a.h);
    const bool down = (a.l < c.l) & (c.l < b.l);
    // Without an inside bar there is no verdict; if c breaks out both ways while staying within a,
    // the upward verdict is taken.
    return inside ? (up ? 1.0 : (down ? -1.0 : 0.0)) : 0.0;
}

}  // namespace

Result<Series> doji(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                    double body_threshold) {
    // The body is under body_threshold of the range.
    return four<1>(open, high, low, close, [t = body_threshold](Bar x) { return plus(x.doji(t)); });
}

Result<Series> dragonfly_doji(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                              double body_threshold) {
    return four<1>(open, high, low, close, [t = body_threshold](Bar x) {
        // A doji with almost no upper shadow (under a tenth of the range) and a long lower one
        // (over 60% of it).
        return plus(x.upper() < 0.1 * x.range() && x.doji(t) && x.lower() > 0.6 * x.range());
    });
}

Result<Series> gravestone_doji(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                               double body_threshold) {
    return four<1>(open, high, low, close, [t = body_threshold](Bar x) {
        // The dragonfly tests mirrored, reported as -1.
        return minus(x.lower() < 0.1 * x.range() && x.doji(t) && x.upper() > 0.6 * x.range());
    });
}

Result<Series> long_legged_doji(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                                double body_threshold) {
    return four<1>(open, high, low, close, [t = body_threshold](Bar x) {
        // A doji with each shadow over 30% of the range.
        return plus(x.doji(t) && x.upper() > 0.3 * x.range() && x.lower() > 0.3 * x.range());
    });
}

Result<Series> rickshaw_man(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                            double body_threshold) {
    return four<1>(open, high, low, close, [t = body_threshold](Bar x) {
        const double r = x.range();
        // A small body whose midpoint lies within 20% of the range from the middle of the high-low
        // range.
        return plus(r > 0.0 && x.body() < t * r && std::abs(x.mid() - (x.h + x.l) * 0.5) < 0.2 * r);
    });
}

Result<Series> highwave(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                        double body_threshold) {
    return four<1>(open, high, low, close, [t = body_threshold](Bar x) {
        const double r = x.range(), b = x.body();
        // Each shadow is over twice the body, and the body is under body_threshold of the range.
        return plus(r > 0.0 && x.upper() > 2.0 * b && b < r * t && x.lower() > 2.0 * b);
    });
}

Result<Series> spinning_top(SeriesView open, SeriesView high, SeriesView low, SeriesView close) {
    return four<1>(open, high, low, close, [](Bar x) {
        const double r = x.range(), b = x.body();
        // The body is smaller than each shadow and under a quarter of the range; there is no
        // threshold parameter.
        return plus(r > 0.0 && b < x.lower() && b < x.upper() && b / r < 0.25);
    });
}

Result<Series> marubozu(SeriesView open, SeriesView high, SeriesView low, SeriesView close) {
    return four<1>(open, high, low, close, [](Bar x) {
        const double r = x.range(), b = x.body();
        // Shadows are measured against the body, not the range. A bar with close equal to open is
        // excluded first, and the colour gives the sign.
        if (x.cl != x.o && r > 0.0 && b / r > 0.95 && x.upper() < 0.05 * b && x.lower() < 0.05 * b)
            return x.cl > x.o ? 1.0 : -1.0;
        return 0.0;
    });
}

Result<Series> closing_marubozu(SeriesView open, SeriesView high, SeriesView low, SeriesView close) {
    return four<1>(open, high, low, close, [](Bar x) {
        const double r = x.range();
        // Body over 80% of the range, with the close within 5% of the range from the high
        // (bullish) or from the low (bearish).
        if (!(r > 0.0 && x.body() > 0.8 * r)) return 0.0;
        if (x.o < x.cl && x.h - x.cl < 0.05 * r) return 1.0;
        if (x.o > x.cl && x.cl - x.l < 0.05 * r) return -1.0;
        return 0.0;
    });
}

Result<Series> belthold(SeriesView open, SeriesView high, SeriesView low, SeriesView close) {
    return four<1>(open, high, low, close, [](Bar x) {
        const double r = x.range();
        // There is no range test: a flat bar has body 0, which fails 0 > 0.8 * 0, and NaN fails as
        // well. The opening end then needs a shadow under 10% of the range.
        if (!(x.body() > 0.8 * r)) return 0.0;
        if (x.o < x.cl && x.lower() < 0.1 * r) return 1.0;
        if (x.o > x.cl && x.upper() < 0.1 * r) return -1.0;
        return 0.0;
    });
}

Result<Series> takuri(SeriesView open, SeriesView high, SeriesView low, SeriesView close) {
    return four<1>(open, high, low, close, [](Bar x) {
        const double r = x.range(), b = x.body();
        // A very long lower shadow, either five bodies or, for a tiny body, over 60% of the range,
        // plus a short upper shadow; a hit is reported as +1 only.
        return plus((x.lower() >= 5.0 * b || (b < 0.1 * r && x.lower() > 0.6 * r)) && x.upper() < 0.1 * r);
    });
}

Result<Series> hammer(SeriesView open, SeriesView high, SeriesView low, SeriesView close) {
    return four<1>(open, high, low, close, [](Bar x) { return hammer_shape(x); });
}

Result<Series> inverted_hammer(SeriesView open, SeriesView high, SeriesView low, SeriesView close) {
    return four<1>(open, high, low, close, [](Bar x) { return inverted_hammer_shape(x); });
}

Result<Series> hanging_man(SeriesView open, SeriesView high, SeriesView low, SeriesView close) {
    // Takes hammer_shape's verdict of either sign and reports a hit as -1, so the bar's colour is
    // dropped.
    return four<1>(open, high, low, close, [](Bar x) { return minus(std::abs(hammer_shape(x)) >= kEps); });
}

Result<Series> shooting_star(SeriesView open, SeriesView high, SeriesView low, SeriesView close) {
    // The same for the inverted hammer shape, also reported as -1.
    return four<1>(open, high, low, close,
                   [](Bar x) { return minus(std::abs(inverted_hammer_shape(x)) >= kEps); });
}

Result<Series> long_line(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                         std::uint64_t lookback) {
    // The body must be over twice the mean of the preceding bodies and larger than each shadow:
    // with a mean of 1, a body of 2.5 qualifies, and the colour gives the sign.
    return against_mean_body(open, high, low, close, lookback, [](Bar x, double avg) {
        const double b = x.body();
        if (b > 2.0 * avg && b > x.upper() && b > x.lower()) return x.cl > x.o ? 1.0 : -1.0;
        return 0.0;
    });
}

Result<Series> short_line(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                          std::uint64_t lookback) {
    return against_mean_body(open, high, low, close, lookback, [](Bar x, double avg) {
        if (!(x.body() < 0.5 * avg)) return 0.0;
        // Sums to +1 for a small bullish body, -1 for a small bearish one, and 0 when close equals
        // open.
        return plus(x.o < x.cl) + minus(x.cl < x.o);
    });
}

// Two-candle rules name the previous bar p and the current bar c.

Result<Series> bullish_engulfing(SeriesView open, SeriesView close) {
    return pair<2>(open, close, [](Bar p, Bar c) {
        // A bearish p followed by a bullish c whose body covers p's: p from 10 to 9 and c from 8.8
        // to 10.2 give +1.
        return plus(p.o > p.cl && c.cl > c.o && c.cl >= p.o && c.o <= p.cl);
    });
}

Result<Series> bearish_engulfing(SeriesView open, SeriesView close) {
    return pair<2>(open, close, [](Bar p, Bar c) {
        return minus(p.cl > p.o && c.o > c.cl && c.o >= p.cl && c.cl <= p.o);
    });
}

Result<Series> bullish_harami(SeriesView open, SeriesView close) {
    return pair<2>(open, close, [](Bar p, Bar c) {
        // A bullish c whose body lies strictly inside a bearish p's body, e.g. p from 10 to 9 and
        // c from 9.2 to 9.6.
        return plus(p.o > p.cl && c.o < c.cl && c.o < p.o && c.cl > p.cl && c.o > p.cl && c.cl < p.o);
    });
}

Result<Series> bearish_harami(SeriesView open, SeriesView close) {
    return pair<2>(open, close, [](Bar p, Bar c) {
        // The mirror: a bearish c whose body lies strictly inside a bullish p's body.
        return minus(p.o < p.cl && c.o > c.cl && c.o > p.o && c.cl > p.o && c.cl < p.cl && c.o < p.cl);
    });
}

Result<Series> harami_cross(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                            double body_threshold) {
    return four<2>(open, high, low, close, [t = body_threshold](Bar p, Bar c) {
        // c's body lies within p's (lower top, higher bottom), p is not flat and c is a doji. The
        // verdict follows p's colour: +1 after a bearish p.
        if (std::fmax(p.o, p.cl) > std::fmax(c.o, c.cl) && p.o != p.cl && std::fmin(c.o, c.cl) > std::fmin(p.o, p.cl) &&
            c.doji(t))
            return p.o > p.cl ? 1.0 : -1.0;
        return 0.0;
    });
}

Result<Series> piercing_pattern(SeriesView open, SeriesView low, SeriesView close) {
    return with_low<2>(open, low, close, [](Bar p, Bar c) {
        // A bearish p, then a bullish c that opens below p's low and closes above p's body
        // midpoint but under p's open.
        return plus(p.cl < p.o && c.cl > c.o && c.o < p.l && c.cl > p.mid() && c.cl < p.o);
    });
}

Result<Series> dark_cloud_cover(SeriesView open, SeriesView high, SeriesView close) {
    return with_high<2>(open, high, close, [](Bar p, Bar c) {
        // A bullish p, then a bearish c that opens above p's high and closes above p's open but
        // below p's body midpoint.
        return minus(p.cl > p.o && c.cl < c.o && c.o > p.h && c.cl > p.o && c.cl < p.mid());
    });
}

// In-neck closes at the first bar's low, on-neck at its close.
Result<Series> inneck(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                      double tolerance) {
    return four<2>(open, high, low, close, [tol = tolerance](Bar p, Bar c) {
        // Closeness is measured relative to p's low; a zero low gives inf or NaN, which fails the
        // < tol test.
        return minus(p.o > p.cl && c.cl > c.o && std::abs(c.cl - p.l) / p.l < tol);
    });
}

Result<Series> onneck(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                      double tolerance) {
    return four<2>(open, high, low, close, [tol = tolerance](Bar p, Bar c) {
        // Closeness is measured relative to p's close, and c's body must be under 30% of p's.
        return minus(p.cl < p.o && c.cl > c.o && std::abs(c.cl - p.cl) / p.cl < tol && c.body() < 0.3 * p.body());
    });
}

Result<Series> thrusting(SeriesView open, SeriesView high, SeriesView low, SeriesView close) {
    return four<2>(open, high, low, close, [](Bar p, Bar c) {
        // A bullish c that opens below p's low and closes above p's close but below p's body
        // midpoint.
        return minus(p.o > p.cl && c.o < c.cl && c.o < p.l && c.cl > p.cl && c.cl < p.mid());
    });
}

Result<Series> kicking(SeriesView open, SeriesView high, SeriesView low, SeriesView close) {
    return four<2>(open, high, low, close, [](Bar p, Bar c) {
        // Both bars must be near-marubozu. The direction comes from c's colour together with c
        // opening beyond p's open.
        if (!(near_marubozu(p) && near_marubozu(c))) return 0.0;
        if (p.o > p.cl && c.cl > c.o && c.o > p.o) return 1.0;
        if (p.o < p.cl && c.o > c.cl && c.o < p.o) return -1.0;
        return 0.0;
    });
}

Result<Series> doji_star(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                         double body_threshold) {
    return four<2>(open, high, low, close, [t = body_threshold](Bar p, Bar c) {
        // A doji c lying wholly below a bearish p's body gives +1, and one wholly above a bullish
        // p's body gives -1.
        if (p.o > p.cl && c.h < std::fmin(p.o, p.cl) && c.doji(t)) return 1.0;
        if (p.o < p.cl && c.l > std::fmax(p.o, p.cl) && c.doji(t)) return -1.0;
        return 0.0;
    });
}

Result<Series> matching_low(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                            double tolerance) {
    return four<2>(open, high, low, close, [tol = tolerance](Bar p, Bar c) {
        // Two bearish bars whose closes differ by less than tol relative to p's close.
        return plus(p.cl < p.o && c.cl < c.o && std::abs(c.cl - p.cl) / p.cl < tol);
    });
}

Result<Series> tweezers_top(SeriesView open, SeriesView high, SeriesView close, double tolerance) {
    return with_high<2>(open, high, close, [tol = tolerance](Bar p, Bar c) {
        // m is the mean of the two highs; the m > 0.0 test comes before the division, so it never
        // divides by zero or by a negative mean.
        const double m = (c.h + p.h) * 0.5;
        return minus(p.cl > p.o && c.o > c.cl && m > 0.0 && std::abs(c.h - p.h) / m < tol);
    });
}

Result<Series> tweezers_bottom(SeriesView open, SeriesView low, SeriesView close, double tolerance) {
    return with_low<2>(open, low, close, [tol = tolerance](Bar p, Bar c) {
        const double m = (c.l + p.l) * 0.5;
        return plus(p.o > p.cl && c.cl > c.o && m > 0.0 && std::abs(c.l - p.l) / m < tol);
    });
}

Series counterattack(SeriesView open, SeriesView, SeriesView, SeriesView close, double tolerance) {
    // Runs over the shorter of open and close with no input checks and with Lead::Zero, which is
    // why it returns a Series directly. Both bodies must be nonzero, and the closes must differ by
    // less than tol times p's close.
    const OpenClose s{open.data(), nullptr, nullptr, close.data(), std::min(open.size(), close.size())};
    return walk<2>(s, Lead::Zero, [tol = tolerance](Bar p, Bar c) {
        if (!(p.cl - p.o != 0.0 && c.cl - c.o != 0.0 && tol * p.cl > std::abs(c.cl - p.cl))) return 0.0;
        if (p.o > p.cl && c.cl > c.o) return 1.0;
        if (p.cl > p.o && c.o > c.cl) return -1.0;
        return 0.0;
    });
}

Result<Series> homing_pigeon(SeriesView open, SeriesView high, SeriesView low, SeriesView close) {
    return four<2>(open, high, low, close, [](Bar p, Bar c) {
        // Two bearish bars, with c's body inside p's and under half its size.
        return plus(p.o > p.cl && c.o > c.cl && c.cl > p.cl && c.o < p.o && c.body() < 0.5 * p.body());
    });
}

Result<Series> separating_lines(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                                double tolerance) {
    return four<2>(open, high, low, close, [tol = tolerance](Bar p, Bar c) {
        // The opens must match within tol relative to p's open, and the two colours must then be
        // opposite.
        if (!(std::abs(c.o - p.o) / p.o < tol)) return 0.0;
        if (p.cl < p.o && c.cl > c.o) return 1.0;
        if (p.cl > p.o && c.cl < c.o) return -1.0;
        return 0.0;
    });
}

// Three-candle rules name their bars a, b, c, oldest first.

Series hikkake(SeriesView high, SeriesView low) {
    // Uses only high and low, the shorter of their lengths and Lead::Zero, with no checks. With a
    // at high 10 and low 5, b at 9 and 6, and c's high at 9.5, the verdict is +1.
    const HighLow s{nullptr, high.data(), low.data(), nullptr, std::min(high.size(), low.size())};
    return walk<3>(s, Lead::Zero, [](Bar a, Bar b, Bar c) { return hikkake_shape(a, b, c); });
}

// Takes the four-column signature but reads only high and low.
Series hikkake(SeriesView, SeriesView high, SeriesView low, SeriesView) { return hikkake(high, low); }

Result<Series> hikkake_mod(SeriesView open, SeriesView high, SeriesView low, SeriesView close) {
    // A hikkake on a, b and c, confirmed by d closing beyond c in the breakout's direction.
    // hikkake_shape returns exactly 1.0, -1.0 or 0.0, so the equality tests are exact.
    return four<4, Lead::Zero>(open, high, low, close, [](Bar a, Bar b, Bar c, Bar d) {
        const double h = hikkake_shape(a, b, c);
        if (!(std::abs(h) >= kEps)) return 0.0;
        if (h == 1.0 && d.cl > c.cl) return 1.0;
        if (h == -1.0 && d.cl < c.cl) return -1.0;
        return 0.0;
    });
}

Result<Series> tristar(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                       double body_threshold) {
    return four<3>(open, high, low, close, [t = body_threshold](Bar a, Bar b, Bar c) {
        // Three dojis, with the middle one entirely below both others (+1) or entirely above them
        // (-1).
        if (!(c.range() > 0.0 && a.doji(t) && b.doji(t) && c.doji(t))) return 0.0;
        if (std::fmin(a.l, c.l) > b.h) return 1.0;
        if (std::fmax(a.h, c.h) < b.l) return -1.0;
        return 0.0;
    });
}

Result<Series> morning_star(SeriesView open, SeriesView high, SeriesView low, SeriesView close) {
    return four<3>(open, high, low, close, [](Bar a, Bar b, Bar c) {
        // A bearish a, then a b whose body is under 30% of a's and whose low is below a's close,
        // then a bullish c closing above a's body midpoint.
        return plus(c.o < c.cl && a.o > a.cl && 0.3 * a.body() > b.body() && c.cl > a.mid() && b.l < a.cl);
    });
}

Result<Series> evening_star(SeriesView open, SeriesView high, SeriesView low, SeriesView close) {
    return four<3>(open, high, low, close, [](Bar a, Bar b, Bar c) {
        // The mirror: b's high must be above a's close, and a bearish c must close below a's body
        // midpoint.
        return minus(c.o > c.cl && a.o < a.cl && 0.3 * a.body() > b.body() && a.cl < b.h && c.cl < a.mid());
    });
}

Result<Series> morning_doji_star(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                                 double body_threshold) {
    return four<3>(open, high, low, close, [t = body_threshold](Bar a, Bar b, Bar c) {
        // b must gap wholly below a's body and be a doji before c's close is compared with a's
        // midpoint.
        return plus(a.o > a.cl && b.h < std::fmin(a.o, a.cl) && b.doji(t) && c.o < c.cl && c.cl > a.mid());
    });
}

Result<Series> evening_doji_star(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                                 double body_threshold) {
    return four<3>(open, high, low, close, [t = body_threshold](Bar a, Bar b, Bar c) {
        // b must be a doji gapping wholly above a bullish a's body, then a bearish c closes below
        // a's midpoint.
        return minus(a.o < a.cl && b.doji(t) && std::fmax(a.o, a.cl) < b.l && c.cl < c.o && c.cl < a.mid());
    });
}

Result<Series> abandoned_baby(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                              double body_threshold) {
    return four<3>(open, high, low, close, [t = body_threshold](Bar a, Bar b, Bar c) {
        // b must be a doji that gaps from both a's body and c's range: b's high below c's low
        // gives +1, and b's low above c's high gives -1.
        if (!b.doji(t)) return 0.0;
        if (a.cl < a.o && b.h < std::fmin(a.o, a.cl) && c.o < c.cl && b.h < c.l) return 1.0;
        if (a.o < a.cl && b.l > std::fmax(a.o, a.cl) && c.o > c.cl && c.h < b.l) return -1.0;
        return 0.0;
    });
}

Result<Series> three_inside(SeriesView open, SeriesView high, SeriesView low, SeriesView close) {
    return four<3>(open, high, low, close, [](Bar a, Bar b, Bar c) {
        // Bullish case: a bearish a, a bullish b with its body inside a's, and a bullish c closing
        // above a's high. The bearish case closes below a's low instead.
        if (a.o > a.cl && b.o < b.cl && a.cl < b.o && b.cl < a.o && c.o < c.cl && c.cl > a.h) return 1.0;
        if (a.o < a.cl && b.o > b.cl && b.o < a.cl && b.cl > a.o && c.o > c.cl && c.cl < a.l) return -1.0;
        return 0.0;
    });
}

Result<Series> three_outside(SeriesView open, SeriesView high, SeriesView low, SeriesView close) {
    return four<3>(open, high, low, close, [](Bar a, Bar b, Bar c) {
        // b's body engulfs a's, and c closes beyond b's close in b's direction.
        if (a.o > a.cl && b.o < b.cl && a.o < b.cl && a.cl > b.o && c.o < c.cl && b.cl < c.cl) return 1.0;
        if (a.o < a.cl && b.o > b.cl && a.o > b.cl && a.cl < b.o && c.o > c.cl && b.cl > c.cl) return -1.0;
        return 0.0;
    });
}

Result<Series> advance_block(SeriesView open, SeriesView high, SeriesView low, SeriesView close) {
    return four<3>(open, high, low, close, [](Bar a, Bar b, Bar c) {
        // Three bullish bars whose bodies shrink and whose upper shadows grow, reported as -1.
        return minus(a.bull() && b.bull() && c.bull() && a.body() > b.body() && b.body() > c.body() &&
                     b.upper() > a.upper() && c.upper() > b.upper());
    });
}

Result<Series> stalled_pattern(SeriesView open, SeriesView high, SeriesView low, SeriesView close) {
    return four<3>(open, high, low, close, [](Bar a, Bar b, Bar c) {
        // The third body is under 30% of each earlier one and has an upper shadow over twice its
        // size.
        return minus(a.bull() && b.bull() && c.bull() && c.body() < 0.3 * a.body() && c.body() < 0.3 * b.body() &&
                     c.upper() > 2.0 * c.body());
    });
}

Result<Series> stick_sandwich(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                              double tolerance) {
    return four<3>(open, high, low, close, [tol = tolerance](Bar a, Bar b, Bar c) {
        // b's whole range lies between a's close and a's open, and c closes within tol of a's
        // close, relative to a's close.
        return plus(a.o > a.cl && b.o < b.cl && c.o > c.cl && a.cl < b.l && a.o > b.h &&
                    std::abs(c.cl - a.cl) / a.cl < tol);
    });
}

Result<Series> unique_3_river(SeriesView open, SeriesView high, SeriesView low, SeriesView close) {
    return four<3, Lead::Zero>(open, high, low, close, [](Bar a, Bar b, Bar c) {
        // The mean includes all three bodies, c's too, so a and c are judged against a mean they
        // help set.
        const double avg = (a.body() + b.body() + c.body()) / 3.0;
        return plus(a.bear() && a.body() > 1.5 * avg && b.l < a.l && b.o > b.cl && b.lower() > 2.0 * b.body() &&
                    a.cl < c.cl && c.cl < a.o && c.o < c.cl && c.body() < 0.5 * avg);
    });
}

Result<Series> gap_sidesidewhite(SeriesView open, SeriesView high, SeriesView low, SeriesView close) {
    return four<3>(open, high, low, close, [](Bar a, Bar b, Bar c) {
        if (!(b.o < b.cl && c.o < c.cl)) return 0.0;
        // Two white bars of about the same open and size side by side.
        if (!(std::abs(b.o - c.o) < 0.02 * b.o && std::abs(b.body() - c.body()) < 0.3 * b.body())) return 0.0;
        // Upward: a bullish a with b opening above a's close gives +1. Downward: a bearish a with
        // b closing below a's open gives -1.
        if (a.o < a.cl && b.o > a.cl) return 1.0;
        if (a.cl < a.o && b.cl < a.o) return -1.0;
        return 0.0;
    });
}

Result<Series> three_black_crows(SeriesView open, SeriesView low, SeriesView close) {
    return with_low<3>(open, low, close, [](Bar a, Bar b, Bar c) {
        // A crow is bearish with a lower shadow under 30% of its body; each one opens inside the
        // previous body and closes lower.
        auto crow = [](Bar x) { return x.bear() && x.lower() < 0.3 * x.body(); };
        return minus(crow(a) && crow(b) && crow(c) && a.cl < b.o && b.o < a.o && b.cl < c.o && c.o < b.o &&
                     c.cl < b.cl && b.cl < a.cl);
    });
}

Result<Series> three_white_soldiers(SeriesView open, SeriesView high, SeriesView close) {
    return with_high<3>(open, high, close, [](Bar a, Bar b, Bar c) {
        // A soldier is bullish with an upper shadow under 30% of its body; each one opens inside
        // the previous body and closes higher.
        auto soldier = [](Bar x) { return x.bull() && x.upper() < 0.3 * x.body(); };
        return plus(soldier(a) && soldier(b) && soldier(c) && a.o < b.o && b.o < a.cl && b.o < c.o && c.o < b.cl &&
                    a.cl < b.cl && b.cl < c.cl);
    });
}

Result<Series> upside_gap_two_crows(SeriesView open, SeriesView high, SeriesView low, SeriesView close) {
    return four<3>(open, high, low, close, [](Bar a, Bar b, Bar c) {
        // A bearish b opens above a's close; c opens above b's open and closes below b's close but
        // still above a's close.
        return minus(a.o < a.cl && b.o > b.cl && b.o > a.cl && c.o > c.cl && c.o > b.o && c.cl < b.cl &&
                     c.cl > a.cl);
    });
}

Result<Series> identical_three_crows(SeriesView open, SeriesView high, SeriesView low,
                                     SeriesView close) {
    return four<3>(open, high, low, close, [](Bar a, Bar b, Bar c) {
        // k is the mean of the three bodies, and each body must lie within 30% of it.
        const double k = (a.body() + b.body() + c.body()) / 3.0;
        auto crow = [k](Bar x) { return x.bear() && std::abs(x.body() - k) < 0.3 * k; };
        return minus(crow(a) && crow(b) && crow(c) && a.cl < b.o && b.o < a.o && b.cl < c.o && c.o < b.o &&
                     c.cl < b.cl && b.cl < a.cl);
    });
}

Result<Series> xside_gap_3_methods(SeriesView open, SeriesView high, SeriesView low, SeriesView close) {
    return four<3, Lead::Zero>(open, high, low, close, [](Bar a, Bar b, Bar c) {
        // Two same-coloured bars separated by a gap, then an opposite bar closing inside that gap:
        // with a's high at 10 and b's low at 11, c must close between 10 and 11.
        if (a.bull() && b.bull() && c.o > c.cl && a.h < b.l && a.h < c.cl && c.cl < b.l) return 1.0;
        if (a.bear() && b.bear() && c.o < c.cl && b.h < a.l && b.h < c.cl && c.cl < a.l) return -1.0;
        return 0.0;
    });
}

// Four- and five-candle rules name kN the bar N places before the verdict bar k0.

Result<Series> concealing_baby_swallow(SeriesView open, SeriesView high, SeriesView low,
                                       SeriesView close) {
    return four<4, Lead::Zero>(open, high, low, close, [](Bar k3, Bar k2, Bar k1, Bar k0) {
        // Each of the first two bodies at least their mean: only equal bodies pass.
        const double j = (k3.body() + k2.body()) / 2.0;
        // Four bearish bars. k0 opens above k1's open but closes below both k1 and k2, and k2
        // closes above k1's open.
        return plus(k3.bear() && k2.bear() && k1.bear() && k0.bear() && k0.o > k1.o && k0.cl < k2.cl &&
                    k0.cl < k1.cl && k2.cl > k1.o && k3.body() >= j && k2.body() >= j);
    });
}

Result<Series> ladder_bottom(SeriesView open, SeriesView high, SeriesView low, SeriesView close) {
    return four<5, Lead::Zero>(open, high, low, close, [](Bar k4, Bar k3, Bar k2, Bar k1, Bar k0) {
        // Four bearish bars with falling closes, k1 with a lower shadow, then a bullish k0 opening
        // above k1's close.
        return plus(k4.bear() && k3.bear() && k2.bear() && k1.bear() && k4.cl > k3.cl && k3.cl > k2.cl &&
                    k2.cl > k1.cl && k1.l < k1.cl && k0.o > k1.cl && k0.o < k0.cl);
    });
}

Result<Series> mat_hold(SeriesView open, SeriesView high, SeriesView low, SeriesView close) {
    return four<5, Lead::Zero>(open, high, low, close, [](Bar k4, Bar k3, Bar k2, Bar k1, Bar k0) {
        // k4's body must exceed 1.5 times the mean of all five bodies, its own included.
        const double avg = (k4.body() + k3.body() + k2.body() + k1.body() + k0.body()) / 5.0;
        auto resting = [&k4](Bar x) { return x.cl < k4.cl && x.body() < 0.5 * k4.body(); };
        // Each resting bar closes under k4's close with less than half its body; k0 is bullish and
        // closes above k4's close.
        return plus(k4.bull() && k4.body() > 1.5 * avg && resting(k3) && resting(k2) && resting(k1) &&
                    k0.cl > k4.cl && k0.o < k0.cl);
    });
}

Result<Series> breakaway(SeriesView open, SeriesView high, SeriesView low, SeriesView close) {
    return four<5, Lead::Zero>(open, high, low, close, [](Bar k4, Bar k3, Bar k2, Bar k1, Bar k0) {
        const double avg = (k4.body() + k3.body() + k2.body() + k1.body() + k0.body()) / 5.0;
        // Bullish case: a long bearish k4, a k3 opening below k4's close, three bearish bars, then
        // a long bullish k0 closing between k3's close and k4's open. The bearish case is the
        // mirror.
        auto long_body = [avg](Bar x) { return x.body() > 1.2 * avg; };
        if (k4.bear() && long_body(k4) && k3.o < k4.cl && k3.bear() && k2.bear() && k1.bear() && k0.bull() &&
            long_body(k0) && k0.cl > k3.cl && k0.cl < k4.o)
            return 1.0;
        if (k4.bull() && long_body(k4) && k3.o > k4.cl && k3.bull() && k2.bull() && k1.bull() && k0.bear() &&
            long_body(k0) && k0.cl < k3.cl && k0.cl > k4.o)
            return -1.0;
        return 0.0;
    });
}

Result<Series> rising_three_methods(SeriesView open, SeriesView high, SeriesView low,
                                    SeriesView close) {
    // Uses the default Lead::Nan, unlike mat_hold and breakaway, so fewer than five bars give all
    // NaN.
    return four<5>(open, high, low, close, [](Bar k4, Bar k3, Bar k2, Bar k1, Bar k0) {
        auto inside = [&k4](Bar x) {
            // Each middle bar is bearish, has its high and low strictly between k4's open and
            // close, and has under half k4's body.
            return x.bear() && x.h < k4.cl && x.l > k4.o && x.body() < 0.5 * k4.body();
        };
        return plus(k4.bull() && inside(k3) && inside(k2) && inside(k1) && k0.bull() && k0.cl > k4.cl);
    });
}

Result<Series> falling_three_methods(SeriesView open, SeriesView high, SeriesView low,
                                     SeriesView close) {
    return four<5>(open, high, low, close, [](Bar k4, Bar k3, Bar k2, Bar k1, Bar k0) {
        auto inside = [&k4](Bar x) {
            // The falling mirror: bullish middle bars within k4's body range, then a bearish k0
            // closing below k4's close.
            return x.bull() && x.h < k4.o && x.l > k4.cl && x.body() < 0.5 * k4.body();
        };
        return minus(k4.bear() && inside(k3) && inside(k2) && inside(k1) && k0.bear() && k0.cl < k4.cl);
    });
}

}  // namespace vorn

/*
 * Reads market structure from price series and turns it into signal series. find_swing_points
 * marks bars that are strictly beyond their n neighbours on both sides, and each flag depends on
 * bars that come after it. The zone detector, the premium/discount system and the divergence check
 * all start from these flags. Supply and demand zones come from swing lows and highs with at least
 * one other bar's low or high within tolerance of them, and the regression-channel system looks
 * zones up whenever a close leaves the channel. The gap, breaker and volume routines each work on
 * their own inputs, and the zone systems take their stop distances from a 14-bar ATR.
 */
#include "indicators/sfg_utils.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>
#include <utility>

#include "indicators/volatility.hpp"
#include "utils/kahan.hpp"
#include "utils/stats.hpp"

namespace vorn {

SwingFlags find_swing_points(SeriesView values, std::uint64_t n) {
    const std::size_t len = values.size();
    SwingFlags f{std::vector<bool>(len, false), std::vector<bool>(len, false)};
    // With n above len / 2, no bar can have n bars on each side, so every flag stays false. For
    // len = 9, n = 4 is allowed and only bar 4 is tested.
    if (n == 0 || n > len / 2) return f;
    // Strictly beyond every neighbour is strictly beyond the extreme of each side.
    const Series hi = rolling_max(values, n), lo = rolling_min(values, n);
    // The first and last n bars have too few neighbours and are never flagged. If rolling_max and
    // rolling_min are windows ending at their index, hi[i - 1] covers the n bars before i and hi[i
    // + n] covers the n bars after it.
    for (std::size_t i = n; i + n < len; ++i) {
        const double v = values[i];
        f.is_swing_high[i] = v > hi[i - 1] && v > hi[i + n];
        f.is_swing_low[i] = v < lo[i - 1] && v < lo[i + n];
    }
    return f;
}

namespace {

// A NaN tolerance passes this test because NaN < 0 is false. SortedSide::within then finds no bar,
// so no zone is formed.
Check check_tolerance(double tolerance) {
    if (tolerance < 0.0) return VornError(err::ParameterOutOfRange{"tolerance", tolerance, 0.0, kInf});
    return std::nullopt;
}

// The bars of one side (lows or highs) by value. The bars within t of a price
// p, |x - p| <= t as computed, form one run of this order: the rounded
// distance only grows away from p on either side.
class SortedSide {
public:
    // The sort compares values only, so bars with equal values come out in unspecified order.
    // Callers that need bar order must sort the indices again.
    explicit SortedSide(SeriesView side) : bars_(side.size()) {
        for (std::size_t i = 0; i < side.size(); ++i) bars_[i] = {side[i], i};
        std::sort(bars_.begin(), bars_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }

    // Positions [first, last) of the bars within tolerance * p of p.
    std::pair<std::size_t, std::size_t> within(double p, double tolerance) const {
        // Example: p = 100 and tolerance 0.01 give t = 1, so every bar from 99 to 101 inclusive is
        // in range. A negative p gives a negative t and an empty range.
        const double t = tolerance * p;
        if (!(t >= 0.0)) return {0, 0};  // a negative or NaN reach holds no bar, not even p itself
        auto far_below = [&](const auto& e) { return e.first < p && !(std::fabs(e.first - p) <= t); };
        auto not_far_above = [&](const auto& e) { return e.first <= p || std::fabs(e.first - p) <= t; };
        // far_below holds on a prefix of the ascending order and not_far_above holds on a prefix
        // of what follows. This lets two binary searches bound the run without scanning it.
        const auto first = std::partition_point(bars_.begin(), bars_.end(), far_below);
        const auto last = std::partition_point(first, bars_.end(), not_far_above);
        return {static_cast<std::size_t>(first - bars_.begin()), static_cast<std::size_t>(last - bars_.begin())};
    }
    // Maps a position in value order back to the bar index in the input series.
    std::size_t bar(std::size_t position) const { return bars_[position].second; }

private:
    std::vector<std::pair<double, std::size_t>> bars_;
};

}  // namespace

Result<std::vector<SupplyDemandZone>> detect_supply_demand_zones(SeriesView high, SeriesView low,
                                                                 SeriesView close, SeriesView volume,
                                                                 double tolerance, std::uint64_t period) {
    VORN_CHECK(check_finite(close, "close"));
    VORN_CHECK(validate_lengths_match({{high, "high"}, {low, "low"}, {close, "close"}, {volume, "volume"}}));
    VORN_CHECK(check_tolerance(tolerance));
    const std::size_t n = close.size();
    // At least 10 bars are needed because swings use 5 bars on each side, and find_swing_points
    // flags nothing below 2 * 5 bars.
    if (n < period) return fail(err::InsufficientData{period, n});
    if (n < 10) return fail(err::InsufficientData{10, n});

    // Swings are found on close, but the zone price is taken from the low or high of the swing
    // bar.
    const SwingFlags swings = find_swing_points(close, 5);
    const SortedSide lows(low), highs(high);
    std::vector<SupplyDemandZone> candidates;
    auto collect = [&](SeriesView side, const SortedSide& sorted, const std::vector<bool>& is_swing,
                       ZoneKind kind) {
        for (std::size_t j = 0; j < n; ++j) {
            if (!is_swing[j]) continue;
            const double p = side[j];
            const auto [first, last] = sorted.within(p, tolerance);
            // The swing bar always lies within its own range when t >= 0, so touches >= 2 means at
            // least one other bar. Strength is touches / 5 capped at 1: 2 touches give 0.4 and 5
            // or more give 1.0.
            const std::uint64_t touches = last - first;
            if (touches >= 2)
                candidates.push_back({p, 0.0, 0.0, touches, std::min(static_cast<double>(touches) / 5.0, 1.0), kind});
        }
    };
    collect(low, lows, swings.is_swing_low, ZoneKind::Demand);
    collect(high, highs, swings.is_swing_high, ZoneKind::Supply);
    // Ordering with strong_order is total even for NaN and signed zeros. The stable sort keeps
    // demand candidates, which are collected first, ahead of supply ones at equal prices.
    std::stable_sort(candidates.begin(), candidates.end(), [](const SupplyDemandZone& a, const SupplyDemandZone& b) {
        return std::strong_order(a.price, b.price) < 0;
    });

    std::vector<SupplyDemandZone> zones;
    // Each candidate is compared with the running merged zone, not with the candidate before it,
    // so a chain of close prices can drift. A merged zone keeps the kind of its first candidate.
    for (const SupplyDemandZone& next : candidates) {
        if (zones.empty()) {
            zones.push_back(next);
            continue;
        }
        SupplyDemandZone& cur = zones.back();
        if (tolerance * cur.price >= std::fabs(next.price - cur.price)) {
            cur.touches = saturating_add(cur.touches, next.touches);
            // These are pairwise running averages, so later candidates weigh more. Strengths 0.4,
            // 1.0, 0.4 give 0.7 and then 0.55, and prices 100 and 100.5 give 100.25.
            cur.strength = (cur.strength + next.strength) / 2.0;
            cur.price = (cur.price + next.price) / 2.0;
        } else {
            zones.push_back(next);
        }
    }

    // The average volume over all n bars is the bar against which each zone's volume is judged.
    Kahan total;
    for (double v : volume) total.add(v);
    const double avg = total.value() / static_cast<double>(n);
    std::vector<std::size_t> zone_bars;
    for (SupplyDemandZone& z : zones) {
        const SortedSide& sorted = z.kind == ZoneKind::Demand ? lows : highs;
        // The bars are found again around the merged price, so this set can differ from the
        // touches that were added up while merging.
        const auto [first, last] = sorted.within(z.price, tolerance);
        // Summed in bar order, as a scan of the bars would.
        zone_bars.clear();
        for (std::size_t k = first; k < last; ++k) zone_bars.push_back(sorted.bar(k));
        // Compensated sums still depend on addition order. Re-sorting the indices makes the result
        // independent of how std::sort arranged equal values.
        std::sort(zone_bars.begin(), zone_bars.end());
        Kahan sum;
        for (std::size_t b : zone_bars) sum.add(volume[b]);
        const std::size_t count = zone_bars.size();
        // An empty range, for example from a non-positive price, gives a zone volume of 0 and so
        // the 0.8 factor.
        const double zone_volume = count ? sum.value() / static_cast<double>(count) : 0.0;
        // Strength can exceed 1 after this step: 1.0 becomes 1.2.
        z.strength *= zone_volume > avg ? 1.2 : 0.8;
        z.upper = z.price + tolerance * z.price;
        z.lower = z.price - tolerance * z.price;
    }
    return zones;
}

namespace {

struct Channel {
    Series line, upper, lower;
};

// Least-squares line over each window, refitted from scratch, with bands two
// standard errors of the fit away.
Channel regression_channel(SeriesView close, std::size_t h) {
    const std::size_t n = close.size();
    Channel ch{Series(n, kNaN), Series(n, kNaN), Series(n, kNaN)};
    // x runs from 0 to h - 1 across the window, so for h = 5 the mean x is 2.
    const double x_mean = static_cast<double>(h - 1) / 2.0;
    // The first full window ends at bar h - 1, and earlier bars stay NaN.
    for (std::size_t i = h - 1; i < n; ++i) {
        const double* y = close.data() + (i + 1 - h);
        double sum = 0.0;
        for (std::size_t x = 0; x < h; ++x) sum += y[x];
        const double y_mean = sum / static_cast<double>(h);
        double sxy = 0.0, sxx = 0.0;
        for (std::size_t x = 0; x < h; ++x) {
            const double dx = static_cast<double>(x) - x_mean;
            sxy += dx * (y[x] - y_mean);
            sxx += dx * dx;
        }
        // sxx is positive because the caller ensures h >= 3.
        const double slope = sxy / sxx;
        const double intercept = y_mean - x_mean * slope;
        double sse = 0.0;
        for (std::size_t x = 0; x < h; ++x) {
            const double e = y[x] - (slope * static_cast<double>(x) + intercept);
            sse += e * e;
        }
        // With h - 2 degrees of freedom, h must be at least 3.
        const double se = std::sqrt(sse / static_cast<double>(h - 2));
        ch.line[i] = slope * static_cast<double>(h - 1) + intercept;
        ch.upper[i] = ch.line[i] + 2.0 * se;
        ch.lower[i] = ch.line[i] - 2.0 * se;
    }
    return ch;
}

ZoneSignals empty_zone_signals(std::size_t n) {
    // Signals start at zero and both levels at NaN, and only bars that fire overwrite them.
    return ZoneSignals{Series(n, 0.0), Series(n, 0.0), Series(n, kNaN), Series(n, kNaN)};
}

}  // namespace

Result<ZoneSignals> linreg_supply_demand_signals(SeriesView high, SeriesView low, SeriesView close,
                                                 SeriesView volume, std::uint64_t linreg_period,
                                                 double tolerance) {
    // ATR is computed first, so its input errors are reported before the checks below. Its warm-up
    // bars are NaN, and those bars are skipped later.
    VORN_TRY_ASSIGN(a, atr(high, low, close, 14));
    VORN_CHECK(validate_lengths_match({{high, "high"}, {low, "low"}, {close, "close"}, {volume, "volume"}}));
    VORN_CHECK(check_tolerance(tolerance));
    const std::size_t n = close.size();
    if (linreg_period == 0) return fail(err::InvalidPeriod{0, n});
    VORN_CHECK(check_finite(close, "close"));
    // The standard error divides by period - 2.
    if (linreg_period < 3 || linreg_period > n) return fail(err::InvalidPeriod{linreg_period, n});
    const Channel ch = regression_channel(close, linreg_period);
    // The zone detector also requires n >= linreg_period and n >= 10.
    VORN_TRY_ASSIGN(zones, detect_supply_demand_zones(high, low, close, volume, tolerance, linreg_period));

    ZoneSignals r = empty_zone_signals(n);
    // Bars start one past the first channel bar, h - 1.
    for (std::size_t m = linreg_period; m < n; ++m) {
        if (std::isnan(a[m])) continue;
        const double c = close[m];
        auto near = [&](const SupplyDemandZone& z) {
            // The test here is strict, while merging is inclusive. Because of the 0.5 bar, 2
            // touches (0.4, giving 0.48 or 0.32) never qualify. 3 touches qualify only with
            // above-average volume (0.6 * 1.2 = 0.72, but 0.6 * 0.8 = 0.48).
            return z.strength > 0.5 && std::fabs(c - z.price) < tolerance * z.price;
        };
        // Only a close outside the channel looks for a zone.
        if (c <= ch.lower[m]) {
            // Zones are in ascending price order, so the lowest qualifying demand zone sets the
            // levels.
            for (const SupplyDemandZone& z : zones) {
                if (z.kind == ZoneKind::Demand && near(z)) {
                    r.buy_signals[m] = 1.0;
                    // The stop sits one ATR below the zone's lower edge, and the target is the
                    // regression line.
                    r.stop_loss[m] = z.lower - a[m];
                    r.take_profit[m] = ch.line[m];
                    break;
                }
            }
        }
        // Both branches can fire only when the error is zero and the close sits on the line. In
        // that case the sell levels are written last.
        if (c >= ch.upper[m]) {
            for (const SupplyDemandZone& z : zones) {
                if (z.kind == ZoneKind::Supply && near(z)) {
                    r.sell_signals[m] = 1.0;
                    r.stop_loss[m] = z.upper + a[m];
                    r.take_profit[m] = ch.line[m];
                    break;
                }
            }
        }
    }
    return r;
}

namespace {

// A lookback that reads n bars on both sides of a bar: 1 <= n and 2 * n <= length,
// the doubling checked before it can wrap.
Check check_two_sided_lookback(std::uint64_t lookback, std::size_t n) {
    if (lookback == 0) return VornError(err::InvalidPeriod{0, n});
    if (lookback > UINT64_MAX / 2) return VornError(err::InvalidValue{0, "lookback * 2 overflow"});
    if (n < 2 * lookback) return VornError(err::InsufficientData{2 * lookback, n});
    return std::nullopt;
}

}  // namespace

Result<ZoneSignals> pd_array_signals(SeriesView high, SeriesView low, SeriesView close,
                                     std::uint64_t swing_lookback) {
    VORN_TRY_ASSIGN(a, atr(high, low, close, 14));
    VORN_CHECK(validate_series(close, "close"));
    VORN_CHECK(validate_hlc(high, low, close));
    const std::size_t n = close.size();
    VORN_CHECK(check_two_sided_lookback(swing_lookback, n));
    // Swings are found on close, but the range is drawn between the high and low of the swing
    // bars.
    const SwingFlags swings = find_swing_points(close, swing_lookback);

    enum Zone : unsigned char { None, Premium, Discount };
    std::vector<Zone> zone(n, None);
    Series eq(n, kNaN);
    // The latest swing levels persist until a newer swing replaces them.
    double last_high = kNaN, last_low = kNaN;
    for (std::size_t i = 0; i < n; ++i) {
        if (swings.is_swing_high[i]) last_high = high[i];
        if (swings.is_swing_low[i]) last_low = low[i];
        // NaN until both swings are known; a low above the high spans no range.
        if (last_high - last_low > 0.0) {
            eq[i] = last_low + (last_high - last_low) * 0.5;
            // A close equal to the midpoint counts as Discount.
            zone[i] = eq[i] < close[i] ? Premium : Discount;
        }
    }

    ZoneSignals r = empty_zone_signals(n);
    // Only a direct change between adjacent bars fires; a None bar between two zones breaks the
    // change. Example: midpoint 100 with closes 101 then 99 gives a buy.
    for (std::size_t p = 1; p < n; ++p) {
        if (std::isnan(a[p])) continue;
        if (zone[p - 1] == Premium && zone[p] == Discount) {
            r.buy_signals[p] = 1.0;
            // The stop is two ATRs from the close, and the target is one ATR past the midpoint,
            // toward the far side.
            r.stop_loss[p] = close[p] - 2.0 * a[p];
            r.take_profit[p] = eq[p] + a[p];
        } else if (zone[p - 1] == Discount && zone[p] == Premium) {
            r.sell_signals[p] = 1.0;
            r.stop_loss[p] = close[p] + 2.0 * a[p];
            r.take_profit[p] = eq[p] - a[p];
        }
    }
    return r;
}

Result<FvgSignals> fvg_signals(SeriesView high, SeriesView low) {
    VORN_CHECK(validate_series(high, "high"));
    VORN_CHECK(validate_lengths_match({{high, "high"}, {low, "low"}}));
    const std::size_t n = high.size();
    // Three bars are the least a gap pattern can span.
    if (n < 3) return fail(err::InsufficientData{3, n});

    struct Gap {
        std::size_t third;  // the candle that opened the gap; the gap sits at third - 1
        double upper, lower;
        bool bullish;
    };
    std::vector<Gap> gaps;
    for (std::size_t k = 2; k < n; ++k) {
        // Bar k's low above bar k - 2's high leaves a bullish gap [high[k - 2], low[k]]. Gaps are
        // appended in increasing k, and the backward walk below relies on that order.
        if (low[k] > high[k - 2]) gaps.push_back({k, low[k], high[k - 2], true});
        if (high[k] < low[k - 2]) gaps.push_back({k, low[k - 2], high[k], false});
    }

    // A gap is filled when a later bar has low <= upper and high >= lower:
    // walking back from the last bar, a prefix-maximum tree over the bars'
    // lows answers "highest high among later bars with low <= upper".
    Series lows_sorted = to_series(low);
    // The sorted lows rank bars by low, which gives a compact index for the tree.
    std::sort(lows_sorted.begin(), lows_sorted.end());
    // This is a 1-based Fenwick tree of maxima over low ranks, starting at -inf.
    std::vector<double> tree(n + 1, -kInf);
    auto insert = [&](std::size_t bar) {
        // Equal lows share the rank of their first occurrence, which is harmless for a maximum.
        std::size_t pos = static_cast<std::size_t>(std::lower_bound(lows_sorted.begin(), lows_sorted.end(), low[bar]) -
                                                   lows_sorted.begin()) + 1;
        // pos & (~pos + 1) is pos's lowest set bit, computed as unsigned two's-complement
        // negation.
        for (; pos <= n; pos += pos & (~pos + 1)) tree[pos] = std::max(tree[pos], high[bar]);
    };
    auto highest_with_low_at_most = [&](double upper) {
        // upper_bound gives the count of lows <= upper, so the prefix query covers exactly those
        // bars.
        std::size_t pos = static_cast<std::size_t>(std::upper_bound(lows_sorted.begin(), lows_sorted.end(), upper) -
                                                   lows_sorted.begin());
        double best = -kInf;
        for (; pos > 0; pos -= pos & (~pos + 1)) best = std::max(best, tree[pos]);
        return best;
    };
    std::vector<bool> filled(gaps.size(), false);
    std::size_t g = gaps.size();
    // Gaps opened by bar k are queried before k is inserted, so the tree holds only bars k + 1 and
    // later. Example: a gap spanning 10 to 12 is filled by a later bar with low 11 and high 13. n
    // >= 3 keeps the start at or above 2.
    for (std::size_t k = n - 1; k >= 2; --k) {
        for (; g > 0 && gaps[g - 1].third == k; --g)
            filled[g - 1] = highest_with_low_at_most(gaps[g - 1].upper) >= gaps[g - 1].lower;
        insert(k);
    }

    // Every output is NaN except at the middle bars of unfilled gaps.
    FvgSignals r{Series(n, kNaN), Series(n, kNaN), Series(n, kNaN), Series(n, kNaN)};
    for (std::size_t i = 0; i < gaps.size(); ++i) {
        if (filled[i]) continue;
        const Gap& gap = gaps[i];
        const std::size_t mid = gap.third - 1;
        (gap.bullish ? r.bullish_fvg : r.bearish_fvg)[mid] = 1.0;
        r.fvg_upper[mid] = gap.upper;
        r.fvg_lower[mid] = gap.lower;
    }
    return r;
}

namespace {

// For each bar, the next later bar whose value is strictly beyond it (below
// for Lower, above otherwise), or n. Walking these links finds the first bar
// after a start that crosses a level without visiting the bars in between,
// which all lie on the near side of the bar they were skipped from.
template <bool Lower>
std::vector<std::size_t> next_beyond(SeriesView v) {
    const std::size_t n = v.size();
    std::vector<std::size_t> next(n, n), stack;
    for (std::size_t i = n; i-- > 0;) {
        while (!stack.empty() && !(Lower ? v[stack.back()] < v[i] : v[stack.back()] > v[i])) stack.pop_back();
        next[i] = stack.empty() ? n : stack.back();
        stack.push_back(i);
    }
    return next;
}

// First bar at or after `start` where pred(v[bar]) holds; pred must fail on
// every value on the near side of a failing one.
template <class Pred>
std::size_t first_from(std::size_t start, SeriesView v, const std::vector<std::size_t>& next, Pred pred) {
    std::size_t i = start;
    while (i < v.size() && !pred(v[i])) i = next[i];
    return i;
}

}  // namespace

Result<BreakerSignals> breaker_block_signals(SeriesView open, SeriesView high, SeriesView low,
                                             SeriesView close, std::uint64_t lookback) {
    VORN_CHECK(check_finite(close, "close"));
    VORN_CHECK(validate_lengths_match({{open, "open"}, {high, "high"}, {low, "low"}, {close, "close"}}));
    const std::size_t n = close.size();
    if (lookback == 0) return fail(err::InvalidPeriod{0, n});
    // The block scan needs at least lookback + 2 bars: one bar before the first tested bar and one
    // bar after the last.
    if (lookback > n || n - lookback < 2) return fail(err::InsufficientData{saturating_add(lookback, 2), n});

    struct Block {
        std::size_t bar;
        double high, low;
        bool bullish;
    };
    std::vector<Block> blocks;
    // Consecutive bars into w whose close fell or held (rose or held).
    std::size_t falling = 0, rising = 0;
    // w stops at n - 2 because next_move reads bar w + 1. The counters include w itself, so with
    // lookback 2, closes 10, 9, 8 give falling = 2 at w = 2.
    for (std::size_t w = 1; w + 1 < n; ++w) {
        falling = close[w] <= close[w - 1] ? falling + 1 : 0;
        rising = close[w - 1] <= close[w] ? rising + 1 : 0;
        if (w < lookback) continue;
        // This fails the whole call instead of skipping the bar, and only for bars w >= lookback.
        if (std::fabs(close[w]) < kEps) return fail(err::InvalidValue{w, "close contains zero, cannot compute next_move"});
        // The 0.01 thresholds below test for a move of more than 1% on the next bar.
        const double next_move = (close[w + 1] - close[w]) / close[w];
        if (close[w] > open[w] && next_move > 0.01 && falling >= lookback)
            blocks.push_back({w, high[w], low[w], true});
        else if (close[w] < open[w] && next_move < -0.01 && rising >= lookback)
            blocks.push_back({w, high[w], low[w], false});
    }

    BreakerSignals r{Series(n, 0.0), Series(n, 0.0), Series(n, kNaN), Series(n, kNaN)};
    if (blocks.empty()) return r;
    const auto close_down = next_beyond<true>(close), close_up = next_beyond<false>(close);
    const auto low_down = next_beyond<true>(low), high_up = next_beyond<false>(high);
    // Lowest and highest close after each bar, for the invalidation test.
    Series min_after(n, kInf), max_after(n, -kInf);
    for (std::size_t i = n - 1; i-- > 0;) {
        min_after[i] = std::min(min_after[i + 1], close[i + 1]);
        max_after[i] = std::max(max_after[i + 1], close[i + 1]);
    }
    for (const Block& b : blocks) {
        // A bullish block broken downward becomes a bearish breaker, and the reverse.
        const bool breaker_bullish = !b.bullish;
        // l is the first close after the block that goes through its far edge; n means the block
        // was never broken.
        const std::size_t l = b.bullish
                                  ? first_from(b.bar + 1, close, close_down, [&](double c) { return c < b.low; })
                                  : first_from(b.bar + 1, close, close_up, [&](double c) { return c > b.high; });
        if (l >= n) continue;
        // A bearish breaker is dropped if any later close goes above the block high, and a bullish
        // one if any later close goes below the block low. Blocks that break on the same bar
        // overwrite each other's levels.
        if (breaker_bullish ? min_after[l] < b.low : max_after[l] > b.high) continue;
        r.breaker_upper[l] = b.high;
        r.breaker_lower[l] = b.low;
        // The retest: price comes back to the breaker without closing through it.
        for (std::size_t m = l + 1; m < n; ++m) {
            if (breaker_bullish) {
                // This finds the first bar from m whose low reaches the block high. After the
                // check above, its close is always at or above the block low. Only the first
                // retest of each block is marked.
                m = first_from(m, low, low_down, [&](double x) { return b.high >= x; });
                if (m < n && b.low <= close[m]) {
                    r.buy_signals[m] = 1.0;
                    break;
                }
            } else {
                m = first_from(m, high, high_up, [&](double x) { return b.low <= x; });
                if (m < n && b.high >= close[m]) {
                    r.sell_signals[m] = 1.0;
                    break;
                }
            }
        }
    }
    return r;
}

std::int64_t divergence_code(DivergenceType t) {
    // The table is indexed by the enum's declaration order and must follow it.
    static constexpr std::int64_t kCodes[] = {1, 2, 3, 4, 0};
    return kCodes[static_cast<int>(t)];
}

Result<Divergence> detect_divergence(SeriesView price, SeriesView indicator, std::uint64_t lookback,
                                     double threshold) {
    VORN_CHECK(validate_series(price, "price"));
    VORN_CHECK(validate_lengths_match({{price, "price"}, {indicator, "indicator"}}));
    // A NaN threshold passes and then no bar qualifies.
    if (threshold < 0.0) return fail(err::ParameterOutOfRange{"threshold", threshold, 0.0, kInf});
    const std::size_t n = price.size();
    // Every swing needs lookback bars on each side, so at least 2 * lookback bars are needed.
    VORN_CHECK(check_two_sided_lookback(lookback, n));
    // Swings over the whole series: a bar's outcome can rest on later bars.
    const SwingFlags swings = find_swing_points(price, lookback);

    Divergence r{std::vector<std::int64_t>(n, divergence_code(DivergenceType::None)), Series(n, 0.0)};
    // Threshold 0.05 gives up = 1.05 and down = 0.95.
    const double up = 1.0 + threshold, down = 1.0 - threshold;
    auto strength = [&](std::size_t a, std::size_t b) {
        const double dp = std::fabs((price[a] - price[b]) / price[b]);
        // The indicator change is divided by at least 1, which limits it when the older value is
        // near zero.
        const double di = std::fabs((indicator[a] - indicator[b]) / std::max(std::fabs(indicator[b]), 1.0));
        return std::min(dp + di, 1.0);
    };
    // The two most recent swing lows and highs before the bar: [0] newest.
    constexpr std::size_t kNone = SIZE_MAX;
    std::size_t lows[2] = {kNone, kNone}, highs[2] = {kNone, kNone};
    // A swing at bar p - 1 is recorded for bar p. The pair of swings, and any signal from it,
    // repeats on every bar until a newer swing arrives.
    for (std::size_t p = 1; p < n; ++p) {
        if (swings.is_swing_low[p - 1]) lows[1] = std::exchange(lows[0], p - 1);
        if (swings.is_swing_high[p - 1]) highs[1] = std::exchange(highs[0], p - 1);
        if (p < lookback) continue;
        if (lows[1] != kNone) {
            const std::size_t a = lows[0], b = lows[1];
            // Example: an older low at 100 with indicator 30 and a newer low at 94 with indicator
            // 32 give 94 < 95 and 32 > 31.5, so the bar is regular bullish.
            if (price[a] < down * price[b] && indicator[a] > up * indicator[b]) {
                r.divergence_type[p] = divergence_code(DivergenceType::RegularBullish);
                r.strength[p] = strength(a, b);
            }
        }
        if (highs[1] != kNone) {
            const std::size_t a = highs[0], b = highs[1];
            // When both tests hold on one bar, bearish overwrites bullish.
            if (price[a] > up * price[b] && indicator[a] < down * indicator[b]) {
                r.divergence_type[p] = divergence_code(DivergenceType::RegularBearish);
                r.strength[p] = strength(a, b);
            }
        }
    }
    return r;
}

Result<VolumeFilter> volume_filter(SeriesView volume, std::uint64_t period) {
    VORN_CHECK(validate_series(volume, "volume"));
    const std::size_t n = volume.size();
    if (period == 0) return fail(err::InvalidPeriod{0, n});
    if (period == UINT64_MAX) return fail(err::InvalidValue{0, "period + 1 overflow"});
    // The first average needs period bars before the first scored bar, so at least period + 1 bars
    // are needed.
    if (period >= n) return fail(err::InsufficientData{period + 1, n});

    // The first period bars keep false flags and a relative volume of 1.
    VolumeFilter r{std::vector<bool>(n, false), Series(n, 1.0), std::vector<bool>(n, false)};
    // A plain running sum, by definition of this filter (no compensation).
    double s = 0.0;
    for (std::size_t k = 0; k < period; ++k) s += volume[k];
    const double p = static_cast<double>(period);
    for (std::size_t k = period; k < n; ++k) {
        const double avg = s / p;  // the previous `period` bars, this one excluded
        // A window averaging zero or less leaves the defaults. Example: with period 3, volumes 10,
        // 20, 30 then 50 give an average of 20, a relative volume of 2.5 and a spike, since 50 >
        // 40.
        if (avg > 0.0) {
            r.above_average[k] = volume[k] > avg;
            r.relative_volume[k] = volume[k] / avg;
            r.volume_spike[k] = volume[k] > 2.0 * avg;
        }
        // The window slides one bar: the oldest volume leaves and bar k enters.
        s = s - volume[k - period] + volume[k];
    }
    return r;
}

}  // namespace vorn

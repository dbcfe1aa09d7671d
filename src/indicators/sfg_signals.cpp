/*
 * Builds the SFGSignal record from raw buy and sell series, checks that all its series share one
 * length, and uses it to merge two signal sets by weighted strength and to turn signals and an ATR
 * series into fixed or trailing stop levels. build_sfg_signal is the common entry: combine_signals
 * and calculate_stops pass their inputs through it and then through validate_signal before reading
 * them.
 */
#include "indicators/sfg_signals.hpp"

#include <algorithm>
#include <cmath>

namespace vorn {

// Flags and strength start at 0 and price levels at NaN, so unmarked bars carry no level.
SFGSignal::SFGSignal(std::size_t n)
    : buy_signals(n, 0.0), sell_signals(n, 0.0), signal_strength(n, 0.0), stop_loss(n, kNaN),
      take_profit(n, kNaN), max_profit(n, kNaN) {}

// buy_signals sets the reference length; an empty one is an error, and the optional lines are
// compared only when present.
Check validate_signal(const SFGSignal& s, const char* name) {
    if (s.buy_signals.empty()) return VornError(err::EmptyInput{name});
    const std::size_t n = s.buy_signals.size();
    const std::pair<const Series*, const char*> fields[] = {
        {&s.sell_signals, "sell_signals"}, {&s.signal_strength, "signal_strength"}, {&s.stop_loss, "stop_loss"},
        {&s.take_profit, "take_profit"},   {&s.max_profit, "max_profit"},
    };
    for (const auto& [series, field] : fields)
        if (series->size() != n) return VornError(err::LengthMismatch{"buy_signals", n, field, series->size()});
    const std::pair<const std::optional<Series>*, const char*> optional_fields[] = {
        {&s.trend_line, "trend_line"}, {&s.upper_band, "upper_band"}, {&s.lower_band, "lower_band"}};
    for (const auto& [series, field] : optional_fields)
        if (*series && (*series)->size() != n)
            return VornError(err::LengthMismatch{"buy_signals", n, field, (*series)->size()});
    return std::nullopt;
}

Result<SFGSignal> build_sfg_signal(Series buy, Series sell) {
    VORN_CHECK(validate_series(buy, "buy"));
    VORN_CHECK(check_not_empty(sell, "sell"));
    if (sell.size() != buy.size()) return fail(err::LengthMismatch{"buy", buy.size(), "sell", sell.size()});
    VORN_CHECK(check_finite(sell, "sell"));
    SFGSignal s(buy.size());
    // Strength is the larger flag clamped to [0, 1]: buy 0.6 with sell 0 gives 0.6, and a flag of
    // 2 gives 1.
    for (std::size_t i = 0; i < buy.size(); ++i) s.signal_strength[i] = std::clamp(std::max(buy[i], sell[i]), 0.0, 1.0);
    s.buy_signals = std::move(buy);
    s.sell_signals = std::move(sell);
    return s;
}

Result<CombinedSignals> combine_signals(SeriesView buy1, SeriesView sell1, SeriesView buy2,
                                        SeriesView sell2, double weight1) {
    // w2 is derived, so the two weights sum to 1 up to rounding.
    const double w1 = weight1, w2 = 1.0 - weight1;
    VORN_TRY_ASSIGN(first, build_sfg_signal(to_series(buy1), to_series(sell1)));
    VORN_TRY_ASSIGN(second, build_sfg_signal(to_series(buy2), to_series(sell2)));
    VORN_CHECK(validate_signal(first, "signals[0]"));
    VORN_CHECK(validate_signal(second, "signals[n]"));
    const std::size_t n = first.buy_signals.size();
    if (second.buy_signals.size() != n)
        return fail(err::LengthMismatch{"signals[0]", n, "signals[n]", second.buy_signals.size()});
    if (!std::isfinite(w1)) return fail(err::InvalidValue{0, "weights contains non-finite value: " + format_float(w1)});
    if (!std::isfinite(w2)) return fail(err::InvalidValue{1, "weights contains non-finite value: " + format_float(w2)});
    // 1 - w1 rounds to -w1 for a huge |w1|, leaving nothing to divide by.
    const double total = w1 + w2;
    if (total <= 0.0) return fail(err::InvalidValue{0, "total weight is zero"});

    SFGSignal out(n);
    // A side adds its strength times its weight only where its flag passes 0.5. With w1 = 0.7, a
    // first buy of strength 1 and no second buy scores 0.7 and buys; with w1 = 0.5 the same scores
    // 0.5 and does not.
    auto score = [&](SeriesView a, SeriesView b, std::size_t i) {
        const double s1 = a[i] > 0.5 ? first.signal_strength[i] * w1 : 0.0;
        const double s2 = b[i] > 0.5 ? second.signal_strength[i] * w2 : 0.0;
        return (s1 + s2) / total;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const double buy = score(first.buy_signals, second.buy_signals, i);
        const double sell = score(first.sell_signals, second.sell_signals, i);
        if (buy > 0.5) {
            out.buy_signals[i] = 1.0;
            out.signal_strength[i] = std::min(buy, 1.0);
        }
        // When both sides pass, strength holds the sell score, written last.
        if (sell > 0.5) {
            out.sell_signals[i] = 1.0;
            out.signal_strength[i] = std::min(sell, 1.0);
        }
    }
    return CombinedSignals{std::move(out.buy_signals), std::move(out.sell_signals), std::move(out.signal_strength)};
}

namespace {
VornError infinite_atr(std::size_t i) { return err::InvalidValue{i, "atr contains infinite value"}; }
Check check_multiplier(double value, const char* name) {
    // Only negatives are rejected, reported against the range zero to infinity.
    if (value < 0.0) return VornError(err::ParameterOutOfRange{name, value, 0.0, kInf});
    return std::nullopt;
}
}  // namespace

// Sets levels for each flagged bar from its close: a buy at close 100 with ATR 2, sl 2 and tp 3
// gets stop 96 and target 106, and sells mirror it. Buy wins where both flags are set.
Result<StopLevels> calculate_stops(SeriesView close, SeriesView atr_values, SeriesView buy_signals,
                                   SeriesView sell_signals, double sl_multiplier, double tp_multiplier) {
    VORN_TRY_ASSIGN(signals, build_sfg_signal(to_series(buy_signals), to_series(sell_signals)));
    VORN_CHECK(validate_series(close, "close"));
    VORN_CHECK(check_multiplier(sl_multiplier, "sl_multiplier"));
    VORN_CHECK(check_multiplier(tp_multiplier, "tp_multiplier"));
    const std::size_t n = close.size();
    if (atr_values.size() != n) return fail(err::LengthMismatch{"close", n, "atr", atr_values.size()});
    VORN_CHECK(validate_signal(signals, "signals"));
    if (signals.buy_signals.size() != n)
        return fail(err::LengthMismatch{"close", n, "signals", signals.buy_signals.size()});

    StopLevels r{Series(n, kNaN), Series(n, kNaN)};
    for (std::size_t i = 0; i < n; ++i) {
        const double a = atr_values[i];
        // An infinite ATR fails the whole call with its index, while a NaN one only leaves that
        // bar NaN.
        if (std::isinf(a)) return fail(infinite_atr(i));
        if (std::isnan(a)) continue;
        if (signals.buy_signals[i] > 0.5) {
            r.stop_loss[i] = close[i] - sl_multiplier * a;
            r.take_profit[i] = close[i] + tp_multiplier * a;
        } else if (signals.sell_signals[i] > 0.5) {
            r.stop_loss[i] = close[i] + sl_multiplier * a;
            r.take_profit[i] = close[i] - tp_multiplier * a;
        }
    }
    return r;
}

// Follows the highest close while long and the lowest while short, offset by ATR times multiplier;
// direction above 0.5 is long, below -0.5 short, and anything else, NaN included, neutral.
Result<Series> trailing_stop(SeriesView close, SeriesView atr_values, SeriesView direction,
                             double multiplier) {
    VORN_CHECK(validate_series(close, "close"));
    VORN_CHECK(check_multiplier(multiplier, "multiplier"));
    const std::size_t n = close.size();
    if (atr_values.size() != n) return fail(err::LengthMismatch{"close", n, "atr", atr_values.size()});
    if (direction.size() != n) return fail(err::LengthMismatch{"close", n, "direction", direction.size()});

    Series out(n, kNaN);
    // The extremes survive a switch of side; only a neutral bar restarts them.
    double hi = close[0], lo = close[0];
    for (std::size_t i = 0; i < n; ++i) {
        const double a = atr_values[i], d = direction[i];
        if (std::isinf(a)) return fail(infinite_atr(i));
        // A NaN ATR skips the bar entirely, leaving the extremes untouched.
        if (std::isnan(a)) continue;
        if (d > 0.5) {
            hi = std::max(hi, close[i]);
            // Example: long closes 100, 105, 103 with ATR 2 and multiplier 1.5 give 97, 102, 102,
            // since the stop keeps the high of 105.
            out[i] = hi - a * multiplier;
        } else if (d < -0.5) {
            lo = std::min(lo, close[i]);
            out[i] = lo + a * multiplier;
        } else {
            hi = lo = close[i];
        }
    }
    return out;
}

}  // namespace vorn

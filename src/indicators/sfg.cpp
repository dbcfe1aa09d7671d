/*
 * Computes trading-signal systems over price series, each as one free function that validates its
 * inputs, builds its indicator lines with the library's routines and then walks the bars once,
 * writing into output series sized to the input. ai_supertrend and ai_momentum_index score every
 * bar against earlier bars and let the k nearest vote, using a NeighbourPool that is cleared and
 * refilled per bar. The ATR-based systems flag a bar through mark, which sets the side flag and
 * derives stop and target from the close. volume_profile_signals refills one VolumeProfile per
 * trailing window and must collect it each window so the next starts empty.
 */
#include "indicators/sfg.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "indicators/heikin_ashi.hpp"
#include "indicators/momentum.hpp"
#include "indicators/sfg_signals.hpp"
#include "indicators/trend.hpp"
#include "indicators/volatility.hpp"
#include "ml/trainer.hpp"
#include "utils/ma.hpp"
#include "utils/stats.hpp"

namespace vorn {

namespace {

// One candidate bar: its feature-space distance from the query bar and its bar index, later used
// to read the bar after it.
struct Neighbour {
    double distance;
    std::size_t index;
};

// Nearer first, the earlier bar first among equals; a NaN distance (an
// undefined query) ranks behind every number, so the order stays total.
inline bool nearer(const Neighbour& a, const Neighbour& b) {
    if (a.distance < b.distance) return true;
    if (b.distance < a.distance) return false;
    // Reached when neither distance is below the other, which holds for equal values and for any
    // pair with a NaN; for a = NaN and b = 1.0 it returns false, so the NaN sorts behind.
    const bool a_nan = std::isnan(a.distance), b_nan = std::isnan(b.distance);
    if (a_nan != b_nan) return b_nan;
    // Breaking ties by index makes the order strict and total, so nth_element and sort pick the
    // same neighbours on every run.
    return a.index < b.index;
}

// Candidates of one bar, in a buffer reused across bars. The k nearest are
// found by linear-time selection; only those k are put in order.
class NeighbourPool {
public:
    void clear() { pool_.clear(); }
    void add(double distance, std::size_t index) { pool_.push_back({distance, index}); }
    std::size_t size() const { return pool_.size(); }

    // Requires 1 <= k <= size(), since k - 1 is the selection pivot. Afterwards the first k slots
    // hold the k nearest, in unspecified order unless ordered is true; the span points into the
    // pool and holds only until the next clear or add.
    std::span<const Neighbour> nearest(std::size_t k, bool ordered) {
        // When k equals the pool size every candidate is chosen, so the selection is skipped.
        if (k < pool_.size()) std::nth_element(pool_.begin(), pool_.begin() + static_cast<std::ptrdiff_t>(k - 1),
                                               pool_.end(), nearer);
        if (ordered) std::sort(pool_.begin(), pool_.begin() + static_cast<std::ptrdiff_t>(k), nearer);
        return {pool_.data(), k};
    }

private:
    // Kept across bars so clear() reuses its capacity instead of allocating each bar.
    std::vector<Neighbour> pool_;
};

}  // namespace

// For each bar j from n on, measures a Euclidean distance in (price WMA, SuperTrend WMA) space to
// earlier bars within the last n, takes the k nearest, and overrides the trend where the
// directions of the bars after them agree strongly enough.
Result<AiSuperTrend> ai_supertrend(SeriesView high, SeriesView low, SeriesView close, std::uint64_t k,
                                   std::uint64_t n, std::uint64_t price_trend, std::uint64_t predict_trend,
                                   std::uint64_t st_length, double st_multiplier) {
    VORN_CHECK(validate_series(close, "close"));
    VORN_CHECK(validate_hlc(high, low, close));
    const std::size_t len = close.size();
    VORN_CHECK(check_periods({st_length, price_trend, predict_trend, k, n}, len));
    if (k + n >= len) return fail(err::InsufficientData{k + n + 1, len});
    VORN_TRY_ASSIGN(st, supertrend(high, low, close, st_length, st_multiplier));
    VORN_TRY_ASSIGN(price_wma, wma(close, price_trend));
    VORN_TRY_ASSIGN(st_wma, wma_allow_nan(st.line, predict_trend));

    // trend starts as the SuperTrend direction; votes read st.direction, a separate series, so an
    // override written to r.trend never feeds a later bar's vote.
    AiSuperTrend r{std::move(st.line), st.direction};
    const Series& direction = st.direction;
    NeighbourPool pool;
    for (std::size_t j = n; j < len; ++j) {
        // Before the WMAs are defined the query falls back to the raw close and raw SuperTrend
        // line, so early bars still have a position.
        const double p = std::isnan(price_wma[j]) ? close[j] : price_wma[j];
        const double s = std::isnan(st_wma[j]) ? r.supertrend[j] : st_wma[j];
        pool.clear();
        // Each candidate must have a following bar before the query's last k.
        const std::size_t end = j > k ? j - k : 0;
        for (std::size_t i = std::max<std::size_t>(k, j - n); i < end; ++i) {
            // Candidates get no fallback, so a bar with either WMA undefined is left out rather
            // than compared on raw values.
            if (std::isnan(price_wma[i]) || std::isnan(st_wma[i])) continue;
            const double ds = s - st_wma[i], dp = p - price_wma[i];
            pool.add(std::sqrt(ds * ds + dp * dp), i);
        }
        // With fewer than k usable candidates the bar keeps the SuperTrend direction.
        if (pool.size() < k) continue;
        // Each neighbour votes with the direction of the bar that followed it.
        double sum = 0.0;
        for (const Neighbour& nb : pool.nearest(k, false)) sum += direction[nb.index + 1];
        const double vote = sum / static_cast<double>(k);
        // Needs a clear majority: with k = 5, four up and one down gives 0.6 and sets 1.0, while
        // three to two gives 0.2 and leaves the bar. A NaN direction among the voters makes the
        // vote NaN, which fails the test.
        if (std::fabs(vote) > 0.5) r.trend[j] = vote > 0.0 ? 1.0 : -1.0;
    }
    return r;
}

// For each bar t, finds the k earlier bars closest in (relative price change, RSI) space and
// predicts the RSI's next-bar change as the mean of the changes that followed them; that
// prediction is then smoothed with sma_allow_nan.
Result<AiMomentumIndex> ai_momentum_index(SeriesView close, std::uint64_t k, std::uint64_t trend_length,
                                          std::uint64_t smooth) {
    VORN_CHECK(validate_series(close, "close"));
    const std::size_t len = close.size();
    VORN_CHECK(check_periods({k, trend_length, smooth}, len));
    if (k + trend_length >= len) return fail(err::InsufficientData{k + trend_length + 1, len});
    VORN_TRY_ASSIGN(rsi_line, rsi(close, trend_length));

    Series prediction(len, kNaN);
    NeighbourPool pool;
    const std::size_t tl = trend_length;
    for (std::size_t t = k + tl; t < len; ++t) {
        // An undefined RSI at the query counts as the neutral 50 instead of dropping the bar.
        const double r = std::isnan(rsi_line[t]) ? 50.0 : rsi_line[t];
        const double c = close[t];
        pool.clear();
        // Candidates stop trend_length bars short of t, so each one's following bar, i + 1, is
        // already known at t.
        for (std::size_t i = tl; i + tl < t; ++i) {
            if (std::isnan(rsi_line[i])) continue;
            double d = 0.0;
            // Price term: 100 times the squared relative change; a close of 110 against 100 gives
            // 1.0, and with RSIs 60 and 55 the distance is sqrt(1 + 25), about 5.1. A near-zero
            // earlier close drops the price term instead of dividing by it.
            if (std::fabs(close[i]) >= kEps) {
                const double change = c / close[i] - 1.0;
                d = 100.0 * change * change;
            }
            const double dr = r - rsi_line[i];
            pool.add(std::sqrt(d + dr * dr), i);
        }
        if (pool.size() < k) continue;
        // Summed nearest first, so the result does not depend on the selection's shuffle.
        double sum = 0.0;
        std::size_t count = 0;
        for (const Neighbour& nb : pool.nearest(k, true)) {
            const std::size_t i = nb.index;
            // A neighbour whose next RSI is undefined is skipped, so the mean is over count, which
            // can be below k; with none left the bar stays NaN.
            if (i + 1 >= len || std::isnan(rsi_line[i + 1])) continue;
            sum += rsi_line[i + 1] - rsi_line[i];
            ++count;
        }
        if (count > 0) prediction[t] = sum / static_cast<double>(count);
    }
    VORN_TRY_ASSIGN(smoothed, sma_allow_nan(prediction, smooth));
    return AiMomentumIndex{std::move(prediction), std::move(smoothed)};
}

// Runs a MACD over the weighted price (high + low + 2 * close) / 4 and returns it beside the
// Heikin-Ashi open and close of the same bars; the two parts do not interact.
Result<DynamicMacd> dynamic_macd(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                                 std::uint64_t fast_length, std::uint64_t slow_length, std::uint64_t signal_smooth) {
    VORN_CHECK(validate_series(close, "close"));
    VORN_CHECK(validate_lengths_match({{open, "open"}, {high, "high"}, {low, "low"}, {close, "close"}}));
    const std::size_t n = close.size();
    VORN_CHECK(check_periods({fast_length, slow_length, signal_smooth}, n));
    HeikinAshi ha = heikin_ashi(open, high, low, close);
    Series weighted(n, 0.0);
    // For high 12, low 8 and close 10 the weighted price is 10.
    for (std::size_t i = 0; i < n; ++i) weighted[i] = (high[i] + low[i] + 2.0 * close[i]) * 0.25;
    VORN_TRY_ASSIGN(m, macd(weighted, fast_length, slow_length, signal_smooth));
    return DynamicMacd{std::move(m.macd), std::move(m.signal), std::move(m.histogram), std::move(ha.open),
                       std::move(ha.close)};
}

// Flags bars whose momentum over momentum_window, measured in ATRs, passes the threshold against
// the move while volume beats its trend_length average; each flag carries a stop two ATRs against
// it and a target three ATRs with it.
Result<Atr2Signals> atr2_signals(SeriesView high, SeriesView low, SeriesView close, SeriesView volume,
                                 std::uint64_t trend_length, double confirmation_threshold,
                                 std::uint64_t momentum_window) {
    VORN_CHECK(validate_series(close, "close"));
    VORN_CHECK(validate_lengths_match({{high, "high"}, {low, "low"}, {close, "close"}, {volume, "volume"}}));
    const std::size_t n = close.size();
    VORN_CHECK(check_periods({trend_length, momentum_window}, n));
    VORN_TRY_ASSIGN(a, atr(high, low, close, trend_length));
    const Series avg_volume = sma_impl(volume, trend_length);

    Atr2Signals r{Series(n, 0.0), Series(n, kNaN), Series(n, kNaN)};
    const double threshold = confirmation_threshold;
    // Starting at the larger period keeps j - momentum_window in range; earlier bars stay 0 with
    // NaN levels.
    for (std::size_t j = std::max<std::size_t>(trend_length, momentum_window); j < n; ++j) {
        if (std::isnan(a[j])) continue;
        const double momentum = close[j] - close[j - momentum_window];
        // Example: close 100, close five bars back 106 and ATR 2 give m = -3; with threshold 2
        // that is a long with stop 96 and target 106. A near-zero ATR yields m = 0, which never
        // signals for a non-negative threshold.
        const double m = std::fabs(a[j]) >= kEps ? momentum / a[j] : 0.0;
        // Without a volume average there is nothing to confirm against.
        const bool confirmed = std::isnan(avg_volume[j]) || volume[j] > avg_volume[j];
        if (!confirmed) continue;
        // Stretched down is a long, stretched up a short.
        if (m < -threshold) {
            r.signals[j] = 1.0;
            r.stop_loss[j] = close[j] - 2.0 * a[j];
            r.take_profit[j] = close[j] + 3.0 * a[j];
        } else if (m > threshold) {
            r.signals[j] = -1.0;
            r.stop_loss[j] = close[j] + 2.0 * a[j];
            r.take_profit[j] = close[j] - 3.0 * a[j];
        }
    }
    return r;
}

namespace {

// The training window after the feature window must be countable and
// present in the data.
Check check_training_span(std::uint64_t train_window, std::uint64_t lookback, std::size_t n, const char* what) {
    // Compared as max - lookback so the sum cannot wrap before it is checked against n; no error
    // is returned once n covers train_window + lookback.
    if (train_window > std::numeric_limits<std::uint64_t>::max() - lookback)
        return VornError(err::InvalidValue{0, what});
    if (n < train_window + lookback) return VornError(err::InsufficientData{train_window + lookback, n});
    return std::nullopt;
}

// A signal on bar i: stop two ATRs against the trade, target three ATRs with it.
void mark(SFGSignal& s, Series& side_signals, std::size_t i, double close, double atr, double side) {
    // side is 1.0 for a long and -1.0 for a short; with close 100, ATR 2 and side -1 the stop is
    // 104 and the target 94. signal_strength is left to the caller.
    const double a = or_zero(atr);
    side_signals[i] = 1.0;
    s.stop_loss[i] = close - side * 2.0 * a;
    s.take_profit[i] = close + side * 3.0 * a;
}

}  // namespace

// Computes SuperTrend and an ATR of the same length, gets a per-bar forecast from
// ml::online_predict_supertrend with the model chosen by model_type, and flags SuperTrend flips
// whose forecast has the matching sign.
Result<AiSuperTrendMl> ai_supertrend_ml(SeriesView high, SeriesView low, SeriesView close,
                                        std::uint64_t st_length, double st_multiplier, const std::string& model_type,
                                        std::uint64_t lookback, std::uint64_t train_window) {
    VORN_CHECK(validate_series(close, "close"));
    VORN_CHECK(validate_hlc(high, low, close));
    const std::size_t n = close.size();
    VORN_CHECK(check_periods({st_length, lookback}, n));
    // train_window is not among the checked periods, so zero is rejected separately.
    if (train_window == 0) return fail(err::InvalidPeriod{0, n});
    VORN_CHECK(check_training_span(train_window, lookback, n, "train_window + lookback overflow"));
    VORN_TRY_ASSIGN(st, supertrend(high, low, close, st_length, st_multiplier));
    VORN_TRY_ASSIGN(atr_line, atr(high, low, close, st_length));
    ml::ModelKind kind;
    if (model_type == "linreg") kind = ml::ModelKind::Ols;
    else if (model_type == "ridge") kind = ml::ModelKind::Ridge;
    else return fail(err::InvalidValue{0, "unknown model_type: " + model_type});

    const Series pred = ml::online_predict_supertrend(close, atr_line, {train_window, lookback, 1.0, kind, false});
    const Series& dir = st.direction;
    // Starts with zero flags and NaN stop and target, so only marked bars carry levels.
    SFGSignal s(n);
    for (std::size_t i = 1; i < n; ++i) {
        // A flip the model agrees with; a NaN direction fails every comparison.
        if (dir[i - 1] < 0.5 && dir[i] > 0.5 && pred[i] > 0.0)
            mark(s, s.buy_signals, i, close[i], atr_line[i], 1.0);
        else if (dir[i - 1] > -0.5 && dir[i] < -0.5 && pred[i] < 0.0)
            mark(s, s.sell_signals, i, close[i], atr_line[i], -1.0);
    }
    return AiSuperTrendMl{std::move(st.line),         std::move(st.direction), std::move(s.buy_signals),
                          std::move(s.sell_signals), std::move(s.stop_loss),  std::move(s.take_profit)};
}

// Gates RSI extremes by volume above its atr_period average and moves the 30 / 70 band with a
// ridge forecast from ml::online_predict_atr2 over a window of 200; marks carry ATR stops and a
// strength.
Result<Atr2SignalsMl> atr2_signals_ml(SeriesView high, SeriesView low, SeriesView close,
                                      SeriesView volume, std::uint64_t rsi_period, std::uint64_t atr_period,
                                      double ridge_alpha, std::uint64_t momentum_window) {
    // The model always trains on this many samples.
    constexpr std::uint64_t kTrainWindow = 200;
    VORN_CHECK(validate_series(close, "close"));
    VORN_CHECK(validate_lengths_match({{high, "high"}, {low, "low"}, {close, "close"}, {volume, "volume"}}));
    const std::size_t n = close.size();
    VORN_CHECK(check_periods({rsi_period, atr_period}, n));
    // momentum_window is not among the checked periods, so zero is rejected separately; the data
    // must then hold at least 200 + momentum_window bars.
    if (momentum_window == 0) return fail(err::InvalidPeriod{0, n});
    VORN_CHECK(check_training_span(kTrainWindow, momentum_window, n, "train_window + momentum_window overflow"));
    VORN_TRY_ASSIGN(rsi_line, rsi(close, rsi_period));
    VORN_TRY_ASSIGN(atr_line, atr(high, low, close, atr_period));
    // The ATR period also sets the volume window.
    VORN_TRY_ASSIGN(vol_avg, sma(volume, atr_period));

    const Series pred = ml::online_predict_atr2(
        close, atr_line, volume, {kTrainWindow, momentum_window, ridge_alpha, ml::ModelKind::Ridge, false});
    SFGSignal s(n);
    for (std::size_t i = static_cast<std::size_t>(atr_period); i < n; ++i) {
        // A zero, negative or NaN average lets every bar's volume pass.
        const bool volume_ok = vol_avg[i] > 0.0 ? volume[i] > vol_avg[i] : true;
        const double r = rsi_line[i];
        if (!volume_ok || std::isnan(r)) continue;
        // The forecast (percent) widens or narrows the 30 / 70 band, by at most 10 points.
        const double p = std::clamp(pred[i], -10.0, 10.0);
        const double lower = 30.0 - p, upper = 70.0 + p;
        if (r < lower) {
            mark(s, s.buy_signals, i, close[i], atr_line[i], 1.0);
            s.signal_strength[i] = (lower - r) / 30.0;
        } else if (r > upper) {
            mark(s, s.sell_signals, i, close[i], atr_line[i], -1.0);
            s.signal_strength[i] = (r - upper) / 30.0;
        }
    }
    return Atr2SignalsMl{std::move(rsi_line),          std::move(s.buy_signals), std::move(s.sell_signals),
                         std::move(s.signal_strength), std::move(s.stop_loss),   std::move(s.take_profit)};
}

// Forecasts the RSI's next change with ml::online_predict_momentum as OLS, use_polynomial passed
// through, and marks zero crossings of the forecast and readings beyond plus or minus 25 as 0 / 1
// flags.
Result<AiMomentumIndexMl> ai_momentum_index_ml(SeriesView close, std::uint64_t rsi_period,
                                               std::uint64_t smooth_period, bool use_polynomial,
                                               std::uint64_t lookback, std::uint64_t train_window) {
    VORN_CHECK(validate_series(close, "close"));
    const std::size_t n = close.size();
    // smooth_period is checked for the caller's sake; the signals read the unsmoothed forecast.
    VORN_CHECK(check_periods({rsi_period, smooth_period, lookback}, n));
    if (train_window == 0) return fail(err::InvalidPeriod{0, n});
    VORN_CHECK(check_training_span(train_window, lookback, n, "train_window + lookback overflow"));
    VORN_TRY_ASSIGN(rsi_line, rsi(close, rsi_period));

    Series pred =
        ml::online_predict_momentum(rsi_line, {train_window, lookback, 1.0, ml::ModelKind::Ols, use_polynomial});
    AiMomentumIndexMl r{std::move(rsi_line), std::move(pred), Series(n, 0.0), Series(n, 0.0), Series(n, 0.0),
                        Series(n, 0.0)};
    const Series& p = r.predicted_momentum;
    for (std::size_t j = 1; j < n; ++j) {
        // A crossing needs the previous forecast on the other side of zero or at it, e.g. -0.2
        // then 0.3 buys; a NaN on either bar fails the test.
        if (p[j] > 0.0 && p[j - 1] <= 0.0) r.zero_cross_buy[j] = 1.0;
        if (p[j] < 0.0 && p[j - 1] >= 0.0) r.zero_cross_sell[j] = 1.0;
        if (p[j] > 25.0) r.overbought[j] = 1.0;
        if (p[j] < -25.0) r.oversold[j] = 1.0;
    }
    return r;
}

Result<PivotSignals> pivot_buy_sell(SeriesView high, SeriesView low, SeriesView close,
                                    std::uint64_t lookback) {
    VORN_CHECK(validate_series(close, "close"));
    VORN_CHECK(validate_hlc(high, low, close));
    const std::size_t n = close.size();
    VORN_CHECK(check_period(lookback, n));
    PivotSignals r{Series(n, kNaN), Series(n, kNaN), Series(n, kNaN), Series(n, kNaN),
                   Series(n, kNaN), Series(n, 0.0),  Series(n, 0.0)};
    // Extremes of the window ending at the previous bar.
    const Series hh = rolling_max(high, lookback), ll = rolling_min(low, lookback);
    // Example: window high 110, low 90 and previous close 100 give pivot 100, R1 110, R2 120, S1
    // 90 and S2 80. Bars before lookback stay NaN.
    for (std::size_t k = lookback; k < n; ++k) {
        const double h = hh[k - 1], l = ll[k - 1], c = close[k - 1];
        const double p = (h + l + c) / 3.0;
        r.pivot[k] = p;
        r.r1[k] = 2.0 * p - l;
        r.r2[k] = p + (h - l);
        r.s1[k] = 2.0 * p - h;
        r.s2[k] = p - (h - l);
        // S1 never lies above the close it was computed from, so a crossing
        // compares each close with its own bar's level (a NaN level never crosses).
        if (close[k - 1] < r.s1[k - 1] && close[k] > r.s1[k]) r.buy_signals[k] = 1.0;
        if (close[k - 1] > r.r1[k - 1] && close[k] < r.r1[k]) r.sell_signals[k] = 1.0;
    }
    return r;
}

namespace {

// The occupied bins of one window's profile, in ascending price order, filled
// from a dense table where the bin count is small next to the window and from
// the window's own bars otherwise, so a huge bin count costs no memory. Both
// add each bin's volumes in bar order, so both give the same sums.
class VolumeProfile {
public:
    // Dense when the bin count is at most the larger of 64 and four times the period; for period
    // 20 that is up to 80 bins.
    VolumeProfile(std::uint64_t period, std::uint64_t num_bins)
        : bins_(num_bins), dense_(num_bins <= std::max<std::uint64_t>(64, 4 * period)) {
        if (dense_) table_.assign(static_cast<std::size_t>(num_bins), 0.0);
    }

    // Bin of a close in [lo, hi], the index clamped while still a float.
    std::uint64_t bin_of(double c, double lo, double hi, double width) const {
        if (c <= lo) return 0;
        if (c >= hi) return bins_ - 1;
        const double x = std::floor((c - lo) / width);
        // Catches a NaN quotient, which fails every comparison, and sends it to bin 0.
        if (!(x >= 0.0)) return 0;
        // Capping before the cast keeps a value past the last bin from being converted out of
        // range. Example: lo 10, hi 20, four bins of 2.5, and a close of 14 gives floor(1.6) = 1.
        if (x >= static_cast<double>(bins_ - 1)) return bins_ - 1;
        return static_cast<std::uint64_t>(x);
    }

    // bin must be below the bin count; the sparse path only records the pair until collect.
    void add(std::uint64_t bin, double v) {
        if (dense_) table_[bin] += v;
        else entries_.push_back({bin, v});
    }

    // (bin, volume) pairs by bin; the table is left cleared for the next window.
    const std::vector<std::pair<std::uint64_t, double>>& collect() {
        // The dense scan drops bins whose sum is zero and resets every slot.
        occupied_.clear();
        if (dense_) {
            for (std::size_t b = 0; b < table_.size(); ++b) {
                if (table_[b] != 0.0) occupied_.push_back({b, table_[b]});
                table_[b] = 0.0;
            }
            return occupied_;
        }
        // Stable sorting keeps each bin's entries in bar order, so the sums below add in the same
        // order as the dense table does.
        std::stable_sort(entries_.begin(), entries_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [bin, v] : entries_) {
            // Equal bins are adjacent after the sort, so each run merges into one pair.
            if (!occupied_.empty() && occupied_.back().first == bin) occupied_.back().second += v;
            else occupied_.push_back({bin, v});
        }
        entries_.clear();
        return occupied_;
    }

private:
    std::uint64_t bins_;
    bool dense_;
    std::vector<double> table_;
    std::vector<std::pair<std::uint64_t, double>> entries_, occupied_;
};

// (a - b) / |divisor| * 5 + 0.5, capped at 1; a vanishing divisor adds nothing.
inline double edge_strength(double a, double b, double divisor) {
    const double d = std::fabs(divisor);
    const double relative = d < kEps ? 0.0 : (a - b) / d;
    return std::min(relative * 5.0 + 0.5, 1.0);
}

}  // namespace

// For every window of period bars ending at u, bins the closes between the window's lowest low and
// highest high, weighted by volume, then reports the point of control, the value-area bounds and
// signals graded by where the close sits.
Result<VolumeProfileSignals> volume_profile_signals(SeriesView high, SeriesView low, SeriesView close,
                                                    SeriesView volume, std::uint64_t period,
                                                    std::uint64_t num_bins) {
    VORN_CHECK(validate_series(close, "close"));
    VORN_CHECK(validate_lengths_match({{high, "high"}, {low, "low"}, {close, "close"}, {volume, "volume"}}));
    const std::size_t n = close.size();
    if (period == 0) return fail(err::InvalidPeriod{0, n});
    if (num_bins == 0) return fail(err::ParameterOutOfRange{"num_bins", 0.0, 1.0, kInf});

    VolumeProfileSignals r{Series(n, kNaN), Series(n, kNaN), Series(n, kNaN),
                           Series(n, 0.0),  Series(n, 0.0),  Series(n, 0.0)};
    // With too few bars the outputs stay NaN and zero rather than failing.
    if (period > n) return r;
    const Series hh = rolling_max(high, period), ll = rolling_min(low, period);
    VolumeProfile profile(period, num_bins);
    std::vector<std::pair<double, std::uint64_t>> by_volume;
    const double bins = static_cast<double>(num_bins);
    for (std::size_t u = period - 1; u < n; ++u) {
        const double lo = ll[u], hi = hh[u];
        // A flat or undefined range has no bin width, so the bar keeps NaN levels.
        if (!(hi > lo)) continue;
        const double width = (hi - lo) / bins;
        double total = 0.0;
        for (std::size_t b = u + 1 - period; b <= u; ++b) {
            const double v = volume[b];
            // Negative, NaN and infinite volumes are left out of both the profile and the total.
            if (!(v >= 0.0) || std::isinf(v)) continue;
            profile.add(profile.bin_of(close[b], lo, hi, width), v);
            total += v;
        }
        // Collected before the total check so the profile is emptied even for a window that is
        // then skipped.
        const auto& occupied = profile.collect();
        if (!(total > 0.0)) continue;
        auto centre = [&](std::uint64_t bin) { return lo + (static_cast<double>(bin) + 0.5) * width; };

        // The lowest-priced bin among those with the most volume.
        std::size_t top = 0;
        // Strict greater-than keeps the first maximal bin, which is the lowest-priced since
        // occupied is in price order.
        for (std::size_t k = 1; k < occupied.size(); ++k)
            if (occupied[k].second > occupied[top].second) top = k;
        r.poc[u] = centre(occupied[top].first);

        // Value area: the heaviest bins (ties in price order) until 70 % of the volume.
        by_volume.clear();
        for (const auto& [bin, v] : occupied) by_volume.push_back({v, bin});
        std::stable_sort(by_volume.begin(), by_volume.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        double running = 0.0;
        // The area spans the lowest and highest bins taken, whether or not bins between them were
        // taken. Example: total 100 with bins 2, 5 and 3 holding 40, 25 and 20 takes all three
        // (65, then 85 passing 70), giving bins 2 to 5.
        std::uint64_t low_bin = UINT64_MAX, high_bin = 0;
        for (const auto& [v, bin] : by_volume) {
            running += v;
            low_bin = std::min(low_bin, bin);
            high_bin = std::max(high_bin, bin);
            if (running >= 0.7 * total) break;
        }
        const double vah = centre(high_bin), val = centre(low_bin);
        r.vah[u] = vah;
        r.val[u] = val;

        const double c = close[u];
        // Example: VAL 100, VAH 120 and close 102 sit 10 % into the area, under 15 %, so the bar
        // gets a half buy with strength 0.4.
        if (c <= val) {
            r.buy_signals[u] = 1.0;
            r.signal_strength[u] = edge_strength(val, c, val);
        } else if (c >= vah) {
            r.sell_signals[u] = 1.0;
            r.signal_strength[u] = edge_strength(c, vah, vah);
        } else if (vah - val > 0.0) {
            if ((c - val) / (vah - val) < 0.15) {
                r.buy_signals[u] = 0.5;
                r.signal_strength[u] = 0.4;
            } else if ((vah - c) / (vah - val) < 0.15) {
                r.sell_signals[u] = 0.5;
                r.signal_strength[u] = 0.4;
            }
        }
    }
    return r;
}

Result<GridSignals> general_parameters_signals(SeriesView high, SeriesView low, SeriesView close,
                                               std::uint64_t ema_fast, std::uint64_t ema_slow,
                                               std::uint64_t atr_period, double grid_multiplier) {
    VORN_CHECK(check_finite(close, "close"));
    VORN_CHECK(validate_hlc(high, low, close));
    const std::size_t n = close.size();
    VORN_CHECK(check_periods({ema_fast, ema_slow, atr_period}, n));
    VORN_TRY_ASSIGN(fast, ema(close, ema_fast));
    VORN_TRY_ASSIGN(slow, ema(close, ema_slow));
    VORN_TRY_ASSIGN(a, atr(high, low, close, atr_period));

    GridSignals r{Series(n, 0.0), Series(n, 0.0), Series(n, kNaN), Series(n, kNaN)};
    const std::size_t start = std::max(ema_slow, atr_period);
    // Starts at the larger of ema_slow and atr_period, and never before bar 1.
    for (std::size_t j = std::max<std::size_t>(start, 1); j < n; ++j) {
        const double atr_j = or_zero(a[j]);
        // Example: slow EMA 100, ATR 2 and multiplier 1 give a buy zone of 97 to 99, where a close
        // of 98 buys with stop 96 and target 102; the sell zone is 101 to 103 with stop 104 and
        // target 98. A buy needs trend 1 and a sell trend -1, so one bar never gets both.
        const double g = atr_j * grid_multiplier;
        const double s = slow[j], c = close[j];
        const double upper = s + g, lower = s - g;
        const double trend = s < fast[j] ? 1.0 : s > fast[j] ? -1.0 : 0.0;
        // A negative multiplier turns each zone's bounds around, so it holds no close.
        if (s - 1.5 * g <= c && c <= s - 0.5 * g && trend > 0.5) {
            r.buy_signals[j] = 1.0;
            r.stop_loss[j] = lower - atr_j;
            r.take_profit[j] = upper;
        }
        if (s + 0.5 * g <= c && c <= s + 1.5 * g && trend < -0.5) {
            r.sell_signals[j] = 1.0;
            r.stop_loss[j] = upper + atr_j;
            r.take_profit[j] = lower;
        }
    }
    return r;
}

}  // namespace vorn

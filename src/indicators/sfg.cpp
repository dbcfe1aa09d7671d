#include "indicators/sfg.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "indicators/heikin_ashi.hpp"
#include "indicators/momentum.hpp"
#include "indicators/trend.hpp"
#include "indicators/volatility.hpp"
#include "utils/ma.hpp"

namespace vorn {

namespace {

struct Neighbour {
    double distance;
    std::size_t index;
};

// Nearer first, the earlier bar first among equals; a NaN distance (an
// undefined query) ranks behind every number, so the order stays total.
inline bool nearer(const Neighbour& a, const Neighbour& b) {
    if (a.distance < b.distance) return true;
    if (b.distance < a.distance) return false;
    const bool a_nan = std::isnan(a.distance), b_nan = std::isnan(b.distance);
    if (a_nan != b_nan) return b_nan;
    return a.index < b.index;
}

// Candidates of one bar, in a buffer reused across bars. The k nearest are
// found by linear-time selection; only those k are put in order.
class NeighbourPool {
public:
    void clear() { pool_.clear(); }
    void add(double distance, std::size_t index) { pool_.push_back({distance, index}); }
    std::size_t size() const { return pool_.size(); }

    std::span<const Neighbour> nearest(std::size_t k, bool ordered) {
        if (k < pool_.size()) std::nth_element(pool_.begin(), pool_.begin() + static_cast<std::ptrdiff_t>(k - 1),
                                               pool_.end(), nearer);
        if (ordered) std::sort(pool_.begin(), pool_.begin() + static_cast<std::ptrdiff_t>(k), nearer);
        return {pool_.data(), k};
    }

private:
    std::vector<Neighbour> pool_;
};

Check check_periods(std::initializer_list<std::uint64_t> periods, std::size_t n) {
    for (std::uint64_t p : periods)
        if (auto e = check_period(p, n)) return e;
    return std::nullopt;
}

}  // namespace

Result<AiSuperTrend> ai_supertrend(const Series& high, const Series& low, const Series& close, std::uint64_t k,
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

    AiSuperTrend r{std::move(st.line), st.direction};
    const Series& direction = st.direction;
    NeighbourPool pool;
    for (std::size_t j = n; j < len; ++j) {
        const double p = std::isnan(price_wma[j]) ? close[j] : price_wma[j];
        const double s = std::isnan(st_wma[j]) ? r.supertrend[j] : st_wma[j];
        pool.clear();
        // Each candidate must have a following bar before the query's last k.
        const std::size_t end = j > k ? j - k : 0;
        for (std::size_t i = std::max<std::size_t>(k, j - n); i < end; ++i) {
            if (std::isnan(price_wma[i]) || std::isnan(st_wma[i])) continue;
            const double ds = s - st_wma[i], dp = p - price_wma[i];
            pool.add(std::sqrt(ds * ds + dp * dp), i);
        }
        if (pool.size() < k) continue;
        // Each neighbour votes with the direction of the bar that followed it.
        double sum = 0.0;
        for (const Neighbour& nb : pool.nearest(k, false)) sum += direction[nb.index + 1];
        const double vote = sum / static_cast<double>(k);
        if (std::fabs(vote) > 0.5) r.trend[j] = vote > 0.0 ? 1.0 : -1.0;
    }
    return r;
}

Result<AiMomentumIndex> ai_momentum_index(const Series& close, std::uint64_t k, std::uint64_t trend_length,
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
        const double r = std::isnan(rsi_line[t]) ? 50.0 : rsi_line[t];
        const double c = close[t];
        pool.clear();
        for (std::size_t i = tl; i + tl < t; ++i) {
            if (std::isnan(rsi_line[i])) continue;
            double d = 0.0;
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
            if (i + 1 >= len || std::isnan(rsi_line[i + 1])) continue;
            sum += rsi_line[i + 1] - rsi_line[i];
            ++count;
        }
        if (count > 0) prediction[t] = sum / static_cast<double>(count);
    }
    VORN_TRY_ASSIGN(smoothed, sma_allow_nan(prediction, smooth));
    return AiMomentumIndex{std::move(prediction), std::move(smoothed)};
}

Result<DynamicMacd> dynamic_macd(const Series& open, const Series& high, const Series& low, const Series& close,
                                 std::uint64_t fast_length, std::uint64_t slow_length, std::uint64_t signal_smooth) {
    VORN_CHECK(validate_series(close, "close"));
    VORN_CHECK(validate_lengths_match({{open, "open"}, {high, "high"}, {low, "low"}, {close, "close"}}));
    const std::size_t n = close.size();
    VORN_CHECK(check_periods({fast_length, slow_length, signal_smooth}, n));
    HeikinAshi ha = heikin_ashi(open, high, low, close);
    Series weighted(n);
    for (std::size_t i = 0; i < n; ++i) weighted[i] = (high[i] + low[i] + 2.0 * close[i]) * 0.25;
    VORN_TRY_ASSIGN(m, macd(weighted, fast_length, slow_length, signal_smooth));
    return DynamicMacd{std::move(m.macd), std::move(m.signal), std::move(m.histogram), std::move(ha.open),
                       std::move(ha.close)};
}

Result<Atr2Signals> atr2_signals(const Series& high, const Series& low, const Series& close, const Series& volume,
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
    for (std::size_t j = std::max<std::size_t>(trend_length, momentum_window); j < n; ++j) {
        if (std::isnan(a[j])) continue;
        const double momentum = close[j] - close[j - momentum_window];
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

}  // namespace vorn

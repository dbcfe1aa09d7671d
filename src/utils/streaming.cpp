/*
 * Implements indicator engines that take one value or one high/low/close bar per call. Each public
 * update first rejects non-finite input, then hands the value to a push step that advances the
 * state and returns std::nullopt until warm-up ends. Composite engines (the SuperTrend variants
 * and the ensemble) feed their inner engines through push, because the bar was already checked.
 * Sliding windows live in Ring buffers, and running sums are compensated with Kahan summation.
 * Each make factory checks its parameters and returns an error before any engine is built.
 */
#include "utils/streaming.hpp"

#include <algorithm>
#include <cmath>

#include "indicators/volatility.hpp"

namespace vorn {

namespace {

bool finite(double x) { return std::isfinite(x); }

// Both errors carry index 0 and a fixed message, whatever the value or bar that failed.
VornError value_not_finite() { return err::InvalidValue{0, "value must be finite"}; }
VornError bar_not_finite() { return err::InvalidValue{0, "ohlc values must be finite"}; }

// Only high, low and close are checked, because no engine here takes an open price.
bool bar_finite(double high, double low, double close) { return finite(high) && finite(low) && finite(close); }

// Writing the test as !(value > 0.0) rejects NaN as well as zero and negatives, and the finiteness
// test rejects +infinity. On success it returns an empty Check, which the factories pass to
// VORN_CHECK.
Check check_positive_multiplier(double value, const char* name) {
    if (!(value > 0.0) || !finite(value)) return VornError(err::ParameterOutOfRange{name, value, 0.0, kInf});
    return std::nullopt;
}

}  // namespace

Result<OnlineSma> OnlineSma::make(std::uint64_t period) {
    // A zero period is the only value refused. Every other period is accepted, and the engine
    // warms up over that many values.
    if (period == 0) return fail(err::InvalidPeriod{0, 0});
    return OnlineSma(period);
}

Result<std::optional<double>> OnlineSma::update(double value) {
    // The check comes before push, so a non-finite value leaves the window and the sum untouched.
    if (!finite(value)) return fail(value_not_finite());
    return push(value);
}

// During warm-up the value is appended and added to the sum, and the first mean comes out when the
// window fills. After that the oldest value is evicted for each new one. Example with period 3: 1
// and 2 give nullopt, 3 gives 6/3 = 2, and then 6 turns the window into 2,3,6 and gives 11/3.
std::optional<double> OnlineSma::push(double value) {
    if (window_.size() < period_) {
        window_.push_back(value);
        sum_.sum.add(value);
        if (window_.size() < period_) return std::nullopt;
    } else {
        const double oldest = window_.pop_front();
        window_.push_back(value);
        // The lambda lets the sliding sum walk the whole current window, which at this point
        // already lacks the oldest value and holds the new one.
        sum_.slide(value, oldest, [this](auto add) { window_.for_each(add); });
    }
    return sum_.sum.value() / static_cast<double>(period_);
}

void OnlineSma::force_recalculate() {
    // A partly filled window is left alone, so its warm-up sum stays as it was built.
    if (window_.size() == period_) sum_.rebuild([this](auto add) { window_.for_each(add); });
}

Result<OnlineEma> OnlineEma::make(std::uint64_t period) {
    if (period == 0) return fail(err::InvalidPeriod{0, 0});
    OnlineEma e;
    // The smoothing factor comes from ema_alpha. EmaState alone decides when the average counts as
    // ready.
    e.ema_ = EmaState(period, ema_alpha(period));
    return e;
}

Result<std::optional<double>> OnlineEma::update(double value) {
    if (!finite(value)) return fail(value_not_finite());
    // Every value is pushed, even during warm-up, but a result is reported only once the state is
    // ready.
    const double v = ema_.push(value);
    if (!ema_.ready()) return std::nullopt;
    return v;
}

Result<OnlineRsi> OnlineRsi::make(std::uint64_t period) {
    if (period == 0) return fail(err::InvalidPeriod{0, 0});
    return OnlineRsi(period);
}

Result<std::optional<double>> OnlineRsi::update(double value) {
    if (!finite(value)) return fail(value_not_finite());
    return push(value);
}

// The first value only sets prev_. The next period changes seed the up and down averages, and the
// first RSI comes out on the change that completes the seed. That means period + 1 values in all:
// with period 3, values a,b,c,d give their first RSI at d. Later changes use Wilder's step.
std::optional<double> OnlineRsi::push(double value) {
    if (!has_prev_) {
        has_prev_ = true;
        prev_ = value;
        return std::nullopt;
    }
    const double change = value - prev_;
    prev_ = value;
    // count_ stops growing at period_, so this branch runs only during the seed.
    if (count_ < period_) {
        avg_.seed_add(change);
        if (++count_ < period_) return std::nullopt;
        avg_.seed_done();
    } else {
        avg_.step(change);
    }
    return rsi_value(avg_.up.avg, avg_.down.avg);
}

Result<OnlineAtr> OnlineAtr::make(std::uint64_t period) {
    if (period == 0) return fail(err::InvalidPeriod{0, 0});
    return OnlineAtr(period);
}

Result<std::optional<double>> OnlineAtr::update(double high, double low, double close) {
    if (!bar_finite(high, low, close)) return fail(bar_not_finite());
    return push(high, low, close);
}

std::optional<double> OnlineAtr::push(double high, double low, double close) {
    if (!has_prev_) {
        // The first bar has no previous close, so no true range.
        has_prev_ = true;
        prev_close_ = close;
        return std::nullopt;
    }
    // The true range is measured against the previous bar's close. That close is then replaced by
    // this bar's close for the next call.
    const double tr = true_range_of(high, low, prev_close_);
    prev_close_ = close;
    if (count_ < period_) {
        // A NaN true range is left out of the seed, but it still counts toward the period.
        if (!std::isnan(tr)) avg_.seed_add(tr);
        if (++count_ < period_) return std::nullopt;
        // seed_done produces the first average on the period-th true range, which is bar period +
        // 1.
        return avg_.seed_done();
    }
    return avg_.step(tr);
}

Result<OnlineMacd> OnlineMacd::make(std::uint64_t fast, std::uint64_t slow, std::uint64_t signal) {
    // All three periods must be nonzero. The slow period must also be strictly above the fast one,
    // and the error reports fast + 1 as the lowest allowed slow period.
    if (fast == 0 || slow == 0 || signal == 0) return fail(err::InvalidPeriod{0, 0});
    if (fast >= slow)
        return fail(err::ParameterOutOfRange{"slow", static_cast<double>(slow), static_cast<double>(fast) + 1.0, kInf});
    OnlineMacd m;
    m.fast_ = EmaState(fast, ema_alpha(fast));
    m.slow_ = EmaState(slow, ema_alpha(slow));
    m.signal_ = EmaState(signal, ema_alpha(signal));
    return m;
}

void OnlineMacd::reset() {
    fast_.reset();
    slow_.reset();
    signal_.reset();
}

Result<std::optional<MacdValue>> OnlineMacd::update(double value) {
    if (!finite(value)) return fail(value_not_finite());
    // The slow average sees a value only once the fast one is ready, and the
    // signal only once both are; nothing is kept until the line is known finite.
    EmaState fast = fast_;
    // The fast and slow states are updated on local copies. The members are written only on the
    // paths that return a value or nullopt, never on the non-finite-line failure.
    const double f = fast.push(value);
    if (!fast.ready()) {
        fast_ = fast;
        return std::nullopt;
    }
    EmaState slow = slow_;
    const double s = slow.push(value);
    if (slow.ready()) {
        const double line = f - s;
        if (!finite(line)) return fail(value_not_finite());
        fast_ = fast;
        slow_ = slow;
        // The signal EMA smooths the MACD line itself. It sees a line only once both averages are
        // ready.
        const double sig = signal_.push(line);
        if (!signal_.ready()) return std::nullopt;
        // The tuple holds the line, the signal and the histogram, which is the line minus the
        // signal.
        return MacdValue{line, sig, line - sig};
    }
    fast_ = fast;
    slow_ = slow;
    return std::nullopt;
}

Result<OnlineStochastic> OnlineStochastic::make(std::uint64_t k_period, std::uint64_t smooth_k, std::uint64_t d_period) {
    if (k_period == 0 || smooth_k == 0 || d_period == 0) return fail(err::InvalidPeriod{0, 0});
    OnlineStochastic s;
    s.k_period_ = k_period;
    // Dereferencing cannot fail here, because zero periods were rejected just above.
    s.k_ = *OnlineSma::make(smooth_k);
    s.d_ = *OnlineSma::make(d_period);
    return s;
}

// Rebuilding through make drops the queues and both SMAs but keeps all three periods. The periods
// passed make's checks once, so the dereference holds.
void OnlineStochastic::reset() { *this = *make(k_period_, k_.period(), d_.period()); }

Result<std::optional<std::pair<double, double>>> OnlineStochastic::update(double high, double low, double close) {
    if (!bar_finite(high, low, close)) return fail(bar_not_finite());
    return push(high, low, close);
}

// Each bar enters the queues under its index bars_. Entries at the back that the new bar equals or
// beats are dropped first, so an equal high or low keeps only the newest copy, which stays in the
// window longest.
std::optional<std::pair<double, double>> OnlineStochastic::push(double high, double low, double close) {
    while (!highs_.empty() && highs_.back().value <= high) highs_.pop_back();
    highs_.push_back({bars_, high});
    while (!lows_.empty() && lows_.back().value >= low) lows_.pop_back();
    lows_.push_back({bars_, low});
    ++bars_;
    if (bars_ < k_period_) return std::nullopt;
    // Entries whose index falls before the window's first bar are dropped from the front. Example
    // with k_period 3: at bars_ = 5, oldest = 2, so bars 2 to 4 remain.
    const std::uint64_t oldest = bars_ - k_period_;
    while (highs_.front().bar < oldest) highs_.pop_front();
    while (lows_.front().bar < oldest) lows_.pop_front();
    // The fronts give the window's highest high and lowest low. 50.0 is passed to range_position
    // as its last argument.
    const double raw = range_position(close, highs_.front().value, lows_.front().value, 50.0);
    // The raw %K is smoothed by k_, and %D is an SMA of the smoothed %K. A pair comes out only
    // once both SMAs are full.
    const auto k = k_.push(raw);
    if (!k) return std::nullopt;
    const auto d = d_.push(*k);
    if (!d) return std::nullopt;
    return std::pair{*k, *d};
}

Result<OnlineSuperTrend> OnlineSuperTrend::make(std::uint64_t period, double multiplier) {
    if (period == 0) return fail(err::InvalidPeriod{0, 0});
    VORN_CHECK(check_positive_multiplier(multiplier, "multiplier"));
    OnlineSuperTrend s;
    // The ATR factory cannot fail, because the period was checked just above.
    s.atr_ = *OnlineAtr::make(period);
    s.step_ = SuperTrendStep(multiplier);
    return s;
}

void OnlineSuperTrend::reset() {
    atr_.reset();
    // Only the multiplier survives a reset. The band state, the start flag and the last ATR are
    // cleared.
    step_ = SuperTrendStep(step_.multiplier);
    started_ = false;
    atr_value_ = kNaN;
}

Result<std::optional<SuperTrendValue>> OnlineSuperTrend::update(double high, double low, double close) {
    if (!bar_finite(high, low, close)) return fail(bar_not_finite());
    return push(high, low, close);
}

std::optional<SuperTrendValue> OnlineSuperTrend::push(double high, double low, double close) {
    const auto a = atr_.push(high, low, close);
    if (!a) return std::nullopt;
    atr_value_ = *a;
    // !started_ tells the step whether this is its first ready bar. The ATR just computed sets the
    // band distance.
    const double line = step_.push(high, low, close, *a, !started_);
    started_ = true;
    return SuperTrendValue{line, current_trend()};
}

Result<OnlineBollingerBands> OnlineBollingerBands::make(std::uint64_t period, double std_dev) {
    if (period == 0) return fail(err::InvalidPeriod{0, 0});
    if (!finite(std_dev)) return fail(err::InvalidValue{0, "std_dev must be finite"});
    OnlineBollingerBands b;
    b.period_ = period;
    b.std_dev_ = std_dev;
    return b;
}

void OnlineBollingerBands::reset() { *this = *make(period_, std_dev_); }

// The moments are recomputed from scratch: each window value is added with its 1-based position,
// the same way update adds them during warm-up. The slide counter then restarts at zero.
void OnlineBollingerBands::rebuild() {
    moments_.clear();
    std::uint64_t k = 0;
    window_.for_each([&](double v) { moments_.add(v, ++k); });
    slides_ = 0;
}

void OnlineBollingerBands::force_recalculate() {
    if (window_.size() == period_) rebuild();
}

Result<std::optional<BandsValue>> OnlineBollingerBands::update(double value) {
    if (!finite(value)) return fail(value_not_finite());
    if (window_.size() < period_) {
        window_.push_back(value);
        // During warm-up the running count passed in is the window size after the append.
        moments_.add(value, window_.size());
        if (window_.size() < period_) return std::nullopt;
    } else {
        const double oldest = window_.pop_front();
        window_.push_back(value);
        // A window of one has no slide (it would divide by p - 1): it is its own rebuild.
        if (period_ == 1 || ++slides_ == kRebuildEvery) rebuild();
        else moments_.slide(oldest, value, static_cast<double>(period_));
    }
    // The population standard deviation divides by the period, not by the period minus one.
    const double sd = moments_.population_sd(static_cast<double>(period_));
    const double mean = moments_.mean;
    return BandsValue{mean + std_dev_ * sd, mean, mean - std_dev_ * sd};
}

namespace {

// Compensated mean and largest value of a window.
struct MeanPeak {
    double mean, peak;
};
// The sum is divided by period, not by the count held. Both callers pass a window already filled
// to that period. peak starts at -infinity, so any value replaces it.
MeanPeak mean_peak(const Ring<double>& window, std::uint64_t period) {
    Kahan sum;
    double peak = -kInf;
    window.for_each([&](double v) {
        sum.add(v);
        if (v > peak) peak = v;
    });
    return {sum.value() / static_cast<double>(period), peak};
}

}  // namespace

Result<OnlineAdaptiveRsi> OnlineAdaptiveRsi::make(std::uint64_t min_period, std::uint64_t max_period,
                                                  std::uint64_t volatility_period) {
    if (min_period == 0) return fail(err::InvalidPeriod{0, 0});
    // max_period may equal min_period, which fixes the RSI period.
    if (max_period < min_period)
        return fail(err::ParameterOutOfRange{"max_period", static_cast<double>(max_period),
                                             static_cast<double>(min_period), kInf});
    if (volatility_period == 0) return fail(err::InvalidPeriod{0, 0});
    OnlineAdaptiveRsi r;
    r.min_period_ = min_period;
    r.max_period_ = max_period;
    r.volatility_period_ = volatility_period;
    return r;
}

Result<std::optional<std::tuple<double, std::uint64_t>>> OnlineAdaptiveRsi::update(double value) {
    if (!finite(value)) return fail(value_not_finite());
    if (!has_prev_) {
        has_prev_ = true;
        prev_ = value;
        return std::nullopt;
    }
    const double change = value - prev_;
    prev_ = value;
    // Each ring keeps at most its cap, so moves_ holds the last volatility_period absolute
    // changes, and gains_ and losses_ hold the last max_period.
    moves_.push_capped(std::fabs(change), volatility_period_);
    gains_.push_capped(change > 0.0 ? change : 0.0, max_period_);
    losses_.push_capped(change < 0.0 ? -change : 0.0, max_period_);
    // The first RSI needs both a full volatility window and at least min_period changes.
    if (moves_.size() < volatility_period_ || gains_.size() < min_period_) return std::nullopt;

    // Large moves against their recent peak shorten the period, quiet ones lengthen it.
    const auto [avg, peak] = mean_peak(moves_, volatility_period_);
    // nv is the mean move over the peak move, clamped to 0..1. A near-zero peak gives 0.5. The
    // target then moves from max_period when nv = 0 down to min_period when nv = 1. Example with
    // min 7, max 21 and nv 0.5: 7 + 14 × 0.5 = 14.
    const double nv = std::fabs(peak) < kEps ? 0.5 : std::clamp(avg / peak, 0.0, 1.0);
    const double target = std::round(static_cast<double>(min_period_) +
                                     static_cast<double>(max_period_ - min_period_) * (1.0 - nv));
    const std::uint64_t held = gains_.size();
    std::uint64_t period = min_period_;
    // The target is capped at the changes held and floored at min_period. Example: 10 held with a
    // target of 14 gives a period of 10.
    if (target >= static_cast<double>(held)) period = held;
    else if (target > static_cast<double>(min_period_)) period = static_cast<std::uint64_t>(target);
    period = std::clamp(period, min_period_, held);

    Kahan g, l;
    // Only the last period entries of gains_ and losses_ are summed.
    for (std::size_t k = held - period; k < held; ++k) {
        g.add(gains_[k]);
        l.add(losses_[k]);
    }
    const double p = static_cast<double>(period);
    // The averages are plain means over the chosen period, not Wilder-smoothed, and the period is
    // returned with the RSI.
    return std::tuple{rsi_value(g.value() / p, l.value() / p), period};
}

Result<OnlineMLSuperTrend> OnlineMLSuperTrend::make(std::uint64_t period, double base_multiplier,
                                                    std::uint64_t confirmation_bars,
                                                    std::uint64_t volatility_period) {
    if (period == 0 || confirmation_bars == 0 || volatility_period == 0) return fail(err::InvalidPeriod{0, 0});
    VORN_CHECK(check_positive_multiplier(base_multiplier, "base_multiplier"));
    OnlineMLSuperTrend m;
    // The inner factory cannot fail, because the period and the multiplier were checked above.
    m.supertrend_ = *OnlineSuperTrend::make(period, base_multiplier);
    m.base_multiplier_ = base_multiplier;
    m.confirmation_bars_ = confirmation_bars;
    m.volatility_period_ = volatility_period;
    return m;
}

void OnlineMLSuperTrend::reset() {
    supertrend_.reset();
    ranges_.clear();
    pending_ = false;
    pending_dir_ = 0;
    pending_count_ = 0;
    confirmed_ = 0;
}

Result<std::optional<MLSuperTrendResult>> OnlineMLSuperTrend::update(double high, double low, double close) {
    if (!bar_finite(high, low, close)) return fail(bar_not_finite());
    // The range enters before the SuperTrend push, so the range window also fills during the
    // SuperTrend's warm-up.
    ranges_.push_capped(high - low, volatility_period_);
    const auto st = supertrend_.push(high, low, close);
    if (!st) return std::nullopt;
    const auto [value, raw] = *st;
    const bool full = ranges_.size() == volatility_period_;
    const MeanPeak mp = full ? mean_peak(ranges_, volatility_period_) : MeanPeak{0.0, 0.0};

    // Reported only: the SuperTrend itself keeps the base multiplier.
    double multiplier = base_multiplier_;
    // The multiplier scales with the mean range over the peak range, r. Example: r = 1 gives 1.2 ×
    // base and r = 0.5 gives 1.0 × base. An unfilled window, or a near-zero peak, keeps the base.
    if (full && std::fabs(mp.peak) >= kEps) multiplier = (mp.mean / mp.peak * 0.4 + 0.8) * base_multiplier_;

    // A new direction is confirmed once it has held for confirmation_bars bars (at least two).
    const double bars = static_cast<double>(confirmation_bars_);
    double base;
    // Example with confirmation_bars 3, where raw turns away from confirmed_: the bases run 0.2,
    // then 0.4, then 0.6 with the new direction confirmed. A pending run that meets any other raw
    // direction restarts at count 1 with that direction, even when it matches confirmed_.
    if (pending_ && raw == pending_dir_) {
        ++pending_count_;
        if (pending_count_ < confirmation_bars_) {
            base = static_cast<double>(pending_count_) / bars * 0.6;
        } else {
            confirmed_ = static_cast<std::int8_t>(raw);
            pending_ = false;
            pending_dir_ = 0;
            pending_count_ = 0;
            base = 0.6;
        }
    } else if (pending_ || raw != confirmed_) {
        pending_ = true;
        pending_dir_ = static_cast<std::int8_t>(raw);
        pending_count_ = 1;
        base = 1.0 / bars * 0.6;
    } else {
        base = 0.6;
    }

    // Steady ranges (a small coefficient of variation) add up to 0.4.
    double bonus = 0.2;
    if (full && std::fabs(mp.mean) >= kEps) {
        double ss = 0.0;
        ranges_.for_each([&](double r) { ss += (r - mp.mean) * (r - mp.mean); });
        // v is the population standard deviation of the ranges over their mean. Example: v = 0.25
        // gives a bonus of 0.75 × 0.4 = 0.3.
        const double v = std::sqrt(ss / static_cast<double>(volatility_period_)) / mp.mean;
        bonus = std::max(1.0 - std::min(v, 1.0), 0.0) * 0.4;
    }
    // Confidence is base plus bonus, so it lies between 0 and 1.0.
    return MLSuperTrendResult{value, confirmed_, raw, base + bonus, multiplier};
}

Result<OnlineAISuperTrendML> OnlineAISuperTrendML::make(std::uint64_t st_length, double st_multiplier,
                                                        std::uint64_t lookback, std::uint64_t train_window) {
    if (st_length == 0) return fail(err::InvalidPeriod{0, 0});
    // lookback + 10 computed without wrapping.
    if (lookback > kMaxLookback || train_window < lookback + 10) return fail(err::InvalidPeriod{train_window, 0});
    // A zero lookback gets past the first test whenever train_window is at least 10, so it is
    // rejected on its own here.
    if (lookback == 0) return fail(err::InvalidPeriod{0, 0});
    VORN_CHECK(check_positive_multiplier(st_multiplier, "st_multiplier"));
    OnlineAISuperTrendML m;
    m.supertrend_ = *OnlineSuperTrend::make(st_length, st_multiplier);
    m.lookback_ = lookback;
    m.train_window_ = train_window;
    return m;
}

void OnlineAISuperTrendML::reset() {
    supertrend_.reset();
    closes_.clear();
    closes_held_ = 0;
    prev_dir_ = 0;
    last_close_ = kNaN;
    updates_ = 0;
}

Result<std::optional<AISuperTrendMLResult>> OnlineAISuperTrendML::update(double high, double low, double close) {
    if (!bar_finite(high, low, close)) return fail(bar_not_finite());
    // The update counter and the last close change on every accepted bar, including bars during
    // the SuperTrend's warm-up.
    ++updates_;
    last_close_ = close;
    const auto st = supertrend_.push(high, low, close);
    if (!st) return std::nullopt;
    const auto [line, d] = *st;
    const double a = supertrend_.atr();
    // Closes are stored only after the SuperTrend is ready. closes_held_ stops at train_window,
    // which make keeps at least lookback + 10, so readiness is always reached.
    closes_.push_capped(close, lookback_);
    if (closes_held_ < train_window_) ++closes_held_;

    // Slope of the least-squares line through the newest `lookback` closes.
    double offset = 0.0;
    if (is_ready()) {
        const double n = static_cast<double>(lookback_);
        // The x values are 0 to n − 1 in ring order. Example with closes 1, 2, 4: x − mean is −1,
        // 0, 1, sxx = 2, y_mean = 7/3 and sxy = 3, so the slope is 1.5.
        const double x_mean = static_cast<double>(lookback_ - 1) / 2.0;
        Kahan sum;
        closes_.for_each([&](double y) { sum.add(y); });
        const double y_mean = sum.value() / n;
        double sxy = 0.0, sxx = 0.0, x = 0.0;
        closes_.for_each([&](double y) {
            const double dx = x - x_mean;
            sxy += dx * (y - y_mean);
            sxx += dx * dx;
            x += 1.0;
        });
        // sxx is zero only for a lookback of 1, and then the slope is 0.
        offset = sxx < kEps ? 0.0 : sxy / sxx;
    }

    // A zero direction leaves both stop loss and take profit at NaN.
    AISuperTrendMLResult r{line, d, offset, false, false, kNaN, kNaN};
    if (d == 1) {
        // The stop sits two ATRs against the trend from the close, and the target three ATRs with
        // it.
        r.stop_loss = close - 2.0 * a;
        r.take_profit = close + 3.0 * a;
    } else if (d == -1) {
        r.stop_loss = close + 2.0 * a;
        r.take_profit = close - 3.0 * a;
    }
    // prev_dir_ starts at 0, so the first ready bar in either direction raises a signal. A buy
    // also fires after −1, and a sell after +1.
    r.buy_signal = d > 0 && prev_dir_ < 1;
    r.sell_signal = d < 0 && prev_dir_ >= 0;
    prev_dir_ = static_cast<std::int8_t>(d);
    return r;
}

Result<OnlineEnsembleSignal> OnlineEnsembleSignal::make(std::uint64_t rsi_period, std::uint64_t macd_fast,
                                                        std::uint64_t macd_slow, std::uint64_t macd_signal,
                                                        std::uint64_t stoch_k, std::uint64_t stoch_smooth,
                                                        std::uint64_t stoch_d, std::uint64_t supertrend_period,
                                                        double supertrend_multiplier,
                                                        const std::optional<EnsembleWeights>& weights,
                                                        double overbought, double oversold) {
    OnlineEnsembleSignal e;
    // Without explicit weights the default of four ones is used.
    if (weights) e.weights_ = *weights;
    const auto& w = e.weights_;
    // A NaN or infinite weight would make every signal NaN.
    if (!(finite(w[0]) && finite(w[1]) && finite(w[2]) && finite(w[3])))
        return fail(err::InvalidValue{0, "weights must be finite"});
    // The sum is the divisor for every contribution in update, so a near-zero sum is refused.
    if (std::fabs(w[0] + w[1] + w[2] + w[3]) < kEps) return fail(err::InvalidValue{0, "weights sum cannot be zero"});
    // Each sub-engine comes from its own factory, so its parameter checks apply to the ensemble
    // too.
    VORN_TRY_ASSIGN(rsi, OnlineRsi::make(rsi_period));
    VORN_TRY_ASSIGN(macd, OnlineMacd::make(macd_fast, macd_slow, macd_signal));
    VORN_TRY_ASSIGN(stochastic, OnlineStochastic::make(stoch_k, stoch_smooth, stoch_d));
    VORN_TRY_ASSIGN(supertrend, OnlineSuperTrend::make(supertrend_period, supertrend_multiplier));
    e.rsi_ = std::move(rsi);
    e.macd_ = std::move(macd);
    e.stochastic_ = std::move(stochastic);
    e.supertrend_ = std::move(supertrend);
    e.overbought_ = overbought;
    e.oversold_ = oversold;
    return e;
}

// Weights and thresholds survive a reset. Only the four engines start over.
void OnlineEnsembleSignal::reset() {
    rsi_.reset();
    macd_.reset();
    stochastic_.reset();
    supertrend_.reset();
}

Result<std::optional<EnsembleSignalResult>> OnlineEnsembleSignal::update(double high, double low, double close) {
    if (!bar_finite(high, low, close)) return fail(bar_not_finite());
    // The MACD is the one engine that can still refuse the bar (an overflowing
    // line); it goes first and keeps nothing when it does, so no engine moves.
    VORN_TRY_ASSIGN(macd, macd_.update(close));
    // The remaining engines take the bar through push, because it was already checked. All four
    // advance on every bar, even while another is still warming up.
    const auto rsi = rsi_.push(close);
    const auto stoch = stochastic_.push(high, low, close);
    const auto trend = supertrend_.push(high, low, close);
    if (!rsi || !macd || !stoch || !trend) return std::nullopt;

    const double ob = overbought_, os = oversold_;
    auto unit = [](double x) { return std::min(std::max(x, 0.0), 1.0); };
    const double r = *rsi;
    double rsi_score = 0.0;
    // Above overbought the score is negative and grows toward 100. Below oversold it is positive.
    // Example with 70/30: RSI 85 gives −0.5 and RSI 15 gives 0.5.
    if (r > ob) rsi_score = -unit((r - ob) / (100.0 - ob));
    else if (r < os) rsi_score = unit((os - r) / os);

    const auto [m, s, h] = *macd;
    // The histogram is scaled by the line's magnitude, with a floor of 1. A score appears only
    // when the line and the histogram agree in sign, and it is limited to −1..1.
    const double q = h / std::max(std::fabs(m), 1.0);
    double macd_score = 0.0;
    if (m > s && h > 0.0) macd_score = std::min(q, 1.0);
    else if (m < s && h < 0.0) macd_score = std::min(std::max(q, -1.0), 0.0);

    const auto [k, d] = *stoch;
    double stoch_score = 0.0;
    // Both %K and %D must be past the threshold. Example with overbought 70 and %K = %D = 85: (170
    // − 140) / 60 = 0.5, giving −0.5.
    if (k > ob && d > ob) stoch_score = -unit((k + d - 2.0 * ob) / (200.0 - 2.0 * ob));
    else if (k < os && d < os) stoch_score = unit((2.0 * os - k - d) / (2.0 * os));

    // The trend score is the SuperTrend direction, −1, 0 or 1.
    const double trend_score = static_cast<double>(std::get<1>(*trend));

    const std::array<double, 4> scores{rsi_score, macd_score, stoch_score, trend_score};
    const double total = weights_[0] + weights_[1] + weights_[2] + weights_[3];
    std::array<double, 4> contrib{};
    int voting = 0, up = 0, down = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // Each contribution is the weighted score divided by the total weight, so the
        // contributions add up to the signal.
        contrib[i] = scores[i] * weights_[i] / total;
        // Only a score that takes part in the vote counts for a side, so the
        // agreement stays within 0 .. 1.
        if (std::fabs(scores[i]) >= kEps) {
            ++voting;
            up += scores[i] > 0.0;
            down += scores[i] < 0.0;
        }
    }
    // Confidence is the larger side's share of the nonzero scores. Example with scores 0.5, −0.2,
    // 0 and 1: two of three, about 0.667.
    const double confidence = voting == 0 ? 0.0 : static_cast<double>(std::max(up, down)) / voting;
    return EnsembleSignalResult{contrib[0] + contrib[1] + contrib[2] + contrib[3],
                                contrib[0], contrib[1], contrib[2], contrib[3], confidence};
}

}  // namespace vorn

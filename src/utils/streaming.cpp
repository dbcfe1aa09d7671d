#include "utils/streaming.hpp"

#include <cmath>

#include "indicators/volatility.hpp"

namespace vorn {

namespace {

bool finite(double x) { return std::isfinite(x); }

VornError value_not_finite() { return err::InvalidValue{0, "value must be finite"}; }
VornError bar_not_finite() { return err::InvalidValue{0, "ohlc values must be finite"}; }

bool bar_finite(double high, double low, double close) { return finite(high) && finite(low) && finite(close); }

Check check_positive_multiplier(double value, const char* name) {
    if (!(value > 0.0) || !finite(value)) return VornError(err::ParameterOutOfRange{name, value, 0.0, kInf});
    return std::nullopt;
}

}  // namespace

Result<OnlineSma> OnlineSma::make(std::uint64_t period) {
    if (period == 0) return fail(err::InvalidPeriod{0, 0});
    return OnlineSma(period);
}

Result<std::optional<double>> OnlineSma::update(double value) {
    if (!finite(value)) return fail(value_not_finite());
    return push(value);
}

std::optional<double> OnlineSma::push(double value) {
    if (window_.size() < period_) {
        window_.push_back(value);
        sum_.sum.add(value);
        if (window_.size() < period_) return std::nullopt;
    } else {
        const double oldest = window_.pop_front();
        window_.push_back(value);
        sum_.slide(value, oldest, [this](auto add) { window_.for_each(add); });
    }
    return sum_.sum.value() / static_cast<double>(period_);
}

void OnlineSma::force_recalculate() {
    if (window_.size() == period_) sum_.rebuild([this](auto add) { window_.for_each(add); });
}

Result<OnlineEma> OnlineEma::make(std::uint64_t period) {
    if (period == 0) return fail(err::InvalidPeriod{0, 0});
    OnlineEma e;
    e.ema_ = EmaState(period, ema_alpha(period));
    return e;
}

Result<std::optional<double>> OnlineEma::update(double value) {
    if (!finite(value)) return fail(value_not_finite());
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

std::optional<double> OnlineRsi::push(double value) {
    if (!has_prev_) {
        has_prev_ = true;
        prev_ = value;
        return std::nullopt;
    }
    const double change = value - prev_;
    prev_ = value;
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
    const double tr = true_range_of(high, low, prev_close_);
    prev_close_ = close;
    if (count_ < period_) {
        if (!std::isnan(tr)) avg_.seed_add(tr);
        if (++count_ < period_) return std::nullopt;
        return avg_.seed_done();
    }
    return avg_.step(tr);
}

Result<OnlineMacd> OnlineMacd::make(std::uint64_t fast, std::uint64_t slow, std::uint64_t signal) {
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
        const double sig = signal_.push(line);
        if (!signal_.ready()) return std::nullopt;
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
    s.k_ = *OnlineSma::make(smooth_k);
    s.d_ = *OnlineSma::make(d_period);
    return s;
}

void OnlineStochastic::reset() { *this = *make(k_period_, k_.period(), d_.period()); }

Result<std::optional<std::pair<double, double>>> OnlineStochastic::update(double high, double low, double close) {
    if (!bar_finite(high, low, close)) return fail(bar_not_finite());
    return push(high, low, close);
}

std::optional<std::pair<double, double>> OnlineStochastic::push(double high, double low, double close) {
    while (!highs_.empty() && highs_.back().value <= high) highs_.pop_back();
    highs_.push_back({bars_, high});
    while (!lows_.empty() && lows_.back().value >= low) lows_.pop_back();
    lows_.push_back({bars_, low});
    ++bars_;
    if (bars_ < k_period_) return std::nullopt;
    const std::uint64_t oldest = bars_ - k_period_;
    while (highs_.front().bar < oldest) highs_.pop_front();
    while (lows_.front().bar < oldest) lows_.pop_front();
    const double raw = range_position(close, highs_.front().value, lows_.front().value, 50.0);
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
    s.atr_ = *OnlineAtr::make(period);
    s.step_ = SuperTrendStep(multiplier);
    return s;
}

void OnlineSuperTrend::reset() {
    atr_.reset();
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
        moments_.add(value, window_.size());
        if (window_.size() < period_) return std::nullopt;
    } else {
        const double oldest = window_.pop_front();
        window_.push_back(value);
        // A window of one has no slide (it would divide by p - 1): it is its own rebuild.
        if (period_ == 1 || ++slides_ == kRebuildEvery) rebuild();
        else moments_.slide(oldest, value, static_cast<double>(period_));
    }
    const double sd = moments_.population_sd(static_cast<double>(period_));
    const double mean = moments_.mean;
    return BandsValue{mean + std_dev_ * sd, mean, mean - std_dev_ * sd};
}

}  // namespace vorn

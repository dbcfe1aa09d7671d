// Streaming engines: indicators fed one bar at a time. Each keeps just the
// state its next value needs and answers nothing (std::nullopt) until its
// warm-up is complete. An input is checked before any state changes, so a bad
// tick leaves the engine exactly as it was. The engines step the same state
// machines as the batch routines and so give the same numbers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <tuple>

#include "errors.hpp"
#include "indicators/momentum.hpp"
#include "indicators/trend.hpp"
#include "utils/kahan.hpp"
#include "utils/ma.hpp"
#include "utils/state_io.hpp"
#include "utils/stats.hpp"

namespace vorn {

// Keeps a rolling window of the last period values and returns their mean. The default object has
// period 1 and no values.
class OnlineSma {
public:
    OnlineSma() = default;
    static Result<OnlineSma> make(std::uint64_t period);

    Result<std::optional<double>> update(double value);
    // Used by engines that have already checked the value for finiteness.
    std::optional<double> push(double value);  // value already checked
    // Only the period survives a reset.
    void reset() { *this = OnlineSma(period_); }
    // Recomputes the sum from the window, and only when the window is full.
    void force_recalculate();
    std::uint64_t len() const { return window_.size(); }
    std::uint64_t period() const { return period_; }
    bool is_empty() const { return window_.empty(); }

    // Passes the fields to the visitor a in this fixed order.
    template <class A> void io(A& a) { a(period_, window_, sum_); }
    // Checks the rules a loaded state must keep: a positive period and no more values than the
    // period.
    bool valid() const { return period_ > 0 && window_.size() <= period_; }

private:
    explicit OnlineSma(std::uint64_t period) : period_(period) {}
    std::uint64_t period_ = 1;
    Ring<double> window_;
    SlidingSum sum_;
};

// Wraps an EmaState, adding the finiteness check and the ready gate.
class OnlineEma {
public:
    OnlineEma() = default;
    static Result<OnlineEma> make(std::uint64_t period);

    Result<std::optional<double>> update(double value);
    void reset() { ema_.reset(); }
    bool is_ready() const { return ema_.ready(); }

    template <class A> void io(A& a) { a(ema_); }
    // Only the period is checked, because EmaState holds the rest.
    bool valid() const { return ema_.period() > 0; }

private:
    EmaState ema_;
};

// Wilder RSI. It needs period + 1 values before the first result.
class OnlineRsi {
public:
    OnlineRsi() = default;
    static Result<OnlineRsi> make(std::uint64_t period);

    Result<std::optional<double>> update(double value);
    std::optional<double> push(double value);
    void reset() { *this = OnlineRsi(period_); }

    template <class A> void io(A& a) { a(period_, has_prev_, prev_, count_, avg_); }
    bool valid() const { return period_ > 0; }

private:
    // The up/down averages are built for the same period.
    explicit OnlineRsi(std::uint64_t period) : period_(period), avg_(period) {}
    std::uint64_t period_ = 1;
    bool has_prev_ = false;
    // prev_ is meaningful only once has_prev_ is set.
    double prev_ = 0.0;
    std::uint64_t count_ = 0;  // changes seen, up to the period
    WilderUpDown avg_;
};

// Wilder-smoothed average true range, fed high/low/close bars. The first bar only sets the
// previous close.
class OnlineAtr {
public:
    OnlineAtr() = default;
    static Result<OnlineAtr> make(std::uint64_t period);

    Result<std::optional<double>> update(double high, double low, double close);
    std::optional<double> push(double high, double low, double close);
    void reset() { *this = OnlineAtr(period_); }
    // This becomes true on the bar that gives the first average, and stays true afterwards.
    bool is_ready() const { return count_ >= period_; }

    template <class A> void io(A& a) { a(period_, has_prev_, prev_close_, count_, avg_); }
    bool valid() const { return period_ > 0; }

private:
    explicit OnlineAtr(std::uint64_t period) : period_(period), avg_(period) {}
    std::uint64_t period_ = 1;
    bool has_prev_ = false;
    double prev_close_ = 0.0;
    std::uint64_t count_ = 0;  // true ranges seen, up to the period
    Wilder avg_;
};

using MacdValue = std::tuple<double, double, double>;

// MACD built from three EMAs, where the slow EMA starts only after the fast one is ready. The
// result tuple holds the line, the signal and the histogram.
class OnlineMacd {
public:
    OnlineMacd() = default;
    static Result<OnlineMacd> make(std::uint64_t fast, std::uint64_t slow, std::uint64_t signal);

    Result<std::optional<MacdValue>> update(double value);
    void reset();

    template <class A> void io(A& a) { a(fast_, slow_, signal_); }
    // A default-constructed engine has periods that fail this check until it is made through make.
    bool valid() const { return fast_.period() > 0 && slow_.period() > 0 && signal_.period() > 0; }

private:
    EmaState fast_, slow_, signal_;
};

// Stochastic oscillator that returns the smoothed %K and %D. The window's high and low come from
// monotonic queues.
class OnlineStochastic {
public:
    OnlineStochastic() = default;
    static Result<OnlineStochastic> make(std::uint64_t k_period, std::uint64_t smooth_k, std::uint64_t d_period);

    Result<std::optional<std::pair<double, double>>> update(double high, double low, double close);
    std::optional<std::pair<double, double>> push(double high, double low, double close);
    void reset();

    // One queue slot: the bar's index since the start, with its high or low.
    struct Entry {
        std::uint64_t bar = 0;
        double value = 0.0;
        template <class A> void io(A& a) { a(bar, value); }
    };
    template <class A> void io(A& a) { a(k_period_, bars_, highs_, lows_, k_, d_); }
    // Besides the raw %K window, both SMAs must pass their own checks.
    bool valid() const { return k_period_ > 0 && k_.valid() && d_.valid(); }

private:
    std::uint64_t k_period_ = 1;
    // bars_ counts every bar pushed since the last reset, and gives each queue entry its index.
    std::uint64_t bars_ = 0;
    // Monotonic queues of the window's bars: the front is the highest high
    // (lowest low), each later entry lower (higher) than the one before it.
    Ring<Entry> highs_, lows_;
    OnlineSma k_, d_;  // the smoothed %K and %D
};

using SuperTrendValue = std::tuple<double, int>;

// SuperTrend driven by an inner ATR. It returns nullopt until the ATR is ready, then the line and
// the direction.
class OnlineSuperTrend {
public:
    OnlineSuperTrend() = default;
    static Result<OnlineSuperTrend> make(std::uint64_t period, double multiplier);

    Result<std::optional<SuperTrendValue>> update(double high, double low, double close);
    std::optional<SuperTrendValue> push(double high, double low, double close);
    void reset();
    // Maps the step's direction to +1 or −1. Any other value reads as 0.
    int current_trend() const { return step_.direction == 1.0 ? 1 : step_.direction == -1.0 ? -1 : 0; }
    // Returns NaN until the first ready bar, and after each reset.
    double atr() const { return atr_value_; }

    // The stored ATR engine carries the period. The step carries the multiplier.
    template <class A> void io(A& a) { a(atr_, step_, started_, atr_value_); }
    bool valid() const { return atr_.valid(); }

private:
    OnlineAtr atr_;
    SuperTrendStep step_;
    bool started_ = false;
    double atr_value_ = kNaN;  // of the last ready bar
};

using BandsValue = std::tuple<double, double, double>;

// Bollinger bands: the mean plus and minus std_dev population standard deviations of the last
// period values. The moments are slid and rebuilt from the window at intervals.
class OnlineBollingerBands {
public:
    OnlineBollingerBands() = default;
    static Result<OnlineBollingerBands> make(std::uint64_t period, double std_dev);

    Result<std::optional<BandsValue>> update(double value);
    void reset();
    void force_recalculate();

    template <class A> void io(A& a) { a(period_, std_dev_, window_, moments_, slides_); }
    // Same rule as the SMA's check: a positive period and no more values than the period.
    bool valid() const { return period_ > 0 && window_.size() <= period_; }

private:
    void rebuild();
    std::uint64_t period_ = 1;
    double std_dev_ = 2.0;
    Ring<double> window_;
    WindowMoments moments_;
    std::uint64_t slides_ = 0;  // since the moments were last rebuilt
};

// RSI whose period shifts between min_period and max_period with recent volatility. It uses plain
// means of gains and losses.
class OnlineAdaptiveRsi {
public:
    OnlineAdaptiveRsi() = default;
    static Result<OnlineAdaptiveRsi> make(std::uint64_t min_period, std::uint64_t max_period,
                                          std::uint64_t volatility_period);

    // (rsi, effective period)
    Result<std::optional<std::tuple<double, std::uint64_t>>> update(double value);
    // The stored parameters passed make once, so the dereference holds.
    void reset() { *this = *make(min_period_, max_period_, volatility_period_); }

    template <class A> void io(A& a) { a(min_period_, max_period_, volatility_period_, has_prev_, prev_, moves_, gains_, losses_); }
    bool valid() const {
        // Gains and losses are always pushed together, so their rings must stay the same length.
        return min_period_ > 0 && max_period_ >= min_period_ && volatility_period_ > 0 &&
               moves_.size() <= volatility_period_ && gains_.size() <= max_period_ && losses_.size() == gains_.size();
    }

private:
    // These defaults apply only to a default-constructed object. make overwrites all three.
    std::uint64_t min_period_ = 7, max_period_ = 21, volatility_period_ = 14;
    bool has_prev_ = false;
    double prev_ = 0.0;
    Ring<double> moves_;          // absolute changes, the last volatility_period
    Ring<double> gains_, losses_;  // the last max_period
};

// One bar of the ML SuperTrend. raw_trend is the SuperTrend's direction, confirmed_trend the one
// accepted after confirmation.
struct MLSuperTrendResult {
    double value = 0.0;
    int confirmed_trend = 0;
    int raw_trend = 0;
    double confidence = 0.0;
    double effective_multiplier = 0.0;
    template <class A> void io(A& a) { a(value, confirmed_trend, raw_trend, confidence, effective_multiplier); }
};

// SuperTrend with a direction held until it is confirmed, a confidence score and a range-scaled
// multiplier. The multiplier is reported only.
class OnlineMLSuperTrend {
public:
    OnlineMLSuperTrend() = default;
    static Result<OnlineMLSuperTrend> make(std::uint64_t period, double base_multiplier,
                                           std::uint64_t confirmation_bars, std::uint64_t volatility_period);
    static Result<OnlineMLSuperTrend> with_defaults() { return make(10, 3.0, 2, 20); }

    Result<std::optional<MLSuperTrendResult>> update(double high, double low, double close);
    void reset();
    // Stays 0 until the first direction is confirmed.
    int confirmed_trend() const { return confirmed_; }

    template <class A> void io(A& a) {
        a(supertrend_, ranges_, base_multiplier_, confirmation_bars_, volatility_period_, pending_, pending_dir_,
          pending_count_, confirmed_);
    }
    bool valid() const {
        return supertrend_.valid() && confirmation_bars_ > 0 && volatility_period_ > 0 &&
               ranges_.size() <= volatility_period_;
    }

private:
    OnlineSuperTrend supertrend_;
    Ring<double> ranges_;  // high - low of the last volatility_period bars
    double base_multiplier_ = 3.0;
    std::uint64_t confirmation_bars_ = 2, volatility_period_ = 20;
    // The pending fields track a direction waiting for confirmation, and how many consecutive bars
    // it has held.
    bool pending_ = false;
    std::int8_t pending_dir_ = 0;
    std::uint64_t pending_count_ = 0;
    std::int8_t confirmed_ = 0;
};

// stop_loss and take_profit are NaN when direction is 0.
struct AISuperTrendMLResult {
    double supertrend = 0.0;
    int direction = 0;
    double trend_offset = 0.0;
    bool buy_signal = false;
    bool sell_signal = false;
    double stop_loss = 0.0;
    double take_profit = 0.0;
    template <class A> void io(A& a) {
        a(supertrend, direction, trend_offset, buy_signal, sell_signal, stop_loss, take_profit);
    }
};

// SuperTrend with the slope of recent closes, buy and sell flags on direction changes, and
// ATR-based stop and target levels.
class OnlineAISuperTrendML {
public:
    OnlineAISuperTrendML() = default;
    static Result<OnlineAISuperTrendML> make(std::uint64_t st_length, double st_multiplier, std::uint64_t lookback,
                                             std::uint64_t train_window);
    static Result<OnlineAISuperTrendML> with_defaults() { return make(10, 3.0, 10, 200); }

    Result<std::optional<AISuperTrendMLResult>> update(double high, double low, double close);
    void reset();
    // Readiness gates only the slope. Until then trend_offset is 0, while the other fields are
    // already filled.
    bool is_ready() const { return closes_held_ >= lookback_ + 10; }
    int direction() const { return prev_dir_; }
    std::uint64_t update_count() const { return updates_; }

    template <class A> void io(A& a) {
        a(supertrend_, lookback_, train_window_, closes_, closes_held_, prev_dir_, last_close_, updates_);
    }
    bool valid() const {
        return supertrend_.valid() && lookback_ > 0 && lookback_ <= kMaxLookback && train_window_ >= lookback_ + 10 &&
               closes_.size() <= lookback_ && closes_held_ <= train_window_;
    }

private:
    // The largest lookback for which lookback + 10 still fits in 64 bits.
    static constexpr std::uint64_t kMaxLookback = ~std::uint64_t{0} - 10;
    OnlineSuperTrend supertrend_;  // its ATR is the stop distance: fed every bar, equal to atr()
    std::uint64_t lookback_ = 10, train_window_ = 200;
    // Only the newest `lookback` closes enter the slope; the count of closes
    // the training window would hold decides readiness.
    Ring<double> closes_;
    std::uint64_t closes_held_ = 0;
    // prev_dir_ holds the direction of the last ready bar, which direction() returns.
    std::int8_t prev_dir_ = 0;
    double last_close_ = kNaN;
    std::uint64_t updates_ = 0;
};

// signal is the sum of the four contributions. confidence is the share of voting scores on the
// majority side.
struct EnsembleSignalResult {
    double signal = 0.0;
    double rsi_contrib = 0.0;
    double macd_contrib = 0.0;
    double stoch_contrib = 0.0;
    double trend_contrib = 0.0;
    double confidence = 0.0;
    template <class A> void io(A& a) { a(signal, rsi_contrib, macd_contrib, stoch_contrib, trend_contrib, confidence); }
};

using EnsembleWeights = std::array<double, 4>;  // RSI, MACD, stochastic, trend

// Combines RSI, MACD, stochastic and SuperTrend scores into one weighted signal. Every engine sees
// every bar.
class OnlineEnsembleSignal {
public:
    OnlineEnsembleSignal() = default;
    static Result<OnlineEnsembleSignal> make(std::uint64_t rsi_period, std::uint64_t macd_fast, std::uint64_t macd_slow,
                                             std::uint64_t macd_signal, std::uint64_t stoch_k,
                                             std::uint64_t stoch_smooth, std::uint64_t stoch_d,
                                             std::uint64_t supertrend_period, double supertrend_multiplier,
                                             const std::optional<EnsembleWeights>& weights, double overbought,
                                             double oversold);
    // The defaults use equal weights, and 70 and 30 as the overbought and oversold levels.
    static Result<OnlineEnsembleSignal> with_defaults() {
        return make(14, 12, 26, 9, 14, 3, 3, 10, 3.0, std::nullopt, 70.0, 30.0);
    }

    Result<std::optional<EnsembleSignalResult>> update(double high, double low, double close);
    void reset();

    // The weights go to the visitor one element at a time, after the four engines.
    template <class A> void io(A& a) {
        a(rsi_, macd_, stochastic_, supertrend_, weights_[0], weights_[1], weights_[2], weights_[3], overbought_,
          oversold_);
    }
    // Only the engines are checked, because make already checked the weights.
    bool valid() const { return rsi_.valid() && macd_.valid() && stochastic_.valid() && supertrend_.valid(); }

private:
    OnlineRsi rsi_;
    OnlineMacd macd_;
    OnlineStochastic stochastic_;
    OnlineSuperTrend supertrend_;
    EnsembleWeights weights_{1.0, 1.0, 1.0, 1.0};
    double overbought_ = 70.0, oversold_ = 30.0;
};

}  // namespace vorn

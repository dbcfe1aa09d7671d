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

class OnlineSma {
public:
    OnlineSma() = default;
    static Result<OnlineSma> make(std::uint64_t period);

    Result<std::optional<double>> update(double value);
    std::optional<double> push(double value);  // value already checked
    void reset() { *this = OnlineSma(period_); }
    void force_recalculate();
    std::uint64_t len() const { return window_.size(); }
    std::uint64_t period() const { return period_; }
    bool is_empty() const { return window_.empty(); }

    template <class A> void io(A& a) { a(period_, window_, sum_); }
    bool valid() const { return period_ > 0 && window_.size() <= period_; }

private:
    explicit OnlineSma(std::uint64_t period) : period_(period) {}
    std::uint64_t period_ = 1;
    Ring<double> window_;
    SlidingSum sum_;
};

class OnlineEma {
public:
    OnlineEma() = default;
    static Result<OnlineEma> make(std::uint64_t period);

    Result<std::optional<double>> update(double value);
    void reset() { ema_.reset(); }
    bool is_ready() const { return ema_.ready(); }

    template <class A> void io(A& a) { a(ema_); }
    bool valid() const { return ema_.period() > 0; }

private:
    EmaState ema_;
};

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
    explicit OnlineRsi(std::uint64_t period) : period_(period), avg_(period) {}
    std::uint64_t period_ = 1;
    bool has_prev_ = false;
    double prev_ = 0.0;
    std::uint64_t count_ = 0;  // changes seen, up to the period
    WilderUpDown avg_;
};

class OnlineAtr {
public:
    OnlineAtr() = default;
    static Result<OnlineAtr> make(std::uint64_t period);

    Result<std::optional<double>> update(double high, double low, double close);
    std::optional<double> push(double high, double low, double close);
    void reset() { *this = OnlineAtr(period_); }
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

class OnlineMacd {
public:
    OnlineMacd() = default;
    static Result<OnlineMacd> make(std::uint64_t fast, std::uint64_t slow, std::uint64_t signal);

    Result<std::optional<MacdValue>> update(double value);
    void reset();

    template <class A> void io(A& a) { a(fast_, slow_, signal_); }
    bool valid() const { return fast_.period() > 0 && slow_.period() > 0 && signal_.period() > 0; }

private:
    EmaState fast_, slow_, signal_;
};

class OnlineStochastic {
public:
    OnlineStochastic() = default;
    static Result<OnlineStochastic> make(std::uint64_t k_period, std::uint64_t smooth_k, std::uint64_t d_period);

    Result<std::optional<std::pair<double, double>>> update(double high, double low, double close);
    std::optional<std::pair<double, double>> push(double high, double low, double close);
    void reset();

    struct Entry {
        std::uint64_t bar = 0;
        double value = 0.0;
        template <class A> void io(A& a) { a(bar, value); }
    };
    template <class A> void io(A& a) { a(k_period_, bars_, highs_, lows_, k_, d_); }
    bool valid() const { return k_period_ > 0 && k_.valid() && d_.valid(); }

private:
    std::uint64_t k_period_ = 1;
    std::uint64_t bars_ = 0;
    // Monotonic queues of the window's bars: the front is the highest high
    // (lowest low), each later entry lower (higher) than the one before it.
    Ring<Entry> highs_, lows_;
    OnlineSma k_, d_;  // the smoothed %K and %D
};

using SuperTrendValue = std::tuple<double, int>;

class OnlineSuperTrend {
public:
    OnlineSuperTrend() = default;
    static Result<OnlineSuperTrend> make(std::uint64_t period, double multiplier);

    Result<std::optional<SuperTrendValue>> update(double high, double low, double close);
    std::optional<SuperTrendValue> push(double high, double low, double close);
    void reset();
    int current_trend() const { return step_.direction == 1.0 ? 1 : step_.direction == -1.0 ? -1 : 0; }
    double atr() const { return atr_value_; }

    template <class A> void io(A& a) { a(atr_, step_, started_, atr_value_); }
    bool valid() const { return atr_.valid(); }

private:
    OnlineAtr atr_;
    SuperTrendStep step_;
    bool started_ = false;
    double atr_value_ = kNaN;  // of the last ready bar
};

using BandsValue = std::tuple<double, double, double>;

class OnlineBollingerBands {
public:
    OnlineBollingerBands() = default;
    static Result<OnlineBollingerBands> make(std::uint64_t period, double std_dev);

    Result<std::optional<BandsValue>> update(double value);
    void reset();
    void force_recalculate();

    template <class A> void io(A& a) { a(period_, std_dev_, window_, moments_, slides_); }
    bool valid() const { return period_ > 0 && window_.size() <= period_; }

private:
    void rebuild();
    std::uint64_t period_ = 1;
    double std_dev_ = 2.0;
    Ring<double> window_;
    WindowMoments moments_;
    std::uint64_t slides_ = 0;  // since the moments were last rebuilt
};

}  // namespace vorn

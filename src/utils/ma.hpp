// Moving-average kernels. Every output has the input's length with NaN in the
// warm-up; a NaN inside the input restarts the average, so kernels chain
// (an average of an average whose first values are NaN).
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "errors.hpp"
#include "utils/kahan.hpp"
#include "utils/numeric.hpp"
#include "utils/stats.hpp"

namespace vorn {

// Unvalidated cores: period >= 1; a period longer than the series gives all NaN.
Series sma_impl(SeriesView values, std::uint64_t period);
// The triangular average of a series with no NaN (1 <= period <= size): the
// simple average of the simple average, exactly sma_impl(sma_impl(values,
// first), half + 1); `watch` sees every value.
Series trima_of_finite(SeriesView values, std::uint64_t period, FiniteWatch& watch);
Series ema_impl(SeriesView values, std::uint64_t period, double alpha);
Series wma_impl(SeriesView values, std::uint64_t period);

// Validated kernels (empty, finite, period).
Result<Series> sma(SeriesView values, std::uint64_t period);
Result<Series> ema(SeriesView values, std::uint64_t period);
Result<Series> rma(SeriesView values, std::uint64_t period);
Result<Series> wma(SeriesView values, std::uint64_t period);
Result<Series> hma(SeriesView values, std::uint64_t period);
Result<Series> dema(SeriesView values, std::uint64_t period);
Result<Series> tema(SeriesView values, std::uint64_t period);

// For inputs that legitimately hold NaN (the warm-up of an earlier stage):
// empty and period checks only.
Result<Series> sma_allow_nan(SeriesView values, std::uint64_t period);
Result<Series> ema_allow_nan(SeriesView values, std::uint64_t period);
Result<Series> wma_allow_nan(SeriesView values, std::uint64_t period);

inline double ema_alpha(std::uint64_t period) { return 2.0 / (static_cast<double>(period) + 1.0); }
inline double wilder_alpha(std::uint64_t period) { return 1.0 / static_cast<double>(period); }

// The sliding sum of the simple average: the newest value is added, the oldest
// subtracted, and every kRebuildEvery slides the sum is recomputed from the
// window instead, so incremental rounding never accumulates.
struct SlidingSum {
    Kahan sum;
    std::size_t steps = 0;  // slides since the last rebuild

    void reset() {
        sum.reset();
        steps = 0;
    }
    // `window(add)` calls add(v) for the window's values, oldest first, the newest included.
    template <class Window>
    void slide(double newest, double oldest, Window window) {
        sum.add(newest);
        if (++steps == kRebuildEvery) rebuild(window);
        else sum.sub(oldest);
    }
    template <class Window>
    void rebuild(Window window) {
        sum.reset();
        window([this](double v) { sum.add(v); });
        sum.comp = 0.0;  // the recomputed sum starts its compensation afresh
        steps = 0;
    }
    template <class A> void io(A& a) { a(sum, steps); }
};

// Wilder's smoothing: the plain (compensated) mean of the first `period`
// values, then avg = (avg * (period - 1) + x) / period.
struct Wilder {
    double p = 1.0, keep = 0.0;
    Kahan seed;
    double avg = 0.0;

    Wilder() = default;
    explicit Wilder(std::uint64_t period) : p(static_cast<double>(period)), keep(p - 1.0) {}
    void seed_add(double x) { seed.add(x); }
    double seed_done() { return avg = seed.value() / p; }
    double step(double x) { return avg = next(avg, x); }
    // The average after `a` on the next value x.
    double next(double a, double x) const { return (a * keep + x) / p; }
    void reset() {
        seed.reset();
        avg = 0.0;
    }
    template <class A> void io(A& a) { a(p, keep, seed, avg); }
};

// One-value-at-a-time form of the exponential core: feeding a series through
// push() gives exactly ema_impl's output, so chained averages can run in one pass.
class EmaState {
public:
    EmaState() = default;
    EmaState(std::uint64_t period, double alpha) : period_(period), alpha_(alpha), keep_(1.0 - alpha) {}

    double push(double x) {
        if (std::isnan(x)) {
            seed_.reset();
            count_ = 0;
            return avg_ = kNaN;
        }
        if (count_ < period_) {
            seed_.add(x);
            if (++count_ < period_) return kNaN;
            return avg_ = seed_.value() / static_cast<double>(period_);
        }
        return avg_ = avg_ * keep_ + x * alpha_;
    }

    bool ready() const { return count_ >= period_; }
    // Once ready, push(x) for a value x is exactly average() * (1 - alpha) +
    // x * alpha: a caller running several stages can step them inline and hand
    // the averages back with set_average().
    double average() const { return avg_; }
    void set_average(double a) { avg_ = a; }
    std::uint64_t period() const { return period_; }
    void reset() { *this = EmaState(period_, alpha_); }
    // Every field, in a fixed order: the streaming engines save and restore it.
    template <class A> void io(A& a) { a(period_, alpha_, keep_, seed_.sum, seed_.comp, count_, avg_); }

private:
    std::uint64_t period_ = 1;
    double alpha_ = 1.0, keep_ = 0.0;
    Kahan seed_;
    std::uint64_t count_ = 0;
    double avg_ = kNaN;
};

// The ready part of a cascade of K exponential averages (see ema_cascade)
// over bars [first, stop), skewed: the step that reads bar t updates stage k
// at bar t - k. A step's stages then depend only on the step before, not on
// each other, and overlap in the pipeline; each stage still does exactly the
// operations of the plain loop, in the same order. A bar is emitted, in bar
// order, once its last stage is done. `e` holds the stages at bar first - 1
// on entry and at bar stop - 1 on return. The caller makes sure no stage can
// meet a NaN (see kSkewBound), so no bar needs the plain loop's NaN test.
//
// Kept out of line: inlined into its callers, the compiler kept some of the
// averages in memory, a store and a load on each chain.
template <std::size_t K, class EmitReady, class W>
[[gnu::noinline]] void skewed_cascade(const double* x, std::size_t first, std::size_t stop, double keep,
                                      double alpha, std::array<double, K>& e, EmitReady& emit_ready, W& watch) {
    std::array<double, K> cur = e;
    // seen[j][k]: stage k as it was j steps ago; the bar emitted after step t
    // has its stage k from K - 1 - k steps before.
    std::array<std::array<double, K>, K> seen{};
    // Step t: stages whose bar t - k lies in [first, stop) advance.
    const auto step = [&](std::size_t t, bool guarded) {
        for (std::size_t k = K; k-- > 0;) {
            const bool active = !guarded || (t >= first + k && t < stop + k);
            const double in = k == 0 ? (active ? x[t] : 0.0) : cur[k - 1];
            const double next = cur[k] * keep + in * alpha;
            cur[k] = active ? next : cur[k];
        }
        if (!guarded || t < stop) watch.see(x[t]);
        for (std::size_t j = K - 1; j > 0; --j) seen[j] = seen[j - 1];
        seen[0] = cur;
        if (t + 1 >= first + K) {
            std::array<double, K> v;
            for (std::size_t k = 0; k < K; ++k) v[k] = seen[K - 1 - k][k];
            emit_ready(t + 1 - K, v);
        }
    };
    const std::size_t end = stop + K - 1;
    std::size_t t = first;
    for (; t < std::min(first + K - 1, end); ++t) step(t, true);
    for (; t < stop; ++t) step(t, false);
    for (; t < end; ++t) step(t, true);
    e = cur;
}

// No stage of a cascade can meet a NaN while its values and its averages are
// at most this in magnitude: each step is a weighted mean with weights that
// sum to 1, so its result stays within the larger of its two inputs, up to
// rounding (a factor 1 + 2^-50 a step), far from overflow for any length.
inline constexpr double kSkewBound = 1e300;

// K exponential averages in cascade, stage k averaging stage k - 1's output
// (stage 0 the values), each exactly as an EmaState fed those values.
// emit(i, e) receives the K outputs at bar i (NaN while a stage warms up);
// `emit_ready` receives them instead where every stage holds a number. Once
// every stage is ready, the stages are stepped inline with their averages in
// registers, as push() would step them, skewed while the values allow; from a
// NaN (overflow) on, push() takes over again. `watch` sees every value.
template <std::size_t K, class Emit, class EmitReady, class W = NoWatch>
void ema_cascade(SeriesView x, std::uint64_t period, double alpha, Emit&& emit, EmitReady&& emit_ready,
                 W&& watch = W{}) {
    std::array<EmaState, K> s;
    s.fill(EmaState(period, alpha));
    std::array<double, K> e{};
    const std::size_t n = x.size();
    std::size_t i = 0;
    const auto stepwise = [&] {
        double in = x[i];
        watch.see(in);
        for (std::size_t k = 0; k < K; ++k) e[k] = in = s[k].push(in);
        emit(i, e);
        ++i;
    };
    while (i < n && !s[K - 1].ready()) stepwise();
    if (i == n) return;
    for (std::size_t k = 0; k < K; ++k) e[k] = s[k].average();
    const double keep = 1.0 - alpha;
    if constexpr (K > 1) {
        bool bounded = true;
        for (double a : e) bounded = bounded && std::fabs(a) <= kSkewBound;
        if (bounded) {
            const std::size_t stop = first_beyond(x.data(), i, n, kSkewBound);
            skewed_cascade<K>(x.data(), i, stop, keep, alpha, e, emit_ready, watch);
            i = stop;
        }
    }
    for (; i < n; ++i) {
        std::array<double, K> next;
        double in = x[i];
        for (std::size_t k = 0; k < K; ++k) next[k] = in = e[k] * keep + in * alpha;
        if (std::isnan(next[K - 1])) break;  // a NaN anywhere in the cascade reaches its last stage
        watch.see(x[i]);
        e = next;
        emit_ready(i, e);
    }
    for (std::size_t k = 0; k < K; ++k) s[k].set_average(e[k]);
    while (i < n) stepwise();
}

template <std::size_t K, class Emit>
void ema_cascade(SeriesView x, std::uint64_t period, double alpha, Emit&& emit) {
    ema_cascade<K>(x, period, alpha, emit, emit);
}

// One-value-at-a-time form of the weighted core, keeping its own window so it
// can smooth a series that is never stored (the Hull average's raw line).
class WmaState {
public:
    explicit WmaState(std::uint64_t period)
        : period_(period), p_(static_cast<double>(period)), divisor_((p_ + 1.0) * p_ * 0.5), window_(period) {}

    double push(double x);

private:
    std::uint64_t period_;
    double p_, divisor_;
    std::vector<double> window_;  // ring of the last `period` values; pos_ is the oldest once full
    std::size_t pos_ = 0;
    Kahan plain_, weighted_;
    std::uint64_t count_ = 0;
    std::size_t steps_ = 0;
};

// True when at least one element is not NaN.
bool has_value(SeriesView s);

}  // namespace vorn

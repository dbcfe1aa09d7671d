#include "utils/ma.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

#include "utils/kahan.hpp"
#include "utils/stats.hpp"
#include "utils/stretches.hpp"

namespace vorn {

bool has_value(SeriesView s) {
    for (double x : s)
        if (!std::isnan(x)) return true;
    return false;
}

namespace {

// The simple average of one NaN-free run: a compensated window sum, the
// newest value added and the oldest taken out each step. The first window is
// the fill; every kRebuildEvery steps after it the sum is recomputed over the
// window and starts its compensation afresh from 0.
struct SmaRun {
    template <class T>
    using State = SumState<T>;
    using Lane = State<double>;
    static constexpr std::size_t kIns = 1, kOuts = 1;
    const double* v;
    double* out;
    std::size_t period;
    double p;

    std::array<const double*, 1> ins() const { return {v}; }
    std::array<double*, 1> outs() const { return {out}; }
    std::size_t lag() const { return period; }
    void start(Lane& a, std::size_t i) const {
        a.s.reset();
        for (std::size_t k = i + 1 - period; k <= i; ++k) a.s.add(v[k]);
        if (i + 1 != period) a.s.comp = 0.0;
        out[i] = a.s.value() / p;
    }
    template <class T>
    void slide(State<T>& a, const T* x, const T* old, T* y) const {
        a.s.add(x[0]);
        a.s.sub(old[0]);
        y[0] = a.s.value() / p;
    }
    void step(Lane& a, std::size_t i) const { slide_at(*this, a, i); }
};

template <class W = NoWatch>
void sma_run(const double* v, std::size_t n, std::uint64_t period, double* out, W&& watch = W{}) {
    if (period > n) return;
    SmaRun k{v, out, static_cast<std::size_t>(period), static_cast<double>(period)};
    run_stretches(k, period - 1, kRebuildEvery, kRebuildEvery, n, watch);
}

// The weighted average of one NaN-free run: a compensated plain sum and a
// compensated weighted sum (weights 1 oldest .. period newest). Sliding
// lowers every weight by one (subtract the plain sum) and adds the newest at
// full weight. The first window is the fill; rebuilds come 1001 outputs
// later and then every kRebuildEvery, the cadence of the one-value form.
struct WmaRun {
    template <class T>
    struct State {
        BasicKahan<T> plain, weighted;
        auto fields() { return std::tie(plain.sum, plain.comp, weighted.sum, weighted.comp); }
    };
    using Lane = State<double>;
    static constexpr std::size_t kIns = 1, kOuts = 1;
    const double* v;
    double* out;
    std::size_t period;
    double p, divisor;

    std::array<const double*, 1> ins() const { return {v}; }
    std::array<double*, 1> outs() const { return {out}; }
    std::size_t lag() const { return period; }
    void start(Lane& a, std::size_t i) const {
        a.plain.reset();
        a.weighted.reset();
        for (std::size_t k = 0, j = i + 1 - period; k < period; ++k, ++j) {
            a.plain.add(v[j]);
            a.weighted.add(static_cast<double>(k + 1) * v[j]);
        }
        out[i] = a.weighted.value() / divisor;
    }
    template <class T>
    void slide(State<T>& a, const T* x, const T* old, T* y) const {
        a.weighted.sub(a.plain.value());
        a.weighted.add(p * x[0]);
        a.plain.sub(old[0]);
        a.plain.add(x[0]);
        y[0] = a.weighted.value() / divisor;
    }
    void step(Lane& a, std::size_t i) const { slide_at(*this, a, i); }
};

template <class W = NoWatch>
void wma_run(const double* v, std::size_t n, std::uint64_t period, double* out, W&& watch = W{}) {
    if (period > n) return;
    const double p = static_cast<double>(period);
    WmaRun k{v, out, static_cast<std::size_t>(period), p, (p + 1.0) * p * 0.5};
    run_stretches(k, period - 1, kRebuildEvery + 1, kRebuildEvery, n, watch);
}

// A NaN restarts the average, so each NaN-free run is an average of its own.
template <class Run>
void per_run(SeriesView values, std::uint64_t period, Series& out, Run run) {
    const std::size_t n = values.size();
    for (std::size_t i = 0; i < n;) {
        if (std::isnan(values[i])) {
            out[i++] = kNaN;
            continue;
        }
        const std::size_t end = next_nan(values.data(), i, n);
        // The run's warm-up, then its averages.
        std::fill(out.data() + i, out.data() + std::min<std::size_t>(end, i + period - 1), kNaN);
        run(values.data() + i, end - i, period, out.data() + i);
        i = end;
    }
}

}  // namespace

Series sma_impl(SeriesView values, std::uint64_t period) {
    Series out(values.size());  // per_run writes every element
    per_run(values, period, out, [](auto... a) { sma_run(a...); });
    return out;
}

Series trima_of_finite(SeriesView values, std::uint64_t period, FiniteWatch& watch) {
    const std::size_t n = values.size();
    const auto half = static_cast<std::size_t>(period / 2);
    const auto first = static_cast<std::size_t>(period / 2 + period % 2);
    const std::size_t f1 = first - 1;  // the inner average's first bar, where the outer one's run begins
    Series inner(n), out(n);
    std::fill_n(inner.begin(), f1, kNaN);
    std::fill_n(out.begin(), std::min(n, f1 + half), kNaN);
    SmaRun one{values.data(), inner.data(), first, static_cast<double>(first)};
    SmaRun two{inner.data() + f1, out.data() + f1, half + 1, static_cast<double>(half + 1)};
    const std::size_t n2 = n - f1;  // the outer average's run, from bar f1
    // Chunk by chunk, the outer average close behind the inner one, so what it
    // reads is still in cache. Each runs its own stretches where it always
    // did: the inner one from bar f1, the outer one `half` bars into its run.
    // An inner value that is not finite (overflow) would end or poison the
    // outer run: then the outer average is taken again the general way.
    constexpr std::size_t kChunk = kLanes * kGroups * kRebuildEvery;
    FiniteWatch inner_watch;
    std::size_t start1 = f1, start2 = half;
    while (start1 < n || start2 < n2) {
        if (start1 < n) {
            run_stretches(one, start1, kRebuildEvery, kRebuildEvery, std::min(n, start1 + kChunk), watch);
            start1 += kChunk;
        }
        const std::size_t ready = std::min(n, start1);  // inner values exist below this bar
        for (; start2 < n2 && (f1 + start2 + kChunk <= ready || ready == n); start2 += kChunk)
            run_stretches(two, start2, kRebuildEvery, kRebuildEvery, std::min(n2, start2 + kChunk), inner_watch);
    }
    if (!inner_watch.finite()) return sma_impl(inner, half + 1);
    return out;
}

Series ema_impl(SeriesView values, std::uint64_t period, double alpha) {
    Series out(values.size());
    EmaState state(period, alpha);
    for (std::size_t i = 0; i < values.size(); ++i) out[i] = state.push(values[i]);
    return out;
}

double WmaState::push(double x) {
    if (std::isnan(x)) {
        plain_.reset();
        weighted_.reset();
        count_ = 0;
        steps_ = 0;
        pos_ = 0;
        return kNaN;
    }
    if (count_ < period_) {
        ++count_;
        plain_.add(x);
        weighted_.add(static_cast<double>(count_) * x);
        window_[pos_] = x;
        pos_ = pos_ + 1 == period_ ? 0 : pos_ + 1;
        if (count_ < period_) return kNaN;
        return weighted_.value() / divisor_;
    }
    const double leaving = window_[pos_];
    window_[pos_] = x;
    pos_ = pos_ + 1 == period_ ? 0 : pos_ + 1;
    if (steps_ == kRebuildEvery) {
        // Periodic rebuild bounds the drift of the sliding updates.
        plain_.reset();
        weighted_.reset();
        for (std::size_t k = 0, j = pos_; k < period_; ++k, j = j + 1 == period_ ? 0 : j + 1) {
            plain_.add(window_[j]);
            weighted_.add(static_cast<double>(k + 1) * window_[j]);
        }
        steps_ = 1;
    } else {
        ++steps_;
        weighted_.sub(plain_.value());
        weighted_.add(p_ * x);
        plain_.sub(leaving);
        plain_.add(x);
    }
    return weighted_.value() / divisor_;
}

Series wma_impl(SeriesView values, std::uint64_t period) {
    Series out(values.size());  // per_run writes every element
    per_run(values, period, out, [](auto... a) { wma_run(a...); });
    return out;
}

namespace {
Check standard(SeriesView values, std::uint64_t period) {
    return validate_series_period(values, "values", period);
}
Check allow_nan(SeriesView values, std::uint64_t period) {
    if (auto e = check_not_empty(values, "values")) return e;
    return check_period(period, values.size());
}
}  // namespace

// SMA and WMA check finiteness in the kernel's own pass (see check_in_pass
// and run_stretches).
template <class Run>
Result<Series> watched(SeriesView values, std::uint64_t period, Run run) {
    return check_in_pass(
        !values.empty() && !check_period(period, values.size()), [&] { return standard(values, period); },
        [&](FiniteWatch& watch) {
            Series out(values.size());
            std::fill_n(out.begin(), period - 1, kNaN);
            run(values.data(), values.size(), period, out.data(), watch);
            return out;
        });
}

Result<Series> sma(SeriesView values, std::uint64_t period) {
    return watched(values, period, [](auto&&... a) { sma_run(a...); });
}

Result<Series> ema(SeriesView values, std::uint64_t period) {
    VORN_CHECK(standard(values, period));
    return ema_impl(values, period, ema_alpha(period));
}

Result<Series> rma(SeriesView values, std::uint64_t period) {
    VORN_CHECK(standard(values, period));
    return ema_impl(values, period, wilder_alpha(period));
}

Result<Series> wma(SeriesView values, std::uint64_t period) {
    return watched(values, period, [](auto&&... a) { wma_run(a...); });
}

// The composites below run their stages side by side in one pass; each stage
// sees exactly the series the separate kernels would, so results are identical.

Result<Series> hma(SeriesView values, std::uint64_t period) {
    VORN_CHECK(standard(values, period));
    const std::uint64_t half = period / 2;
    if (half == 0) return fail(err::InvalidPeriod{0, values.size()});
    const auto root = static_cast<std::uint64_t>(std::floor(std::sqrt(static_cast<double>(period))));
    // Validated input has no NaN, so whether the final smoothing produces a value
    // is known up front; too short for it, the raw Hull line is the answer.
    const bool smoothed = values.size() + 1 >= period + root;
    WmaState fast(half), slow(period), final_stage(root);
    Series out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double a = fast.push(values[i]), b = slow.push(values[i]);
        const double raw = (std::isnan(a) || std::isnan(b)) ? kNaN : 2.0 * a - b;
        out[i] = smoothed ? final_stage.push(raw) : raw;
    }
    return out;
}

namespace {
template <class W>
Series dema_core(SeriesView values, std::uint64_t period, W& watch) {
    Series out(values.size());
    ema_cascade<2>(
        values, period, ema_alpha(period),
        [&](std::size_t i, const std::array<double, 2>& e) {
            out[i] = (std::isnan(e[0]) || std::isnan(e[1])) ? kNaN : 2.0 * e[0] - e[1];
        },
        [&](std::size_t i, const std::array<double, 2>& e) { out[i] = 2.0 * e[0] - e[1]; }, watch);
    return out;
}
}  // namespace

// DEMA and TEMA check finiteness in their cascade's pass (see check_in_pass).
Result<Series> dema(SeriesView values, std::uint64_t period) {
    return check_in_pass(
        !values.empty() && !check_period(period, values.size()), [&] { return standard(values, period); },
        [&](FiniteWatch& watch) { return dema_core(values, period, watch); });
}

Result<Series> tema(SeriesView values, std::uint64_t period) {
    return check_in_pass(
        !values.empty() && !check_period(period, values.size()), [&] { return standard(values, period); },
        [&](FiniteWatch& watch) {
            // Without NaN the third average first appears at index 3 * period - 3.
            if (values.size() + 2 < 3 * period) return dema_core(values, period, watch);
            Series out(values.size());
            ema_cascade<3>(
                values, period, ema_alpha(period),
                [&](std::size_t i, const std::array<double, 3>& e) {
                    const double a = e[0], b = e[1], c = e[2];
                    out[i] = (std::isnan(a) || std::isnan(b) || std::isnan(c)) ? kNaN : (3.0 * a - 3.0 * b) + c;
                },
                [&](std::size_t i, const std::array<double, 3>& e) { out[i] = (3.0 * e[0] - 3.0 * e[1]) + e[2]; },
                watch);
            return out;
        });
}

Result<Series> sma_allow_nan(SeriesView values, std::uint64_t period) {
    VORN_CHECK(allow_nan(values, period));
    return sma_impl(values, period);
}

Result<Series> ema_allow_nan(SeriesView values, std::uint64_t period) {
    VORN_CHECK(allow_nan(values, period));
    return ema_impl(values, period, ema_alpha(period));
}

Result<Series> wma_allow_nan(SeriesView values, std::uint64_t period) {
    VORN_CHECK(allow_nan(values, period));
    return wma_impl(values, period);
}

}  // namespace vorn

/*
 * Validated rolling statistics over one or two series. Most entry points pass a cheap
 * shape-and-period test, a full validator and a computing lambda to check_in_pass; the lambda
 * receives a FiniteWatch and hands it to a utils kernel. Covariance, beta, var and zscore build
 * their answers from WindowSumsRun, a compensated sliding-sum driver run by run_stretches, with
 * the per-bar terms and the final formula supplied as lambdas. Slope, percent_rank and entropy
 * compute each window directly, and the extreme functions go through the extremes sweep.
 */
#include "indicators/statistics.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "utils/extremes.hpp"
#include "utils/kahan.hpp"
#include "utils/stretches.hpp"
#include "utils/numeric.hpp"

namespace vorn::statistics {

namespace {

// Lengths are checked before the period, so a length mismatch is reported first; once lengths
// match, a's size stands for both.
Check two_series(SeriesView a, const char* name_a, SeriesView b, const char* name_b, std::uint64_t period) {
    if (auto e = validate_lengths_match({{a, name_a}, {b, name_b}})) return e;
    return check_period(period, a.size());
}

// The window kernels check finiteness in their own pass (see check_in_pass):
// `compute(watch)` must read every value whenever the period is at least
// `least` and the other checks hold.
template <class Compute>
auto one_series(SeriesView values, const char* name, std::uint64_t period, std::uint64_t least, Compute compute) {
    // The first argument is the shape test: non-empty, period at least `least`, and accepted by
    // check_period. The second lambda runs the full validate_series_period checks for this one
    // series.
    return check_in_pass(!values.empty() && period >= least && !check_period(period, values.size()),
                         [&] { return validate_series_period(values, name, period); }, compute);
}

template <class Compute>
auto two_series_watched(SeriesView a, const char* name_a, SeriesView b, const char* name_b, std::uint64_t period,
                        Compute compute) {
    // Here period >= 2 belongs only to the shape test, and the full check uses two_series, which
    // has no such bound. Covariance and beta therefore also guard period < 2 themselves and return
    // all NaN.
    return check_in_pass(same_shape({a, b}) && period >= 2 && !check_period(period, a.size()),
                         [&] { return two_series(a, name_a, b, name_b, period); }, compute);
}

// Compensated window sums updated as the window slides and rebuilt from
// scratch after every kRebuildEvery incremental steps (steps 1001, 2002, ...),
// the cadence of the regression kernels. Each bar contributes K terms,
// terms(x), computed from its N inputs x with NaN read as 0; a window holding
// a NaN is `with_nan`, any other value(sums, x) with x the newest bar's
// inputs. Both are written for double and for vectors (utils/lanes.hpp).
template <std::size_t K, std::size_t N, class TermsOf, class Value>
struct WindowSumsRun {
    // Holds K compensated sums; fields() flattens each sum and its compensation into one tuple of
    // references, so K = 2 gives (sum0, comp0, sum1, comp1).
    template <class T>
    struct State {
        std::array<BasicKahan<T>, K> sums;
        auto fields() {
            return std::apply([](auto&... s) { return std::tuple_cat(std::tie(s.sum, s.comp)...); }, sums);
        }
    };
    // Per-lane state plus the number of bars in the current window that held a NaN input.
    struct Lane {
        State<double> s;
        std::size_t nan_count = 0;
    };
    static constexpr std::size_t kIns = N, kOuts = 1;
    std::array<const double*, N> in;
    double* o;
    std::size_t p;
    // Written while the window holds a NaN: kNaN for covariance and var, 0.0 for beta and zscore.
    double with_nan;
    TermsOf& terms;
    Value& value;

    std::array<const double*, N> ins() const { return in; }
    std::array<double*, 1> outs() const { return {o}; }
    std::size_t lag() const { return p; }
    State<double>& state(Lane& a) const { return a.s; }
    // A window is answered from its sums only when none of its bars had a NaN.
    bool ready(const Lane& a) const { return a.nan_count == 0; }

    template <class T>
    T result(const State<T>& s, const T* x) const {
        std::array<T, K> sums;
        for (std::size_t q = 0; q < K; ++q) sums[q] = s.sums[q].value();
        return value(sums, x);
    }
    template <class T>
    void slide(State<T>& s, const T* x, const T* old, T* y) const {
        // The leaving and entering terms are differenced first, so each sum takes one compensated
        // add per step instead of two.
        const std::array<T, K> leaving = terms(old), entering = terms(x);
        for (std::size_t q = 0; q < K; ++q) s.sums[q].add(entering[q] - leaving[q]);
        y[0] = result(s, x);
    }
    // The bar's inputs with NaN read as 0, and whether it had one.
    bool read(std::size_t k, double* x) const {
        bool nan = false;
        // NaN is read as 0 so the sums stay finite and usable once the NaN bar leaves; the
        // returned flag feeds nan_count instead. Inputs (2, NaN) give x = (2, 0) and true.
        for (std::size_t q = 0; q < N; ++q) nan |= std::isnan(in[q][k]), x[q] = or_zero(in[q][k]);
        return nan;
    }
    template <class T>
    void fill(State<T>& s, const T* x, std::size_t) const {
        const std::array<T, K> t = terms(x);
        for (std::size_t q = 0; q < K; ++q) s.sums[q].add(t[q]);
    }
    // Answers bar `end` from sums already held in the state, reading only the newest bar because
    // value() needs it; the NaN count is set to 0 rather than recounted.
    void started(Lane& a, std::size_t end) const {
        double x[N];
        a.nan_count = 0;
        read(end, x);
        o[end] = result(a.s, x);
    }
    // Rebuilds the sums from scratch over the p bars ending at `end`, discarding rounding drift
    // from sliding; with p = 3 and end = 5 it reads bars 3, 4 and 5.
    void start(Lane& a, std::size_t end) const {
        a.s = {};
        a.nan_count = 0;
        // After the loop x holds bar `end`, the newest bar that value() needs.
        double x[N]{};
        for (std::size_t k = end + 1 - p; k <= end; ++k) {
            a.nan_count += read(k, x);
            fill(a.s, x, 0);
        }
        o[end] = a.nan_count == 0 ? result(a.s, x) : with_nan;
    }
    void step(Lane& a, std::size_t j) const {
        double x[N], old[N];
        // Bar j - p leaves as bar j enters; with p = 3 and j = 6, bar 3 leaves and the window
        // becomes 4..6.
        const bool nan_out = read(j - p, old), nan_in = read(j, x);
        double y;
        slide(a.s, x, old, &y);
        // The count > 0 guard keeps the unsigned count from wrapping below zero.
        if (nan_out && a.nan_count > 0) --a.nan_count;
        a.nan_count += nan_in;
        // The sums are slid even while a NaN is inside, so they are correct again as soon as the
        // last NaN bar leaves.
        o[j] = a.nan_count == 0 ? y : with_nan;
    }
};

template <std::size_t K, std::size_t N, class TermsOf, class Value>
void for_each_window(std::array<const double*, N> inputs, std::size_t n, std::uint64_t period, double* out,
                     double with_nan, FiniteWatch& watch, TermsOf terms, Value value) {
    const auto p = static_cast<std::size_t>(period);
    // The first p - 1 bars have no full window: with p = 5, outputs 0..3 are NaN and the first
    // answer is at bar 4. min() keeps a short series in bounds.
    std::fill_n(out, std::min(p - 1, n), kNaN);
    WindowSumsRun<K, N, TermsOf, Value> k{inputs, out, p, with_nan, terms, value};
    run_stretches(k, p - 1, kRebuildEvery + 1, kRebuildEvery + 1, n, watch);
}

// Fenwick tree over value ranks: counts of window elements below a rank.
struct Fenwick {
    std::vector<std::int64_t> tree;
    explicit Fenwick(std::size_t n) : tree(n + 1, 0) {}
    void add(std::size_t rank, std::int64_t delta) {
        for (std::size_t i = rank + 1; i < tree.size(); i += i & (~i + 1)) tree[i] += delta;
    }
    std::int64_t below(std::size_t rank) const {  // elements with rank < `rank`
        std::int64_t total = 0;
        for (std::size_t i = rank; i > 0; i -= i & (~i + 1)) total += tree[i];
        return total;
    }
};

}  // namespace

Result<LinearRegression> linear_regression(SeriesView y_values, std::uint64_t period) {
    return one_series(y_values, "y_values", period, 2,
                      [&](FiniteWatch& w) { return vorn::linear_regression(y_values, period, &w); });
}

Result<Series> linearreg(SeriesView values, std::uint64_t period) {
    return one_series(values, "values", period, 2,
                      [&](FiniteWatch& w) { return vorn::linearreg_value(values, period, &w); });
}

Result<Series> linearreg_slope(SeriesView values, std::uint64_t period) {
    return one_series(values, "values", period, 2,
                      [&](FiniteWatch& w) { return vorn::linearreg_slope(values, period, &w); });
}

Result<Series> linearreg_angle(SeriesView values, std::uint64_t period) {
    return one_series(values, "values", period, 2, [&](FiniteWatch& w) {
        Series out = vorn::linearreg_slope(values, period, &w);
        // Converts radians to degrees (180 / pi).
        for (double& b : out) b = std::atan(b) * 57.29577951308232;  // NaN stays NaN
        return out;
    });
}

Result<Series> linearreg_intercept(SeriesView values, std::uint64_t period) {
    return one_series(values, "values", period, 2,
                      [&](FiniteWatch& w) { return vorn::linearreg_intercept(values, period, &w); });
}

Result<Series> tsf(SeriesView values, std::uint64_t period) {
    return one_series(values, "values", period, 2, [&](FiniteWatch& w) { return vorn::tsf(values, period, &w); });
}

// Computes each window directly in two passes, O(n * p), with no in-pass finiteness watch:
// validation runs up front. With p = 3, xbar = 1 and sxx = 1 + 0 + 1 = 2.
Result<Series> slope(SeriesView values, std::uint64_t period) {
    VORN_CHECK(validate_series_period(values, "values", period));
    const std::size_t n = values.size();
    const auto p = static_cast<std::size_t>(period);
    const double pf = static_cast<double>(p);
    const double xbar = (pf - 1.0) * 0.5;
    // The abscissa's spread is the same for every window.
    double sxx = 0.0;
    for (std::size_t k = 0; k < p; ++k) sxx += (static_cast<double>(k) - xbar) * (static_cast<double>(k) - xbar);
    Series out(n, kNaN);
    // Period 1 gives sxx = 0, so every output stays NaN.
    if (!(sxx > kEps)) return out;  // period 1
    for (std::size_t i = p - 1; i < n; ++i) {
        const double* y = values.data() + (i + 1 - p);
        double total = 0.0;
        for (std::size_t k = 0; k < p; ++k) total += y[k];
        const double mean = total / pf;
        double sxy = 0.0;
        // Centering y on its mean keeps the cross-sum small when the values are large and nearly
        // level.
        for (std::size_t k = 0; k < p; ++k) sxy += (static_cast<double>(k) - xbar) * (y[k] - mean);
        out[i] = sxy / sxx;
    }
    return out;
}

Result<Series> cfo(SeriesView close, std::uint64_t period) {
    return one_series(close, "close", period, 2, [&](FiniteWatch& w) {
        Series out = vorn::tsf(close, period, &w);
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (std::isnan(out[i])) continue;
            // Percent by which the close exceeds its forecast: close 100 against tsf 98 gives 2. A
            // close within kEps of zero yields NaN instead of dividing.
            out[i] = std::fabs(close[i]) < kEps ? kNaN : (close[i] - out[i]) / close[i] * 100.0;
        }
        return out;
    });
}

Result<Series> standard_error(SeriesView y_values, std::uint64_t period) {
    // A two-bar window fits its line exactly and leaves no degrees of freedom, so the shape test
    // asks for period >= 3.
    return one_series(y_values, "y_values", period, 3,
                      [&](FiniteWatch& w) { return vorn::standard_error(y_values, period, &w); });
}

Result<Series> correlation(SeriesView x, SeriesView y, std::uint64_t period) {
    return two_series_watched(x, "x", y, "y", period, [&](FiniteWatch& w) { return vorn::correlation(x, y, period, &w); });
}

Result<Series> correl(SeriesView values1, SeriesView values2, std::uint64_t period) {
    return two_series_watched(values1, "values1", values2, "values2", period,
                              [&](FiniteWatch& w) { return vorn::correlation(values1, values2, period, &w); });
}

Result<Series> cti(SeriesView close, std::uint64_t period) {
    VORN_CHECK(validate_series_period(close, "close", period));
    // Period 1 answers 0 at every bar except the first, which is NaN.
    if (period == 1) {
        Series out(close.size(), 0.0);
        out[0] = kNaN;
        return out;
    }
    Series ramp(close.size(), 0.0);
    // The ramp is the absolute bar index; correlation does not change when x is shifted, so each
    // window sees the same result as with 0..period - 1.
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<double>(i);
    return vorn::correlation(ramp, close, period);
}

Result<Series> covariance(SeriesView x, SeriesView y, std::uint64_t period) {
    return two_series_watched(x, "x", y, "y", period, [&](FiniteWatch& w) {
        if (period < 2) return Series(x.size(), kNaN);
        Series out(x.size());  // the kernel writes every element
        const double n = static_cast<double>(period);
        // Sums of x, y and x*y; (n * Sxy - Sx * Sy) / n^2 is the population covariance. x = (1, 2,
        // 3), y = (2, 4, 6): (3 * 28 - 6 * 12) / 9 = 1.333.
        for_each_window<3, 2>(
            {x.data(), y.data()}, x.size(), period, out.data(), kNaN, w,
            [](const auto* v) { return std::array{v[0], v[1], v[0] * v[1]}; },
            [&](const auto& s, const auto*) { return (n * s[2] - s[0] * s[1]) / (n * n); });
        return out;
    });
}

Result<Series> beta(SeriesView asset_returns, SeriesView benchmark_returns, std::uint64_t period) {
    const SeriesView a = asset_returns;
    const SeriesView b = benchmark_returns;
    return two_series_watched(a, "asset_returns", b, "benchmark_returns", period, [&](FiniteWatch& w) {
        if (period < 2) return Series(a.size(), kNaN);
        Series out(a.size());  // the kernel writes every element
        const double n = static_cast<double>(period);
        // Sums of asset, benchmark, benchmark squared and the cross product; the ratio cov(a, b) /
        // var(b) has its n^2 factors cancel. A window holding NaN gives 0.
        for_each_window<4, 2>(
            {a.data(), b.data()}, a.size(), period, out.data(), 0.0, w,
            [](const auto* v) { return std::array{v[0], v[1], v[1] * v[1], v[0] * v[1]}; },
            [&](const auto& s, const auto*) {
                using T = std::decay_t<decltype(s[0])>;
                // k is n^2 times the benchmark's variance; a zero, negative or non-finite k yields
                // 0.
                const T k = n * s[2] - s[1] * s[1];
                // Division guard: a flat benchmark window has no beta.
                return pick(greater(k, T{}) & is_finite(k), (n * s[3] - s[0] * s[1]) / k, T{});
            });
        return out;
    });
}

namespace {
// A bar's value and its square.
constexpr auto sum_and_square = [](const auto* v) { return std::array{v[0], v[0] * v[0]}; };
}  // namespace

Result<Series> var(SeriesView values, std::uint64_t period) {
    return one_series(values, "values", period, 2, [&](FiniteWatch& w) {
        if (period < 2) return Series(values.size(), kNaN);
        Series out(values.size());  // the kernel writes every element
        const double n = static_cast<double>(period);
        for_each_window<2, 1>({values.data()}, values.size(), period, out.data(), kNaN, w, sum_and_square,
                              [&](const auto& s, const auto*) {
                                  using T = std::decay_t<decltype(s[0])>;
                                  // Window (1, 2, 3): (3 * 14 - 36) / 9 = 0.667. A non-finite v
                                  // yields NaN, and a zero or negative v yields 0.
                                  const T v = n * s[1] - s[0] * s[0];
                                  // Cancellation can leave a constant window slightly negative.
                                  return pick(is_finite(v), pick(greater(v, T{}), v / (n * n), T{}), splat<T>(kNaN));
                              });
        return out;
    });
}

Result<Series> zscore(SeriesView values, std::uint64_t period) {
    return one_series(values, "values", period, 2, [&](FiniteWatch& w) {
        if (period < 2) return Series(values.size(), kNaN);
        Series out(values.size());  // the kernel writes every element
        const double n = static_cast<double>(period);
        for_each_window<2, 1>({values.data()}, values.size(), period, out.data(), 0.0, w, sum_and_square,
                              [&](const auto& s, const auto* x) {
                                  using T = std::decay_t<decltype(s[0])>;
                                  // x[0] is the newest bar. Window (1, 2, 3): variance 0.667, mean
                                  // 2, z = 1 / 0.816 = 1.22. A zero variance, or a window holding
                                  // NaN, yields 0.
                                  const T raw = (n * s[1] - s[0] * s[0]) / (n * n);
                                  const T variance = pick(greater(raw, T{}), raw, T{});
                                  return pick(greater(variance, T{}), (x[0] - s[0] / n) / sqrt_of(variance), T{});
                              });
        return out;
    });
}

// The window extremes check finiteness in their own pass (see FiniteWatch):
// the other checks first, and the full checks, which report in their usual
// order, only when one fails or a bar was not finite.
template <bool Max>
Result<Series> checked_extreme(SeriesView values, std::uint64_t period) {
    // The VORN_CHECK sits inside the condition, so a valid shape skips the full validation until
    // the sweep reports a non-finite bar.
    if (values.empty() || check_period(period, values.size())) VORN_CHECK(validate_series_period(values, "values", period));
    Series out(values.size());
    if (!extremes::window_extreme_checked<Max>(values.data(), values.size(), period, out.data()))
        VORN_CHECK(validate_series_period(values, "values", period));
    return out;
}

Result<Series> max(SeriesView values, std::uint64_t period) { return checked_extreme<true>(values, period); }

Result<Series> min(SeriesView values, std::uint64_t period) { return checked_extreme<false>(values, period); }

Result<Series> sum(SeriesView values, std::uint64_t period) {
    // Period 1 passes the shape test here, unlike the regression wrappers.
    return one_series(values, "values", period, 1,
                      [&](FiniteWatch& w) { return vorn::rolling_sum_kahan(values, period, &w); });
}

Result<std::tuple<Series, Series>> minmax(SeriesView values, std::uint64_t period) {
    if (values.empty() || check_period(period, values.size())) VORN_CHECK(validate_series_period(values, "values", period));
    const std::size_t n = values.size();
    std::tuple<Series, Series> r{Series(n), Series(n)};
    extremes::Lane<false, true> lo(values.data(), period, std::get<0>(r).data());
    extremes::Lane<true> hi(values.data(), period, std::get<1>(r).data());
    extremes::sweep(n, period, extremes::kNoEmit, lo, hi);
    // Only the low lane is asked about finiteness; a false answer sends the call through full
    // validation.
    if (!lo.finite()) VORN_CHECK(validate_series_period(values, "values", period));
    return r;
}

// Places counted from the window's oldest bar; of equal extremes the oldest is reported.
Result<std::tuple<Series, Series>> minmaxindex(SeriesView values, std::uint64_t period) {
    // Validates everything up front; both lanes then run in one sweep.
    VORN_CHECK(validate_series_period(values, "values", period));
    const std::size_t n = values.size();
    std::tuple<Series, Series> r{Series(n), Series(n)};
    extremes::IndexLane<false, true> lo(values.data(), period, std::get<0>(r).data());
    extremes::IndexLane<true, true> hi(values.data(), period, std::get<1>(r).data());
    extremes::sweep(n, period, extremes::kNoEmit, lo, hi);
    return r;
}

Result<Series> percent_rank(SeriesView values, std::uint64_t period) {
    VORN_CHECK(validate_series_period(values, "values", period));
    const std::size_t n = values.size();
    const auto p = static_cast<std::size_t>(period);
    // The window includes the current bar, which is never below itself. Window (3, 1, 2) at
    // current 2: c = 1, denom 2, giving 50.
    const double denom = static_cast<double>(p - 1);  // 0 for period 1: every output is 0 / 0
    Series out(n, kNaN);
    // Short windows scan directly in O(n * p) time.
    if (p <= 64) {
        for (std::size_t i = p - 1; i < n; ++i) {
            std::size_t c = 0;
            for (std::size_t k = i + 1 - p; k <= i; ++k) c += values[k] < values[i];
            out[i] = static_cast<double>(c) / denom * 100.0;
        }
        return out;
    }
    // Long windows: count with a Fenwick tree over the ranks of the values, so
    // the cost no longer grows with the period. The counts are the same integers.
    std::vector<double> sorted(values.begin(), values.end());
    std::sort(sorted.begin(), sorted.end());
    // Duplicates are removed so equal values share one rank, and "rank below" then means strictly
    // smaller.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<std::size_t> rank(n);
    for (std::size_t i = 0; i < n; ++i)
        rank[i] = static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), values[i]) - sorted.begin());
    Fenwick tree(sorted.size());
    for (std::size_t i = 0; i < n; ++i) {
        tree.add(rank[i], 1);
        // Bar i - p leaves as bar i enters, keeping bars i + 1 - p .. i in the tree.
        if (i >= p) tree.add(rank[i - p], -1);
        // below(rank[i]) counts the window's values strictly smaller than values[i], the same
        // integer the direct scan finds.
        if (i + 1 >= p) out[i] = static_cast<double>(tree.below(rank[i])) / denom * 100.0;
    }
    return out;
}

Result<Series> entropy(SeriesView close, std::uint64_t period, std::uint64_t bins) {
    VORN_CHECK(validate_series(close, "close"));
    const std::size_t n = close.size();
    // Checks run in this order: series validity, then a zero period or bin count, then a period
    // longer than the series.
    if (period == 0 || bins == 0) return fail(err::InvalidPeriod{period, n});
    if (period > n) return fail(err::InsufficientData{period, n});
    const auto p = static_cast<std::size_t>(period);
    // Every return is computed once; returns[j] goes from close[j] to close[j + 1].
    std::vector<double> returns(n > 0 ? n - 1 : 0, kNaN);
    for (std::size_t j = 0; j + 1 < n; ++j) {
        const double base = close[j];
        // A non-finite or near-zero base leaves that return NaN, so it is dropped from every
        // window that holds it.
        if (!std::isfinite(base) || std::fabs(base) < kEps) continue;
        const double r = (close[j + 1] - base) / base;
        if (std::isfinite(r)) returns[j] = r;
    }
    Series out(n, kNaN);
    std::vector<double> kept;
    std::vector<std::uint64_t> bin_of;
    kept.reserve(p);
    bin_of.reserve(p);
    const double bins_f = static_cast<double>(bins);
    auto term = [](std::size_t count, double total) {
        const double q = static_cast<double>(count) / total;
        return -q * std::log2(q);
    };
    // Windows without a dropped return (nearly all) share one table of terms.
    std::vector<double> full_terms(p, 0.0);
    // full_terms[c] is -q log2 q with q = c / (p - 1); p = 5 and c = 2 give q = 0.5 and a term of
    // 0.5. Index 0 stays 0 and is never read, because empty bins are skipped.
    for (std::size_t c = 1; c < p; ++c) full_terms[c] = term(c, static_cast<double>(p - 1));
    // Floor of the offset in bin widths, clamped to 0..bins - 1; the maximum itself lands on index
    // `bins` and is clamped into the last bin. With lo = 0, hi = 1 and bins = 4: r = 0.3 gives 1,
    // r = 1 gives 3. A NaN offset falls to 0.
    auto bin_index = [bins](double r, double lo, double width) -> std::uint64_t {
        const double f = std::floor((r - lo) / width);
        if (!(f > 0.0)) return 0;
        return f >= static_cast<double>(bins - 1) ? bins - 1 : static_cast<std::uint64_t>(f);
    };
    // A small histogram is counted in place; a large one through sorted indices.
    const bool dense = bins <= 64;
    std::vector<std::uint32_t> counts(dense ? bins : 0, 0);
    // The window at bar i uses returns i + 1 - p .. i - 1, that is p - 1 returns spanning closes i
    // + 1 - p .. i; outputs start at bar p.
    for (std::size_t i = p; i < n; ++i) {
        kept.clear();
        for (std::size_t j = i + 1 - p; j < i; ++j)
            if (!std::isnan(returns[j])) kept.push_back(returns[j]);
        // A window whose returns were all dropped stays NaN.
        if (kept.empty()) continue;
        const auto [lo_it, hi_it] = std::minmax_element(kept.begin(), kept.end());
        const double lo = *lo_it, hi = *hi_it;
        // All kept returns fall in one bin, so the entropy is 0.
        if (std::fabs(hi - lo) < kEps) {
            out[i] = 0.0;
            continue;
        }
        const double width = (hi - lo) / bins_f;
        // Only a window that kept all p - 1 returns may use the shared table, whose divisor is p -
        // 1.
        const bool full = kept.size() == p - 1;
        const double total = static_cast<double>(kept.size());
        auto add_term = [&](std::size_t count) { return full ? full_terms[count] : term(count, total); };
        double h = 0.0;
        if (dense) {
            for (double r : kept) ++counts[bin_index(r, lo, width)];
            // Each count is reset as it is read, leaving the table zeroed for the next window.
            for (std::uint32_t& c : counts) {
                if (c) h += add_term(c);
                c = 0;
            }
        } else {
            // Only the occupied bins matter: sorting their indices gives the counts
            // in bin order without a table of `bins` entries (bins may be huge).
            bin_of.clear();
            for (double r : kept) bin_of.push_back(bin_index(r, lo, width));
            std::sort(bin_of.begin(), bin_of.end());
            // Each run of equal sorted indices is one occupied bin, and its length is that bin's
            // count.
            for (std::size_t a = 0; a < bin_of.size();) {
                std::size_t b = a;
                while (b < bin_of.size() && bin_of[b] == bin_of[a]) ++b;
                h += add_term(b - a);
                a = b;
            }
        }
        // In bits; the result is at most log2 of the smaller of `bins` and the number of kept
        // returns.
        out[i] = h;
    }
    return out;
}

}  // namespace vorn::statistics

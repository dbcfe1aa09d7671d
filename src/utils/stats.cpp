/*
 * Rolling-window kernels: compensated sums, sample deviation, running max and min, least-squares
 * line fits and Pearson correlation. Each windowed statistic except max and min is a small run
 * struct that lists its input and output arrays and its lag, and supplies hooks: fill to build a
 * window value by value, start and started for a stretch's first window, slide and step to move
 * one bar. These structs are handed to run_stretches or run_watched. The template hooks take T as
 * double or as a vector, so the same arithmetic serves one lane or several. NaNs are counted in a
 * lane beside the sums; the fits and correlation feed them in as 0 to keep the sums finite.
 */
#include "utils/stats.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "utils/extremes.hpp"
#include "utils/kahan.hpp"
#include "utils/stretches.hpp"
#include "utils/numeric.hpp"

namespace vorn {

namespace {

// Window sums, one compensated update (newest minus oldest) per step.
struct SumRun {
    template <class T>
    using State = SumState<T>;
    using Lane = State<double>;
    // kIns and kOuts are the sizes of the arrays that ins() and outs() return.
    static constexpr std::size_t kIns = 1, kOuts = 1;
    const double* v;
    double* out;
    std::size_t period;

    std::array<const double*, 1> ins() const { return {v}; }
    std::array<double*, 1> outs() const { return {out}; }
    // The lag is the window length: the value leaving the window ending at bar i sits period bars
    // back.
    std::size_t lag() const { return period; }
    template <class T>
    void fill(State<T>& a, const T* x, std::size_t) const {
        // A plain sum weighs no value by its position, so the position argument is ignored.
        a.s.add(x[0]);
    }
    void started(Lane& a, std::size_t i) const { out[i] = a.s.value(); }
    void start(Lane& a, std::size_t i) const { start_by_fill(*this, a, i); }
    template <class T>
    void slide(State<T>& a, const T* x, const T* old, T* y) const {
        // Newest minus oldest enters as one term, so each bar costs one compensated add; drift
        // from rounding the differences builds up until the stretch starts again.
        a.s.add(x[0] - old[0]);
        y[0] = a.s.value();
    }
    void step(Lane& a, std::size_t i) const { slide_at(*this, a, i); }
};

// Sample deviation of windows without NaN. The moments are rebuilt at every
// stretch start and at the first clean window after a NaN has left.
struct StdevRun {
    template <class T>
    using State = BasicWindowMoments<T>;
    // nan_count counts the NaNs in the current window; fresh says the moments describe that
    // window, which stops being true once a NaN has entered.
    struct Lane {
        WindowMoments w;
        std::size_t nan_count = 0;
        bool fresh = false;
    };
    static constexpr std::size_t kIns = 1, kOuts = 1;
    SeriesView v;
    double* out;
    std::uint64_t period;
    // p is the period as a double and denom is p - 1, the sample divisor.
    double p, denom;

    std::array<const double*, 1> ins() const { return {v.data()}; }
    std::array<double*, 1> outs() const { return {out}; }
    std::size_t lag() const { return period; }
    WindowMoments& state(Lane& a) const { return a.w; }
    bool ready(const Lane& a) const { return a.nan_count == 0 && a.fresh; }

    template <class T>
    T deviation(const State<T>& w) const {
        // Rounding can leave m2 a hair below zero; pick returns 0 there instead of the NaN a
        // square root would give.
        return pick(greater(w.m2, T{}), sqrt_of(w.m2 / denom), T{});
    }
    template <class T>
    void slide(State<T>& w, const T* x, const T* old, T* y) const {
        w.slide(old[0], x[0], p);
        y[0] = deviation(w);
    }
    void start(Lane& a, std::size_t i) const {
        // The window ending at i starts period - 1 bars back; i is at least period - 1, so this
        // cannot wrap.
        const std::size_t first = i + 1 - period;
        a.nan_count = 0;
        // std::isnan yields a bool, which adds 0 or 1.
        for (std::size_t k = first; k <= i; ++k) a.nan_count += std::isnan(v[k]);
        a.fresh = a.nan_count == 0;
        if (!a.fresh) {
            out[i] = kNaN;
            return;
        }
        a.w.rebuild(v, first, period);
        out[i] = deviation(a.w);
    }
    template <class T>
    void fill(State<T>& w, const T* x, std::size_t k) const {
        // Welford's step counts from 1, so window position k (from 0) is passed as k + 1.
        w.add(x[0], k + 1);
    }
    // The lane is marked clean and fresh, and its deviation is written from the moments that fill
    // built.
    void started(Lane& a, std::size_t i) const {
        a.nan_count = 0;
        a.fresh = true;
        out[i] = deviation(a.w);
    }
    void step(Lane& a, std::size_t i) const {
        // With period 3 and i = 5, v[2] leaves and v[5] enters, so the window becomes bars 3 to 5.
        const double o = v[i - period], x = v[i];
        a.nan_count -= std::isnan(o);
        a.nan_count += std::isnan(x);
        // While any NaN is inside, the output is NaN and the moments are left untouched; fresh
        // turns false so they are rebuilt later.
        if (a.nan_count != 0) {
            a.fresh = false;
            out[i] = kNaN;
            return;
        }
        // Sliding is valid only while the moments describe the clean window ending at i - 1.
        if (a.fresh) {
            slide(a.w, &x, &o, out + i);
            return;
        }
        // This is the first clean window after a NaN left. The moments never held that NaN, so
        // sliding it out would corrupt them; they are rebuilt from the period values instead.
        a.w.rebuild(v, i + 1 - period, period);
        a.fresh = true;
        out[i] = deviation(a.w);
    }
};

}  // namespace

Series rolling_sum_kahan(SeriesView values, std::uint64_t period, FiniteWatch* watch) {
    const std::size_t n = values.size();
    // A zero period, or one longer than the series, gives n NaNs and reads nothing.
    if (period == 0 || period > n) return Series(n, kNaN);
    Series out(n);  // the kernel writes every element
    // The first period - 1 bars have no full window; the kernel begins at bar period - 1.
    std::fill_n(out.data(), period - 1, kNaN);
    SumRun k{values.data(), out.data(), static_cast<std::size_t>(period)};
    run_watched(k, period - 1, kRebuildEvery, kRebuildEvery, n, watch);
    return out;
}

void rolling_sum_range(const double* v, std::size_t period, std::size_t from, std::size_t to, double* out) {
    SumRun k{v, out, period};
    run_stretches(k, from, kRebuildEvery, kRebuildEvery, to);
}

Series stdev(SeriesView values, std::uint64_t period) {
    const std::size_t n = values.size();
    // The sample divisor period - 1 needs at least two values.
    if (period < 2 || period > n) return Series(n, kNaN);
    Series out(n);  // the kernel writes every element
    const double p = static_cast<double>(period);
    std::fill_n(out.data(), period - 1, kNaN);
    StdevRun k{values, out.data(), period, p, p - 1.0};
    run_stretches(k, period - 1, kRebuildEvery, kRebuildEvery, n);
    return out;
}

// Blocks without such a value are passed over with a branch-free test that
// vectorises.
VORN_WIDEST_VECTORS
std::size_t first_beyond(const double* v, std::size_t from, std::size_t n, double bound) {
    // Values are tested in blocks of this many before the exact scan.
    constexpr std::size_t kBlock = 128;
    // Clearing the sign bit leaves the magnitude's bits.
    constexpr std::uint64_t kAbs = ~(std::uint64_t{1} << 63);
    // Magnitudes compare as their bit patterns; a NaN's lies above every other.
    const std::uint64_t limit = std::bit_cast<std::uint64_t>(bound);
    // For a positive bound, comparing bit patterns orders magnitudes the way the doubles do.
    std::size_t k = from;
    for (; k + kBlock <= n; k += kBlock) {
        std::uint64_t beyond = 0;
        // The whole block is ORed with no early exit, which lets the loop vectorise; with bound
        // infinity, +inf's bits equal the limit and only a NaN's lie above it.
        for (std::size_t j = 0; j < kBlock; ++j) beyond |= (std::bit_cast<std::uint64_t>(v[k + j]) & kAbs) > limit;
        // On a hit, the scalar loop below finds the exact index within the block; that loop also
        // covers a tail shorter than kBlock.
        if (beyond) break;
    }
    while (k < n && (std::bit_cast<std::uint64_t>(v[k]) & kAbs) <= limit) ++k;
    return k;
}

std::size_t next_nan(const double* v, std::size_t from, std::size_t n) {
    // Infinity as the bound lets every finite value and both infinities through, so only NaN stops
    // the scan.
    return first_beyond(v, from, n, std::numeric_limits<double>::infinity());
}

namespace {

// A window holding a NaN is NaN; the others lie inside one NaN-free run,
// where the block sweep serves them.
template <bool Max>
Series rolling_extreme(SeriesView values, std::uint64_t period) {
    const std::size_t n = values.size();
    Series out(n);
    if (period == 0 || period > n) {
        std::fill(out.begin(), out.end(), kNaN);
        return out;
    }
    const auto p = static_cast<std::size_t>(period);
    const double* v = values.data();
    std::size_t a = 0;
    while (a < n) {
        // Bars a to b hold no NaN; b is the next NaN or n.
        const std::size_t b = next_nan(v, a, n);
        if (b - a >= p) {
            extremes::Lane<Max> lane(v + a, p, out.data() + a);
            extremes::sweep(b - a, p, extremes::kNoEmit, lane);
        } else {
            // A run shorter than the period fits no window, so every window ending in it reaches
            // back over a NaN or before bar 0 and is NaN.
            std::fill(out.begin() + static_cast<std::ptrdiff_t>(a), out.begin() + static_cast<std::ptrdiff_t>(b), kNaN);
        }
        // Each NaN bar is written as NaN and skipped; the loop resumes at the next clean run.
        a = b;
        while (a < n && std::isnan(v[a])) out[a++] = kNaN;
    }
    return out;
}
}  // namespace

Series rolling_max(SeriesView values, std::uint64_t period) { return rolling_extreme<true>(values, period); }

Series rolling_min(SeriesView values, std::uint64_t period) { return rolling_extreme<false>(values, period); }

namespace {

// Incremental window sums of the regression family: Sy, Sxy (x = 0 oldest)
// and Syy, with NaNs entering as 0 and counted. A fit that needs no sum of
// squares (slope, intercept and their line) leaves Syy out, at zero: the
// other sums take the same operations either way.
template <class T, bool Squares = true>
struct RegressionSums {
    BasicKahan<T> sy, sxy, syy;
    // Leaving syy out of the fields keeps it at zero when Squares is false.
    auto fields() {
        if constexpr (Squares) return std::tie(sy.sum, sy.comp, sxy.sum, sxy.comp, syy.sum, syy.comp);
        else return std::tie(sy.sum, sy.comp, sxy.sum, sxy.comp);
    }

    // `o` leaves and `y` enters a window of `period` values.
    void slide(T o, T y, std::uint64_t period) {
        // Every value that stays shifts down one abscissa, which subtracts sy - o, and y enters at
        // period - 1. This must run before sy changes. Example, period 3 and window 1,2,3: sy 6,
        // sxy 8; sliding out 1 and in 4 adds -5 + 8, giving 11 = 0·2 + 1·3 + 2·4.
        sxy.add(-(sy.value() - o) + static_cast<double>(period - 1) * y);
        sy.add(y - o);
        if constexpr (Squares) syy.add(y * y - o * o);
    }
};

template <class T>
struct Fit {
    // Sums of squares and of cross products about the window's means.
    T slope, intercept, centred_syy, centred_sxy;
};

// The divisions by n and by sxx (a whole number or a half) are exact
// divisions: on vectors they take no divider.
struct RegressionConstants {
    double n, sx, sxx;
    ExactDivision by_n, by_sxx;
    explicit RegressionConstants(std::uint64_t period)
        : n(static_cast<double>(period)), sx((n - 1.0) * n * 0.5),
          sxx((n - 1.0) * n * (2.0 * n - 1.0) / 6.0 - sx * sx / n), by_n(n), by_sxx(sxx) {}
    template <class Sums>
    auto fit(const Sums& s) const {
        using T = std::decay_t<decltype(s.sy.value())>;
        const T sy = s.sy.value();
        // Example, window 1,2,3: cxy = 8 - 3·6/3 = 2, b = 2/2 = 1, a = 6/3 - 1·1 = 1, so the line
        // is 1 + x.
        const T cxy = s.sxy.value() - by_n(sx * sy);
        const T b = by_sxx(cxy);
        const T a = by_n(sy) - (sx / n) * b;
        // The centred syy is clamped at zero against rounding.
        return Fit<T>{b, a, max_of(s.syy.value() - by_n(sy * sy), T{}), cxy};
    }
    template <class T>
    T r_squared(const Fit<T>& f) const {
        const T one = splat<T>(1.0);
        // r² = cxy² / (sxx·syy); a flat window (syy 0) is given 1, and the others are clamped to
        // [0, 1].
        const T r2 = f.centred_sxy * f.centred_sxy / (sxx * f.centred_syy);
        return pick(greater(f.centred_syy, T{}), clamp_of(r2, T{}, one), one);
    }
};

// Walks every window of the regression family; value(c, fit) gives the O
// outputs of a window without NaN (written for double and for vectors), any
// other window is NaN in every output. Rebuilds come every 1001 outputs; the
// stretches between them run side by side.
template <std::size_t O, class Value, bool Squares>
struct FitRun {
    template <class T>
    using State = RegressionSums<T, Squares>;
    struct Lane {
        State<double> s;
        std::size_t nan_count = 0;
    };
    static constexpr std::size_t kIns = 1, kOuts = O;
    static constexpr bool kInRangeOnly = true;  // the fit divides by ExactDivision
    SeriesView values;
    std::array<double*, O> out;
    std::uint64_t period;
    RegressionConstants c;
    Value& value;

    std::array<const double*, 1> ins() const { return {values.data()}; }
    std::array<double*, O> outs() const { return out; }
    std::size_t lag() const { return period; }
    State<double>& state(Lane& a) const { return a.s; }
    // Only a window with no NaN inside is ready.
    bool ready(const Lane& a) const { return a.nan_count == 0; }

    template <class T>
    void slide(State<T>& s, const T* x, const T* old, T* y) const {
        // The values here already have NaNs replaced by 0, so the sums stay finite.
        s.slide(old[0], x[0], period);
        const std::array<T, O> r = value(c, c.fit(s));
        for (std::size_t q = 0; q < O; ++q) y[q] = r[q];
    }
    void emit(const Lane& a, std::size_t j, const double* y) const {
        // A window holding a NaN is NaN in every output, although its sums were still moved with
        // zeros.
        for (std::size_t q = 0; q < O; ++q) out[q][j] = a.nan_count == 0 ? y[q] : kNaN;
    }
    template <class T>
    void fill(State<T>& s, const T* x, std::size_t k) const {
        s.sy.add(x[0]);
        // fill weights the value by its abscissa k, broadcast to T by splat.
        s.sxy.add(splat<T>(static_cast<double>(k)) * x[0]);
        if constexpr (Squares) s.syy.add(x[0] * x[0]);
    }
    void finish(Lane& a, std::size_t j) const {
        const std::array<double, O> y = value(c, c.fit(a.s));
        emit(a, j, y.data());
    }
    void started(Lane& a, std::size_t j) const {
        a.nan_count = 0;
        finish(a, j);
    }
    // The window is rebuilt from nothing: NaNs enter as 0 and are counted.
    void start(Lane& a, std::size_t j) const {  // the window ending at j
        a.s = {};
        a.nan_count = 0;
        const std::size_t first = j + 1 - period;
        for (std::size_t k = 0; k < period; ++k) {
            const double raw = values[first + k];
            a.nan_count += std::isnan(raw);
            const double y = or_zero(raw);
            fill(a.s, &y, k);
        }
        finish(a, j);
    }
    void step(Lane& a, std::size_t j) const {
        const double raw_o = values[j - period], raw_y = values[j];
        const double o = or_zero(raw_o), x = or_zero(raw_y);
        double y[O];
        slide(a.s, &x, &o, y);
        // The count is updated after the slide, for the bar leaving at j - period and the bar
        // entering at j, so emit sees the new window's count.
        if (std::isnan(raw_o) && a.nan_count > 0) --a.nan_count;
        if (std::isnan(raw_y)) ++a.nan_count;
        emit(a, j, y);
    }
};

// Squares: whether `value` reads the fit's centred sum of squares.
template <std::size_t O, bool Squares = true, class Value>
void for_each_fit(SeriesView values, std::uint64_t period, std::array<double*, O> out, FiniteWatch* watch,
                  Value value) {
    // No window is complete before bar period - 1.
    for (double* o : out) std::fill_n(o, period - 1, kNaN);
    FitRun<O, Value, Squares> k{values, out, period, RegressionConstants(period), value};
    run_watched(k, period - 1, kRebuildEvery + 1, kRebuildEvery + 1, values.size(), watch);
}

}  // namespace

Series linearreg_slope(SeriesView values, std::uint64_t period, FiniteWatch* watch) {
    // A line needs two points; with one, sxx is zero.
    if (period < 2 || period > values.size()) return Series(values.size(), kNaN);
    Series out(values.size());  // the kernel writes every element
    for_each_fit<1, false>(values, period, {out.data()}, watch,
                           [](const auto&, const auto& f) { return std::array{f.slope}; });
    return out;
}

Series linearreg_intercept(SeriesView values, std::uint64_t period, FiniteWatch* watch) {
    if (period < 2 || period > values.size()) return Series(values.size(), kNaN);
    Series out(values.size());  // the kernel writes every element
    for_each_fit<1, false>(values, period, {out.data()}, watch,
                           [](const auto&, const auto& f) { return std::array{f.intercept}; });
    return out;
}

Series linearreg_value(SeriesView values, std::uint64_t period, FiniteWatch* watch) {
    if (period < 2 || period > values.size()) return Series(values.size(), kNaN);
    Series out(values.size());  // the kernel writes every element
    // The newest bar's abscissa is period - 1.
    const double last = static_cast<double>(period) - 1.0;
    for_each_fit<1, false>(values, period, {out.data()}, watch,
                           [&](const auto&, const auto& f) { return std::array{f.slope * last + f.intercept}; });
    return out;
}

Series tsf(SeriesView values, std::uint64_t period, FiniteWatch* watch) {
    if (period < 2 || period > values.size()) return Series(values.size(), kNaN);
    Series out(values.size());  // the kernel writes every element
    for_each_fit<1, false>(values, period, {out.data()}, watch,
                           [](const auto& c, const auto& f) { return std::array{f.slope * c.n + f.intercept}; });
    return out;
}

LinearRegression linear_regression(SeriesView values, std::uint64_t period, FiniteWatch* watch) {
    const std::size_t n = values.size();
    if (period < 2 || period > n) return {Series(n, kNaN), Series(n, kNaN), Series(n, kNaN)};
    LinearRegression r{Series(n), Series(n), Series(n)};  // the kernel writes every element
    for_each_fit<3>(values, period, {r.slope.data(), r.intercept.data(), r.r_squared.data()}, watch,
                    [](const auto& c, const auto& f) { return std::array{f.slope, f.intercept, c.r_squared(f)}; });
    return r;
}

Series standard_error(SeriesView values, std::uint64_t period, FiniteWatch* watch) {
    // Residual degrees of freedom, period - 2, must be positive.
    if (period < 3 || period > values.size()) return Series(values.size(), kNaN);
    Series out(values.size());  // the kernel writes every element
    const double dof = static_cast<double>(period - 2);
    for_each_fit<1>(values, period, {out.data()}, watch, [&](const auto& c, const auto& f) {
        using T = std::decay_t<decltype(f.slope)>;
        // syy·(1 - r²) is the residual sum of squares; a perfect line gives r² 1 and an error of
        // 0.
        const T sse = f.centred_syy * (1.0 - c.r_squared(f));
        return std::array{sqrt_of(max_of(sse, T{}) / dof)};
    });
    return out;
}

namespace {

// Pearson correlation's five window sums, NaN pairs entering as 0 and counted.
struct CorrelationRun {
    template <class T>
    struct State {
        BasicKahan<T> sx, sy, sxx, syy, sxy;
        auto fields() {
            return std::tie(sx.sum, sx.comp, sy.sum, sy.comp, sxx.sum, sxx.comp, syy.sum, syy.comp, sxy.sum, sxy.comp);
        }
    };
    struct Lane {
        State<double> s;
        std::size_t nan_pairs = 0;
    };
    static constexpr std::size_t kIns = 2, kOuts = 1;
    SeriesView x;
    SeriesView y;
    double* out;
    std::size_t period;
    double n;

    std::array<const double*, 2> ins() const { return {x.data(), y.data()}; }
    std::array<double*, 1> outs() const { return {out}; }
    std::size_t lag() const { return period; }
    State<double>& state(Lane& a) const { return a.s; }
    bool ready(const Lane& a) const { return a.nan_pairs == 0; }

    // The correlation of a window without NaN pairs.
    template <class T>
    T correlation(const State<T>& a) const {
        // v is the product of n² times each series' variance; it is positive unless either side is
        // constant.
        const T v =
            (n * a.sxx.value() - a.sx.value() * a.sx.value()) * (n * a.syy.value() - a.sy.value() * a.sy.value());
        const T root = sqrt_of(v);
        const T r = (n * a.sxy.value() - a.sx.value() * a.sy.value()) / root;
        // A non-finite ratio gives 0; the others are clamped to [-1, 1].
        const T unclamped = pick(is_finite(r), clamp_of(r, splat<T>(-1.0), splat<T>(1.0)), T{});
        // A constant window (v not above 0) or an overflowing root gives 0.
        return pick(greater(v, T{}) & is_finite(root), unclamped, T{});
    }
    template <class T>
    void slide(State<T>& a, const T* in, const T* old, T* r) const {
        const T ao = old[0], bo = old[1], an = in[0], bn = in[1];
        a.sx.add(an - ao), a.sy.add(bn - bo);
        a.sxx.add(an * an - ao * ao), a.syy.add(bn * bn - bo * bo), a.sxy.add(an * bn - ao * bo);
        r[0] = correlation(a);
    }
    template <class T>
    void fill(State<T>& s, const T* in, std::size_t) const {
        const T u = in[0], w = in[1];
        s.sx.add(u), s.sy.add(w), s.sxx.add(u * u), s.syy.add(w * w), s.sxy.add(u * w);
    }
    void started(Lane& a, std::size_t end) const {
        a.nan_pairs = 0;
        out[end] = correlation(a.s);
    }
    void start(Lane& a, std::size_t end) const {
        a.s = {};
        a.nan_pairs = 0;
        for (std::size_t k = end + 1 - period; k <= end; ++k) {
            a.nan_pairs += std::isnan(x[k]) || std::isnan(y[k]);
            const double in[2] = {or_zero(x[k]), or_zero(y[k])};
            fill(a.s, in, 0);
        }
        // A window holding a NaN pair is 0, not NaN.
        out[end] = a.nan_pairs != 0 ? 0.0 : correlation(a.s);
    }
    void step(Lane& a, std::size_t j) const {
        const std::size_t o = j - period;
        const double old[2] = {or_zero(x[o]), or_zero(y[o])}, in[2] = {or_zero(x[j]), or_zero(y[j])};
        double r;
        slide(a.s, in, old, &r);
        if ((std::isnan(x[o]) || std::isnan(y[o])) && a.nan_pairs > 0) --a.nan_pairs;
        if (std::isnan(x[j]) || std::isnan(y[j])) ++a.nan_pairs;
        // As in start, a window with a NaN pair writes 0.
        out[j] = a.nan_pairs != 0 ? 0.0 : r;
    }
};

}  // namespace

Series correlation(SeriesView x, SeriesView y, std::uint64_t period, FiniteWatch* watch) {
    // Bars past the shorter series' end are never read.
    const std::size_t m = std::min(x.size(), y.size());
    if (period < 2 || period > m) return Series(m, kNaN);
    Series out(m);  // the kernel writes every element
    std::fill_n(out.data(), period - 1, kNaN);
    // The period is passed twice: as a size for indexing and as a double for the correlation
    // arithmetic.
    CorrelationRun k{x, y, out.data(), static_cast<std::size_t>(period), static_cast<double>(period)};
    run_watched(k, period - 1, kRebuildEvery + 1, kRebuildEvery + 1, m, watch);
    return out;
}

}  // namespace vorn

#include "utils/ma.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <type_traits>
#include <vector>

#include "utils/exact_division.hpp"
#include "utils/kahan.hpp"
#include "utils/lanes.hpp"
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
    template <class T>
    void fill(State<T>& a, const T* x, std::size_t) const {
        a.s.add(x[0]);
    }
    void started(Lane& a, std::size_t i) const {
        if (i + 1 != period) a.s.comp = 0.0;
        out[i] = a.s.value() / p;
    }
    void start(Lane& a, std::size_t i) const { start_by_fill(*this, a, i); }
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
    template <class T>
    void fill(State<T>& a, const T* x, std::size_t k) const {
        a.plain.add(x[0]);
        a.weighted.add(splat<T>(static_cast<double>(k + 1)) * x[0]);
    }
    void started(Lane& a, std::size_t i) const { out[i] = a.weighted.value() / divisor; }
    void start(Lane& a, std::size_t i) const { start_by_fill(*this, a, i); }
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

namespace {

bool any_non_finite(double a, double b) { return !std::isfinite(a) || !std::isfinite(b); }

// The triangular average in one pass. The inner average's stretch m starts
// at bar A = f1 + 1000 m and the outer one's at A + half, so one lane can
// run both: the inner average over bars A .. A + 1000 + half (rebuilt at A
// and at A + 1000, where its next stretch starts) and the outer one over its
// stretch, taking the inner values of the last half + 1 bars from a ring.
// Each step is exactly what the two averages' own stretches do, so the
// results are theirs bit for bit; the lane's two chains overlap, and the
// inner values never go to memory. T is double (one lane) or Vec8 (eight
// lanes, stretches m .. m + 7, whose bar at step t is bars[l] + t).
struct TrimaShape {
    const double* v;
    std::size_t n, first, half, f1;
};

template <class T>
struct TrimaSums {
    BasicKahan<T> in, outer;
    std::size_t slot = 0;  // the oldest value in the ring
    bool bad = false;      // a value or sum the lane cannot take (see trima_lane, trima_lanes): start over
};

// The inner sum rebuilt from each lane's window ending at its bar b[l]; the
// lanes' sums side by side, as each is one long chain. With `xs`, the
// window's values also go to the lanes' ring of recent values: the one at
// step s of the lane to slot s % first, the rebuild's own step being `slot`.
template <class T>
void rebuild_inner(const TrimaShape& k, TrimaSums<T>& s, const std::size_t* b, double* xs = nullptr,
                   std::size_t slot = 0) {
    constexpr std::size_t lanes = std::is_same_v<T, double> ? 1 : 8;
    double sum[8] = {}, comp[8] = {};
    Kahan w[lanes];
    bool bad = false;
    for (std::size_t j = 0; j < k.first; ++j) {
        if (++slot == k.first) slot = 0;  // the window's first value is `first - 1` steps back
        for (std::size_t l = 0; l < lanes; ++l) {
            const double x = k.v[b[l] + 1 - k.first + j];
            bad |= xs != nullptr ? !in_range(x) : !std::isfinite(x);
            if (xs != nullptr) xs[8 * slot + l] = x;
            w[l].add(x);
        }
    }
    s.bad |= bad;
    for (std::size_t l = 0; l < lanes; ++l) {
        if (b[l] != k.f1) w[l].comp = 0.0;  // only the series' first window keeps its compensation
        sum[l] = w[l].sum, comp[l] = w[l].comp;
    }
    if constexpr (std::is_same_v<T, double>) s.in.sum = sum[0], s.in.comp = comp[0];
    else s.in.sum = load8(sum), s.in.comp = load8(comp);
}

// The outer sum takes the inner value in, and the one `size` steps back out.
template <class T>
[[gnu::always_inline]] inline void outer_slide(TrimaSums<T>& s, double* ring, std::size_t size, T value) {
    const T leaving = ring_at<T>(ring, s.slot);
    ring_put(ring, s.slot, value);
    s.slot = s.slot + 1 == size ? 0 : s.slot + 1;
    s.outer.add(value);
    s.outer.sub(leaving);
}

// Step t with the values there (x) and `first` bars back (old); returns the
// outer average, meaningful from step `half` on. The inner average rebuilds
// at steps 0 and 1000 only: lanes run 1000 + half steps, and half < 1000.
// Finiteness is left to the caller (see watch_sums).
template <class T>
[[gnu::always_inline]] inline T trima_step(const TrimaShape& k, TrimaSums<T>& s, double* ring,
                                           const std::size_t* bars, std::size_t t, T x, T old,
                                           const ExactDivision& inner_size, const ExactDivision& outer_size,
                                           double* xs = nullptr, std::size_t x_slot = 0) {
    if (t == 0 || t == kRebuildEvery) {
        std::size_t b[8];  // a lane past the series' end rebuilds on its last bar (and writes nothing)
        for (std::size_t l = 0; l < (std::is_same_v<T, double> ? 1 : 8); ++l) b[l] = std::min(bars[l] + t, k.n - 1);
        rebuild_inner(k, s, b, xs, x_slot);
    } else {
        s.in.add(x);
        s.in.sub(old);
    }
    const T value = inner_size(s.in.sum);
    const std::size_t size = k.half + 1;
    if (t < k.half) {
        ring_put(ring, s.slot++, value);
        return value;
    }
    if (t == k.half) {
        ring_put(ring, s.slot, value);
        s.slot = 0;
        s.outer.reset();
        for (std::size_t j = 0; j < size; ++j) s.outer.add(ring_at<T>(ring, j));
        // only the series' first outer window keeps its compensation
        if constexpr (std::is_same_v<T, double>) s.outer.comp = bars[0] == k.f1 ? s.outer.comp : 0.0;
        else {
            __mmask8 keep = 0;
            for (std::size_t l = 0; l < 8; ++l) keep |= __mmask8((bars[l] == k.f1 ? 1 : 0) << l);
            s.outer.comp = pick(keep, s.outer.comp, splat<T>(0.0));
        }
    } else {
        outer_slide(s, ring, size, value);
    }
    return outer_size(s.outer.sum);
}

// trima_step past the outer start, between rebuilds.
template <class T>
[[gnu::always_inline]] inline T trima_slide(TrimaSums<T>& s, double* ring, std::size_t size, T x, T old,
                                            const ExactDivision& inner_size, const ExactDivision& outer_size) {
    s.in.add(x);
    s.in.sub(old);
    outer_slide(s, ring, size, inner_size(s.in.sum));
    return outer_size(s.outer.sum);
}

// One lane from bar a (a stretch start of the inner average) to `stop`.
bool trima_lane(const TrimaShape& k, double* out, std::size_t a, std::size_t stop, double* ring) {
    TrimaSums<double> s;
    const ExactDivision inner_size(static_cast<double>(k.first)), outer_size(static_cast<double>(k.half + 1));
    for (std::size_t t = 0; a + t < stop; ++t) {
        const bool slides = t != 0 && t != kRebuildEvery;
        const double y = trima_step(k, s, ring, &a, t, k.v[a + t], slides ? k.v[a + t - k.first] : 0.0, inner_size,
                                    outer_size);
        s.bad |= any_non_finite(s.in.sum, s.in.comp) || any_non_finite(s.outer.sum, s.outer.comp);
        if (t >= k.half) out[a + t] = y;
    }
    return !s.bad;
}

#if VORN_VECTOR_ENGINE
// 8 G lanes from bars a, a + 1000, ..., `lanes` of them real and each 1000 +
// half steps long but for the bars before n; the vector's other elements run
// copies of the first lane, which compute and write its values again. A lane
// that ends early (the series' last) steps on over copies of its last bar
// and writes nothing more. Each group of eight keeps its recent bars in a
// ring (`xs`, first steps), taken back as the values leaving its window,
// and its inner values in another (`rings`, half + 1 steps). The vector
// lanes divide by ExactDivision, so every bar they read is checked InRange.
template <std::size_t G>
[[gnu::target(VORN_VECTOR_ISA), gnu::flatten]] bool trima_lanes(const TrimaShape& k, double* out, std::size_t a,
                                                                 std::size_t lanes, double* rings, double* xs) {
    TrimaSums<Vec8> s[G];
    std::size_t bars[8 * G];
    for (std::size_t l = 0; l < 8 * G; ++l) bars[l] = l < lanes ? a + l * kRebuildEvery : a;
    const ExactDivision inner_size(static_cast<double>(k.first)), outer_size(static_cast<double>(k.half + 1));
    const std::size_t steps = kRebuildEvery + k.half, first = k.first, half = k.half, n = k.n;
    const double* v = k.v;
    double* ring[G];
    double* xring[G];
    for (std::size_t g = 0; g < G; ++g) ring[g] = rings + g * 8 * (half + 1), xring[g] = xs + g * 8 * first;
    // Every value is checked before its step counts: the rebuilds' in
    // rebuild_inner, the others here. The sums of values in range are finite.
    InRange range;
    const auto put = [&](std::size_t t, std::size_t g, Vec8 y) {
        if (t < half) return;
        for (std::size_t l = 0; l < 8; ++l)
            if (bars[8 * g + l] + t < n) out[bars[8 * g + l] + t] = y[l];
    };
    // Step t of group g: the value leaving the window from the ring, x in its place.
    std::size_t x_slot = 0;  // t % first
    const auto step = [&](std::size_t g, std::size_t t, Vec8 x) {
        const Vec8 old = ring_at<Vec8>(xring[g], x_slot);
        ring_put(xring[g], x_slot, x);
        return trima_step(k, s[g], ring[g], bars + 8 * g, t, x, old, inner_size, outer_size, xring[g], x_slot);
    };
    // Eight values of lane l from step t on, its last bar's in place of any past n; and back.
    const auto lane_at = [&](std::size_t l, std::size_t t) {
        if (bars[l] + t + 8 <= n) return load8(v + bars[l] + t);
        double x[8];
        for (std::size_t j = 0; j < 8; ++j) x[j] = v[std::min(bars[l] + t + j, n - 1)];
        return load8(x);
    };
    const auto lane_put = [&](std::size_t l, std::size_t t, Vec8 y) {
        if (bars[l] + t + 8 <= n) return store8(out + bars[l] + t, y);
        for (std::size_t j = 0; j < 8; ++j)
            if (bars[l] + t + j < n) out[bars[l] + t + j] = y[j];
    };
    const std::size_t end = std::min(steps, n - a);  // till the first lane ends
    for (std::size_t g = 0; g < G; ++g) put(0, g, step(g, 0, Vec8{}));
    std::size_t t = 1;
    x_slot = first == 1 ? 0 : 1;
    // Eight steps at a time: eight values a lane, transposed to one vector a
    // step. Where every lane has its eight bars (`inside`), straight from
    // and to the series.
    const std::size_t whole = n - bars[lanes - 1];  // bars the last lane has
    const auto block = [&](std::size_t t, auto inside) __attribute__((target(VORN_VECTOR_ISA), flatten)) {
        Vec8 x[G][8];
        for (std::size_t g = 0; g < G; ++g)
            for (std::size_t l = 0; l < 8; ++l) {
                if constexpr (inside) x[g][l] = load8(v + bars[8 * g + l] + t);
                else x[g][l] = lane_at(8 * g + l, t);
                range.see(x[g][l]);
            }
        if (range.fails()) return false;
        for (std::size_t g = 0; g < G; ++g) transpose8(x[g]);
        if (t > half && (t > kRebuildEvery || t + 8 <= kRebuildEvery)) {
            // No rebuild and no outer start in these eight steps: the sums in
            // locals, which stay in registers.
            TrimaSums<Vec8> w[G];
            for (std::size_t g = 0; g < G; ++g) w[g] = s[g];
            for (std::size_t j = 0; j < 8; ++j) {
                for (std::size_t g = 0; g < G; ++g) {
                    const Vec8 old = ring_at<Vec8>(xring[g], x_slot);
                    ring_put(xring[g], x_slot, x[g][j]);
                    x[g][j] = trima_slide(w[g], ring[g], half + 1, x[g][j], old, inner_size, outer_size);
                }
                if (++x_slot == first) x_slot = 0;
            }
            for (std::size_t g = 0; g < G; ++g) s[g] = w[g];
        } else {
            for (std::size_t j = 0; j < 8; ++j) {
                for (std::size_t g = 0; g < G; ++g) x[g][j] = step(g, t + j, x[g][j]);
                if (++x_slot == first) x_slot = 0;
            }
        }
        for (std::size_t g = 0; g < G; ++g) {
            if (t >= half) {
                transpose8(x[g]);
                for (std::size_t l = 0; l < 8; ++l) {
                    if constexpr (inside) store8(out + bars[8 * g + l] + t, x[g][l]);
                    else lane_put(8 * g + l, t, x[g][l]);
                }
            } else {
                for (std::size_t j = 0; j < 8; ++j) put(t + j, g, x[g][j]);
            }
        }
        return true;
    };
    for (; t + 8 <= end; t += 8)
        if (!(t + 8 <= whole ? block(t, std::true_type{}) : block(t, std::false_type{}))) return false;
    for (; t < end; ++t) {
        for (std::size_t g = 0; g < G; ++g) {
            double x[8];
            for (std::size_t l = 0; l < 8; ++l) x[l] = v[std::min(bars[8 * g + l] + t, n - 1)];
            range.see(load8(x));
            put(t, g, step(g, t, load8(x)));
        }
        if (++x_slot == first) x_slot = 0;
    }
    for (std::size_t g = 0; g < G; ++g)
        if (s[g].bad) return false;
    return !range.fails();
}
#endif

// The triangular average of finite values in one pass, out[f1 + half ..)
// written; false if a value or sum on the way was not finite (or, for the
// vector lanes, outside InRange).
bool trima_one_pass(const double* v, std::size_t n, std::size_t first, std::size_t half, double* out) {
    const TrimaShape k{v, n, first, half, first - 1};
    const std::size_t steps = kRebuildEvery + half;
    [[maybe_unused]] const bool vectors = simd_enabled();
    std::vector<double> ring(16 * (half + 1)), xs(16 * first);
    for (std::size_t a = k.f1; a + half < n;) {
        std::size_t lanes = 0;  // lanes from a on with an outer value, at most 16
        while (lanes < 16 && a + lanes * kRebuildEvery + half < n) ++lanes;
#if VORN_VECTOR_ENGINE
        if (vectors && lanes > 1) {
            // Two groups cost half as much again as one: worth it past eight
            // lanes unless the ninth is a short one, which runs alone.
            const bool two = lanes > 9 || (lanes == 9 && a + 8 * kRebuildEvery + steps <= n);
            lanes = std::min<std::size_t>(lanes, two ? 16 : 8);
            if (!(two ? trima_lanes<2>(k, out, a, lanes, ring.data(), xs.data())
                      : trima_lanes<1>(k, out, a, lanes, ring.data(), xs.data())))
                return false;
            a += lanes * kRebuildEvery;
            continue;
        }
#endif
        if (!trima_lane(k, out, a, std::min(n, a + steps), ring.data())) return false;
        a += kRebuildEvery;
    }
    return true;
}

}  // namespace

namespace {

// The inner average, then the outer one close behind it, chunk by chunk.
Series trima_two_passes(SeriesView values, std::uint64_t period, FiniteWatch& watch) {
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

}  // namespace

Series trima_of_finite(SeriesView values, std::uint64_t period, FiniteWatch& watch) {
    const std::size_t n = values.size();
    const auto half = static_cast<std::size_t>(period / 2);
    const auto first = static_cast<std::size_t>(period / 2 + period % 2);
    // One pass where it reads every value (some outer value exists) and the
    // lanes' overlap (half of every 1000 inner steps taken twice) is small;
    // with a value or sum that is not finite, the two averages one after the
    // other.
    if (n > first - 1 + half && half <= kRebuildEvery / 4) {
        Series out(n);
        std::fill_n(out.begin(), first - 1 + half, kNaN);
        if (trima_one_pass(values.data(), n, first, half, out.data())) return out;
    }
    return trima_two_passes(values, period, watch);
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

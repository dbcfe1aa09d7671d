#include "indicators/trend.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "indicators/volatility.hpp"
#include "utils/extremes.hpp"
#include "utils/ma.hpp"
#include "utils/stats.hpp"
#include "utils/numeric.hpp"

namespace vorn {

namespace {

// True range with 0.0 (not NaN) for the first bar, as the window sums of the
// vortex and choppiness studies need; also rejects a single bar (2, 1).
Result<Series> true_range_from_zero(SeriesView high, SeriesView low, SeriesView close) {
    VORN_TRY_ASSIGN(tr, true_range(high, low, close, 1));
    tr[0] = 0.0;
    return tr;
}

inline double dx_of(double plus, double minus) {
    const double sum = plus + minus;
    return std::fabs(sum) < kEps ? 0.0 : std::fabs(plus - minus) * 100.0 / sum;
}

// Bars since the newest bar of each window whose value lies within kEps of
// the window's extreme, as a double: the queue definition (the newest bar at
// the extreme, or a newer one within kEps of it) by blocks of the window's
// length. Besides the newest bar at the extreme, each running extreme keeps
// the best value after that bar; only when that value is itself within kEps
// of the extreme (rare on prices) is the window searched from its newest bar.
template <bool Max>
class BarsSinceExtreme {
public:
    static constexpr double kIdentity = Max ? -kInf : kInf;

    BarsSinceExtreme(const double* v, std::size_t q, double* dest)
        : v_(v), q_(q), dest_(dest), slots_((extremes::blocks_per_chunk(q) + 1) * (q + 1), kEmpty) {}

    template <std::size_t G>
    void blocks(std::size_t s) {
        // Four chains at a time: with more, the running state spills.
        constexpr std::size_t H = G < 4 ? G : 4;
        for (std::size_t g = 0; g < G; g += H) group<H>(s + g * q_, g);
        const std::size_t w = q_ + 1;
        std::copy(slots_.begin() + static_cast<std::ptrdiff_t>(G * w),
                  slots_.begin() + static_cast<std::ptrdiff_t>((G + 1) * w), slots_.begin());
    }

    void partial(std::size_t s, std::size_t len) {
        Run run = kEmpty;
        for (std::size_t j = 0; j < len; ++j) {
            const std::size_t i = s + j;
            step(run, v_[i], i);
            dest_[i] = since(slots_[j + 1], run, i);
        }
    }

    const double* at(std::size_t i) const { return dest_ + i; }
    double* dest() const { return dest_; }

private:
    struct Run {
        double v;       // the extreme
        std::size_t i;  // the newest bar at it
        double r;       // the best value after bar i (the identity if none)
    };
    static constexpr Run kEmpty{kIdentity, 0, kIdentity};

    static bool better(double a, double b) { return Max ? a > b : a < b; }

    template <std::size_t H>
    void group(std::size_t s, std::size_t slot) {
        const std::size_t q = q_, w = q + 1;
        const double* x = v_ + s;
        Run* sl = slots_.data() + slot * w;
        Run run[H];
#pragma GCC unroll 4
        for (std::size_t g = 0; g < H; ++g) {
            sl[(g + 1) * w + q] = kEmpty;
            run[g] = kEmpty;
        }
        // Suffixes: an older bar takes over only when strictly better, and
        // the extreme it replaces is then the best value after it.
        for (std::size_t j = q; j-- > 0;) {
#pragma GCC unroll 4
            for (std::size_t g = 0; g < H; ++g) {
                const double xv = x[g * q + j];
                const bool take = better(xv, run[g].v);
                run[g].r = extremes::select(take, run[g].v, run[g].r);
                run[g].i = extremes::select(take, s + g * q + j, run[g].i);
                run[g].v = extremes::pick<Max>(xv, run[g].v);
                sl[(g + 1) * w + j] = run[g];
            }
        }
#pragma GCC unroll 4
        for (std::size_t g = 0; g < H; ++g) run[g] = kEmpty;
        for (std::size_t j = 0; j < q; ++j) {
#pragma GCC unroll 4
            for (std::size_t g = 0; g < H; ++g) {
                const std::size_t i = s + g * q + j;
                step(run[g], x[g * q + j], i);
                dest_[i] = since(sl[g * w + j + 1], run[g], i);
            }
        }
    }

    // A newer bar at least as good takes over; a worse one may become the best after it.
    static void step(Run& h, double x, std::size_t i) {
        const bool take = !better(h.v, x);
        h.r = extremes::select(take, kIdentity, extremes::pick<Max>(h.r, x));
        h.i = extremes::select(take, i, h.i);
        h.v = extremes::pick<Max>(h.v, x);
    }

    // The tail t (older bars) joined with the head h (newer bars, ending at i).
    double since(const Run& t, const Run& h, std::size_t i) const {
        const bool head = !better(t.v, h.v);
        const double m = extremes::pick<Max>(t.v, h.v);
        const double after = extremes::select(head, h.r, extremes::pick<Max>(t.r, h.v));
        std::size_t k = extremes::select(head, h.i, t.i);
        if (std::fabs(after - m) < kEps) [[unlikely]] {
            k = i;
            while (!(std::fabs(v_[k] - m) < kEps)) --k;
        }
        return static_cast<double>(static_cast<std::int64_t>(i - k));
    }

    const double* v_;
    std::size_t q_;
    double* dest_;
    std::vector<Run> slots_;
};
}  // namespace

Result<SuperTrend> supertrend(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period,
                              double multiplier) {
    VORN_CHECK(validate_hlc(high, low, close));
    const std::size_t n = close.size();
    VORN_CHECK(check_period_with_prior_bar(period, n));
    VORN_TRY_ASSIGN(a, atr(high, low, close, period));
    // The ATR buffer becomes the line: a[i] is read before line[i] is written.
    SuperTrend r{std::move(a), Series(n, kNaN), Series(n, kNaN), Series(n, kNaN)};
    SuperTrendStep step(multiplier);
    for (std::size_t i = period; i < n; ++i) {
        r.line[i] = step.push(high[i], low[i], close[i], r.line[i], i == period);
        r.final_upper[i] = step.upper;
        r.final_lower[i] = step.lower;
        r.direction[i] = step.direction;
    }
    return r;
}

namespace {

// The directional indicators once 1 <= period < n: publish(j, plus_di,
// minus_di) for every bar j >= period, in order, within the same pass, so a
// study built on them runs its own chain beside the smoothing's. The true
// range is computed on the fly; every input element is shown to `watch`.
template <class Publish, class Watch = NoWatch>
void di_pass(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period, Publish&& publish,
             Watch&& watch = {}) {
    const std::size_t n = high.size();
    auto moves = [&](std::size_t i, double& plus, double& minus) {
        const double up = high[i] - high[i - 1];
        const double down = low[i - 1] - low[i];
        // Selects, not branches: which move wins is a coin toss on real bars.
        plus = ((up > 0.0) & (up > down)) ? up : 0.0;
        minus = ((down > up) & (down > 0.0)) ? down : 0.0;
    };
    watch.see(high[0], low[0], close[n - 1]);
    const double p = static_cast<double>(period);
    double s_plus = 0.0, s_minus = 0.0, s_tr = 0.0;
    for (std::size_t i = 1; i < period; ++i) {
        watch.see(high[i], low[i], close[i - 1]);
        double plus, minus;
        moves(i, plus, minus);
        s_plus += plus;
        s_minus += minus;
        s_tr += true_range_of(high[i], low[i], close[i - 1]);
    }
    for (std::size_t j = period; j < n; ++j) {
        watch.see(high[j], low[j], close[j - 1]);
        double plus, minus;
        moves(j, plus, minus);
        // Wilder's running-sum smoothing.
        s_plus = s_plus - s_plus / p + plus;
        s_minus = s_minus - s_minus / p + minus;
        s_tr = s_tr - s_tr / p + true_range_of(high[j], low[j], close[j - 1]);
        const bool flat = std::fabs(s_tr) < kEps;
        publish(j, flat ? 0.0 : s_plus * 100.0 / s_tr, flat ? 0.0 : s_minus * 100.0 / s_tr);
    }
}

// Both lines, NaN before bar `period`.
DirectionalIndicators di_core(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period,
                              FiniteWatch* watch = nullptr) {
    const std::size_t n = high.size();
    DirectionalIndicators r{Series(n), Series(n)};
    std::fill_n(r.plus_di.begin(), period, kNaN);
    std::fill_n(r.minus_di.begin(), period, kNaN);
    const auto publish = [&](std::size_t j, double plus, double minus) {
        r.plus_di[j] = plus;
        r.minus_di[j] = minus;
    };
    if (watch) di_pass(high, low, close, period, publish, *watch);
    else di_pass(high, low, close, period, publish);
    return r;
}

Check check_di_period(std::uint64_t period, std::size_t n) {
    if (period >= n) return VornError(err::InsufficientData{saturating_add(period, 1), n});
    // Callers reject 0 first; the guard keeps the smoothing from dividing by it.
    if (period == 0) return VornError(err::InvalidPeriod{0, n});
    return std::nullopt;
}

// The checks of adx, dmi and the studies on dmi, in their order: the bars,
// a zero period, a too long period.
Check check_directional(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period) {
    if (auto e = validate_hlc(high, low, close)) return e;
    if (period == 0) return VornError(err::InvalidPeriod{0, close.size()});
    return check_di_period(period, close.size());
}

// The shape and period checks only: the bars' finiteness is watched in the
// pass (see FiniteWatch).
bool directional_shape(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period) {
    return same_shape({high, low, close}) && period != 0 && !check_di_period(period, close.size());
}

}  // namespace

Result<DirectionalIndicators> compute_di(SeriesView high, SeriesView low, SeriesView close,
                                         std::uint64_t period) {
    VORN_CHECK(check_di_period(period, high.size()));
    VORN_CHECK(validate_hlc(high, low, close));
    return di_core(high, low, close, period);
}

Result<Adx> adx(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period) {
    return check_in_pass(
        directional_shape(high, low, close, period), [&] { return check_directional(high, low, close, period); },
        [&](FiniteWatch& watch) {
            const std::size_t n = close.size();
            const std::size_t p = period;
            Adx r{Series(n), Series(n), Series(n)};
            std::fill_n(r.adx.begin(), std::min(n, 2 * p - 1), kNaN);
            std::fill_n(r.plus_di.begin(), p, kNaN);
            std::fill_n(r.minus_di.begin(), p, kNaN);
            // The average of DX: the plain mean of its first `period` values,
            // then Wilder's smoothing, its chain beside the lines' in one pass.
            const double pd = static_cast<double>(period);
            double sum = 0.0, value = 0.0;
            di_pass(high, low, close, period, [&](std::size_t j, double plus, double minus) {
                r.plus_di[j] = plus;
                r.minus_di[j] = minus;
                const double d = dx_of(plus, minus);
                if (j >= 2 * p) {
                    value = (value * (pd - 1.0) + d) / pd;
                    r.adx[j] = value;
                } else {
                    sum += d;
                    if (j == 2 * p - 1) r.adx[j] = value = sum / pd;
                }
            }, watch);
            return r;
        });
}

Result<DirectionalIndicators> dmi(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period) {
    return check_in_pass(
        directional_shape(high, low, close, period), [&] { return check_directional(high, low, close, period); },
        [&](FiniteWatch& watch) { return di_core(high, low, close, period, &watch); });
}

Result<Series> dx(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period) {
    return check_in_pass(
        directional_shape(high, low, close, period), [&] { return check_directional(high, low, close, period); },
        [&](FiniteWatch& watch) {
            Series out(close.size());
            std::fill_n(out.begin(), period, kNaN);
            di_pass(high, low, close, period, [&](std::size_t j, double plus, double minus) {
                out[j] = (std::isnan(plus) || std::isnan(minus)) ? kNaN : dx_of(plus, minus);
            }, watch);
            return out;
        });
}

Result<Series> plus_di(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period) {
    VORN_TRY_ASSIGN(r, dmi(high, low, close, period));
    return std::move(r.plus_di);
}

Result<Series> minus_di(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period) {
    VORN_TRY_ASSIGN(r, dmi(high, low, close, period));
    return std::move(r.minus_di);
}

Result<Aroon> aroon(SeriesView high, SeriesView low, std::uint64_t period) {
    VORN_CHECK(validate_lengths_match({{high, "high"}, {low, "low"}}));
    const std::size_t n = high.size();
    if (period < 2) return fail(err::InvalidPeriod{period, n});
    if (period >= n) return fail(err::InsufficientData{saturating_add(period, 1), n});
    // The window spans period + 1 bars. The up line's bars-since go to the
    // oscillator's buffer and the down line's to its own, then become the lines.
    const std::size_t q = static_cast<std::size_t>(period) + 1;
    const double pd = static_cast<double>(period);
    // Every element is written below.
    Aroon r{Series(n), Series(n), Series(n)};
    BarsSinceExtreme<true> highs(high.data(), q, r.oscillator.data());
    BarsSinceExtreme<false> lows(low.data(), q, r.down.data());
    double* up = r.up.data();
    double* down = r.down.data();
    double* osc = r.oscillator.data();
    extremes::sweep(n, q,
                    [&](std::size_t first, std::size_t count, const double*, const double*) {
                        for (std::size_t i = first; i < first + count; ++i) {
                            up[i] = (pd - osc[i]) / pd * 100.0;
                            down[i] = (pd - down[i]) / pd * 100.0;
                            osc[i] = up[i] - down[i];
                        }
                    },
                    highs, lows);
    std::fill(up, up + (q - 1), kNaN);
    return r;
}

Result<Vortex> vortex(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period) {
    VORN_TRY_ASSIGN(tr, true_range_from_zero(high, low, close));
    const std::size_t n = close.size();
    if (period == 0) return fail(err::InvalidPeriod{0, n});
    Series up(n, 0.0), down(n, 0.0);
    up[0] = down[0] = 0.0;
    for (std::size_t i = 1; i < n; ++i) {
        up[i] = std::fabs(high[i] - low[i - 1]);
        down[i] = std::fabs(low[i] - high[i - 1]);
    }
    const Series s_tr = rolling_sum_kahan(tr, period);
    Vortex r{rolling_sum_kahan(up, period), rolling_sum_kahan(down, period)};
    for (std::size_t j = 0; j < n; ++j) {
        if (j >= period && std::fabs(s_tr[j]) >= kEps) {
            r.plus_vi[j] /= s_tr[j];
            r.minus_vi[j] /= s_tr[j];
        } else {
            r.plus_vi[j] = r.minus_vi[j] = kNaN;
        }
    }
    return r;
}

Result<Series> choppiness(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period) {
    VORN_TRY_ASSIGN(tr, true_range_from_zero(high, low, close));
    const std::size_t n = close.size();
    if (period == 0) return fail(err::InvalidPeriod{0, n});
    // log10(1) = 0 would be the divisor.
    if (period == 1) return fail(err::InvalidPeriod{1, n});
    const Series hh = rolling_max(high, period);
    const Series ll = rolling_min(low, period);
    Series out = rolling_sum_kahan(tr, period);
    const double log_period = std::log10(static_cast<double>(period));
    for (std::size_t j = 0; j < n; ++j) {
        const double s = out[j], range = hh[j] - ll[j];
        // NaN compares false, so a NaN term fails the positivity tests too.
        // Scaled as x * 100 / log10(period), not x * (100 / log10(period)):
        // the two round differently.
        out[j] = (j >= period && s > 0.0 && range > 0.0) ? std::log10(s / range) * 100.0 / log_period : kNaN;
    }
    return out;
}

Result<Series> qstick(SeriesView open, SeriesView close, std::uint64_t period) {
    VORN_CHECK(validate_lengths_match({{open, "open"}, {close, "close"}}));
    const std::size_t n = close.size();
    VORN_CHECK(check_period(period, n));
    Series body(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) body[i] = close[i] - open[i];
    return ema(body, period);
}

Result<Series> vhf(SeriesView close, std::uint64_t period) {
    VORN_CHECK(validate_series(close, "close"));
    const std::size_t n = close.size();
    if (n == 1) return fail(err::InsufficientData{2, 1});
    VORN_CHECK(check_period_with_prior_bar(period, n));
    const Series hh = rolling_max(close, period);
    const Series ll = rolling_min(close, period);
    Series moves(n, 0.0);
    moves[0] = 0.0;
    for (std::size_t i = 1; i < n; ++i) moves[i] = std::fabs(close[i] - close[i - 1]);
    Series out = rolling_sum_kahan(moves, period);
    for (std::size_t j = 0; j < n; ++j) {
        const double x = std::fabs(hh[j] - ll[j]);
        const double s = out[j];
        out[j] = (j >= period && std::isfinite(x) && std::isfinite(s) && s > 0.0) ? x / s : kNaN;
    }
    return out;
}

Result<Series> trix(SeriesView close, std::uint64_t period) {
    const std::size_t n = close.size();
    const auto full = [&]() -> Check {
        if (auto e = validate_series(close, "close")) return e;
        if (period == 0) return VornError(err::InvalidPeriod{0, n});
        if (n < period) return VornError(err::InsufficientData{period, n});
        return std::nullopt;
    };
    const double alpha = ema_alpha(period);
    // Finiteness is checked in the cascade's pass (see check_in_pass).
    return check_in_pass(n != 0 && period != 0 && n >= period, full, [&](FiniteWatch& watch) {
        // The three averages run side by side; only the last one's previous value is kept.
        Series out(n);
        double prev = kNaN;
        ema_cascade<3>(
            close, period, alpha,
            [&](std::size_t i, const std::array<double, 3>& e) {
                const double e3 = e[2];
                out[i] = (!std::isnan(e3) && !std::isnan(prev) && std::fabs(prev) >= kEps) ? (e3 - prev) / prev * 100.0
                                                                                            : kNaN;
                prev = e3;
            },
            [&](std::size_t i, const std::array<double, 3>& e) {
                const double e3 = e[2];
                out[i] = (!std::isnan(prev) && std::fabs(prev) >= kEps) ? (e3 - prev) / prev * 100.0 : kNaN;
                prev = e3;
            },
            watch);
        return out;
    });
}

Result<Series> dpo(SeriesView close, std::uint64_t period) {
    VORN_CHECK(validate_series(close, "close"));
    const std::size_t n = close.size();
    if (period == 0) return fail(err::InvalidPeriod{0, n});
    if (n < period) return fail(err::InsufficientData{period, n});
    // A past average: the oscillator never looks ahead.
    const std::size_t shift = period / 2 + 1;
    const Series m = sma_impl(close, period);
    Series out(n, kNaN);
    for (std::size_t i = shift; i < n; ++i)
        if (!std::isnan(m[i - shift])) out[i] = close[i] - m[i - shift];
    return out;
}

}  // namespace vorn

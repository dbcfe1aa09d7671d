#include "indicators/volume.hpp"

#include <algorithm>
#include <cmath>

#include "utils/kahan.hpp"
#include "utils/stretches.hpp"
#include "utils/ma.hpp"
#include "utils/stats.hpp"
#include "utils/numeric.hpp"

namespace vorn {

namespace {

inline double typical(SeriesView high, SeriesView low, SeriesView close, std::size_t i) {
    return (high[i] + low[i] + close[i]) / 3.0;
}

Check check_ohlcv(SeriesView high, SeriesView low, SeriesView close, SeriesView volume) {
    return validate_lengths_match({{high, "high"}, {low, "low"}, {close, "close"}, {volume, "volume"}});
}

Check check_close_volume(SeriesView close, SeriesView volume) {
    return validate_lengths_match({{close, "close"}, {volume, "volume"}});
}

// The close-to-close ratio applied by the price-volume trend and the volume
// indices; a (near) zero previous close leaves the running value unchanged.
inline bool relative_change(SeriesView close, std::size_t i, double& change) {
    const double prev = close[i - 1];
    if (std::fabs(prev) < kEps) return false;
    change = (close[i] - prev) / prev;
    return true;
}

// NVI (falling volume) or PVI (rising volume), starting at 1000.
template <class Select>
Result<Series> volume_index(SeriesView close, SeriesView volume, Select select) {
    VORN_CHECK(check_close_volume(close, volume));
    const std::size_t n = close.size();
    if (n == 1) return fail(err::InsufficientData{2, 1});
    Series out(n, 0.0);
    double index = 1000.0;
    out[0] = index;
    for (std::size_t i = 1; i < n; ++i) {
        double change;
        if (select(volume[i], volume[i - 1]) && relative_change(close, i, change)) index *= 1.0 + change;
        out[i] = index;
    }
    return out;
}
}  // namespace

namespace {

constexpr std::size_t kStepBlock = 16;

// Runs `chain(b, m, step)` over blocks of bars b .. b + m of 0 .. n with the
// blocks' increments, which `steps(b, m, into)` works out: the next block's
// before this block's chain in the program, so they overlap the chain's
// latency (small blocks measured best: the processor looks only so far
// ahead).
template <class Steps, class Chain>
void in_step_blocks(std::size_t n, Steps steps, Chain chain) {
    double step[2][kStepBlock];
    if (n != 0) steps(0, std::min(kStepBlock, n), step[0]);
    for (std::size_t b = 0, at = 0; b < n; b += kStepBlock, at ^= 1) {
        if (b + kStepBlock < n) steps(b + kStepBlock, std::min(kStepBlock, n - b - kStepBlock), step[at ^ 1]);
        chain(b, std::min(kStepBlock, n - b), step[at]);
    }
}

// On-balance volume's increments at bars 0 .. m of the given columns (their
// bar -1 readable), every bar shown to `watch`: the volume on a rising close,
// minus it on a falling one and -0.0 on a flat one, which leaves every
// running value as it is, -0.0 included. Selects, no branches, in vectors
// (chosen at load time).
[[gnu::target_clones("avx2", "default")]]
void obv_steps(const double* close, const double* volume, std::size_t m, double* step, FiniteWatch& watch) {
    FiniteWatch w;
    for (std::size_t j = 0; j < m; ++j) {
        w.see(close[j], volume[j]);
        const double v = volume[j];
        step[j] = close[j] > close[j - 1] ? v : close[j] < close[j - 1] ? -v : -0.0;
    }
    watch.merge(w);
}

}  // namespace

Result<Series> obv(SeriesView close, SeriesView volume) {
    return check_in_pass(
        same_shape({close, volume}), [&] { return check_close_volume(close, volume); }, [&](FiniteWatch& watch) {
            const std::size_t n = close.size();
            Series out(n);
            watch.see(close[0], volume[0]);
            double acc = volume[0];
            out[0] = acc;
            // Bars 1 .. n - 1 as 0 .. n - 2.
            in_step_blocks(
                n - 1,
                [&](std::size_t b, std::size_t m, double* into) {
                    obv_steps(close.data() + 1 + b, volume.data() + 1 + b, m, into, watch);
                },
                [&](std::size_t b, std::size_t m, const double* step) {
                    double line = acc;  // a local, so the chain stays in a register
                    for (std::size_t j = 0; j < m; ++j) out[1 + b + j] = line += step[j];
                    acc = line;
                });
            return out;
        });
}

namespace {

// Rolling volume-weighted typical price: two compensated window sums.
struct VwapRun {
    struct Lane {
        Kahan pv, vol;
    };
    SeriesView tp;
    SeriesView volume;
    double* out;
    std::size_t p;

    void emit(const Lane& a, std::size_t i) const {
        if (std::fabs(a.vol.value()) >= kEps) out[i] = a.pv.value() / a.vol.value();
    }
    void start(Lane& a, std::size_t i) const {
        a.pv.reset();
        a.vol.reset();
        for (std::size_t k = i + 1 - p; k <= i; ++k) {
            a.pv.add(tp[k] * volume[k]);
            a.vol.add(volume[k]);
        }
        emit(a, i);
    }
    void step(Lane& a, std::size_t i) const {
        const std::size_t o = i - p;
        a.pv.add(tp[i] * volume[i] - tp[o] * volume[o]);
        a.vol.add(volume[i] - volume[o]);
        emit(a, i);
    }
};

}  // namespace

Result<Series> vwap(SeriesView high, SeriesView low, SeriesView close, SeriesView volume,
                    std::uint64_t period) {
    VORN_CHECK(check_ohlcv(high, low, close, volume));
    const std::size_t n = close.size();
    Series tp(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) tp[i] = typical(high, low, close, i);
    // Only a typical price that overflowed can fail here.
    VORN_CHECK(check_finite(tp, "typical_prices"));

    Series out(n, kNaN);
    Kahan pv, vol;
    auto emit = [&](std::size_t i) {
        if (std::fabs(vol.value()) >= kEps) out[i] = pv.value() / vol.value();
    };
    if (period == 0) {
        for (std::size_t i = 0; i < n; ++i) {
            pv.add(tp[i] * volume[i]);
            vol.add(volume[i]);
            emit(i);
        }
        return out;
    }
    if (period > n) return fail(err::InvalidPeriod{period, n});
    VwapRun k{tp, volume, out.data(), static_cast<std::size_t>(period)};
    run_stretches(k, period - 1, kRebuildEvery, kRebuildEvery, n);
    return out;
}

namespace {

// The raw money flow of bars 1 .. n - 1 (volume times typical price) as
// positive or negative by the typical price's move from the bar before, 0.0 on
// the other side; per block, the typical prices first, then the selects, in
// the widest vectors the machine has (chosen at load time).
VORN_WIDEST_VECTORS
void money_flows(const double* high, const double* low, const double* close, const double* volume, std::size_t n,
                 double* positive, double* negative) {
    constexpr std::size_t kBlock = 256;
    double tp[kBlock + 1];
    for (std::size_t b = 1; b < n; b += kBlock) {
        const std::size_t m = std::min(kBlock, n - b);
        for (std::size_t j = 0; j <= m; ++j) {
            const std::size_t i = b - 1 + j;
            tp[j] = (high[i] + low[i] + close[i]) / 3.0;
        }
        for (std::size_t j = 0; j < m; ++j) {
            const double t = tp[j + 1], prev = tp[j];
            const double flow = volume[b + j] * t;
            positive[b + j] = t > prev ? flow : 0.0;
            negative[b + j] = t < prev ? flow : 0.0;
        }
    }
}

}  // namespace

namespace {

// The index from the two sums of money flow, m bars.
VORN_WIDEST_VECTORS
void mfi_from_flows(const double* positive, const double* negative, double* out, std::size_t m) {
    for (std::size_t j = 0; j < m; ++j)
        out[j] = std::fabs(negative[j]) < kEps ? 100.0 : 100.0 - 100.0 / (1.0 + positive[j] / negative[j]);
}

}  // namespace

Result<Series> mfi(SeriesView high, SeriesView low, SeriesView close, SeriesView volume,
                   std::uint64_t period) {
    VORN_CHECK(check_ohlcv(high, low, close, volume));
    const std::size_t n = close.size();
    VORN_CHECK(check_period(period, n));
    const auto p = static_cast<std::size_t>(period);
    constexpr std::size_t kChunk = kLanes * kGroups * kRebuildEvery;
    // A window longer than a quarter chunk would have the chunks below read
    // much of each other's bars again: the whole series at once then.
    if (p - 1 > kChunk / 4) {
        Series positive(n), negative(n);
        positive[0] = negative[0] = 0.0;
        money_flows(high.data(), low.data(), close.data(), volume.data(), n, positive.data(), negative.data());
        Series out = rolling_sum_kahan(positive, period);
        const Series neg = rolling_sum_kahan(negative, period);
        mfi_from_flows(out.data() + (p - 1), neg.data() + (p - 1), out.data() + (p - 1), n - (p - 1));
        return out;
    }
    // Chunk by chunk, in buffers that hold the chunk alone, so the flows and
    // their sums stay in cache and never go out to memory. The chunk starting
    // at bar c holds bar c + x at x (the flows one further on: their pass
    // writes the bar after the one it starts from); both sums run the batch
    // of stretches that starts at bar c + p - 1.
    Series out(n);
    std::fill_n(out.begin(), p - 1, kNaN);
    const std::size_t span = std::min(n, p - 1 + kChunk);
    Series positive(span + 1), negative(span + 1), pos_sum(span), neg_sum(span);
    double* const pos = positive.data() + 1;
    double* const neg = negative.data() + 1;
    for (std::size_t c = 0; c + p - 1 < n; c += kChunk) {
        const std::size_t held = std::min(span, n - c);
        if (c == 0) {
            pos[0] = neg[0] = 0.0;
            money_flows(high.data(), low.data(), close.data(), volume.data(), held, pos, neg);
        } else {
            money_flows(high.data() + c - 1, low.data() + c - 1, close.data() + c - 1, volume.data() + c - 1,
                        held + 1, positive.data(), negative.data());
        }
        const std::size_t end = std::min(held, p - 1 + kChunk);
        rolling_sum_range(pos, p, p - 1, end, pos_sum.data());
        rolling_sum_range(neg, p, p - 1, end, neg_sum.data());
        mfi_from_flows(pos_sum.data() + (p - 1), neg_sum.data() + (p - 1), out.data() + c + (p - 1), end - (p - 1));
    }
    return out;
}

namespace {

// The accumulation/distribution line's increment at bar i: a bar without
// range carries no location information and adds -0.0, which leaves every
// running value as it is.
inline double ad_step(SeriesView high, SeriesView low, SeriesView close, SeriesView volume, std::size_t i) {
    const double range = high[i] - low[i];
    const double step = ((close[i] - low[i]) - (high[i] - close[i])) / range * volume[i];
    return range > 0.0 ? step : -0.0;
}

// ad_step for bars 0 .. m of the given columns into step[], every bar shown
// to `watch`: the divisions leave the line's chain, in vectors (chosen at load
// time). AVX2 at most: beside a chain, AVX-512 measured slower.
[[gnu::target_clones("avx2", "default")]]
void ad_steps(const double* high, const double* low, const double* close, const double* volume, std::size_t m,
              double* step, FiniteWatch& watch) {
    FiniteWatch w;
    for (std::size_t j = 0; j < m; ++j) {
        w.see(high[j], low[j], close[j], volume[j]);
        const double range = high[j] - low[j];
        const double s = ((close[j] - low[j]) - (high[j] - close[j])) / range * volume[j];
        step[j] = range > 0.0 ? s : -0.0;
    }
    watch.merge(w);
}

// The line's increments block by block (see in_step_blocks).
template <class Chain>
void ad_blocks(SeriesView high, SeriesView low, SeriesView close, SeriesView volume, FiniteWatch& watch,
               Chain chain) {
    in_step_blocks(
        close.size(),
        [&](std::size_t b, std::size_t m, double* into) {
            ad_steps(high.data() + b, low.data() + b, close.data() + b, volume.data() + b, m, into, watch);
        },
        chain);
}

// ema_seed's step: NaN on either side restarts the average at x.
inline double ema_seed_step(double prev, double x, double alpha, double keep) {
    return (std::isnan(prev) || std::isnan(x)) ? x : x * alpha + prev * keep;
}

}  // namespace

Result<Series> accumulation_distribution(SeriesView high, SeriesView low, SeriesView close,
                                         SeriesView volume) {
    return check_in_pass(
        same_shape({high, low, close, volume}), [&] { return check_ohlcv(high, low, close, volume); },
        [&](FiniteWatch& watch) {
            Series out(close.size());
            double ad = 0.0;
            ad_blocks(high, low, close, volume, watch, [&](std::size_t b, std::size_t m, const double* step) {
                double line = ad;  // a local, so the chain stays in a register
                for (std::size_t j = 0; j < m; ++j) out[b + j] = line += step[j];
                ad = line;
            });
            return out;
        });
}

Result<Series> ema_seed(SeriesView values, std::uint64_t period) {
    VORN_CHECK(check_not_empty(values, "values"));
    const std::size_t n = values.size();
    VORN_CHECK(check_period(period, n));
    const double alpha = ema_alpha(period);
    const double keep = 1.0 - alpha;
    Series out(n);
    out[0] = values[0];
    for (std::size_t i = 1; i < n; ++i) out[i] = ema_seed_step(out[i - 1], values[i], alpha, keep);
    return out;
}

Result<Series> adosc(SeriesView high, SeriesView low, SeriesView close, SeriesView volume,
                     std::uint64_t fast_period, std::uint64_t slow_period) {
    const std::size_t n = close.size();
    if (!same_shape({high, low, close, volume}) || check_period(fast_period, n) || check_period(slow_period, n)) {
        VORN_CHECK(check_ohlcv(high, low, close, volume));
        VORN_CHECK(check_period(fast_period, n));
        VORN_CHECK(check_period(slow_period, n));
    }
    // The line and its two averages in one pass, each exactly as computed
    // alone. NaN restarts an average; finite bars give NaN only through
    // overflow, so the pass first runs without that test on the averages'
    // chains, and again with it if a NaN did appear.
    const double af = ema_alpha(fast_period), kf = 1.0 - af;
    const double as = ema_alpha(slow_period), ks = 1.0 - as;
    Series out(n);
    FiniteWatch watch;
    // With the NaN test: bar by bar, as the separate computations would go.
    const auto with_restarts = [&] {
        double ad = 0.0 + ad_step(high, low, close, volume, 0);
        double fast = ad, slow = ad;
        out[0] = std::isnan(slow) ? kNaN : fast - slow;
        for (std::size_t i = 1; i < n; ++i) {
            ad += ad_step(high, low, close, volume, i);
            fast = ema_seed_step(fast, ad, af, kf);
            slow = ema_seed_step(slow, ad, as, ks);
            out[i] = std::isnan(slow) ? kNaN : fast - slow;
        }
    };
    // Without it: the chains alone, and the NaN test left to the outputs (a
    // NaN anywhere reaches the line), after which the pass above runs instead.
    double ad = 0.0, fast = 0.0, slow = 0.0;
    bool nan = false;
    ad_blocks(high, low, close, volume, watch, [&](std::size_t b, std::size_t m, const double* step) {
        double a = ad, f = fast, s = slow;  // locals, so the chains stay in registers
        bool seen = false;
        std::size_t j = 0;
        if (b == 0) {
            f = s = a += step[0];
            out[0] = f - s;
            seen = std::isnan(out[0]);
            j = 1;
        }
        for (; j < m; ++j) {
            a += step[j];
            f = a * af + f * kf;
            s = a * as + s * ks;
            const double line = f - s;
            out[b + j] = line;
            seen |= std::isnan(line);
        }
        ad = a, fast = f, slow = s;
        nan = nan || seen;
    });
    if (watch.finite() && nan) with_restarts();
    if (!watch.finite()) VORN_CHECK(check_ohlcv(high, low, close, volume));
    return out;
}

Result<Series> cmf(SeriesView high, SeriesView low, SeriesView close, SeriesView volume,
                   std::uint64_t period) {
    VORN_CHECK(check_ohlcv(high, low, close, volume));
    const std::size_t n = close.size();
    VORN_CHECK(check_period(period, n));
    Series flow(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const double range = high[i] - low[i];
        const double m = std::fabs(range) < kEps ? 0.0 : ((close[i] - low[i]) - (high[i] - close[i])) / range;
        flow[i] = m * volume[i];
    }
    Series out = rolling_sum_kahan(flow, period);
    const Series vol = rolling_sum_kahan(volume, period);
    for (std::size_t i = period - 1; i < n; ++i) out[i] = std::fabs(vol[i]) < kEps ? 0.0 : out[i] / vol[i];
    return out;
}

Result<Series> volume_oscillator(SeriesView volume, std::uint64_t short_period, std::uint64_t long_period) {
    VORN_CHECK(validate_series(volume, "volume"));
    const std::size_t n = volume.size();
    const std::uint64_t fast_p = std::min(short_period, long_period);
    const std::uint64_t slow_p = std::max(short_period, long_period);
    VORN_CHECK(check_period(fast_p, n));
    VORN_CHECK(check_period(slow_p, n));
    Series out = sma_impl(volume, fast_p);
    const Series slow = sma_impl(volume, slow_p);
    for (std::size_t i = 0; i < n; ++i) {
        const double s = slow[i];
        out[i] = (std::isnan(out[i]) || std::isnan(s) || std::fabs(s) < kEps) ? kNaN : (out[i] - s) / s * 100.0;
    }
    return out;
}

Result<Series> pvt(SeriesView close, SeriesView volume) {
    VORN_CHECK(check_close_volume(close, volume));
    const std::size_t n = close.size();
    if (n == 1) return fail(err::InsufficientData{2, 1});
    Series out(n, 0.0);
    double acc = 0.0;
    out[0] = acc;
    for (std::size_t i = 1; i < n; ++i) {
        double change;
        if (relative_change(close, i, change)) acc += change * volume[i];
        out[i] = acc;
    }
    return out;
}

Result<Series> nvi(SeriesView close, SeriesView volume) {
    return volume_index(close, volume, [](double v, double prev) { return v < prev; });
}

Result<Series> pvi(SeriesView close, SeriesView volume) {
    return volume_index(close, volume, [](double v, double prev) { return v > prev; });
}

Result<Series> eom(SeriesView high, SeriesView low, SeriesView volume, std::uint64_t period) {
    VORN_CHECK(validate_lengths_match({{high, "high"}, {low, "low"}, {volume, "volume"}}));
    const std::size_t n = high.size();
    VORN_CHECK(check_period(period, n));
    if (n == 1) return fail(err::InsufficientData{2, 1});
    Series raw(n, 0.0);
    raw[0] = 0.0;
    for (std::size_t i = 1; i < n; ++i) {
        const double range = high[i] - low[i];
        double r = kNaN;
        if (range > 0.0 && volume[i] > 0.0) {
            const double distance = (high[i] + low[i]) * 0.5 - (high[i - 1] + low[i - 1]) * 0.5;
            r = distance / (volume[i] / (range * 1e8));
            // A box ratio that underflowed to zero would divide by zero: treat the
            // bar like one without range instead of feeding inf into the average.
            if (!std::isfinite(r)) r = kNaN;
        }
        raw[i] = r;
    }
    return sma_impl(raw, period);
}

Result<VolumeProfile> volume_profile(SeriesView high, SeriesView low, SeriesView close,
                                     SeriesView volume, std::uint64_t num_bins) {
    VORN_CHECK(check_ohlcv(high, low, close, volume));
    // The output has num_bins entries: bound it before anything is allocated.
    constexpr std::uint64_t kMaxBins = 1000000;
    if (num_bins == 0 || num_bins > kMaxBins)
        return fail(err::ParameterOutOfRange{"num_bins", static_cast<double>(num_bins), 1.0, static_cast<double>(kMaxBins)});
    const std::size_t n = close.size();
    double lo = low[0], hi = high[0];
    for (std::size_t i = 1; i < n; ++i) {
        lo = std::min(lo, low[i]);
        hi = std::max(hi, high[i]);
    }
    if (std::fabs(hi - lo) < kEps) {
        Kahan total;
        for (double v : volume) total.add(v);
        return VolumeProfile{Series{lo}, Series{total.value()}, lo};
    }
    const std::size_t bins = num_bins;
    const double width = (hi - lo) / static_cast<double>(num_bins);
    const double last = static_cast<double>(bins - 1);
    VolumeProfile r{Series(bins, 0.0), Series(bins, 0.0), 0.0};
    for (std::size_t k = 0; k < bins; ++k) r.price_levels[k] = (static_cast<double>(k) + 0.5) * width + lo;
    for (std::size_t i = 0; i < n; ++i) {
        // Clamp before converting, so a typical price outside [lo, hi] (or an
        // overflowed one) cannot index out of range.
        const double pos = std::floor((typical(high, low, close, i) - lo) / width);
        const std::size_t k = pos >= last ? bins - 1 : pos > 0.0 ? static_cast<std::size_t>(pos) : 0;
        r.volume_per_level[k] += volume[i];
    }
    const double top = *std::max_element(r.volume_per_level.begin(), r.volume_per_level.end());
    for (std::size_t k = 0; k < bins; ++k) {
        if (std::fabs(r.volume_per_level[k] - top) < kEps) {
            r.point_of_control = r.price_levels[k];
            break;
        }
    }
    return r;
}

}  // namespace vorn

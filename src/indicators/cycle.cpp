/*
 * Runs a price series through one fixed smoothing and in-phase/quadrature filter chain, then
 * derives a period estimate, a phase, the phasor pair, a sine wave and a trend flag from the two
 * smoothed components it returns. MAMA/FAMA stands apart as a pair of exponential averages over
 * the raw values. The public functions validate first and then call the private cores: ht_sine
 * builds on ht_dcphase, and ht_trendmode reuses the period core. Positions before kFirstOutput are
 * NaN, or before kFirstTrendMode for the trend flag.
 */
#include "indicators/cycle.hpp"

#include <algorithm>
#include <cmath>

#include "utils/numeric.hpp"

namespace vorn {

namespace {

// Index of the first value the chain-based studies emit. Validation therefore requires more than
// this many values, so 33 values yield exactly one output at index 32.
constexpr std::size_t kFirstOutput = 32;
// The trend flag's validation passes kFirstTrendMode - 1, so 63 values are accepted, but they
// leave the flag all NaN (see the early return in ht_trendmode).
constexpr std::size_t kFirstTrendMode = 63;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kDegrees = 57.29577951308232;
constexpr double kRadians = 0.017453292519943295;

// The series checks run before the length check, so a bad series reports that error even when it
// is also too short. The length error asks for first_output + 1 values, e.g. 33 for kFirstOutput.
Check validate_cycle_input(SeriesView values, std::size_t first_output) {
    if (auto e = validate_series(values, "values")) return e;
    if (values.size() <= first_output) return VornError(err::InsufficientData{first_output + 1, values.size()});
    return std::nullopt;
}

// The smoothed in-phase and quadrature components I2 and Q2; every stage is
// 0.0 before index 10, and the later stages read those zeros.
struct Components {
    Series i2, q2;
};

// Every stage starts at t = 10 because the first smoothing reaches back ten bars. The later stages
// reach back up to six more positions of earlier stages, so they mix in the zero-filled entries
// during the first bars.
Components filter_chain(SeriesView x) {
    const std::size_t n = x.size();
    Series smooth(n, 0.0), q(n, 0.0);
    Components c{Series(n, 0.0), Series(n, 0.0)};
    for (std::size_t t = 10; t < n; ++t) {
        // Weights 1-2-3-3-2-1 on every second bar sum to 12, so a constant input c gives smooth =
        // c.
        smooth[t] = (x[t] + 2.0 * x[t - 2] + 3.0 * x[t - 4] + 3.0 * x[t - 6] + 2.0 * x[t - 8] + x[t - 10]) / 12.0;
        // Weights 1-2-1 on lags 2, 4 and 6 of smooth, scaled by 0.25.
        q[t] = (smooth[t - 2] + 2.0 * smooth[t - 4] + smooth[t - 6]) * 0.25;
        // I is the smoothed series itself.
        c.i2[t] = (4.0 * smooth[t] + 3.0 * smooth[t - 1] + 2.0 * smooth[t - 2] + smooth[t - 3]) / 10.0;
        // The same 4-3-2-1 weights (sum 10) as i2, applied to q instead of smooth.
        c.q2[t] = (4.0 * q[t] + 3.0 * q[t - 1] + 2.0 * q[t - 2] + q[t - 3]) / 10.0;
    }
    return c;
}

// Turns the bar-to-bar phase advance of the (I2, Q2) pair into a period, holding the previous
// period when the advance is small, then smooths the periods with 1-2-1 weights.
Series dcperiod_core(SeriesView values) {
    const Components c = filter_chain(values);
    const std::size_t n = values.size();
    Series p(n, 0.0);
    // The loop writes p[k + 1], so p[0 .. 6] stay 0.0. It stops at n - 2 so that k + 1 stays in
    // range.
    for (std::size_t k = 6; k + 1 < n; ++k) {
        // With z = i2 + i*q2, re and im are the real and imaginary parts of z[k] times the
        // conjugate of z[k + 1].
        const double re = c.i2[k] * c.i2[k + 1] + c.q2[k] * c.q2[k + 1];
        const double im = c.i2[k + 1] * c.q2[k] - c.q2[k + 1] * c.i2[k];
        // Because this is atan, not atan2, a1 lies in (-pi/2, pi/2). When either part is within
        // kEps of zero, a1 is 0.0 instead of a ratio with a near-zero term.
        const double a1 = (std::fabs(im) >= kEps && std::fabs(re) >= kEps) ? std::atan(im / re) : 0.0;
        // The arctangent of the product of the components, not of their ratio.
        const double delta = a1 - std::atan(c.i2[k] * c.q2[k]);
        // A change under 0.1 carries the previous period forward. Otherwise 2pi / |delta| is
        // clamped to 6 .. 50, e.g. delta 0.5 gives 12.57. A NaN delta leaves p[k + 1] at its
        // initial 0.0.
        if (std::fabs(delta) < 0.1) p[k + 1] = p[k];
        else if (!std::isnan(delta)) p[k + 1] = std::clamp(kTwoPi / std::fabs(delta), 6.0, 50.0);
    }
    Series out(n, kNaN);
    // The weights sum to 4. Starting at t = 32 keeps t - 2 in range.
    for (std::size_t t = kFirstOutput; t < n; ++t) out[t] = (p[t] + 2.0 * p[t - 1] + p[t - 2]) * 0.25;
    return out;
}

// Reports the phase in degrees: atan yields (-90, 90), and negative angles are moved up by 360.
// For example, q2 / i2 = -1 gives -45 and then 315.
Series dcphase_core(SeriesView values) {
    const Components c = filter_chain(values);
    Series out(values.size(), kNaN);
    for (std::size_t t = kFirstOutput; t < values.size(); ++t) {
        // A near-zero I2 reports phase 0.0 instead of dividing by it.
        if (std::fabs(c.i2[t]) < kEps) {
            out[t] = 0.0;
            continue;
        }
        // atan, not atan2: the angle folds into (-90, 90) before the shift.
        const double angle = std::atan(c.q2[t] / c.i2[t]) * kDegrees;
        out[t] = angle < 0.0 ? angle + 360.0 : angle;
    }
    return out;
}

}  // namespace

Result<Series> ht_dcperiod(SeriesView values) {
    VORN_CHECK(validate_cycle_input(values, kFirstOutput));
    return dcperiod_core(values);
}

Result<Series> ht_dcphase(SeriesView values) {
    VORN_CHECK(validate_cycle_input(values, kFirstOutput));
    return dcphase_core(values);
}

Result<Phasor> ht_phasor(SeriesView values) {
    VORN_CHECK(validate_cycle_input(values, kFirstOutput));
    Components c = filter_chain(values);
    // The chain has values from index 10 onward; overwriting positions before kFirstOutput gives
    // the phasor the same NaN warm-up as the other studies.
    std::fill(c.i2.begin(), c.i2.begin() + kFirstOutput, kNaN);
    std::fill(c.q2.begin(), c.q2.begin() + kFirstOutput, kNaN);
    return Phasor{std::move(c.i2), std::move(c.q2)};
}

Result<SineWave> ht_sine(SeriesView values) {
    VORN_TRY_ASSIGN(phase, ht_dcphase(values));
    SineWave r{std::move(phase), Series(values.size(), kNaN)};
    for (std::size_t t = kFirstOutput; t < values.size(); ++t) {
        // The phase series was moved into the sine field, so r.sine[t] still holds degrees here
        // and is overwritten with its sine in place. For example, phase 45 gives sine 0.707 and
        // leadsine 1.0.
        const double ph = r.sine[t];
        if (std::isnan(ph)) continue;
        r.sine[t] = std::sin(ph * kRadians);
        r.leadsine[t] = std::sin((ph + 45.0) * kRadians);
    }
    return r;
}

Result<Series> ht_trendmode(SeriesView values) {
    VORN_CHECK(validate_cycle_input(values, kFirstTrendMode - 1));
    const Series p = dcperiod_core(values);
    const std::size_t n = values.size();
    Series out(n, kNaN);
    // With exactly 63 values, index 63 does not exist and the all-NaN series is returned.
    if (n == kFirstTrendMode) return out;
    // The first flag is 0.0 whatever the starting count.
    out[kFirstTrendMode] = 0.0;
    // Counts bars of a long or lengthening period; short periods wind it down.
    std::uint64_t count = p[kFirstTrendMode] > 40.0 ? 1 : 0;
    for (std::size_t t = kFirstTrendMode + 1; t < n; ++t) {
        // A bar counts up when its period exceeds 40 or rose by more than 1. Otherwise it counts
        // down when the period is under 15, never below zero. The flag turns 1.0 once the count
        // passes 3, e.g. after four qualifying bars from index 64 when p[63] is at most 40.
        if (p[t] > 40.0 || p[t] - p[t - 1] > 1.0) ++count;
        else if (p[t] < 15.0 && count > 0) --count;
        out[t] = count > 3 ? 1.0 : 0.0;
    }
    return out;
}

Result<Mama> mama(SeriesView values, double fast_limit, double slow_limit) {
    VORN_CHECK(validate_series(values, "values"));
    const std::size_t n = values.size();
    // Six values are the minimum because the warm-up writes indices 0 through 5 unconditionally.
    if (n <= 5) return fail(err::InsufficientData{6, n});
    // A limit outside [0, 1] makes the averages diverge, and the clamps below
    // need slow <= fast; NaN fails every one of these comparisons.
    if (!(fast_limit >= 0.0 && fast_limit <= 1.0)) return fail(err::ParameterOutOfRange{"fast_limit", fast_limit, 0.0, 1.0});
    if (!(slow_limit >= 0.0 && slow_limit <= 1.0)) return fail(err::ParameterOutOfRange{"slow_limit", slow_limit, 0.0, 1.0});
    if (slow_limit > fast_limit) return fail(err::ParameterOutOfRange{"slow_limit", slow_limit, 0.0, fast_limit});
    const SeriesView x = values;
    Mama r{Series(n, 0.0), Series(n, 0.0)};
    // For example, fast 0.5 and slow 0.05 give a0 = 0.0833.
    const double a0 = std::clamp(fast_limit / 6.0, slow_limit, fast_limit);
    r.mama[0] = r.fama[0] = x[0];
    r.mama[1] = (1.0 - a0) * x[0] + a0 * x[1];
    // FAMA uses half of MAMA's alpha and follows MAMA, not the price.
    r.fama[1] = (1.0 - a0 / 2.0) * x[0] + (a0 / 2.0) * r.mama[1];
    for (std::size_t k = 2; k <= 5; ++k) {
        r.mama[k] = (1.0 - a0) * r.mama[k - 1] + a0 * x[k];
        r.fama[k] = (1.0 - a0 / 2.0) * r.fama[k - 1] + (a0 / 2.0) * r.mama[k];
    }
    // The period estimate converges toward 0.58 and is clamped back to 6 on
    // every bar, so alpha stays fast_limit / 6: a fixed exponential average.
    double period = 6.0;
    for (std::size_t k = 6; k < n; ++k) {
        // A bar equal to its predecessor leaves the period unchanged before the clamp.
        if (x[k] != x[k - 1]) period = 0.075 * period + 0.54;
        period = std::clamp(period, 6.0, 50.0);
        const double a = std::clamp(fast_limit / period, slow_limit, fast_limit);
        r.mama[k] = (1.0 - a) * r.mama[k - 1] + a * x[k];
        r.fama[k] = (1.0 - a / 2.0) * r.fama[k - 1] + (a / 2.0) * r.mama[k];
    }
    return r;
}

}  // namespace vorn

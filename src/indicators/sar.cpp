#include "indicators/sar.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "utils/numeric.hpp"

namespace vorn {

namespace {

// Every comparison is written so that a NaN factor fails it: NaN would
// otherwise pass "> 0" and ">=", giving NaN levels or an uncapped factor.
Check positive(double value, const char* name) {
    if (value > 0.0) return std::nullopt;
    return VornError(err::InvalidValue{0, std::string(name) + " (" + format_float(value) + ") must be > 0"});
}

Check at_least(double upper, const char* upper_name, double lower, const char* lower_name) {
    if (upper >= lower) return std::nullopt;
    return VornError(err::InvalidValue{0, std::string(upper_name) + " (" + format_float(upper) + ") must be >= " +
                                              lower_name + " (" + format_float(lower) + ")"});
}

// The walk shared by py_psar and py_sar: the candidate is limited by the
// (up to) two previous bars since `first`, then tested against the bar.
struct ParabolicWalk {
    bool is_long;
    double level, ep, af;

    void step(SeriesView high, SeriesView low, std::size_t i, std::size_t first, double af_start,
              double af_step, double af_cap) {
        double candidate = level + af * (ep - level);
        const bool two_back = i >= first + 2;
        if (is_long) {
            candidate = std::min(candidate, low[i - 1]);
            if (two_back) candidate = std::min(candidate, low[i - 2]);
            if (low[i] < candidate) {
                is_long = false;
                level = ep;
                ep = low[i];
                af = af_start;
                return;
            }
            level = candidate;
            if (high[i] > ep) {
                ep = high[i];
                af = std::min(af + af_step, af_cap);
            }
        } else {
            candidate = std::max(candidate, high[i - 1]);
            if (two_back) candidate = std::max(candidate, high[i - 2]);
            if (high[i] > candidate) {
                is_long = true;
                level = ep;
                ep = high[i];
                af = af_start;
                return;
            }
            level = candidate;
            if (low[i] < ep) {
                ep = low[i];
                af = std::min(af + af_step, af_cap);
            }
        }
    }
};

Check two_bars(std::size_t n) {
    if (n == 1) return VornError(err::InsufficientData{2, 1});
    return std::nullopt;
}

}  // namespace

Result<ParabolicSar> psar(SeriesView high, SeriesView low, SeriesView close, double af_init,
                          double af_increment, double af_max) {
    VORN_CHECK(validate_hlc(high, low, close));
    VORN_CHECK(positive(af_init, "af_init"));
    VORN_CHECK(positive(af_increment, "af_increment"));
    VORN_CHECK(positive(af_max, "af_max"));
    VORN_CHECK(at_least(af_max, "af_max", af_init, "af_init"));
    const std::size_t n = close.size();
    VORN_CHECK(two_bars(n));
    ParabolicSar r{Series(n, 0.0), Series(n, 0.0)};
    const bool start_long = close[0] < close[1];
    ParabolicWalk w{start_long, start_long ? low[0] : high[0], start_long ? high[1] : low[1], af_init};
    r.sar[0] = w.level;
    r.trend[0] = start_long ? 1.0 : -1.0;
    for (std::size_t i = 1; i < n; ++i) {
        // Bar 1 has only bar 0 to limit by; its extreme is already the EP.
        w.step(high, low, i, 0, af_init, af_increment, af_max);
        r.sar[i] = w.level;
        r.trend[i] = w.is_long ? 1.0 : -1.0;
    }
    return r;
}

Result<Series> sar(SeriesView high, SeriesView low, double acceleration, double maximum) {
    VORN_CHECK(validate_lengths_match({{high, "high"}, {low, "low"}}));
    const std::size_t n = high.size();
    VORN_CHECK(two_bars(n));
    VORN_CHECK(positive(acceleration, "acceleration"));
    VORN_CHECK(positive(maximum, "maximum"));
    VORN_CHECK(at_least(maximum, "maximum", acceleration, "acceleration"));
    Series out(n, 0.0);
    out[0] = kNaN;
    const bool start_long = high[1] + low[1] > high[0] + low[0];
    ParabolicWalk w{start_long, start_long ? low[0] : high[0], start_long ? high[1] : low[1], acceleration};
    out[1] = w.level;
    for (std::size_t i = 2; i < n; ++i) {
        // Bar 2 is limited by bar 1 only: bar 0 lies before the start.
        w.step(high, low, i, 1, acceleration, acceleration, maximum);
        out[i] = w.level;
    }
    return out;
}

Result<Series> sarext(SeriesView high, SeriesView low, double start_value, double offset_on_reverse,
                      double af_init_long, double af_long, double af_max_long, double af_init_short,
                      double af_short, double af_max_short) {
    VORN_CHECK(validate_lengths_match({{high, "high"}, {low, "low"}}));
    const std::size_t n = high.size();
    VORN_CHECK(two_bars(n));
    VORN_CHECK(positive(af_init_long, "af_init_long"));
    VORN_CHECK(positive(af_long, "af_long"));
    VORN_CHECK(at_least(af_max_long, "af_max_long", af_init_long, "af_init_long"));
    VORN_CHECK(positive(af_init_short, "af_init_short"));
    VORN_CHECK(positive(af_short, "af_short"));
    VORN_CHECK(at_least(af_max_short, "af_max_short", af_init_short, "af_init_short"));
    // A non-finite start or offset would turn every level after it into NaN or inf.
    VORN_CHECK(check_finite_param(start_value, "start_value"));
    VORN_CHECK(check_finite_param(offset_on_reverse, "offset_on_reverse"));
    Series out(n);
    // Zero means "start at the first low"; any other value, negative included, is used as given.
    double s = std::fabs(start_value) < kEps ? low[0] : start_value;
    double ep = high[0];
    double af = af_init_long;
    out[0] = s;
    // One loop per direction, each left at its reversal: a loop holds only
    // its own side's factors, so the walk's state stays in registers.
    std::size_t i = 1;
    while (i < n) {
        for (; i < n; ++i) {  // long
            const double candidate = s + af * (ep - s);
            if (candidate > low[i]) {
                af = af_init_short;
                s = ep + offset_on_reverse;
                ep = low[i];
                out[i++] = s;
                break;
            }
            // A new extreme is a coin toss bar to bar: selects, not a branch.
            const bool extreme = high[i] > ep;
            af = extreme ? std::min(af + af_long, af_max_long) : af;
            ep = extreme ? high[i] : ep;
            s = std::min(candidate, low[i - 1]);
            if (i >= 2) s = std::min(s, low[i - 2]);
            out[i] = s;
        }
        for (; i < n; ++i) {  // short
            const double candidate = s + af * (ep - s);
            if (high[i] > candidate) {
                af = af_init_long;
                s = ep - offset_on_reverse;
                ep = high[i];
                out[i++] = s;
                break;
            }
            const bool extreme = low[i] < ep;
            af = extreme ? std::min(af + af_short, af_max_short) : af;
            ep = extreme ? low[i] : ep;
            s = std::max(candidate, high[i - 1]);
            if (i >= 2) s = std::max(s, high[i - 2]);
            out[i] = s;
        }
    }
    return out;
}

}  // namespace vorn

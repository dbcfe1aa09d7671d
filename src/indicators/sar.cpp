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

Check finite(double value, const char* name) {
    if (std::isfinite(value)) return std::nullopt;
    return VornError(err::InvalidValue{0, std::string(name) + " (" + format_float(value) + ") must be finite"});
}

Check two_bars(std::size_t n) {
    if (n == 1) return VornError(err::InsufficientData{2, 1});
    return std::nullopt;
}

}  // namespace

Result<ParabolicSar> psar(const Series& high, const Series& low, const Series& close, double af_init,
                          double af_increment, double af_max) {
    VORN_CHECK(validate_hlc(high, low, close));
    VORN_CHECK(positive(af_init, "af_init"));
    VORN_CHECK(positive(af_increment, "af_increment"));
    VORN_CHECK(positive(af_max, "af_max"));
    VORN_CHECK(at_least(af_max, "af_max", af_init, "af_init"));
    const std::size_t n = close.size();
    VORN_CHECK(two_bars(n));
    ParabolicSar r{Series(n), Series(n)};
    bool is_long = close[0] < close[1];
    double s = is_long ? low[0] : high[0];
    double ep = is_long ? high[1] : low[1];
    double af = af_init;
    r.sar[0] = s;
    r.trend[0] = is_long ? 1.0 : -1.0;
    for (std::size_t i = 1; i < n; ++i) {
        double candidate = s + af * (ep - s);
        if (is_long) {
            // Bar 1 has only one earlier bar to limit by.
            candidate = std::min(candidate, low[i - 1]);
            if (i >= 2) candidate = std::min(candidate, low[i - 2]);
            if (low[i] < candidate) {
                is_long = false;
                s = ep;
                ep = low[i];
                af = af_init;
            } else {
                s = candidate;
                if (high[i] > ep) {
                    ep = high[i];
                    af = std::min(af + af_increment, af_max);
                }
            }
        } else {
            candidate = std::max(candidate, high[i - 1]);
            if (i >= 2) candidate = std::max(candidate, high[i - 2]);
            if (high[i] > candidate) {
                is_long = true;
                s = ep;
                ep = high[i];
                af = af_init;
            } else {
                s = candidate;
                if (low[i] < ep) {
                    ep = low[i];
                    af = std::min(af + af_increment, af_max);
                }
            }
        }
        r.sar[i] = s;
        r.trend[i] = is_long ? 1.0 : -1.0;
    }
    return r;
}

Result<Series> sar(const Series& high, const Series& low, double acceleration, double maximum) {
    VORN_CHECK(validate_lengths_match({{high, "high"}, {low, "low"}}));
    const std::size_t n = high.size();
    VORN_CHECK(two_bars(n));
    VORN_CHECK(positive(acceleration, "acceleration"));
    VORN_CHECK(positive(maximum, "maximum"));
    VORN_CHECK(at_least(maximum, "maximum", acceleration, "acceleration"));
    Series out(n);
    out[0] = kNaN;
    bool is_long = high[1] + low[1] > high[0] + low[0];
    double s = is_long ? low[0] : high[0];
    double ep = is_long ? high[1] : low[1];
    double af = acceleration;
    out[1] = s;
    for (std::size_t i = 2; i < n; ++i) {
        double candidate = s + af * (ep - s);
        if (is_long) {
            // Bar 2 is limited by bar 1 only: bar 0 lies before the start.
            candidate = std::min(candidate, low[i - 1]);
            if (i >= 3) candidate = std::min(candidate, low[i - 2]);
            if (low[i] < candidate) {
                is_long = false;
                s = ep;
                ep = low[i];
                af = acceleration;
            } else {
                s = candidate;
                if (high[i] > ep) {
                    ep = high[i];
                    af = std::min(af + acceleration, maximum);
                }
            }
        } else {
            candidate = std::max(candidate, high[i - 1]);
            if (i >= 3) candidate = std::max(candidate, high[i - 2]);
            if (high[i] > candidate) {
                is_long = true;
                s = ep;
                ep = high[i];
                af = acceleration;
            } else {
                s = candidate;
                if (low[i] < ep) {
                    ep = low[i];
                    af = std::min(af + acceleration, maximum);
                }
            }
        }
        out[i] = s;
    }
    return out;
}

Result<Series> sarext(const Series& high, const Series& low, double start_value, double offset_on_reverse,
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
    VORN_CHECK(finite(start_value, "start_value"));
    VORN_CHECK(finite(offset_on_reverse, "offset_on_reverse"));
    Series out(n);
    // Zero means "start at the first low"; any other value, negative included, is used as given.
    double s = std::fabs(start_value) < kEps ? low[0] : start_value;
    double ep = high[0];
    double af = af_init_long;
    bool is_long = true;
    out[0] = s;
    for (std::size_t i = 1; i < n; ++i) {
        const double candidate = s + af * (ep - s);
        if (is_long) {
            if (candidate > low[i]) {
                is_long = false;
                af = af_init_short;
                s = ep + offset_on_reverse;
                ep = low[i];
            } else {
                if (high[i] > ep) {
                    af = std::min(af + af_long, af_max_long);
                    ep = high[i];
                }
                s = std::min(candidate, low[i - 1]);
                if (i >= 2) s = std::min(s, low[i - 2]);
            }
        } else {
            if (high[i] > candidate) {
                is_long = true;
                af = af_init_long;
                s = ep - offset_on_reverse;
                ep = high[i];
            } else {
                if (low[i] < ep) {
                    af = std::min(af + af_short, af_max_short);
                    ep = low[i];
                }
                s = std::max(candidate, high[i - 1]);
                if (i >= 2) s = std::max(s, high[i - 2]);
            }
        }
        out[i] = s;
    }
    return out;
}

}  // namespace vorn

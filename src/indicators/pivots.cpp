/*
 * Computes support and resistance levels for one bar by five methods, builds one level set per
 * bar, and places a price against a set. calc_pivot_series rejects a blank method name and then
 * calls calc_single_pivot for each bar, which lower-cases the name and calls the matching method
 * function. Each method function checks its prices for finiteness before computing anything.
 * detect_pivot_touch and pivot_zone both reject infinite levels through validate_pivot_levels,
 * then scan the levels in a fixed order.
 */
#include "indicators/pivots.hpp"

#include <cmath>
#include <cstdint>
#include <string_view>

namespace vorn {

namespace {

// Checks the inputs in list order, so the error names the first bad price in that order.
Check check_inputs(std::initializer_list<std::pair<double, const char*>> inputs) {
    for (const auto& [value, name] : inputs)
        if (auto e = check_finite_value(value, name)) return e;
    return std::nullopt;
}

// The standard and Woodie rows differ only in the pivot.
PivotLevels floor_levels(double pivot, double high, double low) {
    // Worked example with pivot 10, high 12 and low 8: r1 12, r2 14, r3 16, s1 8, s2 6, s3 4.
    PivotLevels l;
    l.pivot = pivot;
    l.r1 = 2.0 * pivot - low;
    l.r2 = pivot + (high - low);
    l.r3 = high + 2.0 * (pivot - low);
    l.s1 = 2.0 * pivot - high;
    l.s2 = pivot - (high - low);
    l.s3 = low - 2.0 * (high - pivot);
    return l;
}

// Unicode White_Space code points, read from UTF-8 text.
bool is_blank(std::string_view text) {
    // The lead byte alone sets the sequence length. Empty text loops zero times and counts as
    // blank.
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        char32_t cp;
        std::size_t len;
        if (b < 0x80) cp = b, len = 1;
        else if ((b >> 5) == 0x6) cp = b & 0x1F, len = 2;
        else if ((b >> 4) == 0xE) cp = b & 0x0F, len = 3;
        else cp = b & 0x07, len = 4;
        // A multi-byte sequence cut off by the end of the text makes the text non-blank.
        if (i + len > text.size()) return false;
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += len;
        const bool space = (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
                           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
                           cp == 0x205F || cp == 0x3000;
        if (!space) return false;
    }
    return true;
}

VornError level_error(const char* name, double value) {
    // Index 0 because a level set has no series position.
    return VornError(err::InvalidValue{0, std::string(name) + " contains non-finite value: " + format_float(value)});
}

}  // namespace

Result<PivotLevels> standard_pivots(double high, double low, double close) {
    VORN_CHECK(check_inputs({{high, "high"}, {low, "low"}, {close, "close"}}));
    // Worked example with high 12, low 8 and close 10: pivot 10.
    return floor_levels((high + low + close) / 3.0, high, low);
}

Result<PivotLevels> woodie_pivots(double high, double low, double close) {
    VORN_CHECK(check_inputs({{high, "high"}, {low, "low"}, {close, "close"}}));
    // Weights the close twice. With high 12, low 8 and close 11, the pivot is (22 + 20) / 4 =
    // 10.5.
    return floor_levels((close + close + (high + low)) * 0.25, high, low);
}

Result<PivotLevels> fibonacci_pivots(double high, double low, double close) {
    VORN_CHECK(check_inputs({{high, "high"}, {low, "low"}, {close, "close"}}));
    // Worked example with high 12, low 8 and close 10: p 10 and range 4, so r1 11.528, r2 12.472,
    // r3 14.
    const double p = (high + low + close) / 3.0;
    const double range = high - low;
    PivotLevels l;
    l.pivot = p;
    l.r1 = p + 0.382 * range;
    l.r2 = p + 0.618 * range;
    l.r3 = p + range;
    l.s1 = p - 0.382 * range;
    l.s2 = p - 0.618 * range;
    l.s3 = p - range;
    return l;
}

Result<PivotLevels> camarilla_pivots(double high, double low, double close) {
    VORN_CHECK(check_inputs({{high, "high"}, {low, "low"}, {close, "close"}}));
    // The factors 1.1/12, 1.1/6, 1.1/4 and 1.1/2, written as the doubles they round to.
    const double range = high - low;
    PivotLevels l;
    // The pivot is the usual mean, but every r and s level is centred on the close. Setting r4 and
    // s4 makes them present, unlike every other method. With close 10 and range 4, r3 is 11.1 and
    // r4 is 12.2.
    l.pivot = (high + low + close) / 3.0;
    l.r1 = close + range * 0.09166666666666667;
    l.r2 = close + range * 0.18333333333333335;
    l.r3 = close + 0.275 * range;
    l.r4 = close + 0.55 * range;
    l.s1 = close - range * 0.09166666666666667;
    l.s2 = close - range * 0.18333333333333335;
    l.s3 = close - 0.275 * range;
    l.s4 = close - 0.55 * range;
    return l;
}

Result<PivotLevels> demark_pivots(double open, double high, double low, double close) {
    VORN_CHECK(check_inputs({{open, "open"}, {high, "high"}, {low, "low"}, {close, "close"}}));
    double x;
    // The open only chooses which price gets double weight. With open 9, close 10, high 12 and low
    // 8: x is 42, so pivot 10.5, r1 13, s1 9.
    if (open > close) x = 2.0 * low + high + close;
    else if (open < close) x = 2.0 * high + low + close;
    else x = high + low + 2.0 * close;
    PivotLevels l;  // second and third levels stay NaN: DeMark defines only one of each
    l.pivot = x * 0.25;
    l.r1 = x * 0.5 - low;
    l.s1 = x * 0.5 - high;
    return l;
}

Result<PivotLevels> calc_single_pivot(const std::string& method, double open, double high, double low, double close) {
    // Names are lowered the Unicode way. The only non-ASCII character that lowers to ASCII is the
    // Kelvin sign (U+212A, UTF-8 E2 84 AA -> 'k'); any other non-ASCII text can never match a name.
    std::string m;
    m.reserve(method.size());
    // Only ASCII A–Z are lowered; every other byte is copied as is. For example, "FIB" becomes
    // "fib".
    for (std::size_t i = 0; i < method.size(); ++i) {
        const char c = method[i];
        if (c == '\xE2' && i + 2 < method.size() && method[i + 1] == '\x84' && method[i + 2] == '\xAA') {
            m.push_back('k');
            i += 2;
        } else {
            m.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        }
    }
    if (m == "standard" || m == "classic") return standard_pivots(high, low, close);
    if (m == "fibonacci" || m == "fib") return fibonacci_pivots(high, low, close);
    if (m == "camarilla") return camarilla_pivots(high, low, close);
    if (m == "woodie" || m == "woodies") return woodie_pivots(high, low, close);
    if (m == "demark" || m == "dm") return demark_pivots(open, high, low, close);
    // The message repeats the name as given, not the lowered copy.
    return fail(err::InvalidValue{0, "unknown pivot method: " + method});
}

Check validate_pivot_levels(const PivotLevels& l) {
    const std::pair<double, const char*> fixed[] = {{l.pivot, "pivot"}, {l.r1, "r1"}, {l.r2, "r2"}, {l.r3, "r3"},
                                                    {l.s1, "s1"},       {l.s2, "s2"}, {l.s3, "s3"}};
    // Only infinities fail here. A NaN level passes.
    for (const auto& [v, name] : fixed)
        if (std::isinf(v)) return level_error(name, v);
    if (l.r4 && std::isinf(*l.r4)) return level_error("r4", *l.r4);
    if (l.s4 && std::isinf(*l.s4)) return level_error("s4", *l.s4);
    return std::nullopt;
}

Result<std::vector<PivotLevels>> calc_pivot_series(SeriesView open, SeriesView high, SeriesView low,
                                                   SeriesView close, const std::string& method) {
    // Only high goes through the series check; the other inputs are only length-matched. Each
    // bar's prices are then checked inside the method functions.
    VORN_CHECK(validate_series(high, "high"));
    VORN_CHECK(validate_lengths_match({{open, "open"}, {high, "high"}, {low, "low"}, {close, "close"}}));
    // Runs once, before the loop, so a whitespace-only name gets its own message instead of
    // failing at the first bar as an unknown method.
    if (is_blank(method)) return fail(err::InvalidValue{0, "method cannot be empty"});
    const std::size_t n = high.size();
    std::vector<PivotLevels> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t b = i == 0 ? 0 : i - 1;  // the previous bar's levels; the first bar has only its own
        // An error at any bar ends the whole call; no partial series is returned.
        VORN_TRY_ASSIGN(levels, calc_single_pivot(method, open[b], high[b], low[b], close[b]));
        out.push_back(levels);
    }
    return out;
}

Result<std::optional<std::string>> detect_pivot_touch(double current_price, const PivotLevels& l, double tolerance) {
    VORN_CHECK(check_finite_value(current_price, "current_price"));
    // A tolerance of zero matches only a price exactly on a level.
    if (tolerance < 0.0) return fail(err::ParameterOutOfRange{"tolerance", tolerance, 0.0, kInf});
    VORN_CHECK(validate_pivot_levels(l));
    // The first level within tolerance in this order wins, even if a later level is closer.
    const std::pair<const char*, double> candidates[] = {
        {"PP", l.pivot}, {"R1", l.r1}, {"R2", l.r2}, {"R3", l.r3}, {"S1", l.s1},
        {"S2", l.s2},    {"S3", l.s3}, {"R4", l.r4.value_or(kNaN)}, {"S4", l.s4.value_or(kNaN)}};
    for (const auto& [key, level] : candidates) {
        if (std::isnan(level)) continue;  // absent levels, and NaN ones, cannot be touched
        // A zero level fails only when the scan reaches it before any match, because the relative
        // distance divides by it.
        if (std::fabs(level) < kEps) return fail(err::InvalidValue{0, std::string("pivot level ") + key + " is zero"});
        // Worked example with price 101, level 100 and tolerance 0.01: the distance is |1 / 100| =
        // 0.01, which matches.
        if (tolerance >= std::fabs((current_price - level) / level)) return std::optional<std::string>(key);
    }
    return std::optional<std::string>();
}

Result<std::string> pivot_zone(double current_price, const PivotLevels& l) {
    VORN_CHECK(check_finite_value(current_price, "current_price"));
    VORN_CHECK(validate_pivot_levels(l));
    const std::pair<const char*, double> levels[] = {{"r3", l.r3}, {"r2", l.r2}, {"r1", l.r1}, {"pivot", l.pivot},
                                                     {"s1", l.s1}, {"s2", l.s2}, {"s3", l.s3}};
    for (const auto& [name, v] : levels)
        if (std::isnan(v))
            return fail(err::InvalidValue{
                0, std::string("pivot level ") + name + " is NaN; pivot_zone requires full levels"});
    // Strict tests: a price exactly on a level belongs to the zone below it.
    const char* labels[] = {"Above R3", "R2-R3", "R1-R2", "PP-R1", "PP-S1", "S1-S2", "S2-S3"};
    // Scans from r3 downward. With r3 110, r2 105, r1 102 and a price of 105, the r2 test fails on
    // equality and r1 gives "R1-R2".
    for (std::size_t k = 0; k < 7; ++k)
        if (levels[k].second < current_price) return std::string(labels[k]);
    // Reached when the price is at or below s3.
    return std::string("Below S3");
}

}  // namespace vorn

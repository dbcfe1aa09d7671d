// Pivot points: one bar's support and resistance levels by five classic
// methods, level sets bar by bar, and where a price stands against a set.
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "errors.hpp"

namespace vorn {

struct PivotLevels {
    double pivot = kNaN, r1 = kNaN, r2 = kNaN, r3 = kNaN;
    std::optional<double> r4;  // Camarilla only
    double s1 = kNaN, s2 = kNaN, s3 = kNaN;
    std::optional<double> s4;  // Camarilla only

    // Toward Python: nine floats, an absent r4 or s4 as NaN.
    auto fields() const { return std::tuple{pivot, r1, r2, r3, r4.value_or(kNaN), s1, s2, s3, s4.value_or(kNaN)}; }
};

Result<PivotLevels> standard_pivots(double high, double low, double close);
Result<PivotLevels> fibonacci_pivots(double high, double low, double close);
Result<PivotLevels> camarilla_pivots(double high, double low, double close);
Result<PivotLevels> woodie_pivots(double high, double low, double close);
Result<PivotLevels> demark_pivots(double open, double high, double low, double close);

// Dispatch on the method name, compared in lower case; methods without an open ignore it.
Result<PivotLevels> calc_single_pivot(const std::string& method, double open, double high, double low, double close);

// Fails on the first infinite level; NaN passes (the callers decide what it means).
Check validate_pivot_levels(const PivotLevels& levels);

// Entry 0 holds the first bar's own levels, entry i >= 1 those of bar i - 1.
Result<std::vector<PivotLevels>> calc_pivot_series(SeriesView open, SeriesView high, SeriesView low,
                                                   SeriesView close, const std::string& method);

// The key ("PP", "R1", ..., "S4") of a level within `tolerance` (relative) of the price.
Result<std::optional<std::string>> detect_pivot_touch(double current_price, const PivotLevels& levels,
                                                      double tolerance);

// Which pair of levels the price lies between ("Above R3" ... "Below S3").
Result<std::string> pivot_zone(double current_price, const PivotLevels& levels);

}  // namespace vorn

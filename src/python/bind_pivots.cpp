/*
 * Binds the pivot-point calculators to Python. The single-bar methods return seven levels, reduced
 * from PivotLevels by seven(). Camarilla and the series function return nine, including r4 and s4.
 * Level tuples coming back from Python pass through from_tuple, where a non-finite r4 or s4 means
 * absent, before touch detection or zone lookup.
 */
#include "indicators/pivots.hpp"
#include "python/call.hpp"

namespace vorn::py {
namespace {

// (pivot, r1, r2, r3, s1, s2, s3): the single-bar methods without a fourth level.
using Seven = std::array<double, 7>;
// Drops r4 and s4 and keeps the order pivot, r1 to r3, s1 to s3.
Seven seven(const PivotLevels& l) { return {l.pivot, l.r1, l.r2, l.r3, l.s1, l.s2, l.s3}; }

// Adapts any (high, low, close) level function to the seven-value result. An error from F is
// passed back by VORN_TRY_ASSIGN before seven() runs.
template <auto F>
Result<Seven> three_inputs(double high, double low, double close) {
    VORN_TRY_ASSIGN(l, F(high, low, close));
    return seven(l);
}

// Same reduction for DeMark, which also needs the open.
Result<Seven> demark(double open, double high, double low, double close) {
    VORN_TRY_ASSIGN(l, demark_pivots(open, high, low, close));
    return seven(l);
}

// A level set handed back from Python: r4 and s4 count as present when finite.
PivotLevels from_tuple(const std::array<double, 9>& t) {
    PivotLevels l;
    // Tuple layout: index 0 is the pivot, 1 to 4 are r1 to r4, and 5 to 8 are s1 to s4.
    l.pivot = t[0], l.r1 = t[1], l.r2 = t[2], l.r3 = t[3];
    // A NaN or infinite value leaves r4 at its default. The NaN that py_calc_pivot_series emits
    // for non-Camarilla methods therefore reads as no fourth level; the same holds for s4 below.
    if (std::isfinite(t[4])) l.r4 = t[4];
    l.s1 = t[5], l.s2 = t[6], l.s3 = t[7];
    if (std::isfinite(t[8])) l.s4 = t[8];
    return l;
}

// Converts the 9-tuple and delegates. The result is the key of a touched level, or an empty
// optional when none lies within the tolerance.
Result<std::optional<std::string>> touch(double current_price, const std::array<double, 9>& levels, double tolerance) {
    return detect_pivot_touch(current_price, from_tuple(levels), tolerance);
}

// Zone lookup over the converted levels; per the docstring, a price exactly on a level falls in
// the zone below it.
Result<std::string> zone(double current_price, const std::array<double, 9>& levels) {
    return pivot_zone(current_price, from_tuple(levels));
}

// py_standard_pivots and py_classic_pivots bind the same instantiation, so they always return
// identical levels and share one routine id.
const Function kRows[] = {
    def<&three_inputs<&standard_pivots>>("py_standard_pivots", doc("py_standard_pivots(high, low, close)", "Standard (floor) pivot levels of one bar. Returns (pivot, r1, r2, r3, s1, s2, s3)."),
                                         "high", "low", "close"),
    def<&three_inputs<&standard_pivots>>("py_classic_pivots", doc("py_classic_pivots(high, low, close)", "Classic pivot levels of one bar, the same as py_standard_pivots. Returns (pivot, r1, r2, r3, s1, s2, s3)."),
                                         "high", "low", "close"),
    def<&three_inputs<&fibonacci_pivots>>("py_fibonacci_pivots", doc("py_fibonacci_pivots(high, low, close)", "Fibonacci pivot levels of one bar: the pivot plus and minus 0.382, 0.618 and 1 times the range. Returns (pivot, r1, r2, r3, s1, s2, s3)."),
                                          "high", "low", "close"),
    def<&camarilla_pivots>("py_camarilla_pivots", doc("py_camarilla_pivots(high, low, close)", "Camarilla pivot levels of one bar: the close plus and minus 1.1/12, 1.1/6, 1.1/4 and 1.1/2 of the range. Returns (pivot, r1, r2, r3, r4, s1, s2, s3, s4)."),
                           "high", "low", "close"),
    def<&three_inputs<&woodie_pivots>>("py_woodie_pivots", doc("py_woodie_pivots(high, low, close)", "Woodie pivot levels of one bar, the pivot weighting the close twice. Returns (pivot, r1, r2, r3, s1, s2, s3)."),
                                       "high", "low", "close"),
    def<&demark>("py_demark_pivots", doc("py_demark_pivots(open, high, low, close)", "DeMark pivot levels of one bar. Returns (pivot, r1, r2, r3, s1, s2, s3) with r2, r3, s2 and s3 NaN."),
                 "open", "high", "low", "close"),
    def<&calc_pivot_series>("py_calc_pivot_series", doc("py_calc_pivot_series(open, high, low, close, method)", "Pivot levels bar by bar from the previous bar (the first bar uses its own). method: standard/classic, fibonacci/fib, camarilla, woodie/woodies, demark/dm, in any case. Returns a list of (pivot, r1, r2, r3, r4, s1, s2, s3, s4) with r4 and s4 NaN unless Camarilla."),
                            "open", "high", "low", "close", "method"),
    def<&touch>("py_detect_pivot_touch", doc("py_detect_pivot_touch(current_price, levels, tolerance)", "The key (PP, R1..R4, S1..S4) of a level within the relative tolerance (None: 0.001) of the price, or None. levels is a 9-tuple as py_calc_pivot_series returns."),
                "current_price", "levels", nullable("tolerance", 0.001)),
    def<&zone>("py_pivot_zone", doc("py_pivot_zone(current_price, levels)", "The zone of the price between the levels: Above R3, R2-R3, R1-R2, PP-R1, PP-S1, S1-S2, S2-S3 or Below S3 (a price on a level belongs to the zone below it)."),
               "current_price", "levels"),
};
const Registrar registrar(kRows);

}  // namespace
}  // namespace vorn::py

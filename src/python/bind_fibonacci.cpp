/*
 * Registers the Fibonacci module functions: static retracement and extension level sets, a rolling
 * per-bar retracement, level-touch detection, fan lines and time zones. The two static level-set
 * routines are wrapped here so that their FibLevels result reaches Python as a list of (key,
 * price) tuples rather than a mapping. Each of these two is registered twice, under py_fib_* and
 * py_fibonacci_*, pointing at the same wrapper.
 */
#include "indicators/fibonacci.hpp"
#include "python/call.hpp"

#include <tuple>

namespace vorn::py {
namespace {

// A level set as a list of (key, price) tuples, in key order.
using LevelList = std::vector<std::tuple<std::string, double>>;
// Builds the list from the set's iterator range, so each element of FibLevels must convert to a
// (string, double) tuple. An empty set gives an empty list.
LevelList as_list(const FibLevels& levels) { return {levels.begin(), levels.end()}; }

// VORN_TRY_ASSIGN binds levels from fib_retracement's result, and the conversion runs only on the
// value it yields.
Result<LevelList> retracement(double start_price, double end_price) {
    VORN_TRY_ASSIGN(levels, fib_retracement(start_price, end_price));
    return as_list(levels);
}

// Same pattern as retracement, with the extension's third price passed through unchanged.
Result<LevelList> extension(double start_price, double end_price, double retracement_price) {
    VORN_TRY_ASSIGN(levels, fib_extension(start_price, end_price, retracement_price));
    return as_list(levels);
}

// Per the py_fib_time_zones docstring, start_index 10 with four zones gives 11, 12, 13 and 15.
// Past 92 zones the Fibonacci offsets no longer fit 64 bits. py_dynamic_fib_retracement uses
// lookback + 1 prices per window, so with lookback 20 the first 20 bars get empty dicts.
const Function kRows[] = {
    def<&retracement>("py_fib_retracement", doc("py_fib_retracement(start_price, end_price)", "Fibonacci retracement levels of the move from start_price to end_price: a list of (key, price) with keys 0.000 (end_price) to 1.000 (start_price)."),
                      "start_price", "end_price"),
    def<&extension>("py_fib_extension", doc("py_fib_extension(start_price, end_price, retracement_price)", "Fibonacci extension levels: the move's length times 1.272 to 3.618, added to retracement_price, as a list of (key, price)."),
                    "start_price", "end_price", "retracement_price"),
    def<&retracement>("py_fibonacci_retracement", doc("py_fibonacci_retracement(start_price, end_price)", "Same as py_fib_retracement."),
                      "start_price", "end_price"),
    def<&extension>("py_fibonacci_extension", doc("py_fibonacci_extension(start_price, end_price, retracement_price)", "Same as py_fib_extension."),
                    "start_price", "end_price", "retracement_price"),
    def<&dynamic_fib_retracement>("py_dynamic_fib_retracement", doc("py_dynamic_fib_retracement(prices, lookback)", "Per bar, the retracement levels of the last lookback + 1 prices (None: lookback 20), from the window's earlier extreme to its later one, as a dict; empty dicts for the first lookback bars."),
                                  "prices", nullable("lookback", 20)),
    def<&detect_fib_touch>("py_detect_fib_touch", doc("py_detect_fib_touch(current_price, levels, tolerance)", "The key of a level (a sequence of (key, price) pairs) within the relative tolerance (None: 0.001) of the price, or None."),
                           "current_price", "levels", nullable("tolerance", 0.001)),
    def<&fib_fan_lines>("py_fib_fan_lines", doc("py_fib_fan_lines(start_index, end_index, start_price, end_price, target_index)", "Prices of the 0.382, 0.5 and 0.618 Fibonacci fan lines at target_index. Returns a tuple of three floats."),
                        "start_index", "end_index", "start_price", "end_price", "target_index"),
    def<&fib_time_zones>("py_fib_time_zones", doc("py_fib_time_zones(start_index, max_zones)", "Fibonacci time zones: start_index plus 1, 2, 3, 5, 8, ... (at most 92 zones fit 64 bits)."),
                         "start_index", "max_zones"),
};
// Registers all eight rows, including the two alias pairs, during static initialisation.
const Registrar registrar(kRows);

}  // namespace
}  // namespace vorn::py

/*
 * Computes Fibonacci price levels and index sequences. These are fixed retracement and extension
 * ratios applied to a price move, a retracement over each rolling window's extremes, fan-line
 * prices at a target index, Fibonacci-spaced indices, and a tolerance test of a price against
 * named levels. Levels are key/price pairs keyed by the ratio written to three decimals. Bad input
 * is reported as an error, not as NaN.
 */
#include "indicators/fibonacci.hpp"

#include <cmath>
#include <map>

namespace vorn {

namespace {

// Pairs a fixed level key with its multiplier.
struct Ratio {
    const char* key;
    double value;
};
constexpr Ratio kRetracement[] = {{"0.000", 0.0},   {"0.236", 0.236}, {"0.382", 0.382}, {"0.500", 0.5},
                                  {"0.618", 0.618}, {"0.786", 0.786}, {"1.000", 1.0}};
constexpr Ratio kExtension[] = {{"1.272", 1.272}, {"1.414", 1.414}, {"1.618", 1.618},
                                {"2.000", 2.0},   {"2.618", 2.618}, {"3.618", 3.618}};

// Levels run from end_price (ratio 0) back to start_price (ratio 1). For example, start 100 and
// end 200 give 0.382 at 161.8 and 0.500 at 150.
FibLevels retracement_levels(double start_price, double end_price) {
    const double d = end_price - start_price;
    FibLevels out;
    out.reserve(std::size(kRetracement));
    for (const Ratio& r : kRetracement) out.emplace_back(r.key, end_price - r.value * d);
    return out;
}

// IEEE total order on finite values: numeric order, with -0.0 below +0.0.
inline bool total_less(double a, double b) {
    // The sign test is needed because -0.0 == +0.0 compares equal. With it, -0.0 is strictly
    // smaller, so the queues order the two zeros consistently.
    return a < b || (a == b && std::signbit(a) && !std::signbit(b));
}

}  // namespace

Result<FibLevels> fib_retracement(double start_price, double end_price) {
    VORN_CHECK(check_finite_value(start_price, "start_price"));
    VORN_CHECK(check_finite_value(end_price, "end_price"));
    return retracement_levels(start_price, end_price);
}

Result<FibLevels> fib_extension(double start_price, double end_price, double retracement_price) {
    VORN_CHECK(check_finite_value(start_price, "start_price"));
    VORN_CHECK(check_finite_value(end_price, "end_price"));
    VORN_CHECK(check_finite_value(retracement_price, "retracement_price"));
    const double d = end_price - start_price;
    FibLevels out;
    out.reserve(std::size(kExtension));
    // Extensions are projected from retracement_price along the start-to-end move. For example,
    // start 100, end 200 and retracement 150 give 1.618 at 311.8.
    for (const Ratio& r : kExtension) out.emplace_back(r.key, r.value * d + retracement_price);
    return out;
}

Result<std::vector<FibLevels>> dynamic_fib_retracement(SeriesView prices, std::uint64_t lookback) {
    VORN_CHECK(validate_series(prices, "prices"));
    const std::size_t n = prices.size();
    // A full window needs lookback + 1 values, so the error reports n - 1 as the limit.
    if (lookback == 0 || lookback >= n) return fail(err::InvalidPeriod{lookback, n - 1});
    // Positions before lookback keep an empty level list.
    std::vector<FibLevels> out(n);
    // Monotonic queues of positions over the window of lookback + 1 values:
    // the front of `lows` is the first smallest, the front of `highs` the last
    // largest, so each bar costs amortised constant work whatever the lookback.
    std::vector<std::size_t> lows(n), highs(n);
    // lows and highs serve as queues that never wrap. Each position is stored at most once, so n
    // slots suffice.
    std::size_t lo_head = 0, lo_tail = 0, hi_head = 0, hi_tail = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = prices[i];
        while (lo_tail > lo_head && total_less(x, prices[lows[lo_tail - 1]])) --lo_tail;
        lows[lo_tail++] = i;
        while (hi_tail > hi_head && !total_less(x, prices[highs[hi_tail - 1]])) --hi_tail;
        highs[hi_tail++] = i;
        if (i < lookback) continue;
        // The window is first .. i. The heads never pass the tails because i itself is in both
        // queues.
        const std::size_t first = i - lookback;
        while (lows[lo_head] < first) ++lo_head;
        while (highs[hi_head] < first) ++hi_head;
        // For example, prices 5, 9, 7 with lookback 2 put the low at 0 and the high at 1, giving
        // start 5, end 9 and 0.500 at 7.
        const std::size_t lo = lows[lo_head], hi = highs[hi_head];
        // The earlier extreme is the start, the later one the end.
        out[i] = lo < hi ? retracement_levels(prices[lo], prices[hi]) : retracement_levels(prices[hi], prices[lo]);
    }
    return out;
}

Result<std::array<double, 3>> fib_fan_lines(std::uint64_t start_index, std::uint64_t end_index, double start_price,
                                            double end_price, std::uint64_t target_index) {
    VORN_CHECK(check_finite_value(start_price, "start_price"));
    VORN_CHECK(check_finite_value(end_price, "end_price"));
    if (start_index >= end_index) return fail(err::InvalidValue{0, "start_index must be < end_index"});
    if (target_index <= end_index) return fail(err::InvalidValue{0, "target_index must be > end_index"});
    // Extends the start-to-end slope to target_index. For example, indices 0, 10, 20 with prices
    // 100, 110 give m = 20 and fan prices 107.64, 110, 112.36.
    const double m = static_cast<double>(target_index - start_index) / static_cast<double>(end_index - start_index) *
                     (end_price - start_price);
    return std::array<double, 3>{start_price + 0.382 * m, start_price + 0.5 * m, start_price + 0.618 * m};
}

Result<std::vector<std::uint64_t>> fib_time_zones(std::uint64_t start_index, std::uint64_t max_zones) {
    // Zero zones is an error, and the error names 1 as the least valid count.
    if (max_zones == 0) return fail(err::InvalidPeriod{0, 1});
    // The sequence overflows 64 bits at its 93rd term, long before a huge
    // max_zones could ask for memory.
    std::vector<std::uint64_t> fib;
    for (std::uint64_t k = 0; k < max_zones; ++k) {
        if (k < 2) {
            // The sequence starts 1, 2, 3, 5. For example, start_index 10 with max_zones 4 gives
            // 11, 12, 13, 15.
            fib.push_back(k + 1);
            continue;
        }
        const std::uint64_t a = fib[k - 2], b = fib[k - 1];
        // The sum is tested against the maximum before adding, because unsigned addition would
        // wrap silently.
        if (a > UINT64_MAX - b) return fail(err::InvalidValue{k, "Fibonacci sequence overflow"});
        fib.push_back(a + b);
    }
    for (std::uint64_t& z : fib) {
        // The offset is added with the same wrap test, and a failure returns an error instead of a
        // partial list.
        if (z > UINT64_MAX - start_index) return fail(err::InvalidValue{0, "fib_time_zones index overflow"});
        z += start_index;
    }
    return fib;
}

Result<std::optional<std::string>> detect_fib_touch(double current_price,
                                                    const std::vector<std::pair<std::string, double>>& levels,
                                                    double tolerance) {
    // Copying into a map means levels are scanned in key order, not input order, and the first key
    // within tolerance wins.
    std::map<std::string, double> by_key;
    for (const auto& [key, price] : levels) by_key[key] = price;  // a repeated key keeps its last price
    VORN_CHECK(check_finite_value(current_price, "current_price"));
    if (tolerance < 0.0) return fail(err::ParameterOutOfRange{"tolerance", tolerance, 0.0, kInf});
    if (by_key.empty()) return fail(err::EmptyInput{"fib_levels"});
    for (const auto& [key, price] : by_key) {
        if (!std::isfinite(price))
            return fail(err::InvalidValue{0, "fib_levels contains non-finite value: " + format_float(price)});
        // The distance below is relative to the level, so a level within kEps of zero is rejected.
        if (std::fabs(price) < kEps) return fail(err::InvalidValue{0, "fib_levels contains zero price level"});
        // For example, price 101 against level 100 is a relative distance of 0.01, a touch for any
        // tolerance of 0.01 or more.
        if (tolerance >= std::fabs((current_price - price) / price)) return std::optional<std::string>(key);
    }
    // No level within tolerance gives an empty optional, not an error.
    return std::optional<std::string>();
}

}  // namespace vorn

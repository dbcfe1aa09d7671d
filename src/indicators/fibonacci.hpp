// Fibonacci tools: retracement and extension levels, the retracement of a
// rolling window, fan-line prices, time zones and level touches.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "errors.hpp"

namespace vorn {

// Key (the ratio with three decimals) and price, in ascending ratio order,
// which is also the byte order of the keys.
using FibLevels = std::vector<std::pair<std::string, double>>;

// From end_price back toward start_price: "0.000" is end_price, "1.000" start_price.
Result<FibLevels> fib_retracement(double start_price, double end_price);
// The swing's length times 1.272 ... 3.618, added to the retracement price.
Result<FibLevels> fib_extension(double start_price, double end_price, double retracement_price);

// Per bar i >= lookback, the retracement of prices[i - lookback .. i] from its
// earlier extreme to its later one; empty sets before.
Result<std::vector<FibLevels>> dynamic_fib_retracement(SeriesView prices, std::uint64_t lookback);

// Prices of the 0.382, 0.5 and 0.618 fan lines at target_index.
Result<std::array<double, 3>> fib_fan_lines(std::uint64_t start_index, std::uint64_t end_index, double start_price,
                                            double end_price, std::uint64_t target_index);

// start_index + 1, 2, 3, 5, 8, ...: max_zones bar indices.
Result<std::vector<std::uint64_t>> fib_time_zones(std::uint64_t start_index, std::uint64_t max_zones);

// The key of a level within `tolerance` (relative) of the price, or none.
Result<std::optional<std::string>> detect_fib_touch(double current_price,
                                                    const std::vector<std::pair<std::string, double>>& levels,
                                                    double tolerance);

}  // namespace vorn

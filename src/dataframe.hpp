// One data set of bars and the indicators computed on it, remembered by key.
// The arithmetic is the module functions' own routines; this unit adds only
// the columns, the cache and its keys.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "errors.hpp"

namespace vorn {

class OhlcvFrame {
public:
    // Only the lengths are checked: empty columns and NaN are accepted, and
    // each indicator validates when it runs.
    static Result<OhlcvFrame> create(std::vector<std::int64_t> timestamps, Series open, Series high, Series low,
                                     Series close, Series volume);

    std::size_t size() const { return close_.size(); }
    bool empty() const { return close_.empty(); }

    Result<Series> sma(std::uint64_t period);
    Result<Series> ema(std::uint64_t period);
    Result<Series> wma(std::uint64_t period);
    Result<Series> hma(std::uint64_t period);
    Result<Series> rsi(std::uint64_t period);
    Result<std::array<Series, 3>> macd(std::uint64_t fast, std::uint64_t slow, std::uint64_t signal);
    Result<std::array<Series, 2>> stochastic(std::uint64_t k_period, std::uint64_t smooth_k, std::uint64_t d_period);
    Result<Series> cci(std::uint64_t period);
    Result<Series> williams_r(std::uint64_t period);
    Result<Series> atr(std::uint64_t period);
    Result<Series> true_range();
    // (upper, middle, lower)
    Result<std::array<Series, 3>> bollinger_bands(std::uint64_t period, double std_dev);
    // (line, direction, final upper, final lower)
    Result<std::array<Series, 4>> supertrend(std::uint64_t period, double multiplier);
    // (ADX, +DI, -DI)
    Result<std::array<Series, 3>> adx(std::uint64_t period);
    Result<Series> obv();
    Result<Series> vwap(std::uint64_t period);
    Result<Series> mfi(std::uint64_t period);

    std::optional<Series> get_cached(const std::string& key) const;
    std::vector<std::string> cached_indicators() const;
    void clear_cache() { cache_.clear(); }

    // sma 20, ema 20, rsi 14, macd (12, 26, 9), atr 14 and Bollinger (20, 2),
    // each through the cache, as ten named series.
    Result<std::vector<std::pair<std::string, Series>>> compute_common_indicators();

private:
    // Keys hash with a seed of their own per frame, so no caller can rely on
    // (or engineer collisions through) an iteration order.
    struct KeyHash {
        std::uint64_t seed;
        std::size_t operator()(const std::string& s) const noexcept;
    };
    using Cache = std::unordered_map<std::string, Series, KeyHash>;

    OhlcvFrame(std::vector<std::int64_t> timestamps, Series open, Series high, Series low, Series close,
               Series volume);

    // Copies of the series under every key, or the routine's results stored
    // under them first. A hit needs all keys: an entry set cut short by a
    // failed insertion is recomputed rather than returned incomplete.
    template <std::size_t N, class Compute>
    Result<std::array<Series, N>> through_cache(const std::array<std::string, N>& keys, Compute&& compute);
    template <class Compute>
    Result<Series> through_cache(const std::string& key, Compute&& compute);

    std::vector<std::int64_t> timestamps_;  // kept as supplied, read by no method
    Series open_, high_, low_, close_, volume_;
    Cache cache_;
};

}  // namespace vorn

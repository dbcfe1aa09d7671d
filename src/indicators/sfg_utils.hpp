// Market structure read from price: swing points, supply and demand zones,
// the zone signal systems built on them, divergence and the volume filter.
#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include "errors.hpp"

namespace vorn {

struct SwingFlags {
    std::vector<bool> is_swing_high, is_swing_low;
};

// A swing high is strictly above the n bars on each side, a swing low strictly
// below them. Needs 1 <= n and 2 * n <= length (the callers' checks).
SwingFlags find_swing_points(SeriesView values, std::uint64_t n);

enum class ZoneKind { Demand, Supply };

struct SupplyDemandZone {
    double price;
    double upper, lower;  // price -+ tolerance * price
    std::uint64_t touches;
    double strength;
    ZoneKind kind;
};

// Zones where price turned at least twice, merged where they lie within
// tolerance of each other and weighted by the volume traded there; in
// ascending price order.
Result<std::vector<SupplyDemandZone>> detect_supply_demand_zones(SeriesView high, SeriesView low,
                                                                 SeriesView close, SeriesView volume,
                                                                 double tolerance, std::uint64_t period);

struct ZoneSignals {
    Series buy_signals, sell_signals, stop_loss, take_profit;
    auto fields() const { return std::tie(buy_signals, sell_signals, stop_loss, take_profit); }
};
Result<ZoneSignals> linreg_supply_demand_signals(SeriesView high, SeriesView low, SeriesView close,
                                                 SeriesView volume, std::uint64_t linreg_period,
                                                 double tolerance);
Result<ZoneSignals> pd_array_signals(SeriesView high, SeriesView low, SeriesView close,
                                     std::uint64_t swing_lookback);

struct FvgSignals {
    Series bullish_fvg, bearish_fvg, fvg_upper, fvg_lower;
    auto fields() const { return std::tie(bullish_fvg, bearish_fvg, fvg_upper, fvg_lower); }
};
Result<FvgSignals> fvg_signals(SeriesView high, SeriesView low);

struct BreakerSignals {
    Series buy_signals, sell_signals, breaker_upper, breaker_lower;
    auto fields() const { return std::tie(buy_signals, sell_signals, breaker_upper, breaker_lower); }
};
Result<BreakerSignals> breaker_block_signals(SeriesView open, SeriesView high, SeriesView low,
                                             SeriesView close, std::uint64_t lookback);

// Declared in this order; the Python codes come from divergence_code.
enum class DivergenceType { RegularBullish, RegularBearish, HiddenBullish, HiddenBearish, None };
// 0 None, 1 regular bullish, 2 regular bearish, 3 hidden bullish, 4 hidden bearish.
std::int64_t divergence_code(DivergenceType t);

struct Divergence {
    std::vector<std::int64_t> divergence_type;  // Python codes
    Series strength;
    auto fields() const { return std::tie(divergence_type, strength); }
};
Result<Divergence> detect_divergence(SeriesView price, SeriesView indicator, std::uint64_t lookback,
                                     double threshold);

struct VolumeFilter {
    std::vector<bool> above_average;
    Series relative_volume;
    std::vector<bool> volume_spike;
    auto fields() const { return std::tie(above_average, relative_volume, volume_spike); }
};
Result<VolumeFilter> volume_filter(SeriesView volume, std::uint64_t period);

}  // namespace vorn

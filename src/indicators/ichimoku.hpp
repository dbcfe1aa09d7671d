// Ichimoku cloud: the five lines from high, low and close, and four readings
// of them (cloud signal, tenkan/kijun cross, cloud thickness and colour).
#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include "errors.hpp"

namespace vorn {

struct IchimokuCloud {
    Series tenkan_sen;     // midline of the last tenkan_period bars
    Series kijun_sen;      // midline of the last kijun_period bars
    Series senkou_span_a;  // (tenkan + kijun) / 2, kijun_period bars forward
    Series senkou_span_b;  // midline of senkou_b_period bars, kijun_period bars forward
    Series chikou_span;    // close, kijun_period bars back
    auto fields() const { return std::tie(tenkan_sen, kijun_sen, senkou_span_a, senkou_span_b, chikou_span); }
};

// (highest high + lowest low) / 2 over `period` bars; NaN for the first period - 1.
Series calc_donchian_midline(SeriesView high, SeriesView low, std::uint64_t period);

// One shift serves both directions: the spans lead, and chikou lags, by kijun_period bars.
Result<IchimokuCloud> ichimoku_cloud(SeriesView high, SeriesView low, SeriesView close,
                                     std::uint64_t tenkan_period, std::uint64_t kijun_period,
                                     std::uint64_t senkou_b_period);

// The readers take the lines back as separate series (which may hold NaN).

// 2 / 1 above the cloud, -2 / -1 below it, 0 inside, on its edge or without a cloud.
Result<std::vector<std::int64_t>> ichimoku_signals(SeriesView close, SeriesView tenkan_sen,
                                                   SeriesView kijun_sen, SeriesView senkou_span_a,
                                                   SeriesView senkou_span_b, SeriesView chikou_span);
Result<Series> ichimoku_tk_cross(SeriesView tenkan_sen, SeriesView kijun_sen, SeriesView senkou_span_a,
                                 SeriesView senkou_span_b, SeriesView chikou_span);
Result<Series> cloud_thickness(SeriesView tenkan_sen, SeriesView kijun_sen, SeriesView senkou_span_a,
                               SeriesView senkou_span_b, SeriesView chikou_span);
Result<Series> cloud_color(SeriesView tenkan_sen, SeriesView kijun_sen, SeriesView senkou_span_a,
                           SeriesView senkou_span_b, SeriesView chikou_span);

}  // namespace vorn

/*
 * Computes the Ichimoku lines from Donchian midlines and places them in time: both senkou spans
 * move kijun_period bars later, and chikou moves the same distance earlier. The signal, cross,
 * thickness and colour functions take the five lines back. They require all five to share tenkan's
 * length, and they treat NaN bars as empty.
 */
#include "indicators/ichimoku.hpp"

#include <algorithm>
#include <cmath>

#include "utils/extremes.hpp"
#include "utils/stats.hpp"

namespace vorn {

namespace {

// tenkan's length is the reference; the first line that differs is reported by name, and nullopt
// means every check passed.
Check validate_lines(SeriesView tenkan, SeriesView kijun, SeriesView span_a, SeriesView span_b,
                     SeriesView chikou) {
    if (tenkan.empty()) return VornError(err::EmptyInput{"ichimoku.tenkan_sen"});
    const std::pair<const SeriesView*, const char*> others[] = {{&kijun, "ichimoku.kijun_sen"},
                                                            {&span_a, "ichimoku.senkou_span_a"},
                                                            {&span_b, "ichimoku.senkou_span_b"},
                                                            {&chikou, "ichimoku.chikou_span"}};
    for (const auto& [s, name] : others)
        if (s->size() != tenkan.size())
            return VornError(err::LengthMismatch{"ichimoku.tenkan_sen", tenkan.size(), name, s->size()});
    return std::nullopt;
}

// `line` moved `shift` bars later in place; what would land at or beyond the end is dropped.
void shift_forward(Series& line, std::size_t shift) {
    const std::size_t n = line.size();
    if (shift >= n) {
        std::fill(line.begin(), line.end(), kNaN);
        return;
    }
    // Source and destination overlap with the destination further right, so the copy must run from
    // the back.
    std::copy_backward(line.begin(), line.end() - static_cast<std::ptrdiff_t>(shift), line.end());
    std::fill(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(shift), kNaN);
}

}  // namespace

// The bars are finite (the cloud validates them).
Series calc_donchian_midline(SeriesView high, SeriesView low, std::uint64_t period) {
    // Each bar gets the midpoint of the period's highest high and lowest low. A period of 0 or
    // above n gives all NaN.
    const std::size_t n = high.size();
    Series out(n);
    double* o = out.data();
    if (period == 0 || period > n) {
        std::fill(o, o + n, kNaN);
        return out;
    }
    const auto p = static_cast<std::size_t>(period);
    extremes::Lane<true> hh(high.data(), p, nullptr);
    extremes::Lane<false> ll(low.data(), p, nullptr);
    // The sweep calls back with runs of bars, and the lambda writes the average of the two lanes
    // for each bar.
    extremes::sweep(n, p,
                    [o](std::size_t first, std::size_t count, const double* h, const double* l) {
                        for (std::size_t k = 0; k < count; ++k) o[first + k] = (h[k] + l[k]) * 0.5;
                    },
                    hh, ll);
    // The first period - 1 bars have no full window.
    std::fill(o, o + (p - 1), kNaN);
    return out;
}

Result<IchimokuCloud> ichimoku_cloud(SeriesView high, SeriesView low, SeriesView close,
                                     std::uint64_t tenkan_period, std::uint64_t kijun_period,
                                     std::uint64_t senkou_b_period) {
    VORN_CHECK(validate_series(high, "high"));
    VORN_CHECK(validate_hlc(high, low, close));
    const std::size_t n = high.size();
    VORN_CHECK(check_period(tenkan_period, n));
    VORN_CHECK(check_period(kijun_period, n));
    VORN_CHECK(check_period(senkou_b_period, n));
    const std::size_t shift = kijun_period;

    IchimokuCloud c;
    c.tenkan_sen = calc_donchian_midline(high, low, tenkan_period);
    c.kijun_sen = calc_donchian_midline(high, low, kijun_period);
    c.senkou_span_a.assign(n, kNaN);
    // Span A is computed at bar j and stored kijun_period bars later. Bars where tenkan or kijun
    // is still warming up leave NaN. With tenkan 9 and kijun 26, the first value lands at bar 25 +
    // 26 = 51.
    for (std::size_t j = 0; j + shift < n; ++j)
        if (!std::isnan(c.tenkan_sen[j]) && !std::isnan(c.kijun_sen[j]))
            c.senkou_span_a[j + shift] = (c.tenkan_sen[j] + c.kijun_sen[j]) * 0.5;
    c.senkou_span_b = calc_donchian_midline(high, low, senkou_b_period);
    shift_forward(c.senkou_span_b, shift);
    c.chikou_span.assign(n, kNaN);
    // Chikou at bar i is the close kijun_period bars ahead, so the last shift bars stay NaN.
    for (std::size_t i = 0; i + shift < n; ++i) c.chikou_span[i] = close[i + shift];
    return c;
}

// Returns 1 above the cloud and -1 below it; a close inside the cloud or on its edge, or a bar
// with a missing span, stays 0. A 2 also needs span A above span B and a later close above
// today's. A -2 needs span A not above span B and a later close below today's.
Result<std::vector<std::int64_t>> ichimoku_signals(SeriesView close, SeriesView tenkan_sen,
                                                   SeriesView kijun_sen, SeriesView senkou_span_a,
                                                   SeriesView senkou_span_b, SeriesView chikou_span) {
    VORN_CHECK(validate_series(close, "close"));
    VORN_CHECK(validate_lines(tenkan_sen, kijun_sen, senkou_span_a, senkou_span_b, chikou_span));
    const std::size_t n = tenkan_sen.size();
    if (close.size() != n) return fail(err::LengthMismatch{"close", close.size(), "ichimoku.tenkan_sen", n});
    std::vector<std::int64_t> out(n, 0);
    for (std::size_t j = 0; j < n; ++j) {
        const double a = senkou_span_a[j], b = senkou_span_b[j], c = close[j], k = chikou_span[j];
        if (std::isnan(a) || std::isnan(b)) continue;
        // Strength compares the close with the chikou line, which is NaN on
        // the last kijun_period bars: those bars never rate 2 or -2.
        if (c > std::max(a, b)) out[j] = c < k && a > b ? 2 : 1;
        else if (c < std::min(a, b)) out[j] = !(a > b) && k < c ? -2 : -1;
    }
    return out;
}

// Returns +1 where tenkan moves from at or below kijun to above it, and -1 for the reverse. Bar 0
// has no predecessor and stays 0.
Result<Series> ichimoku_tk_cross(SeriesView tenkan_sen, SeriesView kijun_sen, SeriesView senkou_span_a,
                                 SeriesView senkou_span_b, SeriesView chikou_span) {
    VORN_CHECK(validate_lines(tenkan_sen, kijun_sen, senkou_span_a, senkou_span_b, chikou_span));
    const std::size_t n = tenkan_sen.size();
    Series out(n, 0.0);
    for (std::size_t i = 1; i < n; ++i) {
        const double t0 = tenkan_sen[i - 1], k0 = kijun_sen[i - 1], t1 = tenkan_sen[i], k1 = kijun_sen[i];
        if (std::isnan(t0) || std::isnan(k0) || std::isnan(t1) || std::isnan(k1)) continue;
        if (t0 <= k0 && t1 > k1) out[i] = 1.0;
        else if (t0 >= k0 && t1 < k1) out[i] = -1.0;
    }
    return out;
}

Result<Series> cloud_thickness(SeriesView tenkan_sen, SeriesView kijun_sen, SeriesView senkou_span_a,
                               SeriesView senkou_span_b, SeriesView chikou_span) {
    VORN_CHECK(validate_lines(tenkan_sen, kijun_sen, senkou_span_a, senkou_span_b, chikou_span));
    Series out(tenkan_sen.size(), 0.0);
    // A NaN span makes the thickness NaN.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::fabs(senkou_span_a[i] - senkou_span_b[i]);
    return out;
}

Result<Series> cloud_color(SeriesView tenkan_sen, SeriesView kijun_sen, SeriesView senkou_span_a,
                           SeriesView senkou_span_b, SeriesView chikou_span) {
    VORN_CHECK(validate_lines(tenkan_sen, kijun_sen, senkou_span_a, senkou_span_b, chikou_span));
    Series out(tenkan_sen.size(), 0.0);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double a = senkou_span_a[i], b = senkou_span_b[i];
        out[i] = a > b ? 1.0 : (a < b ? -1.0 : 0.0);  // NaN compares false both ways: 0.0
    }
    return out;
}

}  // namespace vorn

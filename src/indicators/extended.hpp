// Extended oscillators and overlays, with the routines they share (rate of
// change, forward shift, raw stochastic, relative vigor) and the force index.
#pragma once

#include <cstdint>
#include <tuple>

#include "errors.hpp"

namespace vorn {

// Force index: exponential average of (close change x volume); first value at index `period`.
Result<Series> efi(SeriesView close, SeriesView volume, std::uint64_t period);

// (x[i] - x[i - p]) / x[i - p] * 100 from index p; NaN where the base is
// within kEps of zero or either value is NaN; all NaN when p >= n.
Series roc_helper(SeriesView x, std::uint64_t p);
// out[k + i] = x[i]: the first k positions NaN; all NaN when k >= n.
Series shift_forward(SeriesView x, std::uint64_t k);
// Position of x[i] within the range of the non-NaN values of x[i - p + 1 .. i],
// 0..100, or 50 for a flat window; first value at index p (not p - 1);
// all NaN when p == 0 or p >= n.
Series stochastic_raw(SeriesView x, std::uint64_t p);

struct QqeLines {
    Series rsi_ma, trailing, trend;
    auto fields() const { return std::tie(rsi_ma, trailing, trend); }
};
struct RviLines {
    Series rvi, signal;
    auto fields() const { return std::tie(rvi, signal); }
};
struct AlligatorLines {
    Series jaw, teeth, lips;
    auto fields() const { return std::tie(jaw, teeth, lips); }
};
struct KstLines {
    Series kst, signal;
    auto fields() const { return std::tie(kst, signal); }
};
struct WaeLines {
    Series trend, explosion;
    auto fields() const { return std::tie(trend, explosion); }
};
struct SslLines {
    Series first, second;
    auto fields() const { return std::tie(first, second); }
};

Result<QqeLines> qqe(SeriesView close, std::uint64_t rsi_period, std::uint64_t smooth, double multiplier);
Result<Series> er(SeriesView close, std::uint64_t period);
Result<Series> bias(SeriesView close, std::uint64_t period);
Result<Series> psl(SeriesView close, std::uint64_t period);
Result<RviLines> rvi(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                     std::uint64_t period, std::uint64_t signal_period);
Result<Series> inertia(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                       std::uint64_t rvi_period, std::uint64_t regression_period);
Result<AlligatorLines> alligator(SeriesView high, SeriesView low, std::uint64_t jaw_period,
                                 std::uint64_t teeth_period, std::uint64_t lips_period);
Result<KstLines> kst(SeriesView close, std::uint64_t roc1, std::uint64_t roc2, std::uint64_t roc3,
                     std::uint64_t roc4, std::uint64_t signal_period);
Result<Series> stc(SeriesView close, std::uint64_t fast, std::uint64_t slow, std::uint64_t cycle);
Result<Series> tdfi(SeriesView close, std::uint64_t period, std::uint64_t smooth);
Result<WaeLines> wae(SeriesView close, std::uint64_t fast, std::uint64_t slow, std::uint64_t signal,
                     std::uint64_t bb_period, double multiplier);
Result<Series> smi(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period,
                   std::uint64_t smooth1, std::uint64_t smooth2);
Result<Series> coppock(SeriesView close, std::uint64_t period1, std::uint64_t period2, std::uint64_t wma_period);
Result<Series> pgo(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period);
Result<Series> bop(SeriesView open, SeriesView high, SeriesView low, SeriesView close);
Result<SslLines> ssl_channel(SeriesView high, SeriesView low, SeriesView close, std::uint64_t period);

}  // namespace vorn

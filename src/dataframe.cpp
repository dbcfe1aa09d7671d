/*
 * Wraps one set of OHLCV columns and memoises each indicator computed on them in a string-keyed
 * map. create checks the column lengths and builds the frame. Every indicator method builds a key
 * from its name and parameters with key(). It then goes through through_cache, which either
 * returns stored copies on a full hit or runs the library routine on the columns and stores every
 * output. The map's hasher is seeded per frame by fresh_seed. clear_cache empties the map, and no
 * method alters the columns after construction.
 */
#include "dataframe.hpp"

#include <atomic>
#include <chrono>

#include "indicators/momentum.hpp"
#include "indicators/trend.hpp"
#include "indicators/volatility.hpp"
#include "indicators/volume.hpp"
#include "utils/ma.hpp"

namespace vorn {

namespace {

// Scrambles a 64-bit value with an add and then xor-shift and multiply rounds, so inputs that
// differ in one bit give unrelated outputs; it makes the per-frame seed and finishes each key
// hash.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// A seed per call: the steady clock's tick count xored with the mixed value of a process-wide
// counter, so two frames built within one clock tick still get different seeds. Relaxed ordering
// is enough because only the uniqueness of each fetched count matters.
std::uint64_t fresh_seed() {
    static std::atomic<std::uint64_t> counter{0};
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return mix(now ^ mix(counter.fetch_add(1, std::memory_order_relaxed)));
}

// Integer parameters print in decimal, and the double overload goes through format_float. So
// bollinger_bands(20, 2.0) contributes "_20_2", and a multiplier of 2.5 contributes "_2.5".
void append_part(std::string& key, std::uint64_t v) { key += '_' + std::to_string(v); }
void append_part(std::string& key, double v) { key += '_' + format_float(v); }

// "prefix_p1_p2...": integers in decimal, floats in their shortest round-trip form.
template <class... P>
std::string key(const char* prefix, P... params) {
    // The fold appends parts in argument order: key("macd", 12, 26, 9) starts from "macd" and
    // becomes "macd_12_26_9".
    std::string k = prefix;
    (append_part(k, params), ...);
    return k;
}

// Moves each argument into one array element, in argument order, so a routine's multi-part result
// becomes the array that through_cache stores key by key.
template <class... S>
std::array<Series, sizeof...(S)> take(S&&... series) {
    return {std::move(series)...};
}

}  // namespace

// Starts from this frame's seed and folds in each byte with an xor and a multiply. The sum then
// goes through mix, so short keys differing in one character still spread over the buckets. Bytes
// are read as unsigned char, so characters above 127 fold in without sign extension.
std::size_t OhlcvFrame::KeyHash::operator()(const std::string& s) const noexcept {
    std::uint64_t h = seed;
    for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ULL;
    return static_cast<std::size_t>(mix(h));
}

// Private, so only create builds a frame; the cache starts with no buckets and a hasher carrying a
// fresh seed.
OhlcvFrame::OhlcvFrame(std::vector<std::int64_t> timestamps, Series open, Series high, Series low, Series close,
                       Series volume)
    : timestamps_(std::move(timestamps)),
      open_(std::move(open)),
      high_(std::move(high)),
      low_(std::move(low)),
      close_(std::move(close)),
      volume_(std::move(volume)),
      cache_(0, KeyHash{fresh_seed()}) {}

// The spans in columns view the by-value parameters, so every length is checked before anything is
// moved. Columns are compared with timestamps in the order open, high, low, close, volume, and the
// first mismatch is the error. For example, 10 timestamps with a 9-element high give
// LengthMismatch{"timestamps", 10, "high", 9}.
Result<OhlcvFrame> OhlcvFrame::create(std::vector<std::int64_t> timestamps, Series open, Series high, Series low,
                                      Series close, Series volume) {
    const std::size_t n = timestamps.size();
    const NamedSeries columns[] = {{open, "open"}, {high, "high"}, {low, "low"}, {close, "close"}, {volume, "volume"}};
    for (const auto& c : columns)
        if (c.values.size() != n) return fail(err::LengthMismatch{"timestamps", n, c.name, c.values.size()});
    return OhlcvFrame(std::move(timestamps), std::move(open), std::move(high), std::move(low), std::move(close),
                      std::move(volume));
}

// Looks the keys up in order and stops at the first miss, so a hit needs every key; entries
// already copied into out are discarded when any key is absent.
template <std::size_t N, class Compute>
Result<std::array<Series, N>> OhlcvFrame::through_cache(const std::array<std::string, N>& keys, Compute&& compute) {
    std::array<Series, N> out;
    std::size_t found = 0;
    for (; found < N; ++found) {
        auto it = cache_.find(keys[found]);
        if (it == cache_.end()) break;
        out[found] = it->second;
    }
    // Every key was present: the caller gets copies, so changes to them never reach the stored
    // series.
    if (found == N) return out;
    // A failing routine returns its error here before anything is stored, so a later call with the
    // same keys tries the computation again.
    VORN_TRY_ASSIGN(computed, compute());
    // insert_or_assign overwrites entries that were already present, so a partial set is replaced
    // by one consistent computation; each entry is a copy of what is returned.
    for (std::size_t i = 0; i < N; ++i) cache_.insert_or_assign(keys[i], computed[i]);
    return computed;
}

// Single-key form: wraps the one-series routine as a one-element array routine, so both forms
// share the lookup, the all-or-nothing hit and the storage.
template <class Compute>
Result<Series> OhlcvFrame::through_cache(const std::string& k, Compute&& compute) {
    VORN_TRY_ASSIGN(one, through_cache(std::array<std::string, 1>{k}, [&]() -> Result<std::array<Series, 1>> {
        VORN_TRY_ASSIGN(s, compute());
        return take(std::move(s));
    }));
    return std::move(one[0]);
}

Result<Series> OhlcvFrame::sma(std::uint64_t period) {
    // Period 20 gives the key "sma_20". The lambda captures by reference and runs only on a miss,
    // during this call.
    return through_cache(key("sma", period), [&] { return vorn::sma(close_, period); });
}

Result<Series> OhlcvFrame::ema(std::uint64_t period) {
    return through_cache(key("ema", period), [&] { return vorn::ema(close_, period); });
}

Result<Series> OhlcvFrame::wma(std::uint64_t period) {
    return through_cache(key("wma", period), [&] { return vorn::wma(close_, period); });
}

Result<Series> OhlcvFrame::hma(std::uint64_t period) {
    return through_cache(key("hma", period), [&] { return vorn::hma(close_, period); });
}

Result<Series> OhlcvFrame::rsi(std::uint64_t period) {
    return through_cache(key("rsi", period), [&] { return vorn::rsi(close_, period); });
}

// All three keys carry the same parameter suffix, e.g. "macd_12_26_9", "macd_signal_12_26_9" and
// "macd_hist_12_26_9". take moves the parts in that same order, so each lands under its own key.
Result<std::array<Series, 3>> OhlcvFrame::macd(std::uint64_t fast, std::uint64_t slow, std::uint64_t signal) {
    const std::array keys{key("macd", fast, slow, signal), key("macd_signal", fast, slow, signal),
                          key("macd_hist", fast, slow, signal)};
    return through_cache(keys, [&]() -> Result<std::array<Series, 3>> {
        VORN_TRY_ASSIGN(m, vorn::macd(close_, fast, slow, signal));
        return take(std::move(m.macd), std::move(m.signal), std::move(m.histogram));
    });
}

Result<std::array<Series, 2>> OhlcvFrame::stochastic(std::uint64_t k_period, std::uint64_t smooth_k,
                                                     std::uint64_t d_period) {
    // Keys run k then d, the same order in which take moves the routine's two fields.
    const std::array keys{key("stoch_k", k_period, smooth_k, d_period), key("stoch_d", k_period, smooth_k, d_period)};
    return through_cache(keys, [&]() -> Result<std::array<Series, 2>> {
        VORN_TRY_ASSIGN(s, vorn::stochastic(high_, low_, close_, k_period, smooth_k, d_period));
        return take(std::move(s.k), std::move(s.d));
    });
}

Result<Series> OhlcvFrame::cci(std::uint64_t period) {
    return through_cache(key("cci", period), [&] { return vorn::cci(high_, low_, close_, period); });
}

Result<Series> OhlcvFrame::williams_r(std::uint64_t period) {
    return through_cache(key("willr", period), [&] { return vorn::williams_r(high_, low_, close_, period); });
}

Result<Series> OhlcvFrame::atr(std::uint64_t period) {
    return through_cache(key("atr", period), [&] { return vorn::atr(high_, low_, close_, period); });
}

Result<Series> OhlcvFrame::true_range() {
    // With nothing to vary, the key is a fixed string, and the routine always gets 1 as its last
    // argument here.
    return through_cache(std::string("true_range"), [&] { return vorn::true_range(high_, low_, close_, 1); });
}

// The keys follow the bands by meaning; the result is always (upper, middle, lower).
Result<std::array<Series, 3>> OhlcvFrame::bollinger_bands(std::uint64_t period, double std_dev) {
    // Keys run upper, middle, lower, matching take's order; (20, 2.0) gives "bb_upper_20_2",
    // "bb_mid_20_2" and "bb_lower_20_2".
    const std::array keys{key("bb_upper", period, std_dev), key("bb_mid", period, std_dev),
                          key("bb_lower", period, std_dev)};
    return through_cache(keys, [&]() -> Result<std::array<Series, 3>> {
        VORN_TRY_ASSIGN(b, vorn::bollinger_bands(close_, period, std_dev));
        return take(std::move(b.upper), std::move(b.middle), std::move(b.lower));
    });
}

Result<std::array<Series, 4>> OhlcvFrame::supertrend(std::uint64_t period, double multiplier) {
    // Four keys in the order line, direction, upper, lower, which is the same order take uses for
    // the routine's fields.
    const std::array keys{key("supertrend", period, multiplier), key("supertrend_dir", period, multiplier),
                          key("supertrend_upper", period, multiplier), key("supertrend_lower", period, multiplier)};
    return through_cache(keys, [&]() -> Result<std::array<Series, 4>> {
        VORN_TRY_ASSIGN(s, vorn::supertrend(high_, low_, close_, period, multiplier));
        return take(std::move(s.line), std::move(s.direction), std::move(s.final_upper), std::move(s.final_lower));
    });
}

Result<std::array<Series, 3>> OhlcvFrame::adx(std::uint64_t period) {
    // The ADX line is stored under the bare prefix, e.g. "adx_14", and the two directional lines
    // under their own prefixes.
    const std::array keys{key("adx", period), key("adx_plus_di", period), key("adx_minus_di", period)};
    return through_cache(keys, [&]() -> Result<std::array<Series, 3>> {
        VORN_TRY_ASSIGN(a, vorn::adx(high_, low_, close_, period));
        return take(std::move(a.adx), std::move(a.plus_di), std::move(a.minus_di));
    });
}

Result<Series> OhlcvFrame::obv() {
    // Fixed key, since OBV takes no parameter here.
    return through_cache(std::string("obv"), [&] { return vorn::obv(close_, volume_); });
}

Result<Series> OhlcvFrame::vwap(std::uint64_t period) {
    return through_cache(key("vwap", period), [&] { return vorn::vwap(high_, low_, close_, volume_, period); });
}

Result<Series> OhlcvFrame::mfi(std::uint64_t period) {
    return through_cache(key("mfi", period), [&] { return vorn::mfi(high_, low_, close_, volume_, period); });
}

// Returns a copy of one stored series by its exact key, e.g. "rsi_14"; nothing is computed on a
// miss.
std::optional<Series> OhlcvFrame::get_cached(const std::string& k) const {
    auto it = cache_.find(k);
    if (it == cache_.end()) return std::nullopt;
    return it->second;
}

// Keys come out in the map's iteration order, which depends on this frame's seed and so is not
// stable between frames.
std::vector<std::string> OhlcvFrame::cached_indicators() const {
    std::vector<std::string> keys;
    keys.reserve(cache_.size());
    for (const auto& entry : cache_) keys.push_back(entry.first);
    return keys;
}

// Each call reads or fills the cache, so series already computed are reused. The first failing
// indicator returns its error and skips the rest, while earlier successes stay cached.
Result<std::vector<std::pair<std::string, Series>>> OhlcvFrame::compute_common_indicators() {
    VORN_TRY_ASSIGN(sma20, sma(20));
    VORN_TRY_ASSIGN(ema20, ema(20));
    VORN_TRY_ASSIGN(rsi14, rsi(14));
    VORN_TRY_ASSIGN(m, macd(12, 26, 9));
    VORN_TRY_ASSIGN(atr14, atr(14));
    VORN_TRY_ASSIGN(bb, bollinger_bands(20, 2.0));
    // The names below are display names, not cache keys: "macd" is stored as "macd_12_26_9" and
    // "bb_mid" as "bb_mid_20_2", so these names do not find entries through get_cached.
    std::vector<std::pair<std::string, Series>> out;
    out.reserve(10);
    out.emplace_back("sma_20", std::move(sma20));
    out.emplace_back("ema_20", std::move(ema20));
    out.emplace_back("rsi_14", std::move(rsi14));
    out.emplace_back("macd", std::move(m[0]));
    out.emplace_back("macd_signal", std::move(m[1]));
    out.emplace_back("macd_hist", std::move(m[2]));
    out.emplace_back("atr_14", std::move(atr14));
    out.emplace_back("bb_upper", std::move(bb[0]));
    out.emplace_back("bb_mid", std::move(bb[1]));
    out.emplace_back("bb_lower", std::move(bb[2]));
    return out;
}

}  // namespace vorn

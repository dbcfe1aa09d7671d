// Harmonic (XABCD) patterns: swing highs and lows, nine Fibonacci-ratio
// pattern kinds matched on runs of five alternating swings, their potential
// reversal zones, completion probabilities, targets and stops, and the
// patterns still forming (X, A, B, C found, D not yet).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "errors.hpp"

namespace vorn {

struct SwingPoint {
    std::uint64_t index;
    double price;  // the bar's high for a swing high, its low for a swing low
    bool is_high;
    auto fields() const { return std::tuple{index, price, is_high}; }
};

// Identifiers index the ratio table.
enum class PatternKind : std::uint8_t { Gartley, Bat, Butterfly, Crab, DeepCrab, Shark, Cypher, ThreeDrive, AltBat };
inline constexpr std::size_t kPatternKinds = 9;
const char* pattern_name(PatternKind kind);
const char* pattern_name_zh(PatternKind kind);

// Ratios of one point sequence; absent ones are not part of the pattern.
struct RatioMap {
    std::optional<double> ab_xa, bc_ab, cd_bc, cd_xc, ad_xa;
    bool empty() const { return !ab_xa && !bc_ab && !cd_bc && !cd_xc && !ad_xa; }
};

struct HarmonicPattern {
    PatternKind kind;
    SwingPoint x, a, b, c, d;
    RatioMap ratios;
    bool is_bullish;  // X is a swing low, so D is a low and the move after D is expected up
    const char* name() const { return pattern_name(kind); }
};

struct Prz {
    double high, low, center;
};

struct HarmonicPatternExt {
    std::optional<Prz> prz;
    std::optional<double> stop_loss;
    std::vector<double> target_prices;
    SwingPoint x, a, b, c;
    std::optional<SwingPoint> d;  // none while forming
    RatioMap ratios;
    double probability = 0.0;
    bool complete = false;
    bool is_bullish = false;
    PatternKind kind = PatternKind::Gartley;
};

Result<std::vector<SwingPoint>> detect_swing_points(SeriesView high, SeriesView low, std::uint64_t left_bars,
                                                    std::uint64_t right_bars);
// Complete patterns, sorted by D's bar index (kind order among equals).
Result<std::vector<HarmonicPattern>> detect_all_harmonics(SeriesView high, SeriesView low,
                                                          std::uint64_t left_bars, std::uint64_t right_bars);
// Patterns whose X, A, B, C fit a kind, among the last 50 swing points.
Result<std::vector<HarmonicPatternExt>> detect_forming_patterns(SeriesView high, SeriesView low,
                                                                std::uint64_t left_bars, std::uint64_t right_bars);
Prz calculate_prz(bool x_is_high, bool b_is_high, PatternKind kind, double x, double a, double b, double c);
double calc_completion_probability(const RatioMap& ratios, PatternKind kind);

// What the module functions compute. A per-bar series set: (signals, prz_upper, prz_lower, probability).
struct HarmonicSignals {
    Series signals, prz_upper, prz_lower, probability;
    auto fields() const { return std::tie(signals, prz_upper, prz_lower, probability); }
};
Result<HarmonicSignals> harmonics(SeriesView high, SeriesView low, SeriesView close,
                                  std::uint64_t left_bars, std::uint64_t right_bars, double min_probability);
Result<std::vector<HarmonicPatternExt>> harmonics_patterns(SeriesView high, SeriesView low,
                                                           std::uint64_t left_bars, std::uint64_t right_bars,
                                                           bool include_forming);

}  // namespace vorn

// Candlestick pattern detectors. Each returns a series of the input's length
// holding +1.0 (bullish, or present), -1.0 (bearish) or 0.0 at the bar where
// the pattern completes; multi-bar detectors put NaN or 0.0 in front of the
// first bar a pattern can end on. No detector looks at a trend.
#pragma once

#include <cstdint>

#include "errors.hpp"

namespace vorn {

// The six detectors from doji to highwave share one signature: the four price series plus a
// body_threshold double. They return Result<Series>, so unlike the bare Series functions further
// down they have an error path.
Result<Series> doji(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                    double body_threshold);
Result<Series> dragonfly_doji(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                              double body_threshold);
Result<Series> gravestone_doji(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                               double body_threshold);
Result<Series> long_legged_doji(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                                double body_threshold);
Result<Series> rickshaw_man(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                            double body_threshold);
Result<Series> highwave(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                        double body_threshold);
// spinning_top through takuri take no threshold argument, so the caller cannot tune any body-size
// cut-off they use.
Result<Series> spinning_top(SeriesView open, SeriesView high, SeriesView low, SeriesView close);
Result<Series> marubozu(SeriesView open, SeriesView high, SeriesView low, SeriesView close);
Result<Series> closing_marubozu(SeriesView open, SeriesView high, SeriesView low, SeriesView close);
Result<Series> belthold(SeriesView open, SeriesView high, SeriesView low, SeriesView close);
Result<Series> takuri(SeriesView open, SeriesView high, SeriesView low, SeriesView close);
// Hammer shapes carry the colour of the body; hanging man and shooting star
// are the same shapes with a fixed bearish sign.
Result<Series> hammer(SeriesView open, SeriesView high, SeriesView low, SeriesView close);
Result<Series> inverted_hammer(SeriesView open, SeriesView high, SeriesView low, SeriesView close);
Result<Series> hanging_man(SeriesView open, SeriesView high, SeriesView low, SeriesView close);
Result<Series> shooting_star(SeriesView open, SeriesView high, SeriesView low, SeriesView close);
// Compared with the mean body of the `lookback` bars before each bar.
Result<Series> long_line(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                         std::uint64_t lookback);
// short_line takes the same unsigned lookback as long_line, so the type rules out a negative
// window.
Result<Series> short_line(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                          std::uint64_t lookback);

// The engulfing and plain harami detectors see only open and close, so they can compare only the
// two bodies; wicks cannot enter their tests.
Result<Series> bullish_engulfing(SeriesView open, SeriesView close);
Result<Series> bearish_engulfing(SeriesView open, SeriesView close);
Result<Series> bullish_harami(SeriesView open, SeriesView close);
Result<Series> bearish_harami(SeriesView open, SeriesView close);
// harami_cross adds high, low and a body_threshold, the same extra parameter the doji detectors
// take.
Result<Series> harami_cross(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                            double body_threshold);
// piercing_pattern reads low but not high, so of the wicks only the lows can enter its test.
Result<Series> piercing_pattern(SeriesView open, SeriesView low, SeriesView close);
// dark_cloud_cover reads high but not low, the mirror of piercing_pattern's inputs.
Result<Series> dark_cloud_cover(SeriesView open, SeriesView high, SeriesView close);
// inneck and onneck take a tolerance double where the doji-based detectors take a body_threshold.
Result<Series> inneck(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                      double tolerance);
Result<Series> onneck(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                      double tolerance);
Result<Series> thrusting(SeriesView open, SeriesView high, SeriesView low, SeriesView close);
Result<Series> kicking(SeriesView open, SeriesView high, SeriesView low, SeriesView close);
Result<Series> doji_star(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                         double body_threshold);
Result<Series> matching_low(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                            double tolerance);
// tweezers_top reads high but not low and tweezers_bottom low but not high, each with its own
// tolerance.
Result<Series> tweezers_top(SeriesView open, SeriesView high, SeriesView close, double tolerance);
Result<Series> tweezers_bottom(SeriesView open, SeriesView low, SeriesView close, double tolerance);
// Unvalidated: works on the common length of open and close, ignores high and low.
Series counterattack(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                     double tolerance);
// homing_pigeon returns Result<Series>, whereas counterattack just above returns a bare Series
// with no error path.
Result<Series> homing_pigeon(SeriesView open, SeriesView high, SeriesView low, SeriesView close);
Result<Series> separating_lines(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                                double tolerance);

// Unvalidated: works on the common length of high and low.
Series hikkake(SeriesView high, SeriesView low);
// The same, with open and close accepted and ignored.
Series hikkake(SeriesView open, SeriesView high, SeriesView low, SeriesView close);
// The bar after a hikkake whose close moves in the hikkake's direction.
Result<Series> hikkake_mod(SeriesView open, SeriesView high, SeriesView low, SeriesView close);
// tristar takes a body_threshold like the doji detectors; of the star detectors below, only the
// doji-star pair does the same, while morning_star and evening_star take none.
Result<Series> tristar(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                       double body_threshold);
Result<Series> morning_star(SeriesView open, SeriesView high, SeriesView low, SeriesView close);
Result<Series> evening_star(SeriesView open, SeriesView high, SeriesView low, SeriesView close);
Result<Series> morning_doji_star(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                                 double body_threshold);
Result<Series> evening_doji_star(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                                 double body_threshold);
// abandoned_baby also takes a body_threshold, the same argument as the doji detectors.
Result<Series> abandoned_baby(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                              double body_threshold);
Result<Series> three_inside(SeriesView open, SeriesView high, SeriesView low, SeriesView close);
Result<Series> three_outside(SeriesView open, SeriesView high, SeriesView low, SeriesView close);
Result<Series> advance_block(SeriesView open, SeriesView high, SeriesView low, SeriesView close);
Result<Series> stalled_pattern(SeriesView open, SeriesView high, SeriesView low, SeriesView close);
// stick_sandwich is the only detector from three_inside to falling_three_methods with an extra
// argument, a tolerance; the rest take the four price series alone.
Result<Series> stick_sandwich(SeriesView open, SeriesView high, SeriesView low, SeriesView close,
                              double tolerance);
Result<Series> unique_3_river(SeriesView open, SeriesView high, SeriesView low, SeriesView close);
Result<Series> gap_sidesidewhite(SeriesView open, SeriesView high, SeriesView low, SeriesView close);
// three_black_crows reads low but not high, and three_white_soldiers high but not low, so each
// sees only one side of the wicks.
Result<Series> three_black_crows(SeriesView open, SeriesView low, SeriesView close);
Result<Series> three_white_soldiers(SeriesView open, SeriesView high, SeriesView close);
Result<Series> upside_gap_two_crows(SeriesView open, SeriesView high, SeriesView low, SeriesView close);
Result<Series> identical_three_crows(SeriesView open, SeriesView high, SeriesView low,
                                     SeriesView close);
Result<Series> xside_gap_3_methods(SeriesView open, SeriesView high, SeriesView low, SeriesView close);
Result<Series> concealing_baby_swallow(SeriesView open, SeriesView high, SeriesView low,
                                       SeriesView close);
Result<Series> ladder_bottom(SeriesView open, SeriesView high, SeriesView low, SeriesView close);
// mat_hold through falling_three_methods take only the four price series, with no threshold,
// tolerance or lookback, and return Result<Series> like most detectors here.
Result<Series> mat_hold(SeriesView open, SeriesView high, SeriesView low, SeriesView close);
Result<Series> breakaway(SeriesView open, SeriesView high, SeriesView low, SeriesView close);
Result<Series> rising_three_methods(SeriesView open, SeriesView high, SeriesView low,
                                    SeriesView close);
Result<Series> falling_three_methods(SeriesView open, SeriesView high, SeriesView low,
                                     SeriesView close);

}  // namespace vorn

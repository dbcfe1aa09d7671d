/*
 * Registers the Parabolic SAR variants with Python. One routine is exposed under two names,
 * py_psar and py_parabolic_sar, with one shared text. The other two rows bind a high/low-only sar
 * and an extended sarext that has separate long and short factors.
 */
#include "indicators/sar.hpp"
#include "python/call.hpp"

namespace vorn::py {
namespace {

// Shared by both psar rows so the two names document the same behaviour.
const char kPsarText[] =
    "Parabolic SAR started from the first two closes (long when close[1] > close[0]). The stop moves toward the "
    "extreme point by an acceleration factor that grows by af_increment on each new extreme, up to af_max; it is "
    "limited by the two previous lows (highs) before the reversal test. Returns (sar, trend); trend is 1.0 long, "
    "-1.0 short. No NaN positions.";

// In all rows the factor starts at 0.02, grows by 0.02 and is capped at 0.2 unless given. For
// sarext, start_value 0 selects the first low and offset_on_reverse 0 adds no gap at a reversal.
const Function kRows[] = {
    def<&psar>("py_psar", doc("py_psar(high, low, close, af_initial=0.02, af_increment=0.02, af_max=0.2)", kPsarText),
               "high", "low", "close", nullable("af_init", 0.02), nullable("af_increment", 0.02),
               nullable("af_max", 0.2)),
    def<&psar>("py_parabolic_sar",
               doc("py_parabolic_sar(high, low, close, af_init=0.02, af_increment=0.02, af_max=0.2)", kPsarText),
               "high", "low", "close", nullable("af_init", 0.02), nullable("af_increment", 0.02),
               nullable("af_max", 0.2)),
    def<&sar>("py_sar", doc("py_sar(high, low, acceleration=0.02, maximum=0.2)",
                            "Parabolic SAR from high and low only, started from the mid-prices of bars 0 and 1; the "
                            "factor starts at and grows by `acceleration` up to `maximum`. NaN at index 0."),
              "high", "low", nullable("acceleration", 0.02), nullable("maximum", 0.2)),
    def<&sarext>("py_sarext",
                 doc("py_sarext(high, low, start_value, offset_on_reverse, af_init_long, af_long, af_max_long, "
                     "af_init_short, af_short, af_max_short)",
                     "Extended parabolic SAR with separate long and short factors. The walk starts long at "
                     "start_value (0 selects the first low); on a reversal the level jumps to the extreme point "
                     "plus (into a short) or minus (into a long) offset_on_reverse. The output is the stop level "
                     "itself in both directions. None selects 0, 0, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2."),
                 "high", "low", nullable("start_value", 0.0), nullable("offset_on_reverse", 0.0),
                 nullable("af_init_long", 0.02), nullable("af_long", 0.02), nullable("af_max_long", 0.2),
                 nullable("af_init_short", 0.02), nullable("af_short", 0.02), nullable("af_max_short", 0.2)),
};
// Registers the four rows with the module.
const Registrar registrar(kRows);

}  // namespace
}  // namespace vorn::py

/*
 * Registers the cycle family of module functions: dominant cycle period and phase, phasor, sine,
 * trend mode and the MESA-style average pair. Each row binds an indicator routine to its Python
 * name, its argument names and a docstring. The first five docstrings end with a shared note, so
 * the results that differ from other libraries are explained where users read them. The row table
 * is handed to a Registrar built at namespace scope, so the rows are registered during static
 * initialisation without any call from elsewhere.
 */
#include "indicators/cycle.hpp"
#include "python/call.hpp"

namespace vorn::py {
namespace {

// Said in every docstring of the family: users comparing with other libraries
// would otherwise take the fixed-clamp behaviour for a fault.
#define VORN_CHAIN_NOTE                                                                                        \
    " This is the library's own fixed filter chain (weights 1-2-3-3-2-1 over every other bar, a quadrature "  \
    "split, a 4-3-2-1 smoothing; the period step takes the arctangent of the product I2*Q2), not the "          \
    "published Hilbert transform of other libraries: on price-level data the dominant period sits at its "      \
    "lower clamp of 6 bars, so the results differ from theirs by design."

// The template argument names the C++ routine, and the strings after the docstring name its
// arguments in order. nullable arguments accept None and then take the shown default. For example,
// py_mama(values, None, None) runs with fast_limit 0.5 and slow_limit 0.05, which by its docstring
// gives a fixed alpha of 0.5 / 6, about 0.083. The five filter-chain functions take only values,
// and each leaves positions 0..31 NaN, except trend mode, which leaves 0..62 NaN.
const Function kRows[] = {
    def<&ht_dcperiod>("py_ht_dcperiod", doc("py_ht_dcperiod(values)",
                                            "Dominant cycle period, smoothed 1-2-1 and clamped to 6..50 bars; NaN at "
                                            "positions 0..31." VORN_CHAIN_NOTE),
                      "values"),
    def<&ht_dcphase>("py_ht_dcphase", doc("py_ht_dcphase(values)",
                                          "Dominant cycle phase in degrees, atan(Q2 / I2) shifted into [0, 90) or "
                                          "(270, 360); 0 where I2 is zero; NaN at positions 0..31." VORN_CHAIN_NOTE),
                     "values"),
    def<&ht_phasor>("py_ht_phasor", doc("py_ht_phasor(values)",
                                        "Phasor components of the filter chain. Returns (inphase, quadrature); NaN at "
                                        "positions 0..31." VORN_CHAIN_NOTE),
                    "values"),
    def<&ht_sine>("py_ht_sine", doc("py_ht_sine(values)",
                                    "Sine wave of the dominant cycle phase. Returns (sine, leadsine), the lead being "
                                    "45 degrees ahead; NaN at positions 0..31." VORN_CHAIN_NOTE),
                  "values"),
    def<&ht_trendmode>("py_ht_trendmode",
                       doc("py_ht_trendmode(values)",
                           "Trend versus cycle mode: 1.0 trending, 0.0 cycling, counted from the dominant cycle "
                           "period (long or lengthening periods count up, periods under 15 count down); needs 63 "
                           "values, NaN at positions 0..62. With the period at its lower clamp, as on price-level "
                           "data, the mode stays 0.0." VORN_CHAIN_NOTE),
                       "values"),
    def<&mama>("py_mama", doc("py_mama(values, fast_limit, slow_limit)",
                              "MESA-style adaptive average pair. Returns (mama, fama); no NaN positions. The period "
                              "estimate of this definition is clamped back to 6 on every bar, so alpha is always "
                              "fast_limit / 6 (limited to slow_limit..fast_limit): MAMA is a fixed exponential "
                              "average and FAMA one at half that alpha, not the published adaptive variant. Limits "
                              "lie in [0, 1] with slow_limit <= fast_limit; None selects 0.5 and 0.05."),
               "values", nullable("fast_limit", 0.5), nullable("slow_limit", 0.05)),
};
// Namespace-scope object whose constructor receives kRows. Within one file, statics are
// initialised in declaration order, so the table is already built when this runs.
const Registrar registrar(kRows);

#undef VORN_CHAIN_NOTE

}  // namespace
}  // namespace vorn::py

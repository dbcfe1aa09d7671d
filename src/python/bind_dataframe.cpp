/*
 * Exposes OhlcvFrame to Python as a class. It has a constructor from six columns, length and
 * emptiness queries, indicator methods that store each result under a key, and methods to read,
 * list or clear the stored series. The description is one ClassInfo built on first request inside
 * OhlcvFrameClass::info(). The ClassRegistrar registers class_type for that adapter under the name
 * OhlcvFrame. A Python call goes through the method<> adapter to the OhlcvFrame member named in
 * its row, and the row's trailing strings are the argument names.
 */
#include "dataframe.hpp"
#include "python/object.hpp"

namespace vorn::py {
namespace {

// Free function over size() that returns a fixed 64-bit count. It is bound as the len method and
// is also passed as the last ClassInfo field, so both read the same count.
std::uint64_t frame_len(const OhlcvFrame& f) { return f.size(); }

// Adapter that class_type is instantiated with: value_type names the wrapped C++ type, and info()
// gives the Python-facing description.
struct OhlcvFrameClass {
    using value_type = OhlcvFrame;
    static const ClassInfo<OhlcvFrame>& info() {
        // A function-local static, so the table is built once, on the first call to info(), and
        // the returned reference stays valid for the process. The fields follow ClassInfo's order:
        // name, docstring, constructor, method list, an empty property list, no repr function, and
        // the length function. Result keys follow the method and its parameters, as the docstrings
        // state. For example, sma(20) stores under sma_20, williams_r(14) under willr_14, and
        // vwap(0) under vwap_0 for the cumulative variant.
        static const ClassInfo<OhlcvFrame> i{
            "OhlcvFrame",
            doc("OhlcvFrame(timestamps, open, high, low, close, volume)",
                "One data set of bars. Indicator methods compute on its columns with the same routines as the module "
                "functions and remember each result under a key built from the method and its parameters "
                "(\"sma_20\", \"bb_upper_20_2\", ...): asking again returns a copy of the stored series."),
            ctor<&OhlcvFrame::create>("timestamps", "open", "high", "low", "close", "volume"),
            {
                method<&frame_len>("len", doc("len($self)", "Number of bars.")),
                method<&OhlcvFrame::empty>("is_empty", doc("is_empty($self)", "True when the frame has no bar.")),
                method<&OhlcvFrame::sma>("sma", doc("sma($self, period)", "Simple moving average of close (key sma_{period})."), "period"),
                method<&OhlcvFrame::ema>("ema", doc("ema($self, period)", "Exponential moving average of close (key ema_{period})."), "period"),
                method<&OhlcvFrame::wma>("wma", doc("wma($self, period)", "Weighted moving average of close (key wma_{period})."), "period"),
                method<&OhlcvFrame::hma>("hma", doc("hma($self, period)", "Hull moving average of close (key hma_{period})."), "period"),
                method<&OhlcvFrame::rsi>("rsi", doc("rsi($self, period)", "Relative strength index of close, as py_rsi (key rsi_{period})."), "period"),
                method<&OhlcvFrame::macd>("macd", doc("macd($self, fast, slow, signal)", "MACD of close, as py_macd. Returns (macd, signal, histogram)."),
                                          "fast", "slow", "signal"),
                method<&OhlcvFrame::stochastic>("stochastic", doc("stochastic($self, k_period, smooth_k, d_period)", "Stochastic oscillator, as py_stochastic. Returns (%K, %D)."),
                                                "k_period", "smooth_k", "d_period"),
                method<&OhlcvFrame::cci>("cci", doc("cci($self, period)", "Commodity channel index, as py_cci (key cci_{period})."), "period"),
                method<&OhlcvFrame::williams_r>("williams_r", doc("williams_r($self, period)", "Williams %R, as py_williams_r (key willr_{period})."), "period"),
                method<&OhlcvFrame::atr>("atr", doc("atr($self, period)", "Average true range, as py_atr (key atr_{period})."), "period"),
                method<&OhlcvFrame::true_range>("true_range", doc("true_range($self)", "True range with drift 1, as py_true_range (key true_range).")),
                method<&OhlcvFrame::bollinger_bands>("bollinger_bands", doc("bollinger_bands($self, period, std_dev)", "Bollinger bands of close, as py_bollinger_bands with std_dev as the band multiplier. Returns (upper, middle, lower)."),
                                                     "period", "std_dev"),
                method<&OhlcvFrame::supertrend>("supertrend", doc("supertrend($self, period, multiplier)", "SuperTrend, as py_supertrend. Returns (supertrend, direction, final_upper, final_lower)."),
                                                "period", "multiplier"),
                method<&OhlcvFrame::adx>("adx", doc("adx($self, period)", "Average directional index, as py_adx. Returns (adx, plus_di, minus_di)."), "period"),
                method<&OhlcvFrame::obv>("obv", doc("obv($self)", "On-balance volume, as py_obv (key obv).")),
                method<&OhlcvFrame::vwap>("vwap", doc("vwap($self, period)", "Volume-weighted average price, as py_vwap with its period (0: cumulative; key vwap_{period})."), "period"),
                method<&OhlcvFrame::mfi>("mfi", doc("mfi($self, period)", "Money flow index, as py_mfi (key mfi_{period})."), "period"),
                method<&OhlcvFrame::get_cached>("get_cached", doc("get_cached($self, name)", "A copy of the series stored under the key, or None."), "name"),
                method<&OhlcvFrame::cached_indicators>("cached_indicators", doc("cached_indicators($self)", "The keys of every stored series, in no particular order.")),
                method<&OhlcvFrame::clear_cache>("clear_cache", doc("clear_cache($self)", "Forget every stored series.")),
                method<&OhlcvFrame::compute_common_indicators>("compute_common_indicators",
                    doc("compute_common_indicators($self)", "SMA 20, EMA 20, RSI 14, MACD (12, 26, 9), ATR 14 and Bollinger bands (20, 2), each stored under its key. Returns a dict with the keys sma_20, ema_20, rsi_14, macd, macd_signal, macd_hist, atr_14, bb_upper, bb_mid, bb_lower.")),
            },
            {},
            nullptr,
            &frame_len,
        };
        return i;
    }
};

// One-row table pairing the Python class name with the class_type instantiation that builds it.
// The registrar on the next line receives it during static initialisation.
const ClassDef kClasses[] = {{"OhlcvFrame", &class_type<OhlcvFrameClass>}};
const ClassRegistrar registrar(kClasses);

}  // namespace
}  // namespace vorn::py

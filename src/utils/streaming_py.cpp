// Python classes of the streaming engines.
#include "python/object.hpp"
#include "utils/streaming.hpp"

#include <algorithm>

namespace vorn::py {
namespace {

// Declared ahead so the ClassInstance specialisations below can name these tags before their
// definitions; InstanceOf touches a tag only inside its member functions, and those are
// instantiated only when used, by which point the tag is complete.
struct AdaptiveRsiClass;
struct EnsembleClass;
struct EnsembleResultClass;
struct MLSuperTrendClass;
struct MLResultClass;
struct AISuperTrendClass;
struct AIResultClass;

// Exactly four weights, from any sequence of numbers; another length fails in conversion.
struct WeightsArg {
    // Value-initialised, so a fresh WeightsArg holds zeros until Loader<WeightsArg> copies a
    // sequence in. The array's length decides how many numbers the loader accepts.
    EnsembleWeights values{};
};

}  // namespace

// Ties a C++ type to the Python class of Tag. make wraps v in a new instance through
// new_instance<Tag>, and name reports the name that the tag's ClassInfo was built with.
template <class Tag, class T> struct InstanceOf {
    static PyObject* make(const T& v) { return new_instance<Tag>(v); }
    // Calling info() builds the tag's static ClassInfo on first use, so this returns the same
    // string as that ClassInfo's first field.
    static std::string name() { return Tag::info().name; }
};
// These cover the three engines that have a with_defaults static method and their three result
// types, giving each of these C++ types the Python class it is made as.
template <> struct ClassInstance<OnlineMLSuperTrend> : InstanceOf<MLSuperTrendClass, OnlineMLSuperTrend> {};
template <> struct ClassInstance<OnlineAISuperTrendML> : InstanceOf<AISuperTrendClass, OnlineAISuperTrendML> {};
template <> struct ClassInstance<OnlineEnsembleSignal> : InstanceOf<EnsembleClass, OnlineEnsembleSignal> {};
// Result types map to classes built with no_ctor, so their instances come only through make, never
// from a Python call.
template <> struct ClassInstance<MLSuperTrendResult> : InstanceOf<MLResultClass, MLSuperTrendResult> {};
template <> struct ClassInstance<AISuperTrendMLResult> : InstanceOf<AIResultClass, AISuperTrendMLResult> {};
template <> struct ClassInstance<EnsembleSignalResult> : InstanceOf<EnsembleResultClass, EnsembleSignalResult> {};

// Converts the Python weights argument: any object load_series accepts, holding exactly as many
// numbers as EnsembleWeights.
template <> struct Loader<WeightsArg> {
    WeightsArg value;
    bool load(PyObject* o) {
        Series s;
        // A failure in load_series is passed on as false, with no further message added here.
        if (!load_series(o, s)) return false;
        // Example: [0.4, 0.3, 0.2] has size 3 against 4, so loading fails with TypeError "expected
        // a sequence of 4 numbers, got 3". Five numbers fail the same way.
        if (s.size() != value.values.size()) {
            PyErr_Format(PyExc_TypeError, "expected a sequence of 4 numbers, got %zu", s.size());
            return false;
        }
        // The lengths are equal here, so the copy fills the array exactly, keeping the sequence's
        // order: rsi, macd, stochastic, trend, as the class docstring orders them.
        std::copy(s.begin(), s.end(), value.values.begin());
        return true;
    }
    // Ignores the Default it is given and puts back the zero-initialised weights.
    void set_default(const Default&) { value = {}; }
    const WeightsArg& get() const { return value; }
};

namespace {

// Signature lines shared by every update docstring. Engines fed one number take value; engines fed
// bars take high, low and close in that order, matching the argument names each update binding
// lists.
const char* const kUpdateValue = "update($self, value)";
const char* const kUpdateBar = "update($self, high, low, close)";


// Python class OnlineSMA over OnlineSma. It takes a required period and binds update for one
// value, reset, and three queries on the window.
struct SmaClass {
    using value_type = OnlineSma;
    static const ClassInfo<OnlineSma>& info() {
        // A function-local static: built once on the first call, with initialisation the language
        // makes thread-safe, and the same object is returned after that. Positional fields run
        // name, docstring, constructor, methods, properties; the trailing {} leaves properties
        // empty.
        static const ClassInfo<OnlineSma> i{
            "OnlineSMA",
            doc("OnlineSMA(period)", "Simple moving average fed one value at a time."),
            ctor<&OnlineSma::make>("period"),
            {method<&OnlineSma::update>("update", doc(kUpdateValue, "Returns the average or None if not ready"),
                                        "value"),
             method<&OnlineSma::reset>("reset", doc("reset($self)", "Back to the just-constructed state.")),
             method<&OnlineSma::len>("len", doc("len($self)", "Number of values in the window.")),
             method<&OnlineSma::is_empty>("is_empty", doc("is_empty($self)", "True when the window is empty.")),
             method<&OnlineSma::force_recalculate>(
                 "force_recalculate",
                 doc("force_recalculate($self)", "Recompute the window sum from scratch (full window only)."))},
            {},
        };
        return i;
    }
};

// OnlineEMA has the same layout as OnlineSMA, with is_ready in place of the window queries and no
// force_recalculate.
struct EmaClass {
    using value_type = OnlineEma;
    static const ClassInfo<OnlineEma>& info() {
        static const ClassInfo<OnlineEma> i{
            "OnlineEMA",
            doc("OnlineEMA(period)",
                "Exponential moving average fed one value at a time, seeded with the mean of the first period "
                "values."),
            ctor<&OnlineEma::make>("period"),
            {method<&OnlineEma::update>("update", doc(kUpdateValue, "Returns the average or None if not ready"),
                                        "value"),
             method<&OnlineEma::reset>("reset", doc("reset($self)", "Back to the just-constructed state.")),
             method<&OnlineEma::is_ready>("is_ready", doc("is_ready($self)", "True once the seed is complete."))},
            {},
        };
        return i;
    }
};

// OnlineRSI binds only update and reset; there is no is_ready binding, so a caller sees readiness
// only through update's result.
struct RsiClass {
    using value_type = OnlineRsi;
    static const ClassInfo<OnlineRsi>& info() {
        static const ClassInfo<OnlineRsi> i{
            "OnlineRSI",
            doc("OnlineRSI(period)", "Wilder's relative strength index fed one value at a time."),
            ctor<&OnlineRsi::make>("period"),
            {method<&OnlineRsi::update>("update", doc(kUpdateValue, "Returns the RSI or None if not ready"), "value"),
             method<&OnlineRsi::reset>("reset", doc("reset($self)", "Back to the just-constructed state."))},
            {},
        };
        return i;
    }
};

// OnlineATR is fed bars: its update binding names three arguments, high, low and close, in the
// order kUpdateBar shows.
struct AtrClass {
    using value_type = OnlineAtr;
    static const ClassInfo<OnlineAtr>& info() {
        static const ClassInfo<OnlineAtr> i{
            "OnlineATR",
            doc("OnlineATR(period)", "Average true range (Wilder smoothing) fed one bar at a time."),
            ctor<&OnlineAtr::make>("period"),
            {method<&OnlineAtr::update>("update", doc(kUpdateBar, "Returns the ATR or None if not ready"), "high",
                                        "low", "close"),
             method<&OnlineAtr::reset>("reset", doc("reset($self)", "Back to the just-constructed state.")),
             method<&OnlineAtr::is_ready>("is_ready", doc("is_ready($self)", "True once the seed is complete."))},
            {},
        };
        return i;
    }
};

// Each opt gives a keyword and its default, in the order make takes its parameters. For example,
// OnlineMACD(fast=5) reaches make as (5, 26, 9).
struct MacdClass {
    using value_type = OnlineMacd;
    static const ClassInfo<OnlineMacd>& info() {
        static const ClassInfo<OnlineMacd> i{
            "OnlineMACD",
            doc("OnlineMACD(fast=12, slow=26, signal=9)",
                "MACD fed one value at a time; the slow average starts once the fast one is ready."),
            ctor<&OnlineMacd::make>(opt("fast", 12), opt("slow", 26), opt("signal", 9)),
            {method<&OnlineMacd::update>("update",
                                         doc(kUpdateValue, "Returns (MACD, Signal, Histogram) or None if not ready"),
                                         "value"),
             method<&OnlineMacd::reset>("reset", doc("reset($self)", "Back to the just-constructed state."))},
            {},
        };
        return i;
    }
};

// OnlineBollingerBands mixes an integer default (period 20) with a floating one (std_dev 2.0).
// Like OnlineSMA, it binds force_recalculate next to update and reset.
struct BollingerClass {
    using value_type = OnlineBollingerBands;
    static const ClassInfo<OnlineBollingerBands>& info() {
        static const ClassInfo<OnlineBollingerBands> i{
            "OnlineBollingerBands",
            doc("OnlineBollingerBands(period=20, std_dev=2.0)",
                "Bollinger bands (population deviation) fed one value at a time."),
            ctor<&OnlineBollingerBands::make>(opt("period", 20), opt("std_dev", 2.0)),
            {method<&OnlineBollingerBands::update>(
                 "update", doc(kUpdateValue, "Returns (Upper, Middle, Lower) or None if not ready"), "value"),
             method<&OnlineBollingerBands::reset>("reset", doc("reset($self)", "Back to the just-constructed state.")),
             method<&OnlineBollingerBands::force_recalculate>(
                 "force_recalculate",
                 doc("force_recalculate($self)", "Recompute the window moments from scratch (full window only)."))},
            {},
        };
        return i;
    }
};

// Three integer defaults, 14, 3 and 3, fill k_period, smooth_k and d_period when they are omitted,
// so OnlineStochastic() needs no arguments.
struct StochasticClass {
    using value_type = OnlineStochastic;
    static const ClassInfo<OnlineStochastic>& info() {
        static const ClassInfo<OnlineStochastic> i{
            "OnlineStochastic",
            doc("OnlineStochastic(k_period=14, smooth_k=3, d_period=3)",
                "Slow stochastic oscillator fed one bar at a time."),
            ctor<&OnlineStochastic::make>(opt("k_period", 14), opt("smooth_k", 3), opt("d_period", 3)),
            {method<&OnlineStochastic::update>("update", doc(kUpdateBar, "Returns (%K, %D) or None if not ready"),
                                               "high", "low", "close"),
             method<&OnlineStochastic::reset>("reset", doc("reset($self)", "Back to the just-constructed state."))},
            {},
        };
        return i;
    }
};

// Besides update and reset, OnlineSuperTrend binds current_trend, which reads the direction kept
// between updates without feeding a bar.
struct SuperTrendClass {
    using value_type = OnlineSuperTrend;
    static const ClassInfo<OnlineSuperTrend>& info() {
        static const ClassInfo<OnlineSuperTrend> i{
            "OnlineSuperTrend",
            doc("OnlineSuperTrend(period=10, multiplier=3.0)", "SuperTrend fed one bar at a time."),
            ctor<&OnlineSuperTrend::make>(opt("period", 10), opt("multiplier", 3.0)),
            {method<&OnlineSuperTrend::update>(
                 "update",
                 doc(kUpdateBar,
                     "Returns (supertrend_value, trend_direction) or None if not ready\n"
                     "trend_direction: 1 = uptrend, -1 = downtrend"),
                 "high", "low", "close"),
             method<&OnlineSuperTrend::reset>("reset", doc("reset($self)", "Back to the just-constructed state.")),
             method<&OnlineSuperTrend::current_trend>(
                 "current_trend", doc("current_trend($self)", "The last direction: 1, -1, or 0 before the first."))},
            {},
        };
        return i;
    }
};

// OnlineAdaptiveRSI takes three integer defaults, 7, 21 and 14. Its update reports the look-back
// it used next to the RSI value.
struct AdaptiveRsiClass {
    using value_type = OnlineAdaptiveRsi;
    static const ClassInfo<OnlineAdaptiveRsi>& info() {
        static const ClassInfo<OnlineAdaptiveRsi> i{
            "OnlineAdaptiveRSI",
            doc("OnlineAdaptiveRSI(min_period=7, max_period=21, volatility_period=14)",
                "RSI whose look-back shortens when recent moves are large against their peak."),
            ctor<&OnlineAdaptiveRsi::make>(opt("min_period", 7), opt("max_period", 21), opt("volatility_period", 14)),
            {method<&OnlineAdaptiveRsi::update>(
                 "update", doc(kUpdateValue, "Returns (adaptive_rsi, effective_period) or None if not ready"), "value"),
             method<&OnlineAdaptiveRsi::reset>("reset", doc("reset($self)", "Back to the just-constructed state."))},
            {},
        };
        return i;
    }
};

// Adapter between the Python-facing arguments and OnlineEnsembleSignal::make. Its parameters must
// stay in the same order as the twelve opt entries in EnsembleClass, since ctor binds them by
// position.
Result<OnlineEnsembleSignal> make_ensemble(std::uint64_t rsi_period, std::uint64_t macd_fast, std::uint64_t macd_slow,
                                           std::uint64_t macd_signal, std::uint64_t stoch_k, std::uint64_t stoch_smooth,
                                           std::uint64_t stoch_d, std::uint64_t supertrend_period,
                                           double supertrend_multiplier, const std::optional<WeightsArg>& weights,
                                           double overbought, double oversold) {
    // Starts empty, so weights=None reaches make as an empty optional. A loaded sequence passes
    // its four numbers: (1, 1, 2, 0) becomes {1, 1, 2, 0}.
    std::optional<EnsembleWeights> w;
    if (weights) w = weights->values;
    // Whatever make returns, success or failure, is handed back unchanged inside the Result.
    return OnlineEnsembleSignal::make(rsi_period, macd_fast, macd_slow, macd_signal, stoch_k, stoch_smooth, stoch_d,
                                      supertrend_period, supertrend_multiplier, w, overbought, oversold);
}

// OnlineEnsembleSignal is fed bars and also exposes with_defaults as a static method, which builds
// the engine without passing any arguments.
struct EnsembleClass {
    using value_type = OnlineEnsembleSignal;
    static const ClassInfo<OnlineEnsembleSignal>& info() {
        // Designated initialisers let this ClassInfo set .statics; the classes built positionally
        // above leave that field at its default.
        static const ClassInfo<OnlineEnsembleSignal> i{
            .name = "OnlineEnsembleSignal",
            .docstring = doc("OnlineEnsembleSignal(rsi_period=14, macd_fast=12, macd_slow=26, macd_signal=9, "
                             "stoch_k=14, stoch_smooth=3, stoch_d=3, supertrend_period=10, "
                             "supertrend_multiplier=3.0, weights=None, overbought=70.0, oversold=30.0)",
                             "Weighted vote of RSI, MACD, stochastic and SuperTrend, fed one bar at a time. "
                             "weights: (rsi, macd, stochastic, trend), None for equal weights."),
            .ctor = ctor<&make_ensemble>(opt("rsi_period", 14), opt("macd_fast", 12), opt("macd_slow", 26),
                                         opt("macd_signal", 9), opt("stoch_k", 14), opt("stoch_smooth", 3),
                                         opt("stoch_d", 3), opt("supertrend_period", 10),
                                         opt("supertrend_multiplier", 3.0), opt_nullable("weights", Default{}),
                                         opt("overbought", 70.0), opt("oversold", 30.0)),
            .methods = {method<&OnlineEnsembleSignal::update>(
                            "update", doc(kUpdateBar, "Returns EnsembleSignalResult or None if not ready"), "high",
                            "low", "close"),
                        method<&OnlineEnsembleSignal::reset>("reset",
                                                             doc("reset($self)", "Back to the just-constructed state."))},
            .properties = {},
            .statics = {static_method<&OnlineEnsembleSignal::with_defaults>(
                "with_defaults", doc("with_defaults()", "The engine with every default."))},
        };
        return i;
    }
};

// Read-only view of one ensemble result. It has no constructor and no methods, only properties.
struct EnsembleResultClass {
    using value_type = EnsembleSignalResult;
    static const ClassInfo<EnsembleSignalResult>& info() {
        // no_ctor and the empty method list leave only the six read-only members, each reading the
        // field of the same name from the wrapped EnsembleSignalResult.
        static const ClassInfo<EnsembleSignalResult> i{
            "EnsembleSignalResult",
            doc("EnsembleSignalResult(signal, rsi_contrib, macd_contrib, stoch_contrib, trend_contrib, confidence)",
                "One OnlineEnsembleSignal result (read only; not constructible)."),
            no_ctor(),
            {},
            {readonly_member<&EnsembleSignalResult::signal>("signal"),
             readonly_member<&EnsembleSignalResult::rsi_contrib>("rsi_contrib"),
             readonly_member<&EnsembleSignalResult::macd_contrib>("macd_contrib"),
             readonly_member<&EnsembleSignalResult::stoch_contrib>("stoch_contrib"),
             readonly_member<&EnsembleSignalResult::trend_contrib>("trend_contrib"),
             readonly_member<&EnsembleSignalResult::confidence>("confidence")},
        };
        return i;
    }
};

// OnlineMLSuperTrend binds confirmed_trend as well as update, reset and the static with_defaults.
// Its four defaults cover period, base_multiplier, confirmation_bars and volatility_period.
struct MLSuperTrendClass {
    using value_type = OnlineMLSuperTrend;
    static const ClassInfo<OnlineMLSuperTrend>& info() {
        static const ClassInfo<OnlineMLSuperTrend> i{
            .name = "OnlineMLSuperTrend",
            .docstring = doc("OnlineMLSuperTrend(period=10, base_multiplier=3.0, confirmation_bars=2, "
                             "volatility_period=20)",
                             "SuperTrend whose direction changes only after confirmation, with a confidence score."),
            .ctor = ctor<&OnlineMLSuperTrend::make>(opt("period", 10), opt("base_multiplier", 3.0),
                                                    opt("confirmation_bars", 2), opt("volatility_period", 20)),
            .methods = {method<&OnlineMLSuperTrend::update>(
                            "update", doc(kUpdateBar, "Returns MLSuperTrendResult or None if not ready"), "high", "low",
                            "close"),
                        method<&OnlineMLSuperTrend::reset>("reset",
                                                           doc("reset($self)", "Back to the just-constructed state.")),
                        method<&OnlineMLSuperTrend::confirmed_trend>(
                            "confirmed_trend",
                            doc("confirmed_trend($self)", "The confirmed direction: 1, -1, or 0 before the first."))},
            .properties = {},
            .statics = {static_method<&OnlineMLSuperTrend::with_defaults>(
                "with_defaults", doc("with_defaults()", "The engine with every default."))},
        };
        return i;
    }
};

// Read-only view of one OnlineMLSuperTrend result, with five properties that read the fields of
// the same names.
struct MLResultClass {
    using value_type = MLSuperTrendResult;
    static const ClassInfo<MLSuperTrendResult>& info() {
        static const ClassInfo<MLSuperTrendResult> i{
            "MLSuperTrendResult",
            doc("MLSuperTrendResult(value, confirmed_trend, raw_trend, confidence, effective_multiplier)",
                "One OnlineMLSuperTrend result (read only; not constructible)."),
            no_ctor(),
            {},
            {readonly_member<&MLSuperTrendResult::value>("value"),
             readonly_member<&MLSuperTrendResult::confirmed_trend>("confirmed_trend"),
             readonly_member<&MLSuperTrendResult::raw_trend>("raw_trend"),
             readonly_member<&MLSuperTrendResult::confidence>("confidence"),
             readonly_member<&MLSuperTrendResult::effective_multiplier>("effective_multiplier")},
        };
        return i;
    }
};

// OnlineAISuperTrendML binds the most methods of these classes: update, reset, is_ready, direction
// and update_count, plus with_defaults. Its defaults are st_length 10, st_multiplier 3.0, lookback
// 10 and train_window 200.
struct AISuperTrendClass {
    using value_type = OnlineAISuperTrendML;
    static const ClassInfo<OnlineAISuperTrendML>& info() {
        static const ClassInfo<OnlineAISuperTrendML> i{
            .name = "OnlineAISuperTrendML",
            .docstring = doc("OnlineAISuperTrendML(st_length=10, st_multiplier=3.0, lookback=10, train_window=200)",
                             "SuperTrend with buy and sell flags, ATR stop and target, and the slope of recent "
                             "closes."),
            .ctor = ctor<&OnlineAISuperTrendML::make>(opt("st_length", 10), opt("st_multiplier", 3.0),
                                                      opt("lookback", 10), opt("train_window", 200)),
            .methods = {method<&OnlineAISuperTrendML::update>(
                            "update", doc(kUpdateBar, "Returns AISuperTrendMLResult or None if not ready"), "high",
                            "low", "close"),
                        method<&OnlineAISuperTrendML::reset>(
                            "reset", doc("reset($self)", "Back to the just-constructed state.")),
                        method<&OnlineAISuperTrendML::is_ready>(
                            "is_ready", doc("is_ready($self)", "True once lookback + 10 closes are held.")),
                        method<&OnlineAISuperTrendML::direction>(
                            "direction", doc("direction($self)", "The last direction: 1, -1, or 0 before the first.")),
                        method<&OnlineAISuperTrendML::update_count>(
                            "update_count", doc("update_count($self)", "Accepted updates, ready or not."))},
            .properties = {},
            .statics = {static_method<&OnlineAISuperTrendML::with_defaults>(
                "with_defaults", doc("with_defaults()", "The engine with every default."))},
        };
        return i;
    }
};

// Read-only view of one OnlineAISuperTrendML result, with seven properties that mirror the fields
// listed in its docstring.
struct AIResultClass {
    using value_type = AISuperTrendMLResult;
    static const ClassInfo<AISuperTrendMLResult>& info() {
        static const ClassInfo<AISuperTrendMLResult> i{
            "AISuperTrendMLResult",
            doc("AISuperTrendMLResult(supertrend, direction, trend_offset, buy_signal, sell_signal, stop_loss, "
                "take_profit)",
                "One OnlineAISuperTrendML result (read only; not constructible)."),
            no_ctor(),
            {},
            {readonly_member<&AISuperTrendMLResult::supertrend>("supertrend"),
             readonly_member<&AISuperTrendMLResult::direction>("direction"),
             readonly_member<&AISuperTrendMLResult::trend_offset>("trend_offset"),
             readonly_member<&AISuperTrendMLResult::buy_signal>("buy_signal"),
             readonly_member<&AISuperTrendMLResult::sell_signal>("sell_signal"),
             readonly_member<&AISuperTrendMLResult::stop_loss>("stop_loss"),
             readonly_member<&AISuperTrendMLResult::take_profit>("take_profit")},
        };
        return i;
    }
};

// Pairs each Python name with class_type<Tag> for its tag; the names are the same strings as each
// tag's info().name. The fifteen entries are the fifteen tag types defined above, each listed
// once.
const ClassDef kClasses[] = {
    {"OnlineSMA", &class_type<SmaClass>},
    {"OnlineEMA", &class_type<EmaClass>},
    {"OnlineRSI", &class_type<RsiClass>},
    {"OnlineATR", &class_type<AtrClass>},
    {"OnlineMACD", &class_type<MacdClass>},
    {"OnlineBollingerBands", &class_type<BollingerClass>},
    {"OnlineStochastic", &class_type<StochasticClass>},
    {"OnlineSuperTrend", &class_type<SuperTrendClass>},
    {"OnlineAdaptiveRSI", &class_type<AdaptiveRsiClass>},
    {"OnlineEnsembleSignal", &class_type<EnsembleClass>},
    {"EnsembleSignalResult", &class_type<EnsembleResultClass>},
    {"OnlineMLSuperTrend", &class_type<MLSuperTrendClass>},
    {"MLSuperTrendResult", &class_type<MLResultClass>},
    {"OnlineAISuperTrendML", &class_type<AISuperTrendClass>},
    {"AISuperTrendMLResult", &class_type<AIResultClass>},
};

}  // namespace

// Makes every streaming class known to module initialisation, which adds them
// in its order of public names.
void register_streaming_classes() { register_classes(kClasses); }

namespace {
// A namespace-scope constant whose constructor calls register_streaming_classes while this
// translation unit's statics are initialised, so registration happens at load time.
const struct StreamingRegistrar {
    StreamingRegistrar() { register_streaming_classes(); }
} registrar;
}  // namespace

}  // namespace vorn::py

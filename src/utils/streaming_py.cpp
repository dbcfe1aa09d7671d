// Python classes of the streaming engines.
#include "python/object.hpp"
#include "utils/streaming.hpp"

namespace vorn::py {
namespace {

const char* const kUpdateValue = "update($self, value)";
const char* const kUpdateBar = "update($self, high, low, close)";


struct SmaClass {
    using value_type = OnlineSma;
    static const ClassInfo<OnlineSma>& info() {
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

const ClassDef kClasses[] = {
    {"OnlineSMA", &class_type<SmaClass>},
    {"OnlineEMA", &class_type<EmaClass>},
    {"OnlineRSI", &class_type<RsiClass>},
    {"OnlineATR", &class_type<AtrClass>},
    {"OnlineMACD", &class_type<MacdClass>},
    {"OnlineBollingerBands", &class_type<BollingerClass>},
    {"OnlineStochastic", &class_type<StochasticClass>},
    {"OnlineSuperTrend", &class_type<SuperTrendClass>},
};

}  // namespace

// Makes every streaming class known to module initialisation, which adds them
// in its order of public names.
void register_streaming_classes() { register_classes(kClasses); }

namespace {
const struct StreamingRegistrar {
    StreamingRegistrar() { register_streaming_classes(); }
} registrar;
}  // namespace

}  // namespace vorn::py

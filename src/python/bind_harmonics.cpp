/*
 * Exposes harmonic (XABCD) pattern detection to Python. It provides module functions for per-bar
 * signals, pattern lists and swing points, plus a read-only PyHarmonicPattern class over
 * HarmonicPatternExt. The ClassInstance specialisation tells the conversion layer how to turn a
 * returned HarmonicPatternExt into a Python object: make builds a new instance of
 * HarmonicPatternClass from it. Each property is a small getter over the C++ struct. Optional
 * parts (D, the reversal zone, the stop) become None when absent.
 */
#include "indicators/harmonics.hpp"
#include "python/object.hpp"

namespace vorn::py {

// Declared ahead because ClassInstance::make names it before its definition further down.
struct HarmonicPatternClass;

// Patterns reach Python as PyHarmonicPattern objects.
template <> struct ClassInstance<HarmonicPatternExt> {
    static constexpr const char* name = "PyHarmonicPattern";
    // Defined after HarmonicPatternClass is complete, since new_instance needs the full class.
    static PyObject* make(const HarmonicPatternExt& p);
};

namespace {

using P = HarmonicPatternExt;

// Each getter takes the pattern by const reference and returns a value the property layer
// converts. The kind is rendered through pattern_name or pattern_name_zh.
std::string pattern_type(const P& p) { return pattern_name(p.kind); }
std::string pattern_type_zh(const P& p) { return pattern_name_zh(p.kind); }
bool is_bullish(const P& p) { return p.is_bullish; }
// Only two states exist: complete, or else forming.
std::string state(const P& p) { return p.complete ? "complete" : "forming"; }
std::uint64_t x_index(const P& p) { return p.x.index; }
std::uint64_t a_index(const P& p) { return p.a.index; }
std::uint64_t b_index(const P& p) { return p.b.index; }
std::uint64_t c_index(const P& p) { return p.c.index; }
double x_price(const P& p) { return p.x.price; }
double a_price(const P& p) { return p.a.price; }
double b_price(const P& p) { return p.b.price; }
double c_price(const P& p) { return p.c.price; }
// D and the reversal zone are std::optional members, so these return nullopt when the member is
// empty, and the docstrings show that as None.
std::optional<std::uint64_t> d_index(const P& p) { return p.d ? std::optional(p.d->index) : std::nullopt; }
std::optional<double> d_price(const P& p) { return p.d ? std::optional(p.d->price) : std::nullopt; }
std::optional<double> prz_high(const P& p) { return p.prz ? std::optional(p.prz->high) : std::nullopt; }
std::optional<double> prz_low(const P& p) { return p.prz ? std::optional(p.prz->low) : std::nullopt; }
std::optional<double> prz_center(const P& p) { return p.prz ? std::optional(p.prz->center) : std::nullopt; }
double probability(const P& p) { return p.probability; }
const std::vector<double>& target_prices(const P& p) { return p.target_prices; }
std::optional<double> stop_loss(const P& p) { return p.stop_loss; }

// Builds for example "PyHarmonicPattern(Gartley, bullish, complete, X=12, C=40, D=55,
// probability=...)". The D part is added only when D exists, and the probability text comes from
// format_float.
std::string pattern_repr(const P& p) {
    std::string s = std::string("PyHarmonicPattern(") + pattern_name(p.kind) + ", " +
                    (p.is_bullish ? "bullish" : "bearish") + ", " + state(p) + ", X=" + std::to_string(p.x.index) +
                    ", C=" + std::to_string(p.c.index);
    if (p.d) s += ", D=" + std::to_string(p.d->index);
    return s + ", probability=" + format_float(p.probability) + ")";
}


// Thin forwarder that gives detect_swing_points a function to bind with the same four arguments
// and result.
Result<std::vector<SwingPoint>> swing_points(const Series& high, const Series& low, std::uint64_t left_bars,
                                             std::uint64_t right_bars) {
    return detect_swing_points(high, low, left_bars, right_bars);
}

}  // namespace

struct HarmonicPatternClass {
    using value_type = HarmonicPatternExt;
    static const ClassInfo<HarmonicPatternExt>& info() {
        // Built once on the first call to info(). no_ctor leaves no Python constructor, so
        // instances come only through ClassInstance::make. The empty braces mean no methods, and
        // pattern_repr supplies repr.
        static const ClassInfo<HarmonicPatternExt> i{
            "PyHarmonicPattern",
            doc("PyHarmonicPattern()", "A harmonic (XABCD) pattern, complete or forming, with its reversal zone, completion probability, targets and stop. Produced by py_harmonics_patterns; not constructible. 谐波形态。"),
            no_ctor(),
            {},
            {readonly<&pattern_type>("pattern_type", "Kind name: Gartley, Bat, Butterfly, Crab, DeepCrab, Shark, Cypher, ThreeDrive or AltBat."),
             readonly<&pattern_type_zh>("pattern_type_zh", "Kind name in Chinese."),
             readonly<&is_bullish>("is_bullish", "True when X is a swing low (D a low, the move after D expected up)."),
             readonly<&state>("state", "\"complete\" or \"forming\"."),
             readonly<&x_index>("x_index"), readonly<&a_index>("a_index"), readonly<&b_index>("b_index"),
             readonly<&c_index>("c_index"), readonly<&x_price>("x_price"), readonly<&a_price>("a_price"),
             readonly<&b_price>("b_price"), readonly<&c_price>("c_price"),
             readonly<&d_index>("d_index", "Bar index of D; None while forming."),
             readonly<&d_price>("d_price", "Price of D; None while forming."),
             readonly<&prz_high>("prz_high", "Upper edge of the potential reversal zone."),
             readonly<&prz_low>("prz_low", "Lower edge of the potential reversal zone."),
             readonly<&prz_center>("prz_center", "Middle of the potential reversal zone."),
             readonly<&probability>("probability", "Completion probability, 0..1."),
             readonly<&target_prices>("target_prices", "Three targets for a complete pattern; empty while forming."),
             readonly<&stop_loss>("stop_loss", "Stop beyond D; None while forming.")},
            &pattern_repr,
        };
        return i;
    }
};

PyObject* ClassInstance<HarmonicPatternExt>::make(const HarmonicPatternExt& p) {
    return new_instance<HarmonicPatternClass>(p);
}

namespace {

const ClassDef kClasses[] = {
    {"PyHarmonicPattern", &class_type<HarmonicPatternClass>},
};
const ClassRegistrar class_registrar(kClasses);

// These rows use opt_nullable, and each docstring shows such an argument as =None. A caller may
// therefore leave it out or pass None to get the written default. For example,
// py_swing_points(high, low) uses 5 bars on each side, and py_harmonics_patterns includes forming
// patterns unless include_forming is False.
const Function kRows[] = {
    def<&harmonics>("py_harmonics", doc("py_harmonics(high, low, close, left_bars=None, right_bars=None, min_probability=None)", "Harmonic pattern signals per bar: 1.0 / -1.0 at the D bar of a bullish / bearish pattern whose completion probability reaches min_probability (default 0.5), with its reversal zone and probability; the last bar may show the zone of the newest forming pattern. Swings need left_bars and right_bars (default 5) bars on each side. Returns (signals, prz_upper, prz_lower, probability)."),
                    "high", "low", "close", opt_nullable("left_bars", 5), opt_nullable("right_bars", 5),
                    opt_nullable("min_probability", 0.5)),
    def<&harmonics_patterns>("py_harmonics_patterns", doc("py_harmonics_patterns(high, low, left_bars=None, right_bars=None, include_forming=None)", "Harmonic patterns as PyHarmonicPattern objects, complete ones and (unless include_forming is False) forming ones, ordered by the bar of their last point."),
                             "high", "low", opt_nullable("left_bars", 5), opt_nullable("right_bars", 5),
                             opt_nullable("include_forming", true)),
    def<&swing_points>("py_swing_points", doc("py_swing_points(high, low, left_bars=None, right_bars=None)", "Swing highs and lows: bars whose high (low) is at least as high (low) as those of left_bars bars before and right_bars after (default 5). Returns a list of (index, price, is_high), a high before a low on the same bar."),
                       "high", "low", opt_nullable("left_bars", 5), opt_nullable("right_bars", 5)),
};
const Registrar registrar(kRows);

}  // namespace
}  // namespace vorn::py

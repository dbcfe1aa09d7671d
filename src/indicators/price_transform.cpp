#include "indicators/price_transform.hpp"

#include <cmath>
#include <string>

#include "utils/numeric.hpp"

namespace vorn {

namespace math {

namespace {

// The element-wise studies read each bar once, and finiteness is watched in
// that same pass (see check_in_pass): only if a value was not finite do the
// usual checks run, naming the first one in the usual order.

template <class Op>
Result<Series> unary(SeriesView values, Op op) {
    return check_in_pass(!values.empty(), [&] { return validate_series(values, "values"); }, [&](FiniteWatch& watch) {
        Series out(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            watch.see(values[i]);
            out[i] = op(values[i]);
        }
        return out;
    });
}

// `outside(x)` marks the domain violation; `rule` is the message's text before
// the offending value ("values must be >= 0 for sqrt, got "). Outside its
// domain each of these functions gives NaN or an infinity, and inside it a
// finite value, so the outputs are watched too, and the inputs are searched
// for the first violation only if an output was not finite.
template <class Outside, class Op>
Result<Series> unary_domain(SeriesView values, Outside outside, const char* rule, Op op) {
    if (values.empty()) VORN_CHECK(validate_series(values, "values"));
    Series out(values.size());
    FiniteWatch watch, results;
    for (std::size_t i = 0; i < values.size(); ++i) {
        watch.see(values[i]);
        out[i] = op(values[i]);
        results.see(out[i]);
    }
    if (!watch.finite()) VORN_CHECK(validate_series(values, "values"));
    if (!results.finite())
        for (std::size_t i = 0; i < values.size(); ++i)
            if (outside(values[i])) return fail(err::InvalidValue{i, rule + format_float(values[i])});
    return out;
}

// Both emptiness checks and the length check come before either finiteness scan.
Check validate_pair(SeriesView values1, SeriesView values2) {
    if (auto e = check_not_empty(values1, "values1")) return e;
    if (auto e = check_not_empty(values2, "values2")) return e;
    if (values1.size() != values2.size())
        return VornError(err::LengthMismatch{"values1", values1.size(), "values2", values2.size()});
    if (auto e = check_finite(values1, "values1")) return e;
    return check_finite(values2, "values2");
}

template <class Op>
Result<Series> binary(SeriesView values1, SeriesView values2, Op op) {
    return check_in_pass(
        same_shape({values1, values2}), [&] { return validate_pair(values1, values2); }, [&](FiniteWatch& watch) {
            Series out(values1.size());
            for (std::size_t i = 0; i < out.size(); ++i) {
                watch.see(values1[i], values2[i]);
                out[i] = op(values1[i], values2[i]);
            }
            return out;
        });
}

bool in_unit_range(double x) { return std::fabs(x) <= 1.0; }

}  // namespace

Result<Series> sqrt(SeriesView values) {
    return unary_domain(values, [](double x) { return x < 0.0; }, "values must be >= 0 for sqrt, got ",
                        [](double x) { return std::sqrt(x); });
}
Result<Series> ln(SeriesView values) {
    return unary_domain(values, [](double x) { return x <= 0.0; }, "values must be > 0 for ln, got ",
                        [](double x) { return std::log(x); });
}
Result<Series> log10(SeriesView values) {
    return unary_domain(values, [](double x) { return x <= 0.0; }, "values must be > 0 for log10, got ",
                        [](double x) { return std::log10(x); });
}
Result<Series> asin(SeriesView values) {
    return unary_domain(values, [](double x) { return !in_unit_range(x); }, "values must be in [-1, 1] for asin, got ",
                        [](double x) { return std::asin(x); });
}
Result<Series> acos(SeriesView values) {
    return unary_domain(values, [](double x) { return !in_unit_range(x); }, "values must be in [-1, 1] for acos, got ",
                        [](double x) { return std::acos(x); });
}

Result<Series> exp(SeriesView values) { return unary(values, [](double x) { return std::exp(x); }); }
Result<Series> abs(SeriesView values) { return unary(values, [](double x) { return std::fabs(x); }); }
Result<Series> ceil(SeriesView values) { return unary(values, [](double x) { return std::ceil(x); }); }
Result<Series> floor(SeriesView values) { return unary(values, [](double x) { return std::floor(x); }); }
Result<Series> sin(SeriesView values) { return unary(values, [](double x) { return std::sin(x); }); }
Result<Series> cos(SeriesView values) { return unary(values, [](double x) { return std::cos(x); }); }
Result<Series> tan(SeriesView values) { return unary(values, [](double x) { return std::tan(x); }); }
Result<Series> atan(SeriesView values) { return unary(values, [](double x) { return std::atan(x); }); }
Result<Series> sinh(SeriesView values) { return unary(values, [](double x) { return std::sinh(x); }); }
Result<Series> cosh(SeriesView values) { return unary(values, [](double x) { return std::cosh(x); }); }
Result<Series> tanh(SeriesView values) { return unary(values, [](double x) { return std::tanh(x); }); }

Result<Series> add(SeriesView values1, SeriesView values2) {
    return binary(values1, values2, [](double a, double b) { return a + b; });
}
Result<Series> sub(SeriesView values1, SeriesView values2) {
    return binary(values1, values2, [](double a, double b) { return a - b; });
}
Result<Series> mult(SeriesView values1, SeriesView values2) {
    return binary(values1, values2, [](double a, double b) { return a * b; });
}

namespace {

// a[i] / b[i] for i < n, every value shown to `watch`; returns how many
// divisors are this side of kEps. In the widest vectors the machine has
// (chosen at load time).
VORN_WIDEST_VECTORS
std::size_t divide_pass(const double* a, const double* b, std::size_t n, double* out, FiniteWatch& watch) {
    FiniteWatch w;
    std::size_t zeros = 0;
    for (std::size_t i = 0; i < n; ++i) {
        w.see(a[i], b[i]);
        zeros += std::fabs(b[i]) < kEps ? 1 : 0;
        out[i] = a[i] / b[i];
    }
    watch.merge(w);
    return zeros;
}

}  // namespace

Result<Series> div(SeriesView values1, SeriesView values2) {
    if (!same_shape({values1, values2}) || values2.empty()) VORN_CHECK(validate_pair(values1, values2));
    Series out(values1.size());
    FiniteWatch watch;
    const std::size_t zeros = divide_pass(values1.data(), values2.data(), out.size(), out.data(), watch);
    if (!watch.finite()) VORN_CHECK(validate_pair(values1, values2));
    // Division guard: a divisor this close to zero is an input error, not a huge quotient.
    if (zeros)
        for (std::size_t i = 0; i < out.size(); ++i)
            if (std::fabs(values2[i]) < kEps)
                return fail(err::InvalidValue{i, "values2 contains zero divisor: " + format_float(values2[i])});
    return out;
}

}  // namespace math

namespace {

// One value per bar from that bar's prices, op(v[i]...), with the checks of
// the named series (finiteness watched in the pass, as above).
template <class Op, class... V>
Result<Series> per_bar(std::initializer_list<NamedSeries> named, Op op, V... v) {
    return check_in_pass(same_shape({v...}), [&] { return validate_lengths_match(named); }, [&](FiniteWatch& watch) {
        const std::size_t n = named.begin()->values.size();
        Series out(n);
        for (std::size_t i = 0; i < n; ++i) {
            watch.see(v[i]...);
            out[i] = op(v[i]...);
        }
        return out;
    });
}

}  // namespace

Result<Series> avgprice(SeriesView open, SeriesView high, SeriesView low, SeriesView close) {
    return per_bar({{open, "open"}, {high, "high"}, {low, "low"}, {close, "close"}},
                   [](double o, double h, double l, double c) { return (o + h + l + c) * 0.25; }, open, high, low, close);
}

Result<Series> medprice(SeriesView high, SeriesView low) {
    return per_bar({{high, "high"}, {low, "low"}}, [](double h, double l) { return (h + l) * 0.5; }, high, low);
}

Result<Series> typprice(SeriesView high, SeriesView low, SeriesView close) {
    return per_bar({{high, "high"}, {low, "low"}, {close, "close"}},
                   [](double h, double l, double c) { return (h + l + c) / 3.0; }, high, low, close);
}

Result<Series> wclprice(SeriesView high, SeriesView low, SeriesView close) {
    return per_bar({{high, "high"}, {low, "low"}, {close, "close"}},
                   [](double h, double l, double c) { return (2.0 * c + (h + l)) * 0.25; }, high, low, close);
}

}  // namespace vorn

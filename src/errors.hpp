// The library's one error type and the input checks shared by every routine.
// Routines return Result<T>: either their value or a VornError, which callers
// pass upward unchanged; only the Python binding turns it into an exception.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <expected>
#include <functional>
#include <type_traits>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "utils/numeric.hpp"
#include "utils/pool.hpp"

namespace vorn {

// One element per bar, oldest first. Buffers come from a small process-wide
// cache of large blocks, so back-to-back calls reuse memory already mapped.
using Series = std::vector<double, PoolAllocator<double>>;
// A read-only series the caller keeps alive for the call: a Series, or a
// caller's contiguous float64 buffer read in place.
using SeriesView = std::span<const double>;

// An owned copy of a borrowed series.
inline Series to_series(SeriesView v) { return Series(v.begin(), v.end()); }

namespace err {
struct InsufficientData { std::uint64_t required, actual; };
struct InvalidPeriod { std::uint64_t period, data_len; };
struct LengthMismatch { const char* name1; std::uint64_t len1; const char* name2; std::uint64_t len2; };
struct InvalidValue { std::uint64_t index; std::string message; };
struct EmptyInput { const char* name; };
struct ParameterOutOfRange { const char* name; double value, min, max; };
struct ModelError { std::string message; };
struct IoError { std::string text; };
}  // namespace err

class VornError {
public:
    using Kind = std::variant<err::InsufficientData, err::InvalidPeriod, err::LengthMismatch,
                              err::InvalidValue, err::EmptyInput, err::ParameterOutOfRange,
                              err::ModelError, err::IoError>;

    template <class K>
    VornError(K kind) : kind_(std::move(kind)) {}  // NOLINT: implicit by design

    const Kind& kind() const { return kind_; }
    template <class K> bool is() const { return std::holds_alternative<K>(kind_); }
    template <class K> const K& as() const { return std::get<K>(kind_); }

    // Composed on demand: errors that are caught and discarded cost no formatting.
    std::string message() const;

private:
    Kind kind_;
};

template <class T>
using Result = std::expected<T, VornError>;

// A failed check, or nothing when the check passed.
using Check = std::optional<VornError>;

// Shortest text that reads back to the same double, positional notation,
// no forced fraction: 1 -> "1", 1e-7 -> "0.0000001", NaN -> "NaN".
std::string format_float(double v);

inline Check check_not_empty(std::span<const double> values, const char* name) {
    if (values.empty()) return VornError(err::EmptyInput{name});
    return std::nullopt;
}

Check check_finite(std::span<const double> values, const char* name);
// One price or level given on its own: NaN or infinite fails at index 0.
Check check_finite_value(double value, const char* name);

// 1 <= period <= n as one unsigned comparison, so 0 fails like an oversize period.
inline Check check_period(std::uint64_t period, std::size_t n) {
    if (period - 1 >= static_cast<std::uint64_t>(n)) return VornError(err::InvalidPeriod{period, n});
    return std::nullopt;
}

// Several periods, each 1 <= p <= n, checked in the order given.
inline Check check_periods(std::initializer_list<std::uint64_t> periods, std::size_t n) {
    for (std::uint64_t p : periods)
        if (auto e = check_period(p, n)) return e;
    return std::nullopt;
}

// A float parameter that must be finite: "{name} ({value}) must be finite" at index 0.
Check check_finite_param(double value, const char* name);

// Studies that need a bar before their first window (Wilder smoothing, ATR):
// 1 <= period < n, a too long period reported as the data it would need.
inline Check check_period_with_prior_bar(std::uint64_t period, std::size_t n) {
    if (period == 0) return VornError(err::InvalidPeriod{0, n});
    if (period >= n) return VornError(err::InsufficientData{saturating_add(period, 1), n});
    return std::nullopt;
}

// Empty, finite and period checks of one series, in the standard order.
inline Check validate_series(std::span<const double> values, const char* name) {
    if (auto e = check_not_empty(values, name)) return e;
    return check_finite(values, name);
}

inline Check validate_series_period(std::span<const double> values, const char* name, std::uint64_t period) {
    if (auto e = validate_series(values, name)) return e;
    return check_period(period, values.size());
}

struct NamedSeries {
    std::span<const double> values;
    const char* name;
};

// Two to four series: each fully checked (empty, length against the first,
// finite) before the next one is looked at.
Check validate_lengths_match(std::initializer_list<NamedSeries> series);

// A kernel whose pass is bound by a recurrence can check its inputs in that
// same pass instead of in a scan before it. It first asks `same_shape` (what
// validate_lengths_match checks besides finiteness) and its other checks; if
// any fails, the full checks run and report in their usual order. Otherwise it
// computes, showing every input element to a FiniteWatch, and if one was not
// finite the full checks run to report the first: the errors and their order
// are those of checking first.
struct FiniteWatch {
    std::uint64_t seen = 0;
    // The exponent field is all ones exactly for inf and NaN; adding one to
    // its lowest bit then carries into the sign bit. Integer-only, so the
    // compiler vectorises it.
    void see(double x) {
        seen |= (std::bit_cast<std::uint64_t>(x) & 0x7FF0000000000000u) + 0x0010000000000000u;
    }
    template <class... X>
    void see(double x, X... more) {
        see(x);
        see(more...);
    }
    bool finite() const { return (seen >> 63) == 0; }
    // What another watch saw: a vectorised pass keeps a watch of its own,
    // which the compiler holds in a register, and hands it over at the end.
    void merge(const FiniteWatch& other) { seen |= other.seen; }
};

// For callers of a watching kernel that have checked their inputs already.
struct NoWatch {
    template <class... X>
    void see(X...) {}
};

inline bool same_shape(std::initializer_list<SeriesView> series) {
    const std::size_t n = series.begin()->size();
    if (n == 0) return false;
    for (SeriesView s : series)
        if (s.size() != n) return false;
    return true;
}

inline Check validate_hlc(std::span<const double> high, std::span<const double> low, std::span<const double> close) {
    return validate_lengths_match({{high, "high"}, {low, "low"}, {close, "close"}});
}

// The failed result of a routine, for `return fail(err::InvalidPeriod{p, n});`.
inline std::unexpected<VornError> fail(VornError e) { return std::unexpected(std::move(e)); }

}  // namespace vorn

// Return the error of a failed check from the enclosing routine.
#define VORN_CHECK(expr)                                               \
    do {                                                               \
        if (auto vorn_check_ = (expr)) return std::unexpected(std::move(*vorn_check_)); \
    } while (0)

namespace vorn {

// The pattern above as one call. `others_pass`: every check besides
// finiteness holds, and then `compute(watch)` shows the watch every input
// element. Otherwise `full` (all the checks, in their usual order) runs first.
// Either way the errors and their order are those of checking first.
template <class Full, class Compute>
auto check_in_pass(bool others_pass, Full full, Compute compute)
    -> Result<std::invoke_result_t<Compute, FiniteWatch&>> {
    if (!others_pass) VORN_CHECK(full());
    FiniteWatch watch;
    auto out = compute(watch);
    if (!watch.finite()) VORN_CHECK(full());
    return out;
}

}  // namespace vorn

// Unwrap a Result into `var`, or return its error from the enclosing routine.
#define VORN_TRY_ASSIGN(var, expr)                                     \
    auto var##_result_ = (expr);                                       \
    if (!var##_result_) return std::unexpected(std::move(var##_result_).error()); \
    auto var = std::move(*var##_result_)

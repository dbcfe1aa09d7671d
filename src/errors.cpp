/*
 * Formats error messages and doubles, and implements the finiteness and length checks declared
 * with VornError. format_float turns the shortest round-trip scientific text from std::to_chars
 * into positional notation, and message and the checks use it for every double they show.
 * check_finite finds the first bad element with a block scan whose inner loop has no early exit.
 * validate_lengths_match applies the empty, length and finite checks series by series.
 */
#include "errors.hpp"

#include <charconv>
#include <algorithm>
#include <cmath>
#include <bit>
#include <string_view>

namespace vorn {

namespace {
// The eleven exponent bits of an IEEE double; when all of them are set the value is an infinity or
// a NaN.
constexpr std::uint64_t kExponentBits = 0x7ff0000000000000ULL;
}  // namespace

std::string format_float(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    // The shortest round-trip digits come from scientific notation; fixed
    // notation would spell out the exact binary value of large magnitudes.
    // Those digits are then written out positionally.
    char buf[32];
    // Without a precision, to_chars writes the shortest digits that read back to v; 32 bytes hold
    // the longest such text.
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::size_t e = sci.find('e');
    std::string out;
    std::string digits;
    // Keeps the sign and the mantissa digits and drops the point: "-1.5e+03" gives out "-" and
    // digits "15".
    for (char c : sci.substr(0, e)) {
        if (c == '-') out += c;
        else if (c != '.') digits += c;
    }
    int exp = 0;
    // from_chars accepts no leading '+', so it is stepped over; a '-' is parsed as part of the
    // exponent.
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exp);
    const int nd = static_cast<int>(digits.size());
    // 1e-07 gives exp -7: "0.", then six zeros, then "1", for "0.0000001".
    if (exp < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exp - 1), '0');
        out += digits;
    } else if (exp + 1 >= nd) {
        out += digits;
        out.append(static_cast<std::size_t>(exp + 1 - nd), '0');
    } else {
        out += digits.substr(0, static_cast<std::size_t>(exp + 1));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(exp + 1));
    }
    return out;
}

namespace {
// Joins the lambdas into one visitor whose call operator is overloaded on each error kind.
template <class... F> struct Overload : F... { using F::operator()...; };
template <class... F> Overload(F...) -> Overload<F...>;
}  // namespace

// std::visit calls the lambda for the held kind; InvalidPeriod{0, 50} reads "Invalid period: 0
// (must be > 0 and <= data length 50)".
std::string VornError::message() const {
    return std::visit(
        Overload{
            [](const err::InsufficientData& e) {
                return "Insufficient data: need at least " + std::to_string(e.required) + " elements, got " +
                       std::to_string(e.actual);
            },
            [](const err::InvalidPeriod& e) {
                return "Invalid period: " + std::to_string(e.period) + " (must be > 0 and <= data length " +
                       std::to_string(e.data_len) + ")";
            },
            [](const err::LengthMismatch& e) {
                return std::string("Length mismatch: ") + e.name1 + "=" + std::to_string(e.len1) + ", " + e.name2 +
                       "=" + std::to_string(e.len2);
            },
            [](const err::InvalidValue& e) {
                return "Invalid value at index " + std::to_string(e.index) + ": " + e.message;
            },
            [](const err::EmptyInput& e) { return std::string("Empty input: ") + e.name + " cannot be empty"; },
            [](const err::ParameterOutOfRange& e) {
                return std::string("Parameter ") + e.name + " out of range: " + format_float(e.value) +
                       " (valid range: " + format_float(e.min) + ".." + format_float(e.max) + ")";
            },
            [](const err::ModelError& e) { return "Model error: " + e.message; },
            [](const err::IoError& e) { return "IO error: " + e.text; },
        },
        kind_);
}

// A single value has no position, so the error always reports index 0.
Check check_finite_value(double value, const char* name) {
    if (std::isfinite(value)) return std::nullopt;
    return VornError(err::InvalidValue{0, std::string(name) + " contains non-finite value: " + format_float(value)});
}

namespace {

// Index of the first infinity or NaN, or n. Blocks without an early exit
// vectorise (the widest vectors the machine has, chosen at load time); only a
// block that holds a non-finite value is searched element by element.
VORN_WIDEST_VECTORS
std::size_t first_non_finite(const double* v, std::size_t n) {
    // Blocks of 256 bound the element-by-element rescan to one block once a bad value is flagged.
    constexpr std::size_t kBlock = 256;
    for (std::size_t start = 0; start < n; start += kBlock) {
        const std::size_t end = std::min(n, start + kBlock);
        std::uint64_t bad = 0;
        for (std::size_t i = start; i < end; ++i) {
            // All exponent bits set: an infinity or a NaN.
            bad |= (std::bit_cast<std::uint64_t>(v[i]) & kExponentBits) == kExponentBits;
        }
        // A clean block is skipped without a second pass.
        if (!bad) continue;
        // Rescans the flagged block for the exact index: with n = 600 and a NaN at 300, the block
        // [256, 512) is flagged and 300 is returned.
        for (std::size_t i = start; i < end; ++i)
            if (!std::isfinite(v[i])) return i;
    }
    // n means every value is finite; an empty span returns 0 at once.
    return n;
}

}  // namespace

Check check_finite_param(double value, const char* name) {
    if (std::isfinite(value)) return std::nullopt;
    return VornError(err::InvalidValue{0, std::string(name) + " (" + format_float(value) + ") must be finite"});
}

// The failing index and its value go into the error, e.g. index 300 with "close contains
// non-finite value: NaN".
Check check_finite(std::span<const double> values, const char* name) {
    const std::size_t i = first_non_finite(values.data(), values.size());
    if (i == values.size()) return std::nullopt;
    return VornError(err::InvalidValue{i, std::string(name) + " contains non-finite value: " + format_float(values[i])});
}

// The first series gets the single-series checks. Each later one is checked for emptiness, then
// length against the first, then finite values. So an empty low after a 10-element high reports
// EmptyInput, not a mismatch.
Check validate_lengths_match(std::initializer_list<NamedSeries> series) {
    const NamedSeries* first = series.begin();
    if (auto e = validate_series(first->values, first->name)) return e;
    for (const NamedSeries* s = first + 1; s != series.end(); ++s) {
        if (s->values.empty()) return VornError(err::EmptyInput{s->name});
        if (s->values.size() != first->values.size())
            return VornError(err::LengthMismatch{first->name, first->values.size(), s->name, s->values.size()});
        if (auto e = check_finite(s->values, s->name)) return e;
    }
    return std::nullopt;
}

}  // namespace vorn

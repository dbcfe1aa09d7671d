#include "ml/features.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "utils/kahan.hpp"
#include "utils/numeric.hpp"

namespace vorn::ml {

namespace {

// Below this many rows the column sums are plain (NaN propagates and zeroes
// the column); from here on they are compensated and skip NaN, the divisor
// staying the row count.
constexpr std::size_t kCompensatedFrom = 50;

// Column means and population deviations, accumulated row by row so the
// matrix is read in storage order.
template <class Acc>
std::vector<double> column_deviations(const Matrix& m, std::vector<double>& mean) {
    const std::size_t R = m.rows, C = m.cols;
    const double r = static_cast<double>(R);
    std::vector<Acc> acc(C);
    for (std::size_t i = 0; i < R; ++i)
        for (std::size_t j = 0; j < C; ++j) acc[j].add(m.at(i, j));
    for (std::size_t j = 0; j < C; ++j) mean[j] = acc[j].value() / r;
    std::vector<Acc> sq(C);
    for (std::size_t i = 0; i < R; ++i)
        for (std::size_t j = 0; j < C; ++j) {
            const double d = m.at(i, j) - mean[j];
            sq[j].add(d * d);
        }
    std::vector<double> sd(C);
    for (std::size_t j = 0; j < C; ++j) sd[j] = std::sqrt(sq[j].value() / r);
    return sd;
}

struct PlainSum {
    double sum = 0.0;
    void add(double x) { sum += x; }
    double value() const { return sum; }
};

struct NanSkippingKahan {
    Kahan k;
    void add(double x) {
        if (!std::isnan(x)) k.add(x);
    }
    double value() const { return k.value(); }
};

double close_return(double now, double before) {
    return std::fabs(before) >= kEps ? (now - before) / before : 0.0;
}

std::size_t saturating_twice(std::uint64_t v) {
    const auto max = std::numeric_limits<std::size_t>::max();
    return v > max / 2 ? max : static_cast<std::size_t>(2 * v);
}

}  // namespace

Matrix standardize(Matrix m) {
    if (m.rows == 0 || m.cols == 0) return m;
    std::vector<double> mean(m.cols);
    const std::vector<double> sd = m.rows < kCompensatedFrom ? column_deviations<PlainSum>(m, mean)
                                                             : column_deviations<NanSkippingKahan>(m, mean);
    for (std::size_t i = 0; i < m.rows; ++i)
        for (std::size_t j = 0; j < m.cols; ++j) {
            double& x = m.at(i, j);
            x = sd[j] > kEps ? (x - mean[j]) / sd[j] : 0.0;
        }
    return m;
}

Matrix polynomial_features(const Matrix& m) {
    const std::size_t d = m.cols;
    if (m.rows == 0 || d == 0) return Matrix(m.rows, 0);
    Matrix out(m.rows, d + d * (d + 1) / 2);
    for (std::size_t i = 0; i < m.rows; ++i) {
        const double* x = m.row(i);
        double* o = out.data.data() + i * out.cols;
        o = std::copy(x, x + d, o);
        for (std::size_t a = 0; a < d; ++a)
            for (std::size_t b = a; b < d; ++b) *o++ = x[a] * x[b];
    }
    return out;
}

Dataset prepare_supertrend_features(const Series& close, const Series& atr, std::uint64_t lookback) {
    const std::size_t n = close.size();
    if (lookback >= n) return {Matrix(0, saturating_twice(lookback)), {}};
    const std::size_t L = lookback, rows = n - L;
    Dataset d{Matrix(rows, 2 * L), Series(rows, 0.0)};
    for (std::size_t i = 0; i < rows; ++i) {
        double* row = d.x.data.data() + i * d.x.cols;
        for (std::size_t k = 0; k < L; ++k) {
            row[k] = close[i + k];
            row[L + k] = or_zero(atr[i + k]);
        }
        d.y[i] = close_return(close[L + i], close[L + i - 1]);
    }
    d.x = standardize(std::move(d.x));
    return d;
}

Dataset prepare_atr2_features(const Series& close, const Series& atr, const Series& volume, std::uint64_t lookback) {
    const std::size_t n = close.size();
    if (lookback >= n) return {Matrix(0, 3), {}};
    const std::size_t L = lookback, rows = n - L;
    // Plain running mean of the volume over L bars, NaN before the first full window.
    Series avg(n, kNaN);
    double sum = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        sum += volume[j];
        if (j >= L) sum -= volume[j - L];
        if (j + 1 >= L) avg[j] = sum / static_cast<double>(L);
    }
    Dataset d{Matrix(rows, 3), Series(rows, 0.0)};
    for (std::size_t i = 0; i < rows; ++i) {
        const std::size_t g = L + i;
        d.x.at(i, 0) = or_zero(atr[g]);
        d.x.at(i, 1) = close_return(close[g], close[g - 1]);
        d.x.at(i, 2) = std::fabs(avg[i]) >= kEps ? volume[g] / avg[i] : 1.0;
        // Next bar's move in percent; no zero guard on close[g], as stated for this target.
        if (g + 1 < n) d.y[i] = std::clamp(100.0 * (close[g + 1] - close[g]) / close[g], -5.0, 5.0);
    }
    d.x = standardize(std::move(d.x));
    return d;
}

Dataset prepare_momentum_features(const Series& rsi, std::uint64_t lookback) {
    const std::size_t n = rsi.size();
    if (lookback >= n) return {Matrix(0, static_cast<std::size_t>(lookback)), {}};
    const std::size_t L = lookback, rows = n - L;
    Dataset d{Matrix(rows, L), Series(rows, 0.0)};
    for (std::size_t i = 0; i < rows; ++i) {
        double* row = d.x.data.data() + i * L;
        for (std::size_t k = 0; k < L; ++k) row[k] = std::isnan(rsi[i + k]) ? 50.0 : rsi[i + k];
        const double now = rsi[L + i], before = rsi[L + i - 1];
        if (!std::isnan(now) && !std::isnan(before)) d.y[i] = now - before;
    }
    d.x = standardize(std::move(d.x));
    return d;
}

Check check_lookback(std::uint64_t lookback, std::size_t n) {
    if (lookback == 0) return VornError(err::InvalidPeriod{0, n});
    return std::nullopt;
}

Check check_at_least_as_long(const Series& close, const Series& other, const char* name) {
    if (other.size() < close.size()) return VornError(err::LengthMismatch{"close", close.size(), name, other.size()});
    return std::nullopt;
}

}  // namespace vorn::ml

namespace vorn::ml {

Matrix take_rows(const Matrix& m, std::size_t from, std::size_t count) {
    Matrix out(count, m.cols);
    const auto first = m.data.begin() + static_cast<std::ptrdiff_t>(from * m.cols);
    std::copy(first, first + static_cast<std::ptrdiff_t>(count * m.cols), out.data.begin());
    return out;
}

}  // namespace vorn::ml

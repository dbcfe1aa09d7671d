/*
 * Builds standardized feature matrices and regression targets from price series for three feature
 * kinds, plus whole-matrix standardizing and degree-two polynomial expansion. A FeatureSet keeps
 * views of its input series and a lookback, and makes each unscaled row on demand through raw_row.
 * compute_statistics runs raw_row through column_statistics to get per-column means and population
 * deviations. row scales a raw row with those statistics, and materialize copies a range of scaled
 * rows into a Matrix. Each builder sets the views and targets, then calls compute_statistics,
 * which has to run before row is used because scale reads mean_ and sd_ by column.
 */
#include "ml/features.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "utils/kahan.hpp"
#include "utils/numeric.hpp"

namespace vorn::ml {

namespace {

// Below this many rows the column sums are plain (NaN propagates and zeroes
// the column); from here on they are compensated and skip NaN, the divisor
// staying the row count.
constexpr std::size_t kCompensatedFrom = 50;

struct PlainSum {
    double sum = 0.0;
    void add(double x) { sum += x; }
    double value() const { return sum; }
};

// NaN values are skipped, but the mean still divides by every row: with 50 rows and one NaN, 49
// values are summed and divided by 50.
struct NanSkippingKahan {
    Kahan k;
    void add(double x) {
        if (!std::isnan(x)) k.add(x);
    }
    double value() const { return k.value(); }
};

// Column means and population deviations of R rows of C values, each row
// written by fill(i, buffer); every column is summed in row order.
template <class Acc, class Fill>
void column_statistics(std::size_t R, std::size_t C, Fill fill, std::vector<double>& mean, std::vector<double>& sd) {
    const double r = static_cast<double>(R);
    std::vector<double> buf(C);
    std::vector<Acc> acc(C);
    for (std::size_t i = 0; i < R; ++i) {
        fill(i, buf.data());
        for (std::size_t j = 0; j < C; ++j) acc[j].add(buf[j]);
    }
    mean.resize(C);
    for (std::size_t j = 0; j < C; ++j) mean[j] = acc[j].value() / r;
    // The second pass calls fill again for every row, so fill must give the same row both times;
    // deviations are taken from the finished means rather than from a running sum of squares.
    std::vector<Acc> sq(C);
    for (std::size_t i = 0; i < R; ++i) {
        fill(i, buf.data());
        for (std::size_t j = 0; j < C; ++j) {
            const double d = buf[j] - mean[j];
            sq[j].add(d * d);
        }
    }
    sd.resize(C);
    for (std::size_t j = 0; j < C; ++j) sd[j] = std::sqrt(sq[j].value() / r);
}

template <class Fill>
void statistics(std::size_t R, std::size_t C, Fill fill, std::vector<double>& mean, std::vector<double>& sd) {
    if (R < kCompensatedFrom) column_statistics<PlainSum>(R, C, fill, mean, sd);
    else column_statistics<NanSkippingKahan>(R, C, fill, mean, sd);
}

// A column whose deviation is at or below kEps, or is NaN (the comparison is then false), becomes
// 0 in every row, e.g. a constant column.
inline void scale(double* x, std::size_t C, const std::vector<double>& mean, const std::vector<double>& sd) {
    for (std::size_t j = 0; j < C; ++j) x[j] = sd[j] > kEps ? (x[j] - mean[j]) / sd[j] : 0.0;
}

// Relative change, e.g. 110 after 100 gives 0.1; a near-zero earlier value gives 0.
double close_return(double now, double before) {
    return std::fabs(before) >= kEps ? (now - before) / before : 0.0;
}

// Doubles v but caps it at the largest size_t, so a huge lookback gives the maximum width instead
// of wrapping around.
std::size_t saturating_twice(std::uint64_t v) {
    const auto max = std::numeric_limits<std::size_t>::max();
    return v > max / 2 ? max : static_cast<std::size_t>(2 * v);
}

}  // namespace

// Works on its own copy of the matrix; an empty matrix comes back unchanged.
Matrix standardize(Matrix m) {
    if (m.rows == 0 || m.cols == 0) return m;
    std::vector<double> mean, sd;
    statistics(m.rows, m.cols, [&](std::size_t i, double* out) { std::copy_n(m.row(i), m.cols, out); }, mean, sd);
    for (std::size_t i = 0; i < m.rows; ++i) scale(m.data.data() + i * m.cols, m.cols, mean, sd);
    return m;
}

// d original columns plus every product x[a]*x[b] with a <= b: d = 3 gives 3 + 6 = 9.
std::size_t polynomial_width(std::size_t d) { return d + d * (d + 1) / 2; }

// The copies come first, then the products in the order (0,0), (0,1), ..., (d-1,d-1).
void polynomial_row(const double* x, std::size_t d, double* out) {
    out = std::copy(x, x + d, out);
    for (std::size_t a = 0; a < d; ++a)
        for (std::size_t b = a; b < d; ++b) *out++ = x[a] * x[b];
}

Matrix polynomial_features(const Matrix& m) {
    const std::size_t d = m.cols;
    if (m.rows == 0 || d == 0) return Matrix(m.rows, 0);
    Matrix out(m.rows, polynomial_width(d));
    for (std::size_t i = 0; i < m.rows; ++i) polynomial_row(m.row(i), d, out.data.data() + i * out.cols);
    return out;
}

// For SuperTrend and Momentum, row i covers bars i .. i + L - 1; Atr2 reads only bar L + i and the
// bar before it.
void FeatureSet::raw_row(std::size_t i, double* out) const {
    const std::size_t L = lookback_;
    const SeriesView a = a_;
    switch (kind_) {
        case Kind::SuperTrend:
            // Closes as they are; a missing ATR counts as 0.
            for (std::size_t k = 0; k < L; ++k) out[k] = a[i + k];
            for (std::size_t k = 0; k < L; ++k) out[L + k] = or_zero(b_[i + k]);
            break;
        case Kind::Atr2: {
            const std::size_t g = L + i;
            const double avg = volume_avg_[i];
            out[0] = or_zero(b_[g]);
            out[1] = close_return(a[g], a[g - 1]);
            // A NaN mean (rows before the first full window) fails the test, so those rows get a
            // ratio of 1.0.
            out[2] = std::fabs(avg) >= kEps ? volume_[g] / avg : 1.0;
            break;
        }
        case Kind::Momentum:
            for (std::size_t k = 0; k < L; ++k) out[k] = std::isnan(a[i + k]) ? 50.0 : a[i + k];
            break;
    }
}

void FeatureSet::compute_statistics() {
    if (rows_ == 0 || cols_ == 0) return;
    statistics(rows_, cols_, [this](std::size_t i, double* out) { raw_row(i, out); }, mean_, sd_);
}

void FeatureSet::row(std::size_t i, double* out) const {
    raw_row(i, out);
    scale(out, cols_, mean_, sd_);
}

// Rows from .. from + count - 1 must exist; nothing here checks that.
Matrix FeatureSet::materialize(std::size_t from, std::size_t count) const {
    Matrix m(count, cols_);
    for (std::size_t i = 0; i < count; ++i) row(from + i, m.data.data() + i * cols_);
    return m;
}

FeatureSet supertrend_feature_set(SeriesView close, SeriesView atr, std::uint64_t lookback) {
    const std::size_t n = close.size();
    // A lookback that leaves no rows gives an empty set that still reports 2 * lookback columns.
    if (lookback >= n) return FeatureSet(FeatureSet::Kind::SuperTrend, 0, saturating_twice(lookback), 0);
    const std::size_t L = lookback, rows = n - L;
    FeatureSet f(FeatureSet::Kind::SuperTrend, rows, 2 * L, L);
    f.a_ = close;
    f.b_ = atr;
    f.y_.assign(rows, 0.0);
    // Each row's target is the return of the bar just after its window.
    for (std::size_t i = 0; i < rows; ++i) f.y_[i] = close_return(close[L + i], close[L + i - 1]);
    f.compute_statistics();
    return f;
}

FeatureSet atr2_feature_set(SeriesView close, SeriesView atr, SeriesView volume, std::uint64_t lookback) {
    const std::size_t n = close.size();
    if (lookback >= n) return FeatureSet(FeatureSet::Kind::Atr2, 0, 3, 0);
    const std::size_t L = lookback, rows = n - L;
    FeatureSet f(FeatureSet::Kind::Atr2, rows, 3, L);
    f.a_ = close;
    f.b_ = atr;
    f.volume_ = volume;
    // Plain running mean of the volume over L bars, NaN before the first full
    // window. Row i divides the volume at bar L + i by the mean ending at bar i.
    f.volume_avg_.assign(rows, kNaN);
    double sum = 0.0;
    for (std::size_t j = 0; j < rows; ++j) {
        sum += volume[j];
        if (j >= L) sum -= volume[j - L];
        // With L = 3, the first mean is at j = 2: the mean of volume[0 .. 2].
        if (j + 1 >= L) f.volume_avg_[j] = sum / static_cast<double>(L);
    }
    f.y_.assign(rows, 0.0);
    // Next bar's move in percent; no zero guard on close[g], as stated for this target.
    for (std::size_t i = 0; i + 1 < rows; ++i) {
        const std::size_t g = L + i;
        f.y_[i] = std::clamp(100.0 * (close[g + 1] - close[g]) / close[g], -5.0, 5.0);
    }
    f.compute_statistics();
    return f;
}

FeatureSet momentum_feature_set(SeriesView rsi, std::uint64_t lookback) {
    const std::size_t n = rsi.size();
    if (lookback >= n) return FeatureSet(FeatureSet::Kind::Momentum, 0, static_cast<std::size_t>(lookback), 0);
    const std::size_t L = lookback, rows = n - L;
    FeatureSet f(FeatureSet::Kind::Momentum, rows, L, L);
    f.a_ = rsi;
    f.y_.assign(rows, 0.0);
    for (std::size_t i = 0; i < rows; ++i) {
        const double now = rsi[L + i], before = rsi[L + i - 1];
        // The RSI change since the previous bar; it stays 0 when either value is NaN.
        if (!std::isnan(now) && !std::isnan(before)) f.y_[i] = now - before;
    }
    f.compute_statistics();
    return f;
}

namespace {
Dataset whole(const FeatureSet& f) { return {f.materialize(0, f.rows()), f.targets()}; }
}  // namespace

Dataset prepare_supertrend_features(SeriesView close, SeriesView atr, std::uint64_t lookback) {
    return whole(supertrend_feature_set(close, atr, lookback));
}

Dataset prepare_atr2_features(SeriesView close, SeriesView atr, SeriesView volume, std::uint64_t lookback) {
    return whole(atr2_feature_set(close, atr, volume, lookback));
}

Dataset prepare_momentum_features(SeriesView rsi, std::uint64_t lookback) {
    return whole(momentum_feature_set(rsi, lookback));
}

// Only a zero lookback is rejected here; n is carried into the error.
Check check_lookback(std::uint64_t lookback, std::size_t n) {
    if (lookback == 0) return VornError(err::InvalidPeriod{0, n});
    return std::nullopt;
}

// other may be longer than close; only a shorter series fails.
Check check_at_least_as_long(SeriesView close, SeriesView other, const char* name) {
    if (other.size() < close.size()) return VornError(err::LengthMismatch{"close", close.size(), name, other.size()});
    return std::nullopt;
}

}  // namespace vorn::ml

// Model inputs: feature matrices and targets built from indicator windows,
// and the two matrix transforms the models use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "errors.hpp"

namespace vorn::ml {

// rows x cols, row-major, densely packed.
struct Matrix {
    std::size_t rows = 0;
    std::size_t cols = 0;
    Series data;

    Matrix() = default;
    Matrix(std::size_t r, std::size_t c) : rows(r), cols(c), data(r * c, 0.0) {}
    double& at(std::size_t r, std::size_t c) { return data[r * cols + c]; }
    double at(std::size_t r, std::size_t c) const { return data[r * cols + c]; }
    const double* row(std::size_t r) const { return data.data() + r * cols; }
};

struct Dataset {
    Matrix x;  // standardised
    Series y;  // unscaled, one per row
};

// Column-wise z-scores over all rows (population deviation); a column whose
// deviation is not above 1e-10 (or NaN) becomes all zeros.
Matrix standardize(Matrix m);

// The d columns followed by every product x[a] * x[b], a <= b, in row order.
Matrix polynomial_features(const Matrix& m);
std::size_t polynomial_width(std::size_t d);
void polynomial_row(const double* x, std::size_t d, double* out);

// The standardised features of one builder, computed row by row on demand
// from the series (which must outlive it): the column statistics come from
// all rows, yet no caller needs the whole matrix in memory unless it asks.
class FeatureSet {
public:
    std::size_t rows() const { return rows_; }
    std::size_t cols() const { return cols_; }
    const Series& targets() const { return y_; }

    // Standardised row i into out[0..cols).
    void row(std::size_t i, double* out) const;
    Matrix materialize(std::size_t from, std::size_t count) const;

private:
    enum class Kind { SuperTrend, Atr2, Momentum };
    FeatureSet(Kind kind, std::size_t rows, std::size_t cols, std::size_t lookback) noexcept
        : kind_(kind), rows_(rows), cols_(cols), lookback_(lookback) {}
    void raw_row(std::size_t i, double* out) const;
    void compute_statistics();

    friend FeatureSet supertrend_feature_set(SeriesView, SeriesView, std::uint64_t);
    friend FeatureSet atr2_feature_set(SeriesView, SeriesView, SeriesView, std::uint64_t);
    friend FeatureSet momentum_feature_set(SeriesView, std::uint64_t);

    Kind kind_;
    std::size_t rows_, cols_, lookback_;
    SeriesView a_;  // close, or rsi
    SeriesView b_;  // atr
    SeriesView volume_;
    Series volume_avg_;
    Series y_;
    std::vector<double> mean_, sd_;
};

// The builders assume lookback >= 1 and atr / volume at least as long as
// close; callers check that. A lookback >= the series length gives no rows.
FeatureSet supertrend_feature_set(SeriesView close, SeriesView atr, std::uint64_t lookback);
FeatureSet atr2_feature_set(SeriesView close, SeriesView atr, SeriesView volume, std::uint64_t lookback);
FeatureSet momentum_feature_set(SeriesView rsi, std::uint64_t lookback);

// The whole standardised matrix with its targets.
Dataset prepare_supertrend_features(SeriesView close, SeriesView atr, std::uint64_t lookback);
Dataset prepare_atr2_features(SeriesView close, SeriesView atr, SeriesView volume, std::uint64_t lookback);
Dataset prepare_momentum_features(SeriesView rsi, std::uint64_t lookback);

// The builders' preconditions as errors, for the entry points that take
// their series from a caller.
Check check_lookback(std::uint64_t lookback, std::size_t n);
Check check_at_least_as_long(SeriesView close, SeriesView other, const char* name);

}  // namespace vorn::ml

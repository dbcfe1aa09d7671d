// Model inputs: feature matrices and targets built from indicator windows,
// and the two matrix transforms the models use.
#pragma once

#include <cstddef>
#include <cstdint>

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

// The builders assume lookback >= 1 and atr / volume at least as long as
// close; callers check that. A lookback >= the series length gives no rows.
Dataset prepare_supertrend_features(const Series& close, const Series& atr, std::uint64_t lookback);
Dataset prepare_atr2_features(const Series& close, const Series& atr, const Series& volume, std::uint64_t lookback);
Dataset prepare_momentum_features(const Series& rsi, std::uint64_t lookback);

// The builders' preconditions as errors, for the entry points that take
// their series from a caller.
Check check_lookback(std::uint64_t lookback, std::size_t n);
Check check_at_least_as_long(const Series& close, const Series& other, const char* name);

}  // namespace vorn::ml

namespace vorn::ml {

// `count` rows starting at row `from` (both within the matrix), as a new matrix.
Matrix take_rows(const Matrix& m, std::size_t from, std::size_t count);

}  // namespace vorn::ml

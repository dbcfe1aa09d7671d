/*
 * Fits the linear model behind SFGModel. train checks the shapes and picks one of two fits:
 * ols_fit solves least squares by Householder QR of the design with a leading column of ones, and
 * ridge_fit solves the normal equations of centred data with alpha added on the diagonal. Both
 * return a Fit or an error text and never throw. train stores the coefficients only when the fit
 * succeeds. predict and predict_row then give a row's dot product with the coefficients plus the
 * intercept, so rows must be as wide as the training matrix.
 */
#include "ml/models.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "utils/numeric.hpp"

namespace vorn::ml {

namespace {

// One coefficient per feature column, in column order; the intercept is kept apart so predict_row
// adds it last.
struct Fit {
    Series coef;
    double intercept;
};

// Least squares with an intercept by Householder QR of [1 | X] (column-major
// working copy), then back substitution on R. Rank is judged on R's diagonal
// against its largest element, so a constant or duplicated column fails
// instead of yielding NaN or huge coefficients.
std::expected<Fit, std::string> ols_fit(const Matrix& x, SeriesView y) {
    // p counts the intercept: with 3 feature columns p is 4, and at least 4 rows are needed for a
    // unique solution.
    const std::size_t m = x.rows, p = x.cols + 1;
    if (m < p)
        return std::unexpected("fewer rows (" + std::to_string(m) + ") than coefficients (" + std::to_string(p) + ")");
    // Column-major so each Householder step walks a contiguous column; column 0 is all ones and
    // carries the intercept.
    std::vector<double> a(m * p);  // column k at a[k * m]
    for (std::size_t i = 0; i < m; ++i) {
        a[i] = 1.0;
        for (std::size_t j = 0; j < x.cols; ++j) a[(j + 1) * m + i] = x.at(i, j);
    }
    // b receives the same reflections as the columns, so afterwards its first p entries are Q'y,
    // the right side of R beta = Q'y.
    std::vector<double> b(y.begin(), y.end());
    std::vector<double> diag(p);
    std::vector<double> v(m);
    for (std::size_t k = 0; k < p; ++k) {
        double* col = &a[k * m];
        double norm2 = 0.0;
        for (std::size_t i = k; i < m; ++i) norm2 += col[i] * col[i];
        const double norm = std::sqrt(norm2);
        // alpha takes the sign opposite to col[k] so that col[k] - alpha adds magnitudes instead
        // of cancelling: col[k] = 3 with norm 5 gives alpha = -5 and v[k] = 8 rather than -2.
        const double alpha = col[k] > 0.0 ? -norm : norm;
        // diag holds R's diagonal; R's entries above the diagonal stay in a, and back substitution
        // reads both.
        diag[k] = alpha;
        if (norm == 0.0) continue;  // nothing to reflect; the rank test below rejects it
        double vv = 0.0;
        for (std::size_t i = k; i < m; ++i) {
            v[i] = col[i];
            if (i == k) v[i] -= alpha;
            vv += v[i] * v[i];
        }
        col[k] = alpha;
        for (std::size_t i = k + 1; i < m; ++i) col[i] = 0.0;
        if (vv == 0.0) continue;
        // Applies I - 2vv'/(v'v) to entries k..m-1 of a column; rows above k are left alone by
        // this reflector.
        auto reflect = [&](double* c) {
            double dot = 0.0;
            for (std::size_t i = k; i < m; ++i) dot += v[i] * c[i];
            const double f = 2.0 * dot / vv;
            for (std::size_t i = k; i < m; ++i) c[i] -= f * v[i];
        };
        // Only later columns are reflected; earlier ones are already upper triangular.
        for (std::size_t j = k + 1; j < p; ++j) reflect(&a[j * m]);
        reflect(b.data());
    }
    // Checked first because a NaN diagonal would slip through the rank test below, where every
    // comparison with NaN is false.
    for (double d : diag)
        if (!std::isfinite(d)) return std::unexpected(std::string("non-finite value in the features"));
    double largest = 0.0;
    for (double d : diag) largest = std::max(largest, std::fabs(d));
    // The threshold is relative: with a largest |diag| of 200, any |diag| at or below 2e-8 fails.
    // Column 0 is the intercept, so column k here is feature column k-1.
    for (std::size_t k = 0; k < p; ++k)
        if (std::fabs(diag[k]) <= 1e-10 * largest)
            return std::unexpected("rank-deficient design (column " + std::to_string(k) + " of [1 | X])");
    std::vector<double> beta(p);
    // k-- > 0 runs k from p-1 down to 0 without unsigned wrap-around.
    for (std::size_t k = p; k-- > 0;) {
        double s = b[k];
        // a[j * m + k] is R(k, j), left in place by the reflections.
        for (std::size_t j = k + 1; j < p; ++j) s -= a[j * m + k] * beta[j];
        beta[k] = s / diag[k];
    }
    for (double c : beta)
        if (!std::isfinite(c)) return std::unexpected(std::string("non-finite coefficient"));
    // beta[0] belongs to the column of ones and becomes the intercept.
    return Fit{Series(beta.begin() + 1, beta.end()), beta[0]};
}

// Ridge on centred data: solve (Xc'Xc + alpha I) w = Xc'yc by Gauss-Jordan
// with partial pivoting (first row of largest magnitude); a pivot below
// 1e-10 in magnitude means the system is singular.
std::expected<Fit, std::string> ridge_fit(const Matrix& x, SeriesView y, double alpha) {
    // Needs R >= 1; train rejects empty data before this runs, since the means below divide by R.
    const std::size_t R = x.rows, C = x.cols;
    if (C == 0) return std::unexpected(std::string("No features provided"));
    const double r = static_cast<double>(R);
    std::vector<double> mu(C, 0.0);
    double ybar = 0.0;
    for (std::size_t i = 0; i < R; ++i) {
        for (std::size_t j = 0; j < C; ++j) mu[j] += x.at(i, j);
        ybar += y[i];
    }
    for (double& m : mu) m /= r;
    ybar /= r;
    // aug holds C rows of width C+1: Xc'Xc, with Xc'yc in the last column.
    const std::size_t W = C + 1;  // augmented width
    std::vector<double> aug(C * W, 0.0);
    std::vector<double> xc(C);
    for (std::size_t i = 0; i < R; ++i) {
        for (std::size_t j = 0; j < C; ++j) xc[j] = x.at(i, j) - mu[j];
        const double yc = y[i] - ybar;
        // Accumulates one sample's outer product at a time, so no centred copy of X is stored.
        for (std::size_t j = 0; j < C; ++j) {
            double* row = &aug[j * W];
            for (std::size_t l = 0; l < C; ++l) row[l] += xc[j] * xc[l];
            row[C] += xc[j] * yc;
        }
    }
    // With alpha 0, a constant feature centres to zeros and leaves a zero row and column, which
    // the pivot test below rejects.
    for (std::size_t j = 0; j < C; ++j) aug[j * W + j] += alpha;
    for (std::size_t k = 0; k < C; ++k) {
        std::size_t piv = k;
        double best = std::fabs(aug[k * W + k]);
        // Strict > keeps the first row among equal magnitudes.
        for (std::size_t rr = k + 1; rr < C; ++rr) {
            const double v = std::fabs(aug[rr * W + k]);
            if (v > best) {
                best = v;
                piv = rr;
            }
        }
        if (best < 1e-10) return std::unexpected(std::string("Singular matrix, cannot solve"));
        if (piv != k)
            for (std::size_t l = 0; l < W; ++l) std::swap(aug[k * W + l], aug[piv * W + l]);
        double* pk = &aug[k * W];
        const double pivot = pk[k];
        // Columns before k are already zero in the pivot row, so scaling starts at k.
        for (std::size_t l = k; l < W; ++l) pk[l] /= pivot;
        // Rows above the pivot are cleared too, so the left block ends as the identity and the
        // last column holds w.
        for (std::size_t rr = 0; rr < C; ++rr) {
            if (rr == k) continue;
            double* pr = &aug[rr * W];
            const double f = pr[k];
            for (std::size_t l = k; l < W; ++l) pr[l] -= f * pk[l];
        }
    }
    Fit fit{Series(C, 0.0), 0.0};
    double shift = 0.0;
    for (std::size_t j = 0; j < C; ++j) {
        fit.coef[j] = aug[j * W + C];
        shift += mu[j] * fit.coef[j];
    }
    // Undoes the centring: ybar = 10, mu = [2], w = [3] gives intercept 10 - 6 = 4.
    fit.intercept = ybar - shift;
    return fit;
}

}  // namespace

std::optional<std::string> SFGModel::train(const Matrix& x, SeriesView y) {
    // The mismatch test runs before the empty test, so zero rows against a non-empty y reports the
    // mismatch.
    if (x.rows != y.size()) return "Features and targets length mismatch";
    if (x.rows == 0) return "Empty training data";
    auto fit = kind_ == ModelKind::Ols ? ols_fit(x, y) : ridge_fit(x, y, alpha_);
    // Only OLS errors get the prefix; ridge messages pass through unchanged.
    if (!fit) return kind_ == ModelKind::Ols ? "Linear regression training failed: " + fit.error() : fit.error();
    // Reached only on success, so a failed fit leaves the earlier coefficients and trained state
    // untouched.
    coef_ = std::move(fit->coef);
    intercept_ = fit->intercept;
    trained_ = true;
    return std::nullopt;
}

// Reads exactly coef_.size() values from x with no width check; the caller supplies a row of that
// width.
double SFGModel::predict_row(const double* x) const {
    double s = 0.0;
    for (std::size_t j = 0; j < coef_.size(); ++j) s += coef_[j] * x[j];
    return s + intercept_;
}

Series SFGModel::predict(const Matrix& x) const {
    Series out(x.rows, 0.0);
    // A row of another width has no forecast from this model.
    if (!is_trained() || x.cols != coef_.size()) return out;
    for (std::size_t i = 0; i < x.rows; ++i) out[i] = predict_row(x.row(i));
    return out;
}

}  // namespace vorn::ml

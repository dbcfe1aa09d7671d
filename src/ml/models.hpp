// The linear model: ordinary least squares with an intercept, or ridge
// regression on centred data; a forecast is a dot product plus intercept.
#pragma once

#include <optional>
#include <string>

#include "ml/features.hpp"

namespace vorn::ml {

enum class ModelKind { Ols, Ridge };

class SFGModel {
public:
    static SFGModel ols() { return SFGModel(ModelKind::Ols, 0.0); }
    static SFGModel ridge(double alpha) { return SFGModel(ModelKind::Ridge, alpha); }

    ModelKind kind() const { return kind_; }
    double alpha() const { return alpha_; }
    double intercept() const { return intercept_; }
    const Series& coefficients() const { return coef_; }
    bool is_trained() const { return trained_ && (kind_ == ModelKind::Ols || !coef_.empty()); }

    // Trains in place; the failure text, or nothing. A failure leaves the
    // model as it was.
    std::optional<std::string> train(const Matrix& x, SeriesView y);

    // One forecast per row of x; zeros while untrained.
    Series predict(const Matrix& x) const;
    // The forecast for one row of coefficients().size() values (trained models only).
    double predict_row(const double* x) const;

private:
    SFGModel(ModelKind kind, double alpha) : kind_(kind), alpha_(alpha) {}

    ModelKind kind_;
    double alpha_;
    bool trained_ = false;
    double intercept_ = 0.0;
    Series coef_;
};

// The regularisation actually used: a strength above 0, else 0 (NaN included).
inline double effective_alpha(double alpha) { return alpha > 0.0 ? alpha : 0.0; }

}  // namespace vorn::ml

/*
 * Turns indicator series into ML forecasts and trained models. The online_predict_* entry points
 * return all zeros for short or mismatched input; otherwise they build a FeatureSet, fit on its
 * oldest rows and forecast every row lookback bars later. The train_*_model entry points report
 * the builders' broken preconditions as error text, fit on the newest rows and return the model
 * with its feature width. The model is fixed per family: atr2 always uses ridge and momentum
 * always OLS, while supertrend follows the config kind or the use_ridge flag.
 */
#include "ml/trainer.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "utils/numeric.hpp"

namespace vorn::ml {

namespace {

// Train on the first min(rows, train_window) samples, forecast all of them
// row by row; the forecast of sample i belongs to bar lookback + i.
Series online_predict(const FeatureSet& f, std::size_t n, const TrainConfig& config, SFGModel model, bool polynomial) {
    // Bars before lookback, and any bar a row does not reach, keep 0.0.
    Series out(n, 0.0);
    if (f.rows() == 0 || f.cols() == 0) return out;
    // Compared as uint64 because train_window is; the result never exceeds rows(), so the cast
    // cannot truncate.
    const std::size_t m = static_cast<std::size_t>(std::min<std::uint64_t>(f.rows(), config.train_window));
    Matrix train = f.materialize(0, m);
    // Training and the row loop below expand the same way, so every forecast row is as wide as the
    // coefficients.
    if (polynomial) train = polynomial_features(train);
    const Series y(f.targets().begin(), f.targets().begin() + static_cast<std::ptrdiff_t>(m));
    // A returned text means the fit failed, and the whole forecast stays zero.
    if (model.train(train, y)) return out;
    std::vector<double> row(f.cols()), expanded(polynomial ? polynomial_width(f.cols()) : 0);
    for (std::size_t i = 0; i < f.rows(); ++i) {
        f.row(i, row.data());
        if (polynomial) polynomial_row(row.data(), row.size(), expanded.data());
        // The training rows are forecast too, so the first m forecasts are in-sample; with
        // lookback 10, row 0 lands on bar 10.
        out[config.lookback + i] = model.predict_row(polynomial ? expanded.data() : row.data());
    }
    return out;
}

// Too short for a training window after the lookback, or inputs that break
// the builders' preconditions: no forecast.
bool too_short(std::size_t n, const TrainConfig& config) {
    // Lookback 0 is refused because the builders assume at least 1. With window 200 and lookback
    // 10, n must be at least 210; saturating_add keeps huge config values from wrapping past that
    // test.
    return config.lookback == 0 || n < saturating_add(config.train_window, config.lookback);
}

}  // namespace

Series online_predict_supertrend(SeriesView close, SeriesView atr, const TrainConfig& config) {
    const std::size_t n = close.size();
    // A shorter atr would break the builder's precondition, so it gets the same zero result as
    // short data.
    if (too_short(n, config) || atr.size() < n) return Series(n, 0.0);
    SFGModel model = config.kind == ModelKind::Ridge ? SFGModel::ridge(effective_alpha(config.ridge_alpha))
                                                     : SFGModel::ols();
    return online_predict(supertrend_feature_set(close, atr, config.lookback), n, config, std::move(model),
                          config.use_polynomial);
}

Series online_predict_atr2(SeriesView close, SeriesView atr, SeriesView volume, const TrainConfig& config) {
    const std::size_t n = close.size();
    if (too_short(n, config) || atr.size() < n || volume.size() < n) return Series(n, 0.0);
    return online_predict(atr2_feature_set(close, atr, volume, config.lookback), n, config,
                          SFGModel::ridge(effective_alpha(config.ridge_alpha)), false);
}

Series online_predict_momentum(SeriesView rsi, const TrainConfig& config) {
    const std::size_t n = rsi.size();
    if (too_short(n, config)) return Series(n, 0.0);
    return online_predict(momentum_feature_set(rsi, config.lookback), n, config, SFGModel::ols(),
                          config.use_polynomial);
}

namespace {

// Train on the last train_window samples of a feature set.
Trained train_newest(const FeatureSet& f, std::uint64_t train_window, SFGModel model) {
    if (f.rows() == 0) return std::unexpected(std::string("Insufficient data for training"));
    // With 500 rows and window 200, from is 300 and rows 300..499 train; a window at least as
    // large as rows uses them all.
    const std::size_t from = f.rows() > train_window ? f.rows() - static_cast<std::size_t>(train_window) : 0;
    const Series y(f.targets().begin() + static_cast<std::ptrdiff_t>(from), f.targets().end());
    if (auto failure = model.train(f.materialize(from, f.rows() - from), y)) return std::unexpected(std::move(*failure));
    // features_dim is the builder's width; these routines never add polynomial terms.
    return TrainedModel{std::move(model), f.cols()};
}

std::unexpected<std::string> as_failure(const VornError& e) { return std::unexpected(e.message()); }

}  // namespace

Trained train_supertrend_model(SeriesView close, SeriesView atr, std::uint64_t train_window,
                               std::uint64_t lookback, bool use_ridge, double ridge_alpha) {
    // Lengths are checked before lookback, so the first broken precondition in that order is the
    // one reported.
    if (auto e = check_at_least_as_long(close, atr, "atr")) return as_failure(*e);
    if (auto e = check_lookback(lookback, close.size())) return as_failure(*e);
    return train_newest(supertrend_feature_set(close, atr, lookback), train_window,
                        use_ridge ? SFGModel::ridge(effective_alpha(ridge_alpha)) : SFGModel::ols());
}

Trained train_atr2_model(SeriesView close, SeriesView atr, SeriesView volume, std::uint64_t train_window,
                         std::uint64_t lookback, double ridge_alpha) {
    if (auto e = check_at_least_as_long(close, atr, "atr")) return as_failure(*e);
    if (auto e = check_at_least_as_long(close, volume, "volume")) return as_failure(*e);
    if (auto e = check_lookback(lookback, close.size())) return as_failure(*e);
    return train_newest(atr2_feature_set(close, atr, volume, lookback), train_window,
                        SFGModel::ridge(effective_alpha(ridge_alpha)));
}

Trained train_momentum_model(SeriesView rsi, std::uint64_t train_window, std::uint64_t lookback) {
    if (auto e = check_lookback(lookback, rsi.size())) return as_failure(*e);
    return train_newest(momentum_feature_set(rsi, lookback), train_window, SFGModel::ols());
}

}  // namespace vorn::ml

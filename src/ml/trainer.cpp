#include "ml/trainer.hpp"

#include <algorithm>
#include <utility>

#include "utils/numeric.hpp"

namespace vorn::ml {

namespace {

// Train on the first min(rows, train_window) samples, forecast all of them;
// the forecast of sample i belongs to bar lookback + i.
Series online_predict(Dataset d, std::size_t n, const TrainConfig& config, SFGModel model, bool polynomial) {
    Series out(n, 0.0);
    if (polynomial) d.x = polynomial_features(d.x);
    if (d.x.rows == 0) return out;
    const std::size_t m = static_cast<std::size_t>(std::min<std::uint64_t>(d.x.rows, config.train_window));
    const Series y(d.y.begin(), d.y.begin() + static_cast<std::ptrdiff_t>(m));
    if (model.train(take_rows(d.x, 0, m), y)) return out;
    const Series pred = model.predict(d.x);
    std::copy(pred.begin(), pred.end(), out.begin() + static_cast<std::ptrdiff_t>(config.lookback));
    return out;
}

// Too short for a training window after the lookback, or inputs that break
// the builders' preconditions: no forecast.
bool too_short(std::size_t n, const TrainConfig& config) {
    return config.lookback == 0 || n < saturating_add(config.train_window, config.lookback);
}

}  // namespace

Series online_predict_supertrend(const Series& close, const Series& atr, const TrainConfig& config) {
    const std::size_t n = close.size();
    if (too_short(n, config) || atr.size() < n) return Series(n, 0.0);
    SFGModel model = config.kind == ModelKind::Ridge ? SFGModel::ridge(effective_alpha(config.ridge_alpha))
                                                     : SFGModel::ols();
    return online_predict(prepare_supertrend_features(close, atr, config.lookback), n, config, std::move(model),
                          config.use_polynomial);
}

Series online_predict_atr2(const Series& close, const Series& atr, const Series& volume, const TrainConfig& config) {
    const std::size_t n = close.size();
    if (too_short(n, config) || atr.size() < n || volume.size() < n) return Series(n, 0.0);
    return online_predict(prepare_atr2_features(close, atr, volume, config.lookback), n, config,
                          SFGModel::ridge(effective_alpha(config.ridge_alpha)), false);
}

Series online_predict_momentum(const Series& rsi, const TrainConfig& config) {
    const std::size_t n = rsi.size();
    if (too_short(n, config)) return Series(n, 0.0);
    return online_predict(prepare_momentum_features(rsi, config.lookback), n, config, SFGModel::ols(),
                          config.use_polynomial);
}

namespace {

// Train on the last train_window samples of a built data set.
Trained train_newest(const Dataset& d, std::uint64_t train_window, SFGModel model) {
    if (d.x.rows == 0) return std::unexpected(std::string("Insufficient data for training"));
    const std::size_t from = d.x.rows > train_window ? d.x.rows - static_cast<std::size_t>(train_window) : 0;
    const std::size_t count = d.x.rows - from;
    const Series y(d.y.begin() + static_cast<std::ptrdiff_t>(from), d.y.end());
    if (auto failure = model.train(take_rows(d.x, from, count), y)) return std::unexpected(std::move(*failure));
    return TrainedModel{std::move(model), d.x.cols};
}

std::unexpected<std::string> as_failure(const VornError& e) { return std::unexpected(e.message()); }

}  // namespace

Trained train_supertrend_model(const Series& close, const Series& atr, std::uint64_t train_window,
                               std::uint64_t lookback, bool use_ridge, double ridge_alpha) {
    if (auto e = check_at_least_as_long(close, atr, "atr")) return as_failure(*e);
    if (auto e = check_lookback(lookback, close.size())) return as_failure(*e);
    return train_newest(prepare_supertrend_features(close, atr, lookback), train_window,
                        use_ridge ? SFGModel::ridge(effective_alpha(ridge_alpha)) : SFGModel::ols());
}

Trained train_atr2_model(const Series& close, const Series& atr, const Series& volume, std::uint64_t train_window,
                         std::uint64_t lookback, double ridge_alpha) {
    if (auto e = check_at_least_as_long(close, atr, "atr")) return as_failure(*e);
    if (auto e = check_at_least_as_long(close, volume, "volume")) return as_failure(*e);
    if (auto e = check_lookback(lookback, close.size())) return as_failure(*e);
    return train_newest(prepare_atr2_features(close, atr, volume, lookback), train_window,
                        SFGModel::ridge(effective_alpha(ridge_alpha)));
}

Trained train_momentum_model(const Series& rsi, std::uint64_t train_window, std::uint64_t lookback) {
    if (auto e = check_lookback(lookback, rsi.size())) return as_failure(*e);
    return train_newest(prepare_momentum_features(rsi, lookback), train_window, SFGModel::ols());
}

}  // namespace vorn::ml

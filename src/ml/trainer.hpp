// Training within a call: the online predictors of the ML signal systems
// (train on the oldest samples, forecast every bar) and the training
// routines behind the Python model functions (train on the newest samples).
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "ml/models.hpp"

namespace vorn::ml {

struct TrainConfig {
    std::uint64_t train_window = 200;
    std::uint64_t lookback = 10;
    double ridge_alpha = 1.0;
    ModelKind kind = ModelKind::Ols;
    bool use_polynomial = false;
};

// One forecast per bar of the first series, 0.0 where there is none. They
// never fail: too little data or a failed training gives all zeros.
Series online_predict_supertrend(SeriesView close, SeriesView atr, const TrainConfig& config);
Series online_predict_atr2(SeriesView close, SeriesView atr, SeriesView volume, const TrainConfig& config);
Series online_predict_momentum(SeriesView rsi, const TrainConfig& config);

// A trained model with the feature width it expects.
struct TrainedModel {
    SFGModel model;
    std::uint64_t features_dim = 0;
};

// The failure text on failure (model failures, and the builders' broken
// preconditions as the library's error messages).
using Trained = std::expected<TrainedModel, std::string>;

Trained train_supertrend_model(SeriesView close, SeriesView atr, std::uint64_t train_window,
                               std::uint64_t lookback, bool use_ridge, double ridge_alpha);
Trained train_atr2_model(SeriesView close, SeriesView atr, SeriesView volume, std::uint64_t train_window,
                         std::uint64_t lookback, double ridge_alpha);
Trained train_momentum_model(SeriesView rsi, std::uint64_t train_window, std::uint64_t lookback);

}  // namespace vorn::ml

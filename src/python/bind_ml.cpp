/*
 * Exposes the linear-model layer to Python: feature preparation, model training, prediction and
 * three model-driven indicators. Each prepare function validates its series and lookback, then
 * flattens an ml::Dataset into a (features_flat, n_samples, n_features) result, and predict
 * consumes exactly that row-major layout. Training results travel as NewModel and become either an
 * SFGModel instance holding a TrainedModel or a ValueError carrying the training error text.
 * Predictions travel as Forecast and fail the same way. Feature counts use unsigned 128-bit
 * arithmetic, so products of 64-bit inputs cannot wrap.
 */
#include "indicators/sfg.hpp"
#include "ml/trainer.hpp"
#include "python/object.hpp"

#include <string>

namespace vorn::py {
namespace {

using ml::TrainedModel;

// Sets ValueError with the given text and returns nullptr, so a converter can hand its result
// straight back as Python's error signal.
PyObject* value_error(const std::string& text) {
    PyErr_SetString(PyExc_ValueError, text.c_str());
    return nullptr;
}

using Wide = unsigned __int128;

// Renders the value in base 10 by prepending the lowest digit on each round. The do-while makes
// zero print as "0". Example: 305 gives "5", then "05", then "305".
std::string to_decimal(Wide v) {
    std::string s;
    do {
        s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    } while (v);
    return s;
}

// A count that may exceed 64 bits (twice a lookback near 2^64), as an exact int.
struct ExactCount {
    static constexpr const char* py_type = "int";
    Wide value;
};
// PyLong_FromString parses the decimal text, so counts above 2^64 reach Python exactly rather than
// through a 64-bit conversion.
PyObject* to_py(const ExactCount& c) { return PyLong_FromString(to_decimal(c.value).c_str(), nullptr, 10); }

// Result of a prepare function. fields() lists the members in the order of the returned tuple
// (features_flat, n_samples, n_features).
struct Prepared {
    Series features;
    // Row count of the flattened matrix.
    std::uint64_t n_samples;
    ExactCount n_features;
    auto fields() const { return std::tie(features, n_samples, n_features); }
};

// Takes the dataset by value so its row-major buffer can be moved out rather than copied. The
// feature count comes from the caller, not from the matrix, so it stays exact even when it exceeds
// 64 bits.
Prepared flatten(ml::Dataset d, Wide n_features) {
    return {std::move(d.x.data), d.x.rows, {n_features}};
}

// Both checks run before any feature is built and return their error first. The feature count is
// twice the lookback, one window of closes and one of ATR values, multiplied in 128 bits. Example:
// lookback 10 gives 20.
Result<Prepared> prepare_supertrend(const Series& close, const Series& atr, std::uint64_t lookback) {
    VORN_CHECK(ml::check_at_least_as_long(close, atr, "atr"));
    VORN_CHECK(ml::check_lookback(lookback, close.size()));
    return flatten(ml::prepare_supertrend_features(close, atr, lookback), Wide(lookback) * 2);
}

Result<Prepared> prepare_atr2(const Series& close, const Series& atr, const Series& volume, std::uint64_t lookback) {
    VORN_CHECK(ml::check_at_least_as_long(close, atr, "atr"));
    VORN_CHECK(ml::check_at_least_as_long(close, volume, "volume"));
    VORN_CHECK(ml::check_lookback(lookback, close.size()));
    // Always three features per sample, whatever the lookback; here the lookback only sets the
    // volume average window.
    return flatten(ml::prepare_atr2_features(close, atr, volume, lookback), 3);
}

Result<Prepared> prepare_momentum(const Series& rsi, std::uint64_t lookback) {
    VORN_CHECK(ml::check_lookback(lookback, rsi.size()));
    // One feature per lookback step. A 64-bit lookback always fits the 128-bit count unchanged.
    return flatten(ml::prepare_momentum_features(rsi, lookback), lookback);
}

// Model functions fail with plain ValueError texts rather than library errors.
struct NewModel {
    static constexpr const char* py_type = "SFGModel";
    ml::Trained trained;
};
// Declared here but defined after SFGModelClass, because building the Python instance needs that
// class's description.
PyObject* to_py(const NewModel& m);

struct Forecast {
    static constexpr const char* py_type = "list[float]";
    std::expected<Series, std::string> values;
};
// Returns the forecast as a list, or raises ValueError with the stored failure text and returns
// nullptr.
PyObject* to_py(const Forecast& f) {
    if (!f.values) return value_error(f.values.error());
    return py::to_py(*f.values);
}

// Training failures are not raised here. They stay inside NewModel until its to_py turns them into
// ValueError.
NewModel train_supertrend(const Series& close, const Series& atr, std::uint64_t train_window, std::uint64_t lookback,
                          bool use_ridge, double ridge_alpha) {
    return {ml::train_supertrend_model(close, atr, train_window, lookback, use_ridge, ridge_alpha)};
}

// Takes no use_ridge flag; only ridge_alpha is passed on to the trainer.
NewModel train_atr2(const Series& close, const Series& atr, const Series& volume, std::uint64_t train_window,
                    std::uint64_t lookback, double ridge_alpha) {
    return {ml::train_atr2_model(close, atr, volume, train_window, lookback, ridge_alpha)};
}

NewModel train_momentum(const Series& rsi, std::uint64_t train_window, std::uint64_t lookback) {
    return {ml::train_momentum_model(rsi, train_window, lookback)};
}

bool model_is_trained(const TrainedModel& m) { return m.model.is_trained(); }
std::uint64_t model_features_dim(const TrainedModel& m) { return m.features_dim; }

// Rejects an untrained model, then any feature count other than n_samples times features_dim,
// before building the matrix. Example: 3 samples of a 20-feature model need exactly 60 values; 59
// gives "Expected 60 features (3x20), got 59".
Forecast model_predict(const TrainedModel& m, const Series& features, std::uint64_t n_samples) {
    if (!m.model.is_trained()) return {std::unexpected(std::string("Model is not trained"))};
    // The product is exact: a wrapped count must not pass and read past the list.
    const Wide expected = Wide(n_samples) * m.features_dim;
    if (Wide(features.size()) != expected)
        return {std::unexpected("Expected " + to_decimal(expected) + " features (" + std::to_string(n_samples) + "x" +
                                std::to_string(m.features_dim) + "), got " + std::to_string(features.size()))};
    ml::Matrix x;
    x.rows = static_cast<std::size_t>(n_samples);
    x.cols = static_cast<std::size_t>(m.features_dim);
    // Copies the caller's list into the matrix. It is read row-major, with cols equal to
    // features_dim.
    x.data = features;
    return {m.model.predict(x)};
}

struct SFGModelClass {
    using value_type = TrainedModel;
    // Built once, on the first call, as a function-local static, and shared by every instance.
    // no_ctor keeps Python from constructing the class, so instances come only from
    // to_py(NewModel).
    static const ClassInfo<TrainedModel>& info() {
        static const ClassInfo<TrainedModel> i{
            "SFGModel",
            doc("SFGModel()", "Linear forecasting model (least squares or ridge). Not constructible: created by py_train_supertrend_model, py_train_atr2_model and py_train_momentum_model."),
            no_ctor(),
            {method<&model_is_trained>("is_trained", doc("is_trained($self)", "Check if model is trained")),
             method<&model_features_dim>("features_dim", doc("features_dim($self)", "Get feature dimension")),
             method<&model_predict>("predict", doc("predict($self, features, n_samples)", "Predict using the trained model\n\nfeatures holds n_samples rows of features_dim values, row-major, as the py_prepare_*_features functions return them."),
                                    "features", "n_samples")},
            {},
        };
        return i;
    }
};

// A failed training raises ValueError with its text. A successful one is wrapped in a new SFGModel
// instance.
PyObject* to_py(const NewModel& m) {
    if (!m.trained) return value_error(m.trained.error());
    return new_instance<SFGModelClass>(*m.trained);
}

// Class table handed to the class registrar; the Python name matches the one in
// SFGModelClass::info().
const ClassDef kClasses[] = {
    {"SFGModel", &class_type<SFGModelClass>},
};
const ClassRegistrar class_registrar(kClasses);

// Each row binds a routine to its Python name, its docstring and its parameter names in slot
// order. nullable entries carry the value used when None is passed. The train rows use
// opt_nullable, whose signatures show "=None", so those arguments may also be left out. The
// prepare rows give no defaults, so every one of their arguments is required.
const Function kRows[] = {
    def<&ai_supertrend_ml>("py_ai_supertrend_ml", doc("py_ai_supertrend_ml(high, low, close, st_length, st_multiplier, model_type, lookback, train_window)", "AI SuperTrend with a linear model: a SuperTrend flip signals only when the model's forecast of the bar's return agrees. The model (\"linreg\": least squares, \"ridge\": ridge regression) is trained on the oldest train_window samples of lookback closes and ATR values and applied to every bar. Stops lie 2 ATR and targets 3 ATR from the close. None selects the defaults: st_length 10, st_multiplier 3.0, model_type \"linreg\", lookback 10, train_window 200.\n\n# Returns\nTuple of (supertrend, direction, buy_signals, sell_signals, stop_loss, take_profit)"),
                           "high", "low", "close", nullable("st_length", 10), nullable("st_multiplier", 3.0),
                           nullable("model_type", "linreg"), nullable("lookback", 10), nullable("train_window", 200)),
    def<&atr2_signals_ml>("py_atr2_signals_ml", doc("py_atr2_signals_ml(high, low, close, volume, rsi_period, atr_period, ridge_alpha, momentum_window)", "ATR2 signals with a ridge model: the RSI's 30 / 70 thresholds shift by the forecast of the next bar's percentage move (clamped to 10 points); a buy or sell needs volume above its average over atr_period bars. The model trains on the oldest 200 samples of ATR, return and volume-ratio features. None selects the defaults: rsi_period 14, atr_period 14, ridge_alpha 1.0, momentum_window 10.\n\n# Returns\nTuple of (rsi, buy_signals, sell_signals, signal_strength, stop_loss, take_profit)"),
                          "high", "low", "close", "volume", nullable("rsi_period", 14), nullable("atr_period", 14),
                          nullable("ridge_alpha", 1.0), nullable("momentum_window", 10)),
    def<&ai_momentum_index_ml>("py_ai_momentum_index_ml", doc("py_ai_momentum_index_ml(close, rsi_period, smooth_period, use_polynomial, lookback, train_window)", "AI momentum index with a least-squares model: forecasts the RSI's next change from its last lookback values (optionally with their quadratic terms), trained on the oldest train_window samples. Signals: zero crossings of the forecast, and forecasts above 25 or below -25. None selects the defaults: rsi_period 14, smooth_period 3, use_polynomial False, lookback 5, train_window 200.\n\n# Returns\nTuple of (rsi, predicted_momentum, zero_cross_buy, zero_cross_sell, overbought, oversold)"),
                               "close", nullable("rsi_period", 14), nullable("smooth_period", 3),
                               nullable("use_polynomial", false), nullable("lookback", 5), nullable("train_window", 200)),
    def<&train_supertrend>("py_train_supertrend_model", doc("py_train_supertrend_model(close, atr, train_window=None, lookback=None, use_ridge=None, ridge_alpha=None)", "Train an AI SuperTrend model\n\nFeatures: the last lookback closes and ATR values, standardised; target: the next bar's return. Trained on the newest train_window samples.\n\ntrain_window: samples trained on (default: 200)\nlookback: bars per feature window (default: 10)\nuse_ridge: Use Ridge regression instead of OLS (default: false)\nridge_alpha: Ridge regularization strength (default: 1.0)"),
                           "close", "atr", opt_nullable("train_window", 200), opt_nullable("lookback", 10),
                           opt_nullable("use_ridge", false), opt_nullable("ridge_alpha", 1.0)),
    def<&train_atr2>("py_train_atr2_model", doc("py_train_atr2_model(close, atr, volume, train_window=None, lookback=None, ridge_alpha=None)", "Train an ATR2 model with volume features\n\nFeatures: ATR, one-bar return and volume ratio, standardised; target: the next bar's move in percent, clamped to [-5, 5]. Ridge regression on the newest train_window samples.\n\ntrain_window: samples trained on (default: 200)\nlookback: volume average window (default: 10)\nridge_alpha: Ridge regularization strength (default: 1.0)"),
                     "close", "atr", "volume", opt_nullable("train_window", 200), opt_nullable("lookback", 10),
                     opt_nullable("ridge_alpha", 1.0)),
    def<&train_momentum>("py_train_momentum_model", doc("py_train_momentum_model(rsi, train_window=None, lookback=None)", "Train a momentum model\n\nFeatures: the last lookback RSI values, standardised; target: the RSI's next change. Least squares on the newest train_window samples.\n\ntrain_window: samples trained on (default: 200)\nlookback: bars per feature window (default: 10)"),
                         "rsi", opt_nullable("train_window", 200), opt_nullable("lookback", 10)),
    def<&prepare_supertrend>("py_prepare_supertrend_features", doc("py_prepare_supertrend_features(close, atr, lookback)", "Prepare SuperTrend features for prediction\n\n# Returns\nTuple of (features_flat, n_samples, n_features)"),
                             "close", "atr", "lookback"),
    def<&prepare_atr2>("py_prepare_atr2_features", doc("py_prepare_atr2_features(close, atr, volume, lookback)", "Prepare ATR2 features for prediction\n\n# Returns\nTuple of (features_flat, n_samples, n_features)"),
                       "close", "atr", "volume", "lookback"),
    def<&prepare_momentum>("py_prepare_momentum_features", doc("py_prepare_momentum_features(rsi, lookback)", "Prepare momentum features for prediction\n\n# Returns\nTuple of (features_flat, n_samples, n_features)"),
                           "rsi", "lookback"),
};
// Registers every row of the table above with the module under its Python name.
const Registrar registrar(kRows);

}  // namespace
}  // namespace vorn::py

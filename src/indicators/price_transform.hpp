// Element-wise math and price transforms: no window, no warm-up;
// output position i depends on input position i only.
#pragma once

#include "errors.hpp"

namespace vorn {

// One-series math and two-series arithmetic. They live in their own namespace so
// that names like sqrt, exp or abs never hide the standard functions in vorn.
namespace math {

// Domain-checked: the whole series is scanned before any output is computed.
Result<Series> sqrt(SeriesView values);
Result<Series> ln(SeriesView values);
Result<Series> log10(SeriesView values);
Result<Series> asin(SeriesView values);
Result<Series> acos(SeriesView values);

Result<Series> exp(SeriesView values);  // overflow gives +inf
Result<Series> abs(SeriesView values);
Result<Series> ceil(SeriesView values);
Result<Series> floor(SeriesView values);
Result<Series> sin(SeriesView values);
Result<Series> cos(SeriesView values);
Result<Series> tan(SeriesView values);
Result<Series> atan(SeriesView values);
Result<Series> sinh(SeriesView values);
Result<Series> cosh(SeriesView values);
Result<Series> tanh(SeriesView values);

Result<Series> add(SeriesView values1, SeriesView values2);
Result<Series> sub(SeriesView values1, SeriesView values2);
Result<Series> mult(SeriesView values1, SeriesView values2);
// Fails at the first divisor within 1e-10 of zero.
Result<Series> div(SeriesView values1, SeriesView values2);

}  // namespace math

// One representative price per bar.
Result<Series> avgprice(SeriesView open, SeriesView high, SeriesView low, SeriesView close);
Result<Series> medprice(SeriesView high, SeriesView low);
Result<Series> typprice(SeriesView high, SeriesView low, SeriesView close);
Result<Series> wclprice(SeriesView high, SeriesView low, SeriesView close);

}  // namespace vorn

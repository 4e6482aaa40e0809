// The response of one row: the input value times the transfer value.
#pragma once

#include "shared/shared.h"

namespace ondrel {

// Each part is formed from exact double products (a product of two floats
// always fits a double), one double subtraction or addition, and one rounding
// to 32 bits.
inline complex_sample response_product(complex_sample x, complex_sample t) {
  const double re = static_cast<double>(x.re) * t.re - static_cast<double>(x.im) * t.im;
  const double im = static_cast<double>(x.re) * t.im + static_cast<double>(x.im) * t.re;
  return {static_cast<float>(re), static_cast<float>(im)};
}

}  // namespace ondrel

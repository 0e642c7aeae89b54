#include "math/quadrature/kronrod_gauss.h"

#include <boost/math/quadrature/gauss.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>

namespace {
using boostKronrod = boost::math::quadrature::gauss_kronrod<double, kronrod_gauss::numberOfPoints>;
using boostGauss = boost::math::quadrature::gauss<double, kronrod_gauss::numberOfPoints / 2>;
}  // namespace

kronrod_gauss::kronrod_gauss() {
  // Boost lists the non-negative abscissae from the centre outwards, with the
  // Gauss nodes at its odd positions; the kernel walks them from the outside in.
  const auto& xk = boostKronrod::abscissa();
  const auto& wk = boostKronrod::weights();
  const auto& wg = boostGauss::weights();
  static_assert(std::tuple_size<std::decay_t<decltype(xk)>>::value == numberOfKronrodAbscissae,
                "21-point Kronrod table has 11 non-negative abscissae");
  static_assert(std::tuple_size<std::decay_t<decltype(wg)>>::value == numberOfGaussAbscissae,
                "10-point Gauss table has 5 positive abscissae");
  for (int j = 0; j < numberOfKronrodAbscissae; ++j) {
    _xk[j] = xk[numberOfKronrodAbscissae - 1 - j];
    _wk[j] = wk[numberOfKronrodAbscissae - 1 - j];
  }
  for (int k = 0; k < numberOfGaussAbscissae; ++k) _wg[k] = wg[numberOfGaussAbscissae - 1 - k];
}

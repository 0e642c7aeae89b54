#pragma once
// Gegenbauer polynomials C_n^alpha(z) for the radial Fourier transforms of
// Slater-type functions: closed forms up to degree 5, which the inner loops
// use, and the explicit series above.

//! C_1^alpha(z)
inline double gegenbauer_polynomialn1(double alpha, double z) { return 2.0 * z * alpha; }
//! C_2^alpha(z)
inline double gegenbauer_polynomialn2(double alpha, double z) { return alpha * ((2.0 * alpha + 2.0) * z * z - 1.0); }
//! C_3^alpha(z)
inline double gegenbauer_polynomialn3(double alpha, double z) {
  return 2.0 * z * ((2.0 * alpha + 4.0) * z * z - 3.0) * alpha * (alpha + 1.0) / 3.0;
}
//! C_4^alpha(z)
inline double gegenbauer_polynomialn4(double alpha, double z) {
  const double z2 = z * z;
  const double z4 = z2 * z2;
  return alpha * (alpha + 1.0) * (alpha * ((4.0 * alpha + 20.0) * z4 - 12.0 * z2) + 24.0 * z4 - 24.0 * z2 + 3.0) / 6.0;
}
//! C_5^alpha(z)
inline double gegenbauer_polynomialn5(double alpha, double z) {
  const double z2 = z * z;
  const double z4 = z2 * z2;
  return alpha * (alpha + 1.0) * (alpha + 2.0) * z *
         (alpha * ((4.0 * alpha + 28.0) * z4 - 20.0 * z2) + 48.0 * z4 - 60.0 * z2 + 15.0) / 15.0;
}

//! C_n^alpha(z) by the explicit series
//! (1/Gamma(alpha)) sum_m (-1)^m Gamma(alpha + n - m) (2z)^(n-2m) / (m! (n-2m)!); alpha > 0
double gegenbauer_polynomial_AbramowithStegun(int n, double alpha, double z);

//! C_n^alpha(z): 1 for n = 0, the closed forms for n = 1 ... 5, the series above;
//! 0 for negative n, as the generating function has no negative powers
inline double gegenbauer_polynomial(int n, double alpha, double z) {
  switch (n) {
    case 0: return 1.0;
    case 1: return gegenbauer_polynomialn1(alpha, z);
    case 2: return gegenbauer_polynomialn2(alpha, z);
    case 3: return gegenbauer_polynomialn3(alpha, z);
    case 4: return gegenbauer_polynomialn4(alpha, z);
    case 5: return gegenbauer_polynomialn5(alpha, z);
    default: return n < 0 ? 0.0 : gegenbauer_polynomial_AbramowithStegun(n, alpha, z);
  }
}

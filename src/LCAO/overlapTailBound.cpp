#include "LCAO/overlapTailBound.h"

#include <Eigen/LU>
#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "LCAO/radialTransformTable.h"
#include "common/Atom.h"
#include "common/constants.h"
#include "PAW/ParallelRegionError.h"
#include "math/latticeBox.h"

// One pair of functions a, b (centres R apart), each a contraction of normalised primitives
// times a real harmonic:
//   |chi(r)| <= sqrt((2l + 1) / 4 pi) sum_p |c_p| N_p r^(n_p - 1) e^(-zeta_p r),
// since sum_m Y_lm^2 = (2l + 1) / 4 pi for the real harmonics as for the complex ones. So
//   |S_ab| <= sqrt((2la + 1)(2lb + 1)) / 4 pi sum_pq |c_p c_q| N_p N_q I_pq(R),
//   I(na, za, nb, zb, R) = int ra^(na - 1) e^(-za ra) rb^(nb - 1) e^(-zb rb) d^3r.
// In spheroidal coordinates (ra = R (mu + nu) / 2, rb = R (mu - nu) / 2, mu >= 1, |nu| <= 1,
// d^3r = (R / 2)^3 (mu^2 - nu^2) dmu dnu dphi) with p = R (za + zb) / 2, q = R (za - zb) / 2:
//   I = 2 pi (R / 2)^(N + 1) int_1^inf dmu int_-1^1 dnu (mu + nu)^na (mu - nu)^nb e^(-p mu - q nu),
// N = na + nb. The two factors sum to 2 mu, so their product is at most
// M (mu) = (2 mu)^N (na / N)^na (nb / N)^nb, and int_-1^1 e^(-q nu) dnu = 2 sinh|q| / |q| is at
// most e^|q| min(2, 1 / |q|), 1 / |q| <= 2 / (R0 |za - zb|) for R >= R0. With
// int_1^inf mu^N e^(-p mu) dmu = e^(-p) sum_j N! / j! p^(j - N - 1) and p - |q| = R min(za, zb):
//   I <= 2 pi w M1 e^(-R min(za, zb)) sum_{j=0..N} N! / j! (R / 2)^j / (za + zb)^(N - j + 1),
// w = min(2, 2 / (R0 |za - zb|)), M1 = 2^N (na / N)^na (nb / N)^nb. Two 1s functions of one
// exponent give (pi / z^3) e^(-zR) (1 + zR + (zR)^2 / 2) against the exact (1 + zR + (zR)^2 / 3).
//
// Where the exponents differ that bound puts the compact primitive's power r^n at mid-bond and
// grows with its exponent; the compact one's own integral is kept instead. Say za > zb,
// d = za - zb: (mu - nu)^nb <= (mu + 1)^nb, and with t = mu + nu
//   int_-1^1 (mu + nu)^na e^(-q nu) dnu <= e^(q mu) int_(mu-1)^inf t^na e^(-q t) dt
//                                        = e^q sum_i na! / i! (mu - 1)^i / q^(na - i + 1),
// then mu = 1 + s, int_0^inf (2 + s)^nb s^i e^(-p s) ds = sum_k C(nb, k) 2^(nb - k) (i + k)! / p^(i + k + 1):
//   I <= 2 pi e^(-R zb) sum_{i=0..na} sum_{k=0..nb} na! / i! C(nb, k) 2^(nb - k) (i + k)!
//                                                   d^-(na - i + 1) (za + zb)^-(i + k + 1) (R / 2)^(nb - k - 1),
// the power -1 (k = nb) at most 2 / R0. Each primitive pair takes the smaller of the two at R0.
//
// The lattice sum. Over the points x = c_b - c_a + T of one pair of atoms, a term
// g(r) = r^j e^(-alpha r) is at most g~(r) = max(r, j / alpha)^j e^(-alpha r), which falls
// with r. The points within r number at most n(r) = 4 pi (r + delta)^3 / 3V: each owns the
// cell {sum x_i a_i, |x_i| <= 1/2} about it, of volume V, disjoint from the others' and within
// delta (half the longest diagonal of the cell) of it. With N(R1) the points counted within R1,
//   sum_{|x| > R1} g~(|x|) = int_R1^inf (N(r) - N(R1)) (-g~'(r)) dr
//                           <= (n(R1) - N(R1)) g~(R1) + 4 pi / V int_R1^inf (r + delta)^2 g~(r) dr,
// the last integral a sum of int_x^inf r^k e^(-alpha r) dr = e^(-alpha x) sum_i k! / i! x^i / alpha^(k - i + 1).
// The points between the radius and R1 are summed one by one.

namespace {

//! beyond the radius, the points within this many cell diagonals more are summed one by one
constexpr double explicitShellDiagonals = 4.0;
//! the bounds are sums of positive terms, each within a few roundings; this covers their sum
constexpr double sumRounding = 1e-9;

//! int_x^inf r^k e^(-alpha r) dr, x >= 0
double upperGammaTail(int k, double alpha, double x) {
  // the terms k! / i! x^i / alpha^(k - i + 1), from i = 0 up
  double term = 1.0 / alpha;
  for (int m = 1; m <= k; ++m) term *= static_cast<double>(m) / alpha;
  double sum = 0.0;
  for (int i = 0; i <= k; ++i) {
    sum += term;
    term *= x * alpha / static_cast<double>(i + 1);
  }
  return std::exp(-alpha * x) * sum;
}

//! int_x^inf (r + delta)^2 r^k e^(-alpha r) dr
double shellTail(int k, double alpha, double x, double delta) {
  return upperGammaTail(k + 2, alpha, x) + 2.0 * delta * upperGammaTail(k + 1, alpha, x) +
         delta * delta * upperGammaTail(k, alpha, x);
}

//! sum over the points beyond R1 of max(r, j / alpha)^j e^(-alpha r); see the top of the file
double latticeTail(int j, double alpha, double R1, double beyond, double delta, double volume) {
  const double turn = static_cast<double>(j) / alpha;
  const double atR1 = std::pow(std::max(R1, turn), j) * std::exp(-alpha * R1);
  double integral = 0.0;
  if (R1 >= turn) {
    integral = shellTail(j, alpha, R1, delta);
  } else {
    integral = std::pow(turn, j) * shellTail(0, alpha, R1, delta) + shellTail(j, alpha, turn, delta);
  }
  return std::max(beyond, 0.0) * atR1 + fourPi / volume * integral;
}

}  // namespace

double OverlapEnvelope::valueAt(double R) const {
  double sum = 0.0;
  for (std::size_t t = 0; t < rates.size(); ++t) {
    const Eigen::VectorXd& c = coefficients[t];
    double polynomial = 0.0;
    for (Eigen::Index j = c.size() - 1; j >= 0; --j) polynomial = polynomial * R + c(j);
    sum += std::exp(-rates[t] * R) * polynomial;
  }
  return sum * (1.0 + sumRounding);
}

void OverlapEnvelope::add(const OverlapEnvelope& other, double factor) {
  for (std::size_t t = 0; t < other.rates.size(); ++t) {
    const auto found = std::find(rates.begin(), rates.end(), other.rates[t]);
    const Eigen::VectorXd scaled = factor * other.coefficients[t];
    if (found == rates.end()) {
      rates.push_back(other.rates[t]);
      coefficients.push_back(scaled);
      continue;
    }
    Eigen::VectorXd& c = coefficients[static_cast<std::size_t>(found - rates.begin())];
    if (c.size() < scaled.size()) c.conservativeResizeLike(Eigen::VectorXd::Zero(scaled.size()));
    c.head(scaled.size()) += scaled;
  }
}

OverlapEnvelope overlapEnvelope(const BungeSTO& a, const BungeSTO& b, double from) {
  OverlapEnvelope envelope;
  envelope.from = from;
  const double angular =
      std::sqrt(static_cast<double>((2 * a.getL() + 1) * (2 * b.getL() + 1))) / fourPi;
  const auto primitive = [](const BungeSTO& f, std::size_t p, int& n, double& zeta, double& weight) {
    n = f.getQs()[p];
    zeta = f.getAlphas()[p];
    double factorial = 1.0;
    for (int m = 2; m <= 2 * n; ++m) factorial *= m;
    weight = std::abs(f.getLinearCombinationCoeffs()[p]) * std::pow(2.0 * zeta, n + 0.5) / std::sqrt(factorial);
  };
  for (std::size_t p = 0; p < a.getNumberOfCombinations(); ++p) {
    for (std::size_t q = 0; q < b.getNumberOfCombinations(); ++q) {
      int na = 0, nb = 0;
      double za = 0.0, zb = 0.0, wa = 0.0, wb = 0.0;
      primitive(a, p, na, za, wa);
      primitive(b, q, nb, zb, wb);
      if (!(za > 0.0) || !(zb > 0.0) || na < 1 || nb < 1) {
        throw std::logic_error("a basis function with a primitive of no decay has no bound of its overlaps");
      }
      const int N = na + nb;
      const double difference = std::abs(za - zb);
      const double sigma = za + zb;
      // the bound of the largest product over nu, as a polynomial in R from j = 0 up
      const double w = difference > 0.0 && from > 0.0 ? std::min(2.0, 2.0 / (from * difference)) : 2.0;
      const double M1 = std::pow(2.0, N) * std::pow(static_cast<double>(na) / N, na) *
                        std::pow(static_cast<double>(nb) / N, nb);
      Eigen::VectorXd largestProduct(N + 1);
      double factor = std::pow(0.5, N) / sigma;  // N! / j! 2^-j / sigma^(N - j + 1), from j = N down
      for (int j = N; j >= 0; --j) {
        largestProduct(j) = twoPi * w * M1 * factor;
        factor *= static_cast<double>(j) * 2.0 / sigma;
      }
      Eigen::VectorXd c = largestProduct;
      // the bound of the compact primitive's own integral, where the exponents differ
      if (difference > 0.0 && from > 0.0) {
        const int n1 = za > zb ? na : nb, n2 = za > zb ? nb : na;
        const auto factorial = [](int m) {
          double f = 1.0;
          for (int i = 2; i <= m; ++i) f *= i;
          return f;
        };
        Eigen::VectorXd compact = Eigen::VectorXd::Zero(n2);
        double constant = 0.0;
        for (int i = 0; i <= n1; ++i) {
          for (int k = 0; k <= n2; ++k) {
            const double binomial = factorial(n2) / (factorial(k) * factorial(n2 - k));
            const double value = twoPi * factorial(n1) / factorial(i) * binomial * std::pow(2.0, n2 - k) *
                                 factorial(i + k) * std::pow(difference, -(n1 - i + 1)) * std::pow(sigma, -(i + k + 1));
            // (R / 2)^(n2 - k - 1); the power -1 is at most 2 / from
            if (k == n2) {
              constant += value * 2.0 / from;
            } else {
              compact(n2 - k - 1) += value * std::pow(0.5, n2 - k - 1);
            }
          }
        }
        compact(0) += constant;
        const auto at = [from](const Eigen::VectorXd& v) {
          double sum = 0.0;
          for (Eigen::Index j = v.size() - 1; j >= 0; --j) sum = sum * from + v(j);
          return sum;
        };
        if (at(compact) < at(largestProduct)) c = compact;
      }
      OverlapEnvelope term;
      term.rates.push_back(std::min(za, zb));
      term.coefficients.push_back(angular * wa * wb * c);
      envelope.add(term, 1.0);
    }
  }
  return envelope;
}

double leftOutOverlapRowSumBound(const Eigen::Matrix3d& lattice, const std::vector<BungeSTOPtr>& functions,
                                 double radius) {
  if (functions.empty()) return 0.0;
  std::vector<const BungeSTO*> representatives;
  const std::vector<Eigen::Index> group = radialPartGroups(functions, &representatives);
  // per atom, its radial groups and how many functions of each it has
  std::vector<const Atom*> atoms;
  std::vector<std::map<Eigen::Index, double>> groupsOfAtom;
  for (std::size_t mu = 0; mu < functions.size(); ++mu) {
    const Atom* atom = functions[mu]->getAtom().get();
    const auto a = static_cast<std::size_t>(std::find(atoms.begin(), atoms.end(), atom) - atoms.begin());
    if (a == atoms.size()) {
      atoms.push_back(atom);
      groupsOfAtom.emplace_back();
    }
    groupsOfAtom[a][group[mu]] += 1.0;
  }
  const double volume = std::abs(lattice.determinant());
  double delta = 0.0;
  for (const double s2 : {1.0, -1.0})
    for (const double s3 : {1.0, -1.0})
      delta = std::max(delta, 0.5 * (lattice.col(0) + s2 * lattice.col(1) + s3 * lattice.col(2)).norm());
  const double R1 = radius + explicitShellDiagonals * delta;
  const auto groups = static_cast<Eigen::Index>(representatives.size());
  std::vector<OverlapEnvelope> envelopes(static_cast<std::size_t>(groups * groups));
  for (Eigen::Index s = 0; s < groups; ++s)
    for (Eigen::Index g = 0; g < groups; ++g)
      envelopes[static_cast<std::size_t>(s * groups + g)] =
          overlapEnvelope(*representatives[static_cast<std::size_t>(s)], *representatives[static_cast<std::size_t>(g)],
                          radius);

  // each atom's rows on a thread of its own; the largest is taken in atom order afterwards
  std::vector<double> largestOfAtom(atoms.size(), 0.0);
  ParallelRegionError error;
#pragma omp parallel for schedule(dynamic, 1) if (atoms.size() > 1)
  for (long atom = 0; atom < static_cast<long>(atoms.size()); ++atom) {
    error.run([&, atom] {
      const auto a = static_cast<std::size_t>(atom);
      std::map<Eigen::Index, double> rows;
      for (std::size_t b = 0; b < atoms.size(); ++b) {
        const Eigen::Vector3d offset = atoms[b]->getCoordinatesFrac() - atoms[a]->getCoordinatesFrac();
        const LatticeBox box = latticeBoxWithin(lattice, R1, offset);
        if (!(box.count() < 1e9)) {
          throw std::runtime_error("the overlaps left out beyond the cut-off radius span too many cells to bound");
        }
        std::vector<double> distances;
        double within = 0.0;
        for (double z = box.lower(2); z <= box.upper(2); ++z)
          for (double y = box.lower(1); y <= box.upper(1); ++y)
            for (double x = box.lower(0); x <= box.upper(0); ++x) {
              const double d = (lattice * (Eigen::Vector3d(x, y, z) + offset)).norm();
              if (d > R1) continue;
              within += 1.0;
              if (d > radius) distances.push_back(d);
            }
        const double beyond = fourPi / 3.0 * std::pow(R1 + delta, 3) / volume - within;
        for (const auto& own : groupsOfAtom[a]) {
          double row = 0.0;
          for (const auto& other : groupsOfAtom[b]) {
            const OverlapEnvelope& envelope = envelopes[static_cast<std::size_t>(own.first * groups + other.first)];
            double sum = 0.0;
            for (const double d : distances) sum += envelope.valueAt(d);
            for (std::size_t t = 0; t < envelope.rates.size(); ++t) {
              const Eigen::VectorXd& c = envelope.coefficients[t];
              for (Eigen::Index j = 0; j < c.size(); ++j) {
                if (c(j) == 0.0) continue;
                sum += c(j) * latticeTail(static_cast<int>(j), envelope.rates[t], R1, beyond, delta, volume);
              }
            }
            row += other.second * sum;
          }
          rows[own.first] += row;
        }
      }
      for (const auto& row : rows) largestOfAtom[a] = std::max(largestOfAtom[a], row.second);
    });
  }
  error.rethrow();
  double largest = 0.0;
  for (const double row : largestOfAtom) largest = std::max(largest, row);
  return largest * (1.0 + sumRounding);
}

// The closed-form bounds of the overlaps that a cut-off radius leaves out: never below the
// overlap of a pair (a brute-force quadrature in prolate spheroidal coordinates, and the
// closed form of two 1s functions), and never below the sum of the overlaps of every pair
// beyond the radius in a crystal, taken one by one far out.

#include <gtest/gtest.h>

#include <Eigen/Core>
#include <Eigen/LU>
#include <boost/make_shared.hpp>
#include <boost/math/quadrature/gauss.hpp>
#include <cmath>
#include <iostream>
#include <vector>

#include "LCAO/BungeSTO.h"
#include "LCAO/overlapTailBound.h"
#include "common/SphericalHarmonic.h"

namespace {

constexpr double pi = 3.141592653589793;

struct PrimitiveRow {
  int q;
  double zeta;  // 1/Angstrom
  double coefficient;
};

boost::shared_ptr<UnitCell> cellOf(const Eigen::Matrix3d& lattice) {
  auto cell = boost::make_shared<UnitCell>();
  cell->setLatticeReal(lattice);
  cell->setLatticeRec(lattice.inverse().transpose());
  cell->setCellVolumeReal(std::abs(lattice.determinant()));
  return cell;
}

AtomPtr atomAt(int index, const Eigen::Vector3d& cartesian, const boost::shared_ptr<UnitCell>& cell) {
  return boost::make_shared<Atom>(index, "c", Eigen::Vector3d(cell->getLatticeReal().inverse() * cartesian), cell);
}

BungeSTOPtr makeFunction(AtomPtr atom, int n, int l, int m, const std::vector<PrimitiveRow>& primitives) {
  auto function = boost::make_shared<BungeSTO>(atom, n, l, m, "Koga");
  for (const PrimitiveRow& row : primitives) {
    function->addAlpha(row.zeta);
    function->addQ(row.q);
    function->addLinearCombinationCoeff(row.coefficient);
  }
  function->setNumberOfCombinations();
  return function;
}

//! int f(r - a) g(r - b) d^3r by Gauss-Legendre in (mu, nu) and equidistant phi, the
//! centres the foci; mu = 1 + scale (1 + s) / (1 - s) follows the decay
double quadratureOverlap(const BungeSTO& f, const Eigen::Vector3d& a, const BungeSTO& g, const Eigen::Vector3d& b,
                         double decayRate) {
  using muRule = boost::math::quadrature::gauss<double, 60>;
  using nuRule = boost::math::quadrature::gauss<double, 40>;
  const auto nodes = [](const auto& abscissa, const auto& weights, std::vector<double>& x, std::vector<double>& w) {
    for (std::size_t i = 0; i < abscissa.size(); ++i) {
      x.push_back(abscissa[i]);
      w.push_back(weights[i]);
      if (abscissa[i] != 0.0) {
        x.push_back(-abscissa[i]);
        w.push_back(weights[i]);
      }
    }
  };
  std::vector<double> s, ws, nu, wnu;
  nodes(muRule::abscissa(), muRule::weights(), s, ws);
  nodes(nuRule::abscissa(), nuRule::weights(), nu, wnu);
  const double R = (b - a).norm();
  const Eigen::Vector3d axis = (b - a) / R;
  const Eigen::Vector3d helper = std::abs(axis.x()) < 0.9 ? Eigen::Vector3d::UnitX() : Eigen::Vector3d::UnitY();
  const Eigen::Vector3d e1 = axis.cross(helper).normalized();
  const Eigen::Vector3d e2 = axis.cross(e1);
  const Eigen::Vector3d middle = 0.5 * (a + b);
  const SphericalHarmonic hf(f.getL(), f.getM()), hg(g.getL(), g.getM());
  const int phis = 16;
  const double scale = 4.0 / (decayRate * R);
  double sum = 0.0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double mu = 1.0 + scale * (1 + s[i]) / (1 - s[i]);
    const double dMu = scale * 2.0 / ((1 - s[i]) * (1 - s[i])) * ws[i];
    for (std::size_t j = 0; j < nu.size(); ++j) {
      const double radial = 0.5 * R * std::sqrt((mu * mu - 1) * (1 - nu[j] * nu[j]));
      const double along = 0.5 * R * mu * nu[j];
      const double volume = std::pow(0.5 * R, 3) * (mu * mu - nu[j] * nu[j]) * dMu * wnu[j] * 2 * pi / phis;
      for (int k = 0; k < phis; ++k) {
        const double phi = 2 * pi * (k + 0.37) / phis;
        const Eigen::Vector3d point = middle + along * axis + radial * (std::cos(phi) * e1 + std::sin(phi) * e2);
        const Eigen::Vector3d ra = point - a, rb = point - b;
        sum += volume * f.radialValueAt(ra.norm()) * hf.value(ra) * g.radialValueAt(rb.norm()) * hg.value(rb);
      }
    }
  }
  return sum;
}

struct PairCase {
  const char* name;
  int la, lb;
  std::vector<PrimitiveRow> a, b;
};

}  // namespace

// Each (m, m') of a pair at a slanted bond: the quadrature's overlap (and the closed form the
// program uses) never exceeds the bound; how loose it is goes to the log.
TEST(OverlapTailBound, PairEnvelopeIsNeverBelowTheOverlapOfAnyOrientation) {
  const std::vector<PairCase> cases = {
      {"1s-1s", 0, 0, {{1, 2.0, 1.0}}, {{1, 2.0, 1.0}}},
      {"2s-3p contracted", 0, 1, {{2, 2.6, 0.8}, {1, 5.0, -0.3}}, {{3, 1.3, 0.9}, {2, 3.1, 0.25}}},
      {"3d-4s diffuse", 2, 0, {{3, 3.4, 0.7}, {3, 1.6, 0.4}}, {{4, 1.1, 1.0}, {3, 2.2, -0.35}}},
      {"4f-5p", 3, 1, {{4, 2.4, 1.0}}, {{5, 1.5, 0.6}, {4, 2.8, 0.5}}},
      {"compact 3s-diffuse 3p", 0, 1, {{3, 19.0, 0.6}, {2, 9.0, 0.5}}, {{3, 1.12, 0.45}, {3, 1.5, 0.7}}},
      {"6s-6s barium-like", 0, 0, {{6, 1.2, 0.9}, {5, 2.5, -0.4}}, {{6, 1.2, 0.9}, {5, 2.5, -0.4}}},
  };
  const auto cell = cellOf(Eigen::Matrix3d::Identity() * 40.0);
  const Eigen::Vector3d direction = Eigen::Vector3d(0.9, -1.1, 0.7).normalized();
  for (const PairCase& pair : cases) {
    for (const double R : {1.5, 3.0, 6.0, 10.0}) {
      const Eigen::Vector3d a(0.2, 0.1, -0.3), b = a + R * direction;
      double largestOverlap = 0.0;
      double slowest = 1e300;
      for (const auto& row : pair.a) slowest = std::min(slowest, row.zeta);
      for (const auto& row : pair.b) slowest = std::min(slowest, row.zeta);
      const OverlapEnvelope envelope =
          overlapEnvelope(*makeFunction(atomAt(0, a, cell), pair.la + 1, pair.la, 0, pair.a),
                          *makeFunction(atomAt(1, b, cell), pair.lb + 1, pair.lb, 0, pair.b), R);
      const double bound = envelope.valueAt(R);
      for (int ma = -pair.la; ma <= pair.la; ++ma) {
        for (int mb = -pair.lb; mb <= pair.lb; ++mb) {
          const BungeSTOPtr fa = makeFunction(atomAt(0, a, cell), pair.la + 1, pair.la, ma, pair.a);
          const BungeSTOPtr fb = makeFunction(atomAt(1, b, cell), pair.lb + 1, pair.lb, mb, pair.b);
          const double quadrature = quadratureOverlap(*fa, a, *fb, b, 2.0 * slowest);
          const double closed = fb->overlap(fa.get(), Eigen::Vector3d::Zero());
          // the quadrature agrees with the closed form, so it measures the true overlap
          ASSERT_NEAR(quadrature, closed, 1e-7 + 1e-6 * std::abs(closed)) << pair.name << " R=" << R;
          EXPECT_LE(std::abs(quadrature), bound) << pair.name << " R=" << R << " m=" << ma << "," << mb;
          EXPECT_LE(std::abs(closed), bound) << pair.name << " R=" << R << " m=" << ma << "," << mb;
          largestOverlap = std::max(largestOverlap, std::abs(closed));
        }
      }
      std::cout << "[ bound    ] " << pair.name << " R=" << R << " A: largest |S| " << largestOverlap << ", bound "
                << bound << " (" << bound / largestOverlap << " times)\n";
    }
  }
}

// Two 1s functions of one exponent: |S| = e^(-zR) (1 + zR + (zR)^2 / 3); the bound replaces the
// 1/3 by 1/2 and nothing else.
TEST(OverlapTailBound, OneSPairBoundIsTheClosedFormWithAHalfForTheThird) {
  const auto cell = cellOf(Eigen::Matrix3d::Identity() * 40.0);
  for (const double zeta : {0.8, 2.6}) {
    for (const double R : {0.5, 2.0, 9.0, 25.0}) {
      const auto fa = makeFunction(atomAt(0, Eigen::Vector3d::Zero(), cell), 1, 0, 0, {{1, zeta, 1.0}});
      const auto fb = makeFunction(atomAt(1, Eigen::Vector3d(0, 0, R), cell), 1, 0, 0, {{1, zeta, 1.0}});
      const double p = zeta * R;
      const double exact = std::exp(-p) * (1 + p + p * p / 3);
      const double bound = overlapEnvelope(*fa, *fb, R).valueAt(R);
      EXPECT_GE(bound, exact);
      EXPECT_NEAR(bound, std::exp(-p) * (1 + p + p * p / 2), 1e-8 * bound) << "zeta=" << zeta << " R=" << R;
    }
  }
}

// A crystal of two atoms in a slanted cell: the row sums of |S(T)| over every pair beyond the
// radius, summed one by one out to where they vanish, stay below the bound, which falls with
// the radius.
TEST(OverlapTailBound, RowSumBoundHoldsEveryPairBeyondTheRadius) {
  Eigen::Matrix3d lattice;
  lattice.col(0) = Eigen::Vector3d(3.1, 0.0, 0.0);
  lattice.col(1) = Eigen::Vector3d(1.2, 2.9, 0.0);
  lattice.col(2) = Eigen::Vector3d(0.7, 0.9, 3.3);
  const auto cell = cellOf(lattice);
  const std::vector<PrimitiveRow> s = {{2, 2.0, 0.8}, {1, 4.0, 0.3}}, p = {{2, 1.7, 1.0}};
  std::vector<BungeSTOPtr> functions;
  const std::vector<Eigen::Vector3d> sites = {Eigen::Vector3d(0.1, 0.2, 0.1), Eigen::Vector3d(1.9, 1.4, 1.2)};
  for (std::size_t a = 0; a < sites.size(); ++a) {
    const AtomPtr atom = atomAt(static_cast<int>(a), sites[a], cell);
    functions.push_back(makeFunction(atom, 2, 0, 0, s));
    for (int m = -1; m <= 1; ++m) functions.push_back(makeFunction(atom, 2, 1, m, p));
  }
  double previous = 1e300;
  for (const double radius : {4.0, 6.0, 9.0}) {
    const double bound = leftOutOverlapRowSumBound(lattice, functions, radius);
    double largest = 0.0;
    for (std::size_t mu = 0; mu < functions.size(); ++mu) {
      double row = 0.0;
      for (std::size_t nu = 0; nu < functions.size(); ++nu) {
        for (int x = -12; x <= 12; ++x)
          for (int y = -12; y <= 12; ++y)
            for (int z = -12; z <= 12; ++z) {
              const Eigen::Vector3d t = lattice * Eigen::Vector3d(x, y, z);
              const Eigen::Vector3d d = functions[nu]->getAtom()->getCoordinatesReal() + t -
                                        functions[mu]->getAtom()->getCoordinatesReal();
              if (d.norm() <= radius || d.norm() > 30.0) continue;
              row += std::abs(functions[nu]->overlap(functions[mu].get(), t));
            }
      }
      largest = std::max(largest, row);
    }
    EXPECT_GT(largest, 0.0);
    EXPECT_LE(largest, bound) << "radius " << radius;
    EXPECT_LT(bound, previous);
    previous = bound;
    std::cout << "[ bound    ] radius " << radius << " A: largest row " << largest << ", bound " << bound << " ("
              << bound / largest << " times)\n";
  }
}

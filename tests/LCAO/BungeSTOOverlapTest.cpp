// Overlaps of Slater-type functions: one-centre closed form, the 1s-1s closed
// form, and every (l, m) pair up to f against a 3-D quadrature in prolate
// spheroidal coordinates, whose foci are the two centres.

#include <gtest/gtest.h>

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <boost/make_shared.hpp>
#include <boost/math/quadrature/gauss.hpp>
#include <cmath>
#include <string>
#include <vector>

#include "LCAO/BungeSTO.h"

namespace {

constexpr double pi = 3.141592653589793;

struct PrimitiveRow {
  int q;
  double zeta;  // 1/Angstrom
  double coefficient;
};

//! an atom at a Cartesian position in a large cubic cell
AtomPtr atomAt(int index, const Eigen::Vector3d& cartesian) {
  auto cell = boost::make_shared<UnitCell>();
  cell->setLatticeReal(Eigen::Matrix3d::Identity() * 20.0);
  cell->setLatticeRec(Eigen::Matrix3d::Identity() / 20.0);
  cell->setCellVolumeReal(8000.0);
  return boost::make_shared<Atom>(index, "c", cartesian / 20.0, cell);
}

BungeSTOPtr makeFunction(AtomPtr atom, int l, int m, const std::vector<PrimitiveRow>& primitives) {
  auto function = boost::make_shared<BungeSTO>(atom, l + 1, l, m, "Koga");
  for (const PrimitiveRow& row : primitives) {
    function->addAlpha(row.zeta);
    function->addQ(row.q);
    function->addLinearCombinationCoeff(row.coefficient);
  }
  function->setNumberOfCombinations();
  return function;
}

//! Gauss-Legendre nodes and weights on [-1, 1]
template <int N>
void gaussLegendre(std::vector<double>& nodes, std::vector<double>& weights) {
  using rule = boost::math::quadrature::gauss<double, N>;
  nodes.clear();
  weights.clear();
  for (size_t i = 0; i < rule::abscissa().size(); ++i) {
    const double x = rule::abscissa()[i], w = rule::weights()[i];
    nodes.push_back(x);
    weights.push_back(w);
    if (x != 0.0) {
      nodes.push_back(-x);
      weights.push_back(w);
    }
  }
}

//! Quadrature points for integrals over space of products of a function on
//! centre a with one on centre b, in prolate spheroidal coordinates (mu, nu, phi)
//! with the centres as foci: every STO product is smooth in them.
struct TwoCentreGrid {
  std::vector<Eigen::Vector3d> points;
  std::vector<double> weights;

  TwoCentreGrid(const Eigen::Vector3d& a, const Eigen::Vector3d& b, double decayRate) {
    const double R = (b - a).norm();
    const Eigen::Vector3d axis = (b - a) / R;
    const Eigen::Vector3d helper = std::abs(axis.x()) < 0.9 ? Eigen::Vector3d::UnitX() : Eigen::Vector3d::UnitY();
    const Eigen::Vector3d e1 = axis.cross(helper).normalized();
    const Eigen::Vector3d e2 = axis.cross(e1);
    const Eigen::Vector3d middle = 0.5 * (a + b);
    std::vector<double> s, ws, nu, wnu;
    gaussLegendre<48>(s, ws);
    gaussLegendre<30>(nu, wnu);
    const int nPhi = 16;  // exact for the angular orders |m| <= 6 of two f functions
    // mu = 1 + scale (1 + s) / (1 - s) spreads the nodes over the decay of exp(-decayRate R mu / 2)
    const double scale = 4.0 / (decayRate * R);
    for (size_t i = 0; i < s.size(); ++i) {
      const double mu = 1.0 + scale * (1 + s[i]) / (1 - s[i]);
      const double dMu = scale * 2.0 / ((1 - s[i]) * (1 - s[i])) * ws[i];
      for (size_t j = 0; j < nu.size(); ++j) {
        const double radial = 0.5 * R * std::sqrt((mu * mu - 1) * (1 - nu[j] * nu[j]));
        const double along = 0.5 * R * mu * nu[j];
        const double volume = std::pow(0.5 * R, 3) * (mu * mu - nu[j] * nu[j]) * dMu * wnu[j] * 2 * pi / nPhi;
        for (int k = 0; k < nPhi; ++k) {
          const double phi = 2 * pi * (k + 0.37) / nPhi;
          points.push_back(middle + along * axis + radial * (std::cos(phi) * e1 + std::sin(phi) * e2));
          weights.push_back(volume);
        }
      }
    }
  }

  //! f(r - centre) at every point
  Eigen::VectorXd valuesOf(const BungeSTO& f, const Eigen::Vector3d& centre) const {
    SphericalHarmonic harmonic(f.getL(), f.getM());
    Eigen::VectorXd values(points.size());
    for (size_t p = 0; p < points.size(); ++p) {
      const Eigen::Vector3d r = points[p] - centre;
      values[p] = f.radialValueAt(r.norm()) * harmonic.value(r);
    }
    return values;
  }

  //! int f(r) g(r) d^3r from the values of f and g at the points
  double integral(const Eigen::VectorXd& f, const Eigen::VectorXd& g) const {
    return (f.array() * g.array() * Eigen::Map<const Eigen::ArrayXd>(weights.data(), weights.size())).sum();
  }

  //! int f(r - centre of f) g(r - centre of g) d^3r
  double overlap(const BungeSTO& f, const Eigen::Vector3d& fCentre, const BungeSTO& g,
                 const Eigen::Vector3d& gCentre) const {
    return integral(valuesOf(f, fCentre), valuesOf(g, gCentre));
  }
};

//! closed form of <chi_i|chi_j> of two normalised radial primitives on one centre
double primitiveOverlap(const PrimitiveRow& a, const PrimitiveRow& b) {
  return std::exp((a.q + 0.5) * std::log(2 * a.zeta) + (b.q + 0.5) * std::log(2 * b.zeta) -
                  0.5 * std::lgamma(2 * a.q + 1.0) - 0.5 * std::lgamma(2 * b.q + 1.0) + std::lgamma(a.q + b.q + 1.0) -
                  (a.q + b.q + 1) * std::log(a.zeta + b.zeta));
}

//! the primitives of the test functions of angular momentum l: two, of different q and exponent
std::vector<PrimitiveRow> testPrimitives(int l, double scale = 1.0) {
  return {{l + 1, 2.3 * scale, 0.8}, {l + 2, 1.4 * scale, -0.45}};
}

}  // namespace

TEST(STOOverlap, OneSWithEqualExponentsFollowsTheClosedForm) {
  // S = exp(-p) (1 + p + p^2/3), p = zeta R
  const AtomPtr a = atomAt(0, Eigen::Vector3d::Zero());
  for (double zeta : {1.0, 2.6}) {
    for (double R : {0.01, 0.3, 1.0, 2.5, 7.0, 30.0}) {
      const AtomPtr b = atomAt(1, Eigen::Vector3d(0.3 * R, -0.4 * R, std::sqrt(0.75) * R));
      auto first = makeFunction(a, 0, 0, {{1, zeta, 1.0}});
      auto second = makeFunction(b, 0, 0, {{1, zeta, 1.0}});
      const double p = zeta * R;
      const double expected = std::exp(-p) * (1 + p + p * p / 3);
      EXPECT_NEAR(second->overlap(first.get(), Eigen::Vector3d::Zero()), expected, 1e-12 + 1e-10 * expected)
          << "zeta=" << zeta << " R=" << R;
    }
  }
  // the edge case quoted for the method: zeta = 1/A at R = 1 A
  auto first = makeFunction(atomAt(0, Eigen::Vector3d::Zero()), 0, 0, {{1, 1.0, 1.0}});
  auto second = makeFunction(atomAt(1, Eigen::Vector3d(0, 0, 1)), 0, 0, {{1, 1.0, 1.0}});
  EXPECT_NEAR(first->overlap(second.get(), Eigen::Vector3d::Zero()), std::exp(-1.0) * (1 + 1 + 1.0 / 3), 1e-14);
}

TEST(STOOverlap, EveryLmPairUpToFMatchesThreeDimensionalQuadrature) {
  // The power series of the auxiliary integrals B_k stop at a relative term of
  // 1e-7, which bounds the accuracy of the expansion; a bond within 1e-5 A of
  // the z axis is taken along z, which adds the error of that small tilt.
  const double expansionTolerance = 1e-7, tiltTolerance = 5e-7;
  struct Bond {
    Eigen::Vector3d vector;
    double tolerance;
  };
  // directions: general, in the xy plane, along +z and -z, and nearly along z
  const std::vector<Bond> bonds = {{Eigen::Vector3d(0.9, -1.1, 0.7), expansionTolerance},
                                   {Eigen::Vector3d(1.2, 0.8, 0.0), expansionTolerance},
                                   {Eigen::Vector3d(0, 0, 1.6), expansionTolerance},
                                   {Eigen::Vector3d(0, 0, -1.4), expansionTolerance},
                                   {Eigen::Vector3d(1e-7, -2e-7, 1.5), tiltTolerance}};
  const Eigen::Vector3d centreA(0.2, 0.1, -0.3);
  for (const auto& [bond, tolerance] : bonds) {
    const Eigen::Vector3d centreB = centreA + bond;
    const AtomPtr a = atomAt(0, centreA), b = atomAt(1, centreB);
    const TwoCentreGrid grid(centreA, centreB, 2 * 1.4);
    std::vector<BungeSTOPtr> onA, onB;
    std::vector<Eigen::VectorXd> valuesOnA, valuesOnB;
    for (int l = 0; l <= 3; ++l) {
      for (int m = -l; m <= l; ++m) {
        onA.push_back(makeFunction(a, l, m, testPrimitives(l)));
        onB.push_back(makeFunction(b, l, m, testPrimitives(l, 0.9)));
        valuesOnA.push_back(grid.valuesOf(*onA.back(), centreA));
        valuesOnB.push_back(grid.valuesOf(*onB.back(), centreB));
      }
    }
    double largest = 0;
    for (size_t i = 0; i < onA.size(); ++i) {
      for (size_t j = 0; j < onB.size(); ++j) {
        const double expected = grid.integral(valuesOnB[j], valuesOnA[i]);
        // overlap of the function on B (this) with the one on A (other)
        const double value = onB[j]->overlap(onA[i].get(), Eigen::Vector3d::Zero());
        EXPECT_NEAR(value, expected, tolerance)
            << "bond (" << bond.transpose() << ") this l=" << onB[j]->getL() << " m=" << onB[j]->getM()
            << ", other l=" << onA[i]->getL() << " m=" << onA[i]->getM();
        largest = std::max(largest, std::abs(expected));
      }
    }
    EXPECT_GT(largest, 0.05);  // the test functions do overlap
  }
}

TEST(STOOverlap, TranslationMovesThisFunction) {
  const AtomPtr a = atomAt(0, Eigen::Vector3d::Zero()), b = atomAt(1, Eigen::Vector3d(0.5, 0, 0));
  auto f = makeFunction(a, 1, 1, testPrimitives(1));
  auto g = makeFunction(b, 2, -2, testPrimitives(2));
  const Eigen::Vector3d T(0.3, 1.1, -0.8);
  const Eigen::Vector3d centreF = Eigen::Vector3d::Zero() + T, centreG(0.5, 0, 0);
  const TwoCentreGrid grid(centreF, centreG, 2 * 1.4);
  EXPECT_NEAR(f->overlap(g.get(), T), grid.overlap(*f, centreF, *g, centreG), 1e-7);
  // S(T)(nu, mu) = S(-T)(mu, nu)
  EXPECT_NEAR(f->overlap(g.get(), T), g->overlap(f.get(), -T), 1e-12);
}

TEST(STOOverlap, OneCentreIntegralIsTheClosedFormAndVanishesForDifferentLm) {
  const std::vector<PrimitiveRow> rows = {{2, 3.1, 0.4}, {2, 1.2, 0.5}, {3, 0.9, 0.3}, {4, 2.2, -0.1}};
  double expected = 0;
  for (const auto& a : rows) {
    for (const auto& b : rows) expected += a.coefficient * b.coefficient * primitiveOverlap(a, b);
  }
  const AtomPtr atom = atomAt(0, Eigen::Vector3d(1, 2, 3));
  for (int m = -1; m <= 1; ++m) {
    auto f = makeFunction(atom, 1, m, rows);
    EXPECT_NEAR(f->overlap(f.get(), Eigen::Vector3d::Zero()), expected, 1e-13) << m;
  }
  auto px = makeFunction(atom, 1, 1, rows), py = makeFunction(atom, 1, -1, rows);
  auto s = makeFunction(atom, 0, 0, {{1, 1.0, 1.0}});
  EXPECT_EQ(px->overlap(py.get(), Eigen::Vector3d::Zero()), 0.0);
  EXPECT_EQ(px->overlap(s.get(), Eigen::Vector3d::Zero()), 0.0);
  // a normalised contraction has norm 1
  auto single = makeFunction(atom, 2, 0, {{3, 1.7, 1.0}});
  EXPECT_NEAR(single->overlap(single.get(), Eigen::Vector3d::Zero()), 1.0, 1e-14);
}

TEST(STOOverlap, CentresCloserThanAMicroAngstromCountAsOneCentre) {
  const AtomPtr a = atomAt(0, Eigen::Vector3d::Zero());
  const AtomPtr b = atomAt(1, Eigen::Vector3d(4e-7, 0, 0));
  auto s = makeFunction(a, 0, 0, testPrimitives(0));
  auto pz = makeFunction(b, 1, 0, testPrimitives(1));
  auto sOnB = makeFunction(b, 0, 0, testPrimitives(0));
  EXPECT_EQ(pz->overlap(s.get(), Eigen::Vector3d::Zero()), 0.0);
  EXPECT_EQ(sOnB->overlap(s.get(), Eigen::Vector3d::Zero()), s->overlap(s.get(), Eigen::Vector3d::Zero()));
}

TEST(STOOverlap, PzWithSChangesSignWhenTheBondTurnsFromPlusToMinusZ) {
  const AtomPtr a = atomAt(0, Eigen::Vector3d::Zero());
  auto s = makeFunction(a, 0, 0, testPrimitives(0));
  auto above = makeFunction(atomAt(1, Eigen::Vector3d(0, 0, 1.3)), 1, 0, testPrimitives(1));
  auto below = makeFunction(atomAt(1, Eigen::Vector3d(0, 0, -1.3)), 1, 0, testPrimitives(1));
  const double up = above->overlap(s.get(), Eigen::Vector3d::Zero());
  const double down = below->overlap(s.get(), Eigen::Vector3d::Zero());
  EXPECT_GT(std::abs(up), 1e-3);
  EXPECT_NEAR(up, -down, 1e-14);
}

TEST(STOOverlap, PairsBeyondTheAuxiliaryLimitContributeExactlyZero) {
  const AtomPtr a = atomAt(0, Eigen::Vector3d::Zero());
  const double zeta = 2.0;
  auto s = makeFunction(a, 0, 0, {{1, zeta, 1.0}});
  const double limit = 165.0 / zeta;  // p = (zeta + zeta) R / 2 = zeta R
  const Eigen::Vector3d justBeyond(0, std::nextafter(limit, 2 * limit), 0);
  auto beyond = makeFunction(atomAt(1, justBeyond), 0, 0, {{1, zeta, 1.0}});
  EXPECT_EQ(beyond->overlap(s.get(), Eigen::Vector3d::Zero()), 0.0);
  auto within = makeFunction(atomAt(1, Eigen::Vector3d(0, 0.99 * limit, 0)), 0, 0, {{1, zeta, 1.0}});
  EXPECT_GT(within->overlap(s.get(), Eigen::Vector3d::Zero()), 0.0);
}

TEST(STOOverlap, StandardOverlapsAreCachedPerOtherFunctionAndDistance) {
  const AtomPtr a = atomAt(0, Eigen::Vector3d::Zero()), b = atomAt(1, Eigen::Vector3d(1.0, 1.0, 0.5));
  auto cache = boost::make_shared<STOOverlapCache>();
  auto px = makeFunction(b, 1, 1, testPrimitives(1));
  auto py = makeFunction(b, 1, -1, testPrimitives(1));
  px->setOverlapCache(cache);
  py->setOverlapCache(cache);
  auto d = makeFunction(a, 2, 1, testPrimitives(2));
  const double uncachedX = makeFunction(b, 1, 1, testPrimitives(1))->overlap(d.get(), Eigen::Vector3d::Zero());
  const double x = px->overlap(d.get(), Eigen::Vector3d::Zero());
  EXPECT_EQ(x, uncachedX);
  const std::vector<double> stored = cache->getData({d.get(), 1.5});
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(stored[3], 0.0);  // above min(l, l') = 1
  EXPECT_EQ(stored[2], 0.0);
  // the other m of the group finds the entry and still gets its own rotation
  const double y = py->overlap(d.get(), Eigen::Vector3d::Zero());
  EXPECT_EQ(y, makeFunction(b, 1, -1, testPrimitives(1))->overlap(d.get(), Eigen::Vector3d::Zero()));
  px->freeSTOOverlapCache();
  EXPECT_THROW(cache->getData({d.get(), 1.5}), std::runtime_error);
}

TEST(STOOverlap, ManyThreadsSharingTheGroupCachesGiveTheSerialNumbers) {
  // two atoms of one element: one cache per shell, shared by all its m and both atoms
  const std::vector<AtomPtr> atoms = {atomAt(0, Eigen::Vector3d(0.1, 0.2, 0.3)),
                                      atomAt(1, Eigen::Vector3d(1.4, -0.6, 1.1))};
  std::vector<BungeSTOPtr> basis;
  for (int l = 0; l <= 3; ++l) {
    auto shellCache = boost::make_shared<STOOverlapCache>();
    for (const AtomPtr& atom : atoms) {
      for (int m = -l; m <= l; ++m) {
        basis.push_back(makeFunction(atom, l, m, testPrimitives(l)));
        basis.back()->setOverlapCache(shellCache);
      }
    }
  }
  const std::vector<Eigen::Vector3d> translations = {Eigen::Vector3d::Zero(), Eigen::Vector3d(2.0, 0, 0),
                                                     Eigen::Vector3d(0, -2.0, 2.0)};
  const int n = static_cast<int>(basis.size());
  for (const Eigen::Vector3d& T : translations) {
    Eigen::MatrixXd serial(n, n), parallel(n, n);
    for (int it = 0; it < n * n; ++it) {
      serial(it % n, it / n) = makeFunction(basis[it % n]->getAtom(), basis[it % n]->getL(), basis[it % n]->getM(),
                                            testPrimitives(basis[it % n]->getL()))
                                   ->overlap(basis[it / n].get(), T);
    }
#pragma omp parallel for schedule(dynamic, 1)
    for (int it = 0; it < n * n; ++it) parallel(it % n, it / n) = basis[it % n]->overlap(basis[it / n].get(), T);
    EXPECT_EQ((serial - parallel).cwiseAbs().maxCoeff(), 0.0) << T.transpose();
  }
}

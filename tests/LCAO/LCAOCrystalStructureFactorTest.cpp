// The structure factor of the crystal's point charges about one atom: the
// selection rules of the rock-salt structure, and the Ewald site potentials
// rebuilt term by term from it against the batched sums of a run.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <complex>
#include <stdexcept>
#include <string>
#include <vector>

#include "IO/runLogCapture.h"
#include "LCAO/ewaldSum.h"
#include "LCAO/lcaoTestSupport.h"

namespace {

using lcaotest::SyntheticCrystal;
using ::testing::HasSubstr;

constexpr double pi = 3.141592653589793;
constexpr double tolerance = 1e-12;

struct SelectionRuleCase {
  //! the wave vector is 2 pi times these integers
  Eigen::Vector3d m;
  //! the atom the phases are taken about (0 to 3 sodium, 4 to 7 chlorine)
  int atom;
  //! 4 (q_Na + q_Cl) for all m even, +-4 (q_Na - q_Cl) for all m odd, 0 for mixed parity
  double expected;
};

TEST(LCAOCrystalStructureFactor, FollowsTheSelectionRulesOfRockSalt) {
  // conventional cell: sodium on the fcc sites, chlorine shifted by half a cube edge
  SyntheticCrystal crystal(1, 1);
  const std::vector<Eigen::Vector3d> fcc = {Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(0, 0.5, 0.5),
                                            Eigen::Vector3d(0.5, 0, 0.5), Eigen::Vector3d(0.5, 0.5, 0)};
  for (const Eigen::Vector3d& site : fcc) crystal.addSyntheticAtom("na", site);
  for (const Eigen::Vector3d& site : fcc) crystal.addSyntheticAtom("cl", site + Eigen::Vector3d(0.5, 0, 0));
  const double sodium = 1.2, chlorine = -0.8;
  Eigen::VectorXd charges(8);
  charges << Eigen::VectorXd::Constant(4, sodium), Eigen::VectorXd::Constant(4, chlorine);

  const std::vector<SelectionRuleCase> cases = {{Eigen::Vector3d(0, 0, 0), 0, 4 * (sodium + chlorine)},
                                                {Eigen::Vector3d(2, 0, -2), 5, 4 * (sodium + chlorine)},
                                                {Eigen::Vector3d(1, 1, 1), 0, 4 * (sodium - chlorine)},
                                                {Eigen::Vector3d(3, -1, 1), 1, 4 * (sodium - chlorine)},
                                                {Eigen::Vector3d(1, 1, 1), 4, 4 * (chlorine - sodium)},
                                                {Eigen::Vector3d(1, 0, 0), 0, 0.0},
                                                {Eigen::Vector3d(2, 1, 0), 6, 0.0},
                                                {Eigen::Vector3d(-1, 2, 2), 3, 0.0}};
  for (const SelectionRuleCase& c : cases) {
    const std::complex<double> s = crystal.getStructureFactor(c.atom, 2.0 * pi * c.m, charges);
    EXPECT_NEAR(s.real(), c.expected, tolerance) << "m " << c.m.transpose() << " about atom " << c.atom;
    EXPECT_NEAR(s.imag(), 0.0, tolerance) << "m " << c.m.transpose() << " about atom " << c.atom;
  }
}

TEST(LCAOCrystalStructureFactor, AnAtomAQuarterCellAheadAddsItsChargeTimesI) {
  // e^(i 2 pi (1/4)) = i ahead of the centre, e^(-i 2 pi (1/4)) = -i seen from the other atom
  SyntheticCrystal crystal(1, 1);
  crystal.addSyntheticAtom("na", Eigen::Vector3d(0.1, 0.2, 0.3));
  crystal.addSyntheticAtom("cl", Eigen::Vector3d(0.35, 0.2, 0.3));
  const Eigen::Vector2d charges(0.9, -0.5);
  const Eigen::Vector3d g = 2.0 * pi * Eigen::Vector3d(1, 0, 0);
  const std::complex<double> aboutFirst = crystal.getStructureFactor(0, g, charges);
  const std::complex<double> aboutSecond = crystal.getStructureFactor(1, g, charges);
  EXPECT_NEAR(aboutFirst.real(), 0.9, tolerance);
  EXPECT_NEAR(aboutFirst.imag(), -0.5, tolerance);
  EXPECT_NEAR(aboutSecond.real(), -0.5, tolerance);
  EXPECT_NEAR(aboutSecond.imag(), -0.9, tolerance);
}

TEST(LCAOCrystalStructureFactor, RebuildsTheEwaldSitePotentialsOfTheBatchedSums) {
  // phi_a = (4 pi / V) sum_(G != 0) exp(-G^2 / 4 eta) / G^2 Re S_a(G) - 2 q_a sqrt(eta / pi)
  //       + sum_(j, T; r != 0) q_j erfc(sqrt(eta) r) / r, every sum taken far beyond where its
  // terms drop below 1e-15, for a neutral cell of three charges in a skewed lattice
  SyntheticCrystal crystal(1, 1);
  crystal.addSyntheticAtom("na", Eigen::Vector3d(0.0, 0.0, 0.0));
  crystal.addSyntheticAtom("cl", Eigen::Vector3d(0.25, 0.3, 0.2));
  crystal.addSyntheticAtom("o", Eigen::Vector3d(0.6, 0.55, 0.7));
  const Eigen::Vector3d charges(0.7, -0.3, -0.4);
  const double eta = 0.5;
  const int reciprocalReach = 7, realReach = 6;

  const Eigen::Matrix3d lattice = crystal.getUnitCell()->getLatticeReal();
  const Eigen::Matrix3d reciprocal = 2.0 * pi * lattice.inverse().transpose();
  const double volume = std::abs(lattice.determinant());
  Eigen::Matrix3Xd positions(3, 3);
  for (int a = 0; a < 3; ++a) positions.col(a) = crystal.getAtom(static_cast<size_t>(a))->getCoordinatesReal();

  Eigen::Vector3d bruteForce = Eigen::Vector3d::Zero();
  for (int a = 0; a < 3; ++a) {
    for (int m1 = -reciprocalReach; m1 <= reciprocalReach; ++m1)
      for (int m2 = -reciprocalReach; m2 <= reciprocalReach; ++m2)
        for (int m3 = -reciprocalReach; m3 <= reciprocalReach; ++m3) {
          const Eigen::Vector3d m(m1, m2, m3);
          const double g2 = (reciprocal * m).squaredNorm();
          if (g2 == 0.0) continue;
          bruteForce(a) += 4.0 * pi / volume * std::exp(-g2 / (4.0 * eta)) / g2 *
                           crystal.getStructureFactor(a, 2.0 * pi * m, charges).real();
        }
    bruteForce(a) -= 2.0 * charges(a) * std::sqrt(eta / pi);
    for (int n1 = -realReach; n1 <= realReach; ++n1)
      for (int n2 = -realReach; n2 <= realReach; ++n2)
        for (int n3 = -realReach; n3 <= realReach; ++n3)
          for (int j = 0; j < 3; ++j) {
            const double r = (positions.col(j) + lattice * Eigen::Vector3d(n1, n2, n3) - positions.col(a)).norm();
            if (r > 0.0) bruteForce(a) += charges(j) * std::erfc(std::sqrt(eta) * r) / r;
          }
  }

  const EwaldSums batched = calcEwaldSums(lattice, positions, Eigen::MatrixXd(charges), eta, 1e-12);
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(batched.sitePotentials(a, 0), bruteForce(a), 1e-9) << "atom " << a;
}

TEST(LCAOCrystalStructureFactor, IsZeroWithoutAtomsAndAnErrorForAnAtomOrChargesNotInTheCrystal) {
  SyntheticCrystal empty(1, 1);
  EXPECT_EQ(empty.getStructureFactor(0, Eigen::Vector3d::Zero(), Eigen::VectorXd()), std::complex<double>(0.0));

  SyntheticCrystal crystal(1, 1);
  crystal.addSyntheticAtom("na", Eigen::Vector3d::Zero());
  crystal.addSyntheticAtom("cl", Eigen::Vector3d::Constant(0.5));
  RunLogCapture log;
  EXPECT_THROW(crystal.getStructureFactor(2, Eigen::Vector3d::Zero(), Eigen::Vector2d(1.0, -1.0)), std::runtime_error);
  EXPECT_THROW(crystal.getStructureFactor(-1, Eigen::Vector3d::Zero(), Eigen::Vector2d(1.0, -1.0)), std::runtime_error);
  EXPECT_THROW(crystal.getStructureFactor(0, Eigen::Vector3d::Zero(), Eigen::Vector3d(1.0, -1.0, 0.0)),
               std::runtime_error);
  EXPECT_THAT(log.text(), HasSubstr("ERROR: structure factor about atom 3 of a crystal with 2 atoms"));
  EXPECT_THAT(log.text(), HasSubstr("ERROR: structure factor with 3 charges for 2 atoms"));
}

}  // namespace

// The plane-wave crystal refuses calculations it cannot normalise or that have
// nothing to work on, with an "ERROR: " line before the failure.

#include "PW/PWCrystal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <limits>
#include <stdexcept>

#include "IO/runLogCapture.h"
#include "PAW/pawTestSupport.h"

namespace {

using ::testing::HasSubstr;

// Sets the protected reader directly so the fake reader feeds the crystal, and exposes the
// protected k-point list for the checks.
class PlaneWaveCrystalWithReader : public PWCrystal {
 public:
  explicit PlaneWaveCrystalWithReader(boost::shared_ptr<QCProgramInterface> reader) { _qcProgram = reader; }
  const std::vector<PWKpointPtr>& kpoints() const { return _kpoints; }
};

class CellVolumes : public ::testing::TestWithParam<double> {};

// Zero, a negative volume and NaN must each throw from setupUnitCell with the error line logged
// and no atom made.
TEST_P(CellVolumes, AVolumeThatIsNotPositiveIsAnErrorBeforeAnyAtomIsMade) {
  auto reader = boost::make_shared<pawtest::FakeReader>();
  reader->volume = GetParam();
  PlaneWaveCrystalWithReader crystal(reader);
  RunLogCapture log;
  EXPECT_THROW(crystal.setupUnitCell(), std::runtime_error);
  EXPECT_THAT(log.text(), HasSubstr("ERROR: the cell volume of the DFT calculation is "));
  EXPECT_TRUE(crystal.getAtoms().empty());
}

INSTANTIATE_TEST_SUITE_P(NotPositive, CellVolumes,
                         ::testing::Values(0.0, -64.0, std::numeric_limits<double>::quiet_NaN()));

// One capture spans both crystals, so the log must hold the same error line exactly twice, once
// from the plane-wave crystal and once from the PAW crystal.
TEST(PWCrystal, ACalculationWithoutKpointsIsAnErrorForBothCrystals) {
  auto reader = boost::make_shared<pawtest::FakeReader>();
  reader->kpoints.clear();
  reader->planeWaves.clear();
  PlaneWaveCrystalWithReader planeWaveCrystal(reader);
  planeWaveCrystal.setupUnitCell();
  RunLogCapture log;
  EXPECT_THROW(planeWaveCrystal.setupWaveFunctionStructure(), std::runtime_error);
  pawtest::CrystalWithReader pawCrystal(reader);
  pawCrystal.setupUnitCell();
  EXPECT_THROW(pawCrystal.setupWaveFunctionStructure(), std::runtime_error);
  EXPECT_EQ(log.text(), "ERROR: the DFT calculation lists no k-point, so it has no wavefunctions to work on.\n"
                        "ERROR: the DFT calculation lists no k-point, so it has no wavefunctions to work on.\n");
}

// The second k-point has two plane waves and three bands; its index follows its place in the
// reader's list, and its third band carries the normalisation constant 0.125 that the crystal
// derives from the fake reader's cell.
TEST(PWCrystal, KpointsGetTheirBandsNormalisedByTheCellVolume) {
  auto reader = boost::make_shared<pawtest::FakeReader>();
  reader->kpoints = {Eigen::Vector3d::Zero(), Eigen::Vector3d(0.5, 0, 0)};
  reader->planeWaves = {{Eigen::Vector3i::Zero()}, {Eigen::Vector3i::Zero(), Eigen::Vector3i(1, 0, 0)}};
  reader->bands = 3;
  PlaneWaveCrystalWithReader crystal(reader);
  crystal.setupUnitCell();
  crystal.setupWaveFunctionStructure();
  ASSERT_EQ(crystal.kpoints().size(), 2u);
  EXPECT_EQ(crystal.kpoints()[1]->getIndex(), 1);
  EXPECT_EQ(crystal.kpoints()[1]->getBands()[2].getNumberOfPlanewaves(), 2u);
  EXPECT_DOUBLE_EQ(crystal.kpoints()[1]->getBands()[2].getNormalizationConstant(), 0.125);
}

}  // namespace

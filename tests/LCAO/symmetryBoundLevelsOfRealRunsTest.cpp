// The bands of a level that the crystal's symmetry binds come out of a plane-wave program
// split, and not only by what its solver leaves unconverged: where the program's real-space
// grid is not mapped onto itself by a fractional translation of the space group, its own
// Hamiltonian lacks that symmetry and splits the level by an amount that no residual shows.
// Each case here is such a level of a valid run (diamond Si at X, whose two lowest bands
// the glide binds; fcc Si on the line from Gamma to L, whose upper pair the threefold axis
// binds), split by more than the program's own accuracy figure alone allows. The bands must
// still make one degenerate level, and that level must not swallow its neighbours.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "IO/runLogCapture.h"
#include "LCAO/LCAOKpoint.h"
#include "PAW/PAWCrystal.h"
#include "PAW/pawTestSupport.h"
#include "common/constants.h"

namespace {

struct BoundLevelCase {
  pawtest::Calculation calculation;
  //! counted from 0 in the order of the calculation's files
  size_t kpoint;
  size_t firstBand;
  size_t bands;
  //! eV: the split must reach at least this, else the case no longer shows what it is for
  double leastSplit;
  //! why the program leaves the level split
  std::string cause;
};

void PrintTo(const BoundLevelCase& c, std::ostream* os) { *os << c.calculation.name; }

std::string caseName(const ::testing::TestParamInfo<BoundLevelCase>& info) { return info.param.calculation.name; }

class SymmetryBoundLevelOfAValidRun : public ::testing::TestWithParam<BoundLevelCase> {};

//! HartreeToElectronVolt times the square root of the largest squared residual ABINIT prints
//! (residm, Ha^2), rounded up by half a unit of its last printed digit: the Weinstein bound on
//! the distance of each converged band energy from an eigenvalue of ABINIT's Hamiltonian
double residualBoundOf(double printedResidm, double printedUnit) {
  return std::sqrt(printedResidm + 0.5 * printedUnit) * HartreeToElectronVolt;
}

}  // namespace

TEST_P(SymmetryBoundLevelOfAValidRun, StaysOneLevelWithoutItsNeighbours) {
  const BoundLevelCase& c = GetParam();
  const std::string folder = pawtest::linkedCalculationFolder(c.calculation);
  pawtest::InFolder inFolder(folder, "");
  const RunLogCapture quiet;
  const std::unique_ptr<PAWCrystal> paw = pawtest::buildPAWCrystal();
  ASSERT_GT(paw->getKpoints().size(), c.kpoint);
  const auto& bands = paw->getKpoints()[c.kpoint]->getBands();
  ASSERT_GE(bands.size(), c.firstBand + c.bands + 1);
  Eigen::VectorXd energies(static_cast<Eigen::Index>(bands.size()));
  for (size_t b = 0; b < bands.size(); ++b) energies(static_cast<Eigen::Index>(b)) = bands[b].getEigenvalue(0);

  const auto first = static_cast<Eigen::Index>(c.firstBand);
  const auto count = static_cast<Eigen::Index>(c.bands);
  const double split = energies(first + count - 1) - energies(first);
  EXPECT_GE(split, c.leastSplit) << c.cause;

  const std::vector<size_t> levels = degenerateLevels(energies, LCAOKpoint::degenerateLevelTolerance);
  for (Eigen::Index b = first + 1; b < first + count; ++b)
    EXPECT_EQ(levels[static_cast<size_t>(b)], levels[c.firstBand]) << "band " << b << ": " << c.cause;
  if (first > 0) EXPECT_NE(levels[c.firstBand - 1], levels[c.firstBand]) << "the band below";
  EXPECT_NE(levels[c.firstBand + c.bands], levels[c.firstBand]) << "the band above";
}

INSTANTIATE_TEST_SUITE_P(
    GridsAndSolvers, SymmetryBoundLevelOfAValidRun,
    ::testing::Values(
        // ABINIT's fine grid of 30 points per axis is not mapped onto itself by the translation
        // (1/4, 1/4, 1/4) of diamond: at X the pair is split by 1.6e-6 eV, whatever the
        // residual (si_relaxed, residm 1.7e-11, splits it alike). The last step of the
        // relaxation printed residm 2.833E-16, which bounds each energy's error by 4.6e-7 eV.
        BoundLevelCase{{"si_relax", "abinit", "si_relax"},
                       5,
                       0,
                       2,
                       2.0 * residualBoundOf(2.833e-16, 1e-19),
                       "ABINIT's fine grid breaks the glide of diamond"},
        // pw.x with nosym on an FFT grid of 15 points per axis: the X pair lies 6.9e-4 eV apart
        // (on a grid of 32 points per axis, si_full, 5e-6 eV).
        BoundLevelCase{{"si_fatband", "qe", "si_fatband"},
                       3,
                       0,
                       2,
                       5e-4,
                       "pw.x's grid of 15 points breaks the glide of diamond"},
        BoundLevelCase{{"si_fatband_smearing", "qe", "si_fatband_smearing"},
                       3,
                       0,
                       2,
                       5e-4,
                       "pw.x's grid of 15 points breaks the glide of diamond"},
        // VASP converged to EDIFF 1e-4 eV, a criterion on the total energy: its upper bands
        // keep a pair of the line from Gamma to L up to 7e-4 eV apart (vasprun.xml prints 1e-4 eV).
        BoundLevelCase{{"si_fcc_dos", "vasp", "si-fcc-dos"},
                       4,
                       5,
                       2,
                       6e-4,
                       "VASP's solver leaves its upper bands split"}),
    caseName);

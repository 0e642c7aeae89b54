// fcc Cu on the full 5 x 5 x 5 grid (nosym, noinv): one density, whose bands one
// non-self-consistent run occupied by cold smearing and another by Bloechl's tetrahedra
// (the two runs' band energies agree to 1.5e-13 eV). At some k-points the six kept bands do
// not span the 4s 3d basis, and there the bands are orthonormalised in two sets, cut at the
// Fermi level; a band there that the basis cannot hold lies 4 eV above the level, and
// Bloechl's correction gives it weights from -0.03 to -0.15 that differ between k-points
// the point group makes equivalent. The twelve nearest-neighbour bonds, which the cubic point group makes
// equivalent, must come out equal to the printed digits under either scheme; tetrahedron
// weights follow how the grid was cut into tetrahedra, which the point group does not
// respect, so they must not decide the cut. And at one Fermi level the two schemes must give
// the same Hamilton matrices: nothing but the occupations tells the two runs apart.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "IO/runLogCapture.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/LCAOKpoint.h"
#include "PAW/PAWCrystal.h"
#include "PAW/pawTestSupport.h"
#include "support/integratedLists.h"
#include "support/projectedCrystal.h"
#include "support/runTervane.h"

namespace {

using ::testing::HasSubstr;

const pawtest::Calculation smearing{"cu_nscf_smearing", "qe", "cu_nscf_smearing"};
const pawtest::Calculation tetrahedra{"cu_nscf_tetra", "qe", "cu_nscf_tetra"};

//! eV: the two runs solved for their bands each to its own convergence
constexpr double hamiltonTolerance = 1e-6;

const std::string basisAndBonds = "basisfunctions Cu 4s 3d\ncohpgenerator from 2.4 to 2.7 type Cu type Cu\n";

class EquivalentBondsUnderEachScheme : public ::testing::TestWithParam<pawtest::Calculation> {};

//! the crystal in the local basis with the Fermi level set to a value of the test's choosing,
//! which every step after the reading uses
class CrystalAtLevel : public LCAOCrystal {
 public:
  CrystalAtLevel(PAWCrystal* paw, double fermiLevel) : LCAOCrystal(paw) { _fermiLevel = fermiLevel; }
};

//! the calculation projected as the driver projects it, at fermiLevel, with its Hamilton
//! matrices in the orthogonalised basis
std::unique_ptr<LCAOCrystal> hamiltonMatricesAtLevel(const pawtest::Calculation& calculation, double fermiLevel) {
  const std::string folder = pawtest::linkedCalculationFolder(calculation);
  pawtest::InFolder inFolder(folder, basisAndBonds);
  const RunLogCapture quiet;
  std::unique_ptr<PAWCrystal> paw = pawtest::buildPAWCrystal();
  std::unique_ptr<LCAOCrystal> crystal(new CrystalAtLevel(paw.get(), fermiLevel));
  projectAsTheDriverDoes(*paw, *crystal);
  paw.reset();
  crystal->calcDensityMatrices();
  crystal->calcFockianMatrices();
  return crystal;
}

//! the Fermi level the calculation's files give, eV
double fermiLevelOf(const pawtest::Calculation& calculation) {
  const std::string folder = pawtest::linkedCalculationFolder(calculation);
  pawtest::InFolder inFolder(folder, basisAndBonds);
  const RunLogCapture quiet;
  return pawtest::buildPAWCrystal()->getFermiLevel();
}

}  // namespace

TEST_P(EquivalentBondsUnderEachScheme, AreEqualToThePrintedDigits) {
  const std::string folder = pawtest::linkedCalculationFolder(GetParam());
  std::ofstream(folder + "/tervanein") << basisAndBonds;
  const ProgramRun run = runTervaneIn(folder);
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  const std::string log = readWholeFile(folder + "/tervaneout");
  // the two sets are what this test is about
  EXPECT_THAT(log, HasSubstr("WARNING: The kept bands do not span the local basis at "));
  // the data file names the tetrahedra and holds their weights, but not the tetrahedra
  EXPECT_THAT(log, HasSubstr(GetParam().name == tetrahedra.name
                                 ? "\nINFO: ./cu_nscf_tetra.save/data-file-schema.xml (occupations_kind tetrahedra) "
                                   "holds the weights the tetrahedra of the calculation gave its states, not the "
                                   "tetrahedra themselves: the charges use those weights, shared out over equivalent "
                                   "states; the energy curves and the integrated values read off them Gaussian "
                                   "smearing (GaussianSmearingWidth in tervanein sets its width).\n"
                                 : "\nINFO: the files of this calculation hold no tetrahedra, so the energy curves "
                                   "use Gaussian smearing; GaussianSmearingWidth in tervanein sets its width.\n"));
  // Bloechl's weights on the band above the level that the basis cannot hold are what the
  // charges miss; the cold smearing leaves that band empty
  const std::string missed = "WARNING: Band combinations that the basis cannot hold carry ";
  if (GetParam().name == tetrahedra.name) {
    EXPECT_THAT(log, HasSubstr(missed + "-0.0153 electrons per cell of the occupations, which the charges miss.\n"));
  } else {
    EXPECT_THAT(log, ::testing::Not(HasSubstr(missed)));
  }
  // COBI is built from the density matrix: tetrahedron weights differ between equivalent
  // k-points, and equal bond indices need them shared out over equivalent states.
  for (const std::string list : {"ICOHPLIST.tervane", "ICOOPLIST.tervane", "ICOBILIST.tervane"}) {
    const std::vector<ListedBond> bonds = readListedBonds(folder + "/" + list);
    ASSERT_EQ(bonds.size(), 12u) << list;
    for (const ListedBond& bond : bonds) {
      EXPECT_EQ(bond.length, bonds.front().length) << list;
      EXPECT_EQ(bond.value, bonds.front().value)
          << list << ": the bond to translation " << bond.translation[0] << " " << bond.translation[1] << " "
          << bond.translation[2];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(CopperNonSelfConsistent, EquivalentBondsUnderEachScheme,
                         ::testing::Values(smearing, tetrahedra),
                         [](const ::testing::TestParamInfo<pawtest::Calculation>& info) { return info.param.name; });

TEST(SameBandsUnderTwoSchemes, GiveTheSameHamiltonMatricesAtOneFermiLevel) {
  // the level of the tetrahedra; the smearing put its own 0.65 eV lower, across bands of
  // k-points where the kept bands do not span the basis
  const double level = fermiLevelOf(tetrahedra);
  const std::unique_ptr<LCAOCrystal> smeared = hamiltonMatricesAtLevel(smearing, level);
  const std::unique_ptr<LCAOCrystal> weighted = hamiltonMatricesAtLevel(tetrahedra, level);
  const auto& kpoints = smeared->getKpoints();
  ASSERT_EQ(kpoints.size(), 125u);
  ASSERT_EQ(weighted->getKpoints().size(), kpoints.size());
  for (size_t k = 0; k < kpoints.size(); ++k) {
    const Eigen::MatrixXcd& a = kpoints[k]->getFockianMatrix(0);
    const Eigen::MatrixXcd& b = weighted->getKpoints()[k]->getFockianMatrix(0);
    EXPECT_LT((a - b).cwiseAbs().maxCoeff(), hamiltonTolerance) << "k-point " << k + 1;
  }
}

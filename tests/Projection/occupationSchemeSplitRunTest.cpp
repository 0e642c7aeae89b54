// One density's bands on the full grid (nosym, noinv), occupied by non-self-consistent runs
// under different schemes: fcc Cu (one self-consistent run under cold smearing) under cold
// smearing and under each of Quantum ESPRESSO's tetrahedron methods (Bloechl's, linear,
// optimised), and ferromagnetic fcc Ni (nspin 2) under Marzari-Vanderbilt smearing and under
// Bloechl's tetrahedra. The runs of one density agree in their band energies to 1.5e-13 eV.
// At some k-points the kept bands do not span the local basis, and there the bands are
// orthonormalised in two sets, cut at the Fermi level; a Cu band there that the basis cannot
// hold lies 4 eV above the level, and the tetrahedron weights differ between k-points the
// point group makes equivalent (Bloechl's correction gives that band weights from -0.03 to
// -0.15). The twelve nearest-neighbour bonds, which the cubic point group makes equivalent,
// must come out equal to the printed digits in each spin channel under every scheme;
// tetrahedron weights follow how the grid was cut into tetrahedra, which the point group does
// not respect, so they must not decide the cut. And at one Fermi level the schemes must give
// the same Hamilton matrices: nothing but the occupations tells the runs apart.
// The same holds under every basis a warning advises, and for other crystals and programs
// whose bands split in two sets (bcc Cr, h-BN, GaAs, and GaAs with two As data sets from
// Quantum ESPRESSO and from ABINIT): bonds that the space group makes equivalent agree to
// 1e-4 eV (or electrons), the accuracy of the wave functions of equivalent k-points.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <ostream>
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

const std::string copperBasisAndBonds = "basisfunctions Cu 4s 3d\ncohpgenerator from 2.4 to 2.7 type Cu type Cu\n";
const std::string nickelBasisAndBonds =
    "basisfunctions Ni 3s 4s 3p 3d\ncohpstartenergy -110\ncohpgenerator from 2.4 to 2.6 type Ni type Ni\n";

//! a calculation of one of the densities, and what its run must say of its occupations
struct SchemeCase {
  pawtest::Calculation calculation;
  std::string basisAndBonds;
  int spins;
  //! the occupations_kind of a tetrahedron run's data file; empty for smearing
  std::string tetrahedronKind;
  //! the electrons per cell that band combinations the basis cannot hold carry of the
  //! occupations, as the warning prints them; empty where the warning must not appear
  std::string missedElectrons;
  //! eV (or electrons): how far the printed values of equivalent bonds may lie apart
  double bondTolerance = 0.0;
  //! per spin channel, the sizes (ascending) of the sets of listed bonds between one pair of
  //! atoms at one length; in each crystal here the space group makes every such set one
  //! class of equivalent bonds
  std::vector<size_t> equivalentSets = {12};
  //! the integrated lists the run writes (without enough bands for pCOHP, only ICOOPLIST)
  std::vector<std::string> lists = {"ICOHPLIST.tervane", "ICOOPLIST.tervane", "ICOBILIST.tervane"};
};

SchemeCase qeCase(const std::string& name, const std::string& basisAndBonds, int spins,
                  const std::string& tetrahedronKind, const std::string& missedElectrons) {
  return {{name, "qe", name}, basisAndBonds, spins, tetrahedronKind, missedElectrons};
}

//! the run of the calculation in folder under another basis, named folder + "_" + basis
SchemeCase underBasis(const SchemeCase& run, const std::string& basis, const std::string& basisAndBonds,
                      const std::string& missedElectrons) {
  SchemeCase other = run;
  other.calculation.name = run.calculation.folder + "_" + basis;
  other.basisAndBonds = basisAndBonds;
  other.missedElectrons = missedElectrons;
  // equal to 1e-4 eV: the wave functions of equivalent k-points agree only as far as the
  // plane-wave program converged them, and bands left as projected carry that difference
  other.bondTolerance = 1e-4;
  return other;
}

const SchemeCase copperSmearing = qeCase("cu_nscf_smearing", copperBasisAndBonds, 1, "", "");
const SchemeCase copperTetrahedra = qeCase("cu_nscf_tetra", copperBasisAndBonds, 1, "tetrahedra", "-0.0153");
const SchemeCase copperLinear = qeCase("cu_nscf_tetra_lin", copperBasisAndBonds, 1, "tetrahedra_lin", "0.0036");
const SchemeCase copperOptimised = qeCase("cu_nscf_tetra_opt", copperBasisAndBonds, 1, "tetrahedra_opt", "-0.0079");
const SchemeCase nickelSmearing = qeCase("ni_nscf_smearing", nickelBasisAndBonds, 2, "", "0.4277");
const SchemeCase nickelTetrahedra = qeCase("ni_nscf_tetra", nickelBasisAndBonds, 2, "tetrahedra", "0.2943");

//! eV: the runs solved for their bands each to its own convergence
constexpr double hamiltonTolerance = 1e-6;

class EquivalentBondsUnderEachScheme : public ::testing::TestWithParam<SchemeCase> {};

//! the crystal in the local basis with the Fermi level set to a value of the test's choosing,
//! which every step after the reading uses
class CrystalAtLevel : public LCAOCrystal {
 public:
  CrystalAtLevel(PAWCrystal* paw, double fermiLevel) : LCAOCrystal(paw) { _fermiLevel = fermiLevel; }
};

//! the calculation projected as the driver projects it, at fermiLevel, with its Hamilton
//! matrices in the orthogonalised basis
std::unique_ptr<LCAOCrystal> hamiltonMatricesAtLevel(const SchemeCase& run, double fermiLevel) {
  const std::string folder = pawtest::linkedCalculationFolder(run.calculation);
  pawtest::InFolder inFolder(folder, run.basisAndBonds);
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
double fermiLevelOf(const SchemeCase& run) {
  const std::string folder = pawtest::linkedCalculationFolder(run.calculation);
  pawtest::InFolder inFolder(folder, run.basisAndBonds);
  const RunLogCapture quiet;
  return pawtest::buildPAWCrystal()->getFermiLevel();
}

std::string caseName(const ::testing::TestParamInfo<SchemeCase>& info) { return info.param.calculation.name; }

void PrintTo(const SchemeCase& run, std::ostream* os) { *os << run.calculation.name; }

}  // namespace

TEST_P(EquivalentBondsUnderEachScheme, AreEqualToThePrintedDigits) {
  const SchemeCase& run = GetParam();
  const std::string folder = pawtest::linkedCalculationFolder(run.calculation);
  std::ofstream(folder + "/tervanein") << run.basisAndBonds;
  const ProgramRun program = runTervaneIn(folder);
  ASSERT_EQ(program.exitStatus, 0) << program.standardError;
  const std::string log = readWholeFile(folder + "/tervaneout");
  // the two sets are what this test is about
  EXPECT_THAT(log, HasSubstr("WARNING: The kept bands do not span the local basis at "));
  // the data file names the tetrahedra and holds their weights, but not the tetrahedra
  EXPECT_THAT(log, HasSubstr(!run.tetrahedronKind.empty()
                                 ? "\nINFO: ./" + run.calculation.folder + ".save/data-file-schema.xml (occupations_kind " +
                                       run.tetrahedronKind +
                                       ") holds the weights the tetrahedra of the calculation gave its states, not "
                                       "the tetrahedra themselves: the charges use those weights, shared out over "
                                       "equivalent states; the energy curves and the integrated values read off "
                                       "them Gaussian smearing (GaussianSmearingWidth in tervanein sets its width).\n"
                                 : "\nINFO: the files of this calculation hold no tetrahedra, so the energy curves "
                                   "use Gaussian smearing; GaussianSmearingWidth in tervanein sets its width.\n"));
  // the weights of bands above the level that the basis cannot hold are what the charges
  // miss; a smearing that leaves those bands empty misses nothing
  const std::string missed = "WARNING: Band combinations that the basis cannot hold carry ";
  if (!run.missedElectrons.empty()) {
    // weights below zero take electrons away: the charges then hold that many more
    const std::string tail = run.missedElectrons[0] == '-'
                                 ? "leave out, and so hold " + run.missedElectrons.substr(1) +
                                       " electrons per cell more than the occupations.\n"
                                 : "miss.\n";
    EXPECT_THAT(log, HasSubstr(missed + run.missedElectrons + " electrons per cell of the occupations, which the "
                                                               "charges " + tail));
  } else {
    EXPECT_THAT(log, ::testing::Not(HasSubstr(missed)));
  }
  // COBI is built from the density matrix: tetrahedron weights differ between equivalent
  // k-points, and equal bond indices need them shared out over equivalent states.
  for (const std::string& list : run.lists) {
    std::map<int, std::map<std::string, std::vector<ListedBond>>> bySpin;
    for (const ListedBond& bond : readListedBonds(folder + "/" + list))
      bySpin[bond.spin][bond.atomMU + " " + bond.atomNU + " " + bond.length].push_back(bond);
    ASSERT_EQ(bySpin.size(), static_cast<size_t>(run.spins)) << list;
    for (const auto& channel : bySpin) {
      std::vector<size_t> sizes;
      for (const auto& set : channel.second) {
        const std::vector<ListedBond>& bonds = set.second;
        sizes.push_back(bonds.size());
        for (const ListedBond& bond : bonds)
          EXPECT_LE(std::abs(bond.value - bonds.front().value), run.bondTolerance)
              << list << " spin " << channel.first << ": " << set.first << ", the bond to translation "
              << bond.translation[0] << " " << bond.translation[1] << " " << bond.translation[2];
      }
      std::sort(sizes.begin(), sizes.end());
      EXPECT_EQ(sizes, run.equivalentSets) << list << " spin " << channel.first;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(NonSelfConsistentMetals, EquivalentBondsUnderEachScheme,
                         ::testing::Values(copperSmearing, copperTetrahedra, copperLinear, copperOptimised),
                         caseName);

// Spin-polarised Ni: at the four L points a degenerate level is left out at the band cut, and
// of the nine bands kept one holds no part of the basis, so two basis directions are held by no
// band and one band of the set below the level needs one of them. No choice of one fixes the
// point's threefold axis: the band is left as projected, and its electrons are named.
INSTANTIATE_TEST_SUITE_P(NonSelfConsistentFerromagnet, EquivalentBondsUnderEachScheme,
                         ::testing::Values(nickelSmearing, nickelTetrahedra), caseName);

// The same runs under the default basis (4s 4p 3d, without the data set's 3s, which its
// warning advises) and the recommended one, and the Cu runs under the recommended basis. With
// the default basis one combination of the bands below the level is held by no basis
// function at the star of (1/4, 1/4, 3/4) 2pi/a, and one basis combination is free; the
// projections reach into it only by the error of the wave functions, so which phase it
// would take is no choice of the calculation: the band keeps its projection there too.
const std::string nickelBonds = "cohpgenerator from 2.4 to 2.6 type Ni type Ni\n";
const std::string copperBonds = "cohpgenerator from 2.4 to 2.7 type Cu type Cu\n";
const std::string recommended = "userecommendedbasisfunctions\n";
INSTANTIATE_TEST_SUITE_P(
    UnderEachBasis, EquivalentBondsUnderEachScheme,
    ::testing::Values(underBasis(nickelSmearing, "default", nickelBonds, "1.1743"),
                      underBasis(nickelTetrahedra, "default", nickelBonds, "0.9518"),
                      underBasis(nickelSmearing, "recommended", recommended + nickelBonds, "0.4277"),
                      underBasis(nickelTetrahedra, "recommended", recommended + nickelBonds, "0.2943"),
                      underBasis(copperSmearing, "recommended", recommended + copperBonds, ""),
                      underBasis(copperTetrahedra, "recommended", recommended + copperBonds, "-0.0153"),
                      underBasis(copperLinear, "recommended", recommended + copperBonds, "0.0036"),
                      underBasis(copperOptimised, "recommended", recommended + copperBonds, "-0.0079"),
                      // ABINIT: fcc Al on the full 2x2x2 grid under cold smearing
                      SchemeCase{{"al_setup_default", "abinit", "al_setup"},
                                 "cohpgenerator from 2.6 to 3.0 type Al type Al\n", 1, "", "", 1e-4},
                      SchemeCase{{"al_setup_recommended", "abinit", "al_setup"},
                                 recommended + "cohpgenerator from 2.6 to 3.0 type Al type Al\n", 1, "", "", 1e-4}),
    caseName);

//! a run whose equivalent bonds must agree to 1e-4 eV (as underBasis says why), in the sets
//! of the given sizes
SchemeCase anotherRun(const std::string& name, const std::string& program, const std::string& folder,
                      const std::string& basisAndBonds, int spins, const std::string& tetrahedronKind,
                      const std::string& missedElectrons, const std::vector<size_t>& equivalentSets) {
  SchemeCase run{{name, program, folder}, basisAndBonds, spins, tetrahedronKind, missedElectrons, 1e-4};
  run.equivalentSets = equivalentSets;
  return run;
}

// bcc Cr on its full 4x4x4 grid (time reversal unfolded), the eight nearest neighbours, under
// the default basis (4s 3p 3d), the basis its warning advises (3s 4s 3p 3d, which is also the
// recommended one) and the other basis it names for crystals that leave 4s empty (3s 3p 3d);
// spin-polarised Ni under that other basis too. In each, some k-points split their bands in
// two sets, and the Cr tetrahedron weights above the level reach bands the basis cannot hold.
const std::string chromiumBonds = "cohpgenerator from 2.4 to 2.6 type Cr type Cr\n";
const std::string chromiumAdvised = "basisfunctions Cr 3s 4s 3p 3d\n";
const std::string chromiumWithout4s = "basisfunctions Cr 3s 3p 3d\n";
const std::string nickelWithout4s = "basisfunctions Ni 3s 3p 3d\n";
INSTANTIATE_TEST_SUITE_P(
    UnderAdvisedBases, EquivalentBondsUnderEachScheme,
    ::testing::Values(
        anotherRun("cr_nscf_smearing_default", "qe", "cr_nscf_smearing", chromiumBonds, 1, "", "0.4061", {8}),
        anotherRun("cr_nscf_tetra_opt_default", "qe", "cr_nscf_tetra_opt", chromiumBonds, 1, "tetrahedra_opt",
                   "0.5376", {8}),
        anotherRun("cr_nscf_smearing_advised", "qe", "cr_nscf_smearing", chromiumAdvised + chromiumBonds, 1, "", "",
                   {8}),
        anotherRun("cr_nscf_tetra_opt_advised", "qe", "cr_nscf_tetra_opt", chromiumAdvised + chromiumBonds, 1,
                   "tetrahedra_opt", "0.1314", {8}),
        anotherRun("cr_nscf_smearing_without_4s", "qe", "cr_nscf_smearing", chromiumWithout4s + chromiumBonds, 1, "",
                   "0.4062", {8}),
        anotherRun("ni_nscf_smearing_without_4s", "qe", "ni_nscf_smearing", nickelWithout4s + nickelBonds, 2, "",
                   "1.0950", {12}),
        anotherRun("ni_nscf_tetra_without_4s", "qe", "ni_nscf_tetra", nickelWithout4s + nickelBonds, 2, "tetrahedra",
                   "0.9902", {12})),
    caseName);

// Other crystals whose kept bands leave part of the basis free at some k-points: h-BN (AA'
// stacking, full 3x3x1 grid; in-plane B-N bonds and B-B, N-N neighbours, each set of one
// pair of atoms equivalent under the hexagonal group), GaAs on the 3x3x3 grid with time
// reversal unfolded (too few bands for pCOHP under the default basis: ICOOP alone), and the
// four-atom GaAs cell with two data sets of As at the Gamma point, from both programs, whose
// threefold axis makes the three bonds of Ga1 to the first As equivalent, and those of Ga2 to
// the second; under the default basis and under the 4s 4p of As that its warning leads to.
const std::string galliumArsenicBonds = "cohpgenerator from 2.4 to 2.5 type Ga type As\n";
const std::string arsenicWithout3d = "basisfunctions As 4s 4p\n";
INSTANTIATE_TEST_SUITE_P(
    OtherCrystals, EquivalentBondsUnderEachScheme,
    ::testing::Values(
        anotherRun("hbn_default", "qe", "hbn", "cohpgenerator from 1.4 to 2.6\n", 1, "", "", {3, 3, 6, 6, 6, 6}),
        [] {
          SchemeCase run = anotherRun("gaas_nosym_default", "qe", "gaas_nosym", galliumArsenicBonds, 1, "", "", {4});
          run.lists = {"ICOOPLIST.tervane"};
          return run;
        }(),
        anotherRun("gaas_two_as_default", "qe", "gaas_two_as", galliumArsenicBonds, 1, "", "", {1, 1, 3, 3}),
        anotherRun("gaas_two_as_without_3d", "qe", "gaas_two_as", arsenicWithout3d + galliumArsenicBonds, 1, "", "",
                   {1, 1, 3, 3}),
        anotherRun("abinit_gaas_two_as_default", "abinit", "gaas_two_as", galliumArsenicBonds, 1, "", "",
                   {1, 1, 3, 3}),
        anotherRun("abinit_gaas_two_as_without_3d", "abinit", "gaas_two_as", arsenicWithout3d + galliumArsenicBonds, 1,
                   "", "", {1, 1, 3, 3})),
    caseName);

// Si in a hexagonal close-packed cell, a metal: its bands on the full 3x3x2 grid are occupied by
// Bloechl's tetrahedra, which weight the three points of a star apart by up to 0.024 electrons
// (the density came from a run with symmetry, so their band energies agree). The six in-plane
// bonds of each atom, and the six to the other atom, are equivalent under the hexagonal group
// only once those weights are shared out over each star: left as the tetrahedra gave them, the
// bond indices of the second set differ by 2e-4.
INSTANTIATE_TEST_SUITE_P(
    HexagonalMetal, EquivalentBondsUnderEachScheme,
    ::testing::Values(anotherRun("si_hcp_nscf_tetra_default", "qe", "si_hcp_nscf_tetra",
                                 "cohpgenerator from 2.6 to 2.8 type Si type Si\n", 1, "tetrahedra", "-0.0011",
                                 {6, 6, 6})),
    caseName);

// Diamond Si on the 3x3x3 grid with time reversal unfolded: at six of its 14 k-points the eight
// bands of the sp basis leave part of it free. si_k2 holds just those eight, its highest
// converged only as far as the density needed (ABINIT's tolvrs): its four bonds then differ by
// 0.016 eV, and the run's warning says so and advises more bands, nbdbuf and tolwfr. Run so,
// the same calculation must give four equal bonds under the default and the recommended basis.
const std::string siliconBonds = "cohpgenerator from 2.2 to 2.5 type Si type Si\n";
INSTANTIATE_TEST_SUITE_P(
    AsTheBandCutWarningAdvises, EquivalentBondsUnderEachScheme,
    ::testing::Values(anotherRun("si_k2_converged_default", "abinit", "si_k2_converged", siliconBonds, 1, "", "", {4}),
                      anotherRun("si_k2_converged_recommended", "abinit", "si_k2_converged",
                                 recommended + siliconBonds, 1, "", "", {4})),
    caseName);

//! two runs of one density: the smearing and a tetrahedron method, whose Fermi level is used
struct SameBands {
  SchemeCase smeared;
  SchemeCase weighted;
  size_t kpoints;
};

void PrintTo(const SameBands& pair, std::ostream* os) {
  *os << pair.smeared.calculation.name << " and " << pair.weighted.calculation.name;
}

class SameBandsUnderTwoSchemes : public ::testing::TestWithParam<SameBands> {};

TEST_P(SameBandsUnderTwoSchemes, GiveTheSameHamiltonMatricesAtOneFermiLevel) {
  // the level of the tetrahedra; the smearing put its own elsewhere (0.65 eV lower for Cu,
  // across bands of k-points where the kept bands do not span the basis)
  const SameBands& pair = GetParam();
  const double level = fermiLevelOf(pair.weighted);
  const std::unique_ptr<LCAOCrystal> smeared = hamiltonMatricesAtLevel(pair.smeared, level);
  const std::unique_ptr<LCAOCrystal> weighted = hamiltonMatricesAtLevel(pair.weighted, level);
  const auto& kpoints = smeared->getKpoints();
  ASSERT_EQ(kpoints.size(), pair.kpoints);
  ASSERT_EQ(weighted->getKpoints().size(), kpoints.size());
  for (size_t k = 0; k < kpoints.size(); ++k) {
    ASSERT_EQ(kpoints[k]->getNumberOfFockianMatrices(), static_cast<size_t>(pair.smeared.spins));
    ASSERT_EQ(weighted->getKpoints()[k]->getNumberOfFockianMatrices(), static_cast<size_t>(pair.smeared.spins));
    for (int spin = 0; spin < pair.smeared.spins; ++spin) {
      const Eigen::MatrixXcd& a = kpoints[k]->getFockianMatrix(spin);
      const Eigen::MatrixXcd& b = weighted->getKpoints()[k]->getFockianMatrix(spin);
      EXPECT_LT((a - b).cwiseAbs().maxCoeff(), hamiltonTolerance) << "k-point " << k + 1 << " spin " << spin + 1;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(NonSelfConsistentMetals, SameBandsUnderTwoSchemes,
                         ::testing::Values(SameBands{copperSmearing, copperTetrahedra, 125},
                                           SameBands{copperSmearing, copperLinear, 125},
                                           SameBands{copperSmearing, copperOptimised, 125},
                                           SameBands{nickelSmearing, nickelTetrahedra, 64}),
                         [](const ::testing::TestParamInfo<SameBands>& info) {
                           return info.param.weighted.calculation.name;
                         });

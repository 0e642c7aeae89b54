// The crystal in the local basis as a type and its bookkeeping: what it takes
// over from the PAW crystal and keeps beyond its life, its copy, the band-count
// check, the basis table and the spilling report, with their exact texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IO/runLogCapture.h"
#include "PAW/PAWCrystal.h"
#include "lcaoTestSupport.h"

using namespace lcaotest;

namespace {

//! a PAW crystal whose common part is set by hand, as its reader would have set it
class FilledPAWCrystal : public PAWCrystal {
 public:
  // Sets the protected fields directly, with values chosen to be easy to recognise: 2 spins, 5
  // k-points, 9 bands, Fermi level 4.25 and symmetry use 1. The test of data kept beyond the PAW
  // crystal's life reads each one back from the LCAO crystal. The atom is added as "Si", and that
  // test expects the symbol back as "si".
  FilledPAWCrystal() {
    _unitCell = skewedCell();
    _numberOfSpins = 2;
    _numberOfKpoints = 5;
    _numberOfBands = 9;
    _fermiLevel = 4.25;
    _useSymm = 1;
    _valConfigs["si"] = {"3s", "3p"};
    addAtom(boost::make_shared<Atom>(0, "Si", Eigen::Vector3d(0.25, 0.25, 0.25), _unitCell));
    // Three tetrahedra with a weight of 0.5 on the middle one, so a copied list can be told apart
    // from a default one by both its size and that weight.
    Tetrahedra tetrahedra(3);
    tetrahedra[1].weight = 0.5;
    setTetrahedra(tetrahedra);
  }
};

//! the crystal with its protected state opened for checks
class OpenCrystal : public LCAOCrystal {
 public:
  using LCAOCrystal::LCAOCrystal;
  OpenCrystal() = default;
  // Wraps LCAOCrystal's copy constructor, so the copy test can build a copy and still reach the
  // protected accessors below.
  explicit OpenCrystal(const LCAOCrystal& other) : LCAOCrystal(other) {}
  const Tetrahedra& tetrahedra() const { return _tetrahedra; }
  int useSymm() const { return _useSymm; }
  const mapIntIntYlmPtr& harmonics() const { return _sphericalHarmonicsMap; }
  double inverseGaussianSmearingWidth() const { return _inverseGaussianSmearingWidth; }
  // Adds up the element counts of the result arrays and charge vectors. None of them can be
  // negative, so the sum is zero only when every one of them is empty. One equality check is then
  // enough to cover all nine.
  size_t emptyArrays() const {
    return _realOverlap.num_elements() + _pDOS.num_elements() + _pCOHP.num_elements() + _mullikenCharge.size() +
           _loewdinCharge.size() + _GrossPopulationMulliken.size() + _GrossPopulationLoewdin.size() +
           _TotalGrossPopulationMulliken.size() + _TotalGrossPopulationLoewdin.size();
  }
};

// The state of a crystal that holds no basis, k-points, orbital interactions, energy range or
// analysis results. 5.0 is the inverse Gaussian smearing width such a crystal starts with.
void expectResetState(const OpenCrystal& crystal) {
  EXPECT_EQ(crystal.getNumberOfBasisFunctions(), 0u);
  EXPECT_TRUE(crystal.getKpoints().empty());
  EXPECT_EQ(crystal.getNumberOfCOInteractions() + crystal.getNumberOfMCCOInteractions(), 0u);
  EXPECT_EQ(crystal.getEnergyRangeMin(), 0.0);
  EXPECT_EQ(crystal.getEnergyRangeMax(), 0.0);
  EXPECT_EQ(crystal.getEnergyRangePoints(), 0);
  EXPECT_EQ(crystal.inverseGaussianSmearingWidth(), 5.0);
  EXPECT_EQ(crystal.getNumberOfElectrons().size(), 0);
  EXPECT_EQ(crystal.emptyArrays(), 0u);
}

}  // namespace

// Building from a PAW crystal takes over only the common data. Basis functions, k-points and
// results still start out empty, the same as in a default-built crystal.
TEST(LCAOCrystal, NewCrystalHasNothingOfItsOwnAndTheDefaultSmearing) {
  const OpenCrystal empty;
  expectResetState(empty);
  EXPECT_EQ(empty.getAtomSize(), 0);

  FilledPAWCrystal paw;
  const OpenCrystal fromPAW(&paw);
  expectResetState(fromPAW);
}

// The PAW crystal lives on the heap so that it can be deleted before the checks. The harmonics map
// has to be compared while the PAW crystal still exists. Equal raw pointers for the cell, the atom
// and the map show that the crystal shares these objects rather than holding copies of them.
TEST(LCAOCrystal, KeepsTheCommonDataOfThePAWCrystalBeyondItsLife) {
  FilledPAWCrystal* paw = new FilledPAWCrystal();
  const UnitCellPtr cell = paw->getUnitCell();
  const AtomPtr atom = paw->getAtoms().front();
  OpenCrystal crystal(paw);
  const mapIntIntYlmPtr harmonics = crystal.harmonics();
  EXPECT_EQ(harmonics.get(), paw->getSphericalHarmonicsMap().get());
  delete paw;

  EXPECT_EQ(crystal.getNumberOfSpins(), 2u);
  EXPECT_EQ(crystal.getNumberOfKpoints(), 5u);
  EXPECT_EQ(crystal.getNumberOfBands(), 9u);
  EXPECT_EQ(crystal.getFermiLevel(), 4.25);
  EXPECT_EQ(crystal.useSymm(), 1);
  EXPECT_EQ(crystal.getValConfigs().at("si"), (std::set<std::string>{"3s", "3p"}));
  ASSERT_EQ(crystal.tetrahedra().size(), 3u);
  EXPECT_EQ(crystal.tetrahedra()[1].weight, 0.5);
  ASSERT_EQ(crystal.getAtomSize(), 1);
  EXPECT_EQ(crystal.getAtom(0).get(), atom.get());
  EXPECT_EQ(crystal.getAtom(0)->getElementSymbol(), "si");
  EXPECT_EQ(crystal.getUnitCell().get(), cell.get());
  // Compared with a freshly built skewed cell, because the shared cell can no longer be checked
  // against the deleted PAW crystal.
  EXPECT_TRUE(crystal.getUnitCell()->getLatticeReal().isApprox(skewedCell()->getLatticeReal()));
}

// The k-point's raw pointer is taken before the original crystal is deleted. Afterwards, the copy
// must hand out that same object with its coordinates intact, together with the basis count and
// the electron counts.
TEST(LCAOCrystal, CopySharesTheKpointsWhichOutliveEitherCrystal) {
  SyntheticCrystal* crystal = new SyntheticCrystal(1, 2);
  crystal->addSimpleBasis(2);
  const LCAOKpoint* kpoint = crystal->addKpoint(Eigen::Vector3d(0.5, 0, 0), 1.0).get();
  crystal->setNumberOfElectrons(Eigen::Vector2d(4.0, 6.0));
  OpenCrystal copy(*crystal);
  delete crystal;

  ASSERT_EQ(copy.getKpoints().size(), 1u);
  EXPECT_EQ(copy.getKpoints().front().get(), kpoint);
  EXPECT_EQ(copy.getKpoints().front()->getCoordinatesFrac(), Eigen::Vector3d(0.5, 0, 0));
  EXPECT_EQ(copy.getNumberOfBasisFunctions(), 2u);
  EXPECT_EQ(copy.getNumberOfElectrons(), Eigen::Vector2d(4.0, 6.0));
}

namespace {

// One band-count check: the band count before it, the control file, the exact log, the band count
// afterwards, and what isPCOHPAnalysisPossbile(true) must return.
struct BandCountCase {
  std::string what;
  size_t bands;
  std::string control;
  std::string log;  // the run log, exactly
  size_t bandsAfter;
  bool pCOHPPossible;
};

class BandCountCheck : public ::testing::TestWithParam<BandCountCase> {};

}  // namespace

// The basis always has 4 functions, so 3 bands is too few, 4 is exactly enough, and 5 or 6 is an
// excess. The check may cut the band count, and it also decides whether pCOHP is possible.
TEST_P(BandCountCheck, WarnsAndCutsAsTheCountsRequire) {
  const BandCountCase& c = GetParam();
  ControlFileScope control(c.control);
  SyntheticCrystal crystal(1, c.bands);
  crystal.addSimpleBasis(4);
  const RunLogCapture log;
  crystal.checkBandAndBasisfunctionCounts();
  EXPECT_EQ(log.text(), c.log);
  EXPECT_EQ(crystal.getNumberOfBands(), c.bandsAfter);
  EXPECT_EQ(crystal.isPCOHPAnalysisPossbile(true), c.pCOHPPossible);
}

// Without the keyword, an excess of bands is cut down to the 4 basis functions, and pCOHP stays
// possible. With the keyword the 6 bands are kept, but pCOHP is turned off. Too few bands turn
// pCOHP off whether or not the keyword is given.
INSTANTIATE_TEST_SUITE_P(
    LCAOCrystal, BandCountCheck,
    ::testing::Values(
        BandCountCase{"AsManyBandsAsFunctions", 4, "", "", 4, true},
        // the keyword keeps no band here, but still leaves out pCOHP and what follows: said, not silent
        BandCountCase{"AsManyBandsAsFunctionsWithTheKeyword", 4, "doNotIgnoreExcessiveBands\n",
                      "WARNING: doNotIgnoreExcessiveBands in tervanein ends the analyses after pCOOP: no pCOHP, "
                      "COBI, charges or Madelung energies, although the calculation holds no more bands than the 4 "
                      "basis functions, so the keyword keeps no band that the run would leave out; without it they "
                      "are written.\n",
                      4, false},
        BandCountCase{"TooFewBands", 3, "",
                      "WARNING: You are employing too few bands in your PAW calculation. To reconstruct\n"
                      "WARNING: the Hamilton matrix in the local basis, you need to use at least\n"
                      "WARNING: 4 bands. pCOHP analyses will be disabled. Please check the manual!\n"
                      "INFO: Section \"Enough bands\" of the user guide (docs/guide.md in tervane's source) says how "
                      "to count the basis functions and ask for more bands.\n",
                      3, false},
        BandCountCase{"TooFewBandsWhateverTheKeyword", 3, "doNotIgnoreExcessiveBands\n",
                      "WARNING: You are employing too few bands in your PAW calculation. To reconstruct\n"
                      "WARNING: the Hamilton matrix in the local basis, you need to use at least\n"
                      "WARNING: 4 bands. pCOHP analyses will be disabled. Please check the manual!\n"
                      "INFO: Section \"Enough bands\" of the user guide (docs/guide.md in tervane's source) says how "
                      "to count the basis functions and ask for more bands.\n",
                      3, false},
        BandCountCase{"ExcessBandsAreIgnored", 5, "",
                      "INFO: There are more PAW bands than local basis functions available.\n"
                      "INFO: To prevent trouble in orthonormalization and Hamiltonian reconstruction\n"
                      "INFO: the PAW bands from 5 and upwards will be ignored.\n",
                      4, true},
        BandCountCase{"ExcessBandsKeptOnRequest", 6, "doNotIgnoreExcessiveBands\n",
                      "\n"
                      "************************************************************************************\n"
                      "WARNING: There are more PAW bands than local basis functions available.\n"
                      "WARNING: This can lead to trouble in orthonormalization and Hamiltonian\n"
                      "WARNING: reconstruction. You insist on including these bands, so please\n"
                      "WARNING: make sure that you know, what you are doing.\n"
                      "************************************************************************************\n",
                      6, false}),
    [](const ::testing::TestParamInfo<BandCountCase>& info) { return info.param.what; });

// One s and one p function on carbon. The s function has two terms, one with a negative
// coefficient, so the table shows six decimals and the sign column. The p function has m = 1 and
// is labelled p_x in the table.
TEST(LCAOCrystal, BasisTableHasItsExactLayout) {
  SyntheticCrystal crystal(1, 2);
  const AtomPtr carbon = crystal.addSyntheticAtom("c", Eigen::Vector3d::Zero());
  const BungeSTOPtr s = crystal.addBasisFunction(carbon, 2, 0, 0);
  s->addQ(2), s->addAlpha(5.123456), s->addLinearCombinationCoeff(0.25);
  s->addQ(2), s->addAlpha(1.5), s->addLinearCombinationCoeff(-0.75);
  s->setNumberOfCombinations();
  const BungeSTOPtr p = crystal.addBasisFunction(carbon, 2, 1, 1);
  p->addQ(2), p->addAlpha(2.0), p->addLinearCombinationCoeff(1.0);
  p->setNumberOfCombinations();

  {
    // Without writeBasisFunctions in the control file, the file must read empty.
    ControlFileScope control("");
    crystal.writeBasisfunctionsToFile();
    EXPECT_EQ(readFile("basisFunctions.tervane"), "");
  }
  ControlFileScope control("writeBasisFunctions\n");
  crystal.writeBasisfunctionsToFile();
  // only the first symbol is right-aligned in its field of two
  EXPECT_EQ(readFile("basisFunctions.tervane"),
            "This file lists the basisfunctions in the same order as all matrices employ them.\n"
            "q and coeff are dimensionless, but alpha is given in 1/Ang\n"
            "\n"
            " C 2s             at atom 1\n"
            "q        alpha       coeff\n"
            "2     5.123456    0.250000\n"
            "2     1.500000   -0.750000\n"
            "\n"
            "C  2p_x           at atom 1\n"
            "q        alpha       coeff\n"
            "2     2.000000    1.000000\n"
            "\n");
}

namespace {

// One spilling report: the control text, the spin count, the k-point weights, the total and charge
// spillings for each k-point (one entry per spin), and the exact log.
struct SpillingReportCase {
  std::string what;
  std::string control;
  size_t spins;
  std::vector<double> weights;
  std::vector<Eigen::VectorXd> spillings;        // per k-point, one entry per spin
  std::vector<Eigen::VectorXd> chargeSpillings;  // per k-point
  std::string report;
};

// Builds a spilling vector with one entry per spin channel, for one or for two spins.
Eigen::VectorXd perSpin(double a) { return Eigen::VectorXd::Constant(1, a); }
Eigen::VectorXd perSpin(double a, double b) { return Eigen::Vector2d(a, b); }

class SpillingReport : public ::testing::TestWithParam<SpillingReportCase> {};

}  // namespace

// The report takes the plain mean over the k-points whose weight is not zero. For spin 2 in the
// two-spin case, (0.1 + 0.2) / 2 = 0.15 is printed as 15.00%, whereas the weighted mean with
// weights 0.25 and 0.75 would give 17.50%. A k-point of weight zero with spilling 0.9 leaves the
// 3.00% unchanged.
TEST_P(SpillingReport, PrintsUnweightedMeansOfTheWeightedKpoints) {
  const SpillingReportCase& c = GetParam();
  ControlFileScope control(c.control);
  SyntheticCrystal crystal(c.spins, 1);
  for (size_t k = 0; k < c.weights.size(); ++k)
    crystal.addKpoint(Eigen::Vector3d::Zero(), c.weights[k])->setSpillings(c.spillings[k], c.chargeSpillings[k]);
  const RunLogCapture log;
  crystal.writeTotalAndChargeSpilling();
  EXPECT_EQ(log.text(), c.report);
}

// In the k-point-wise case, k-points are counted from 1 while spins are counted from 0. The second
// k-point has no weight, so it gets no line. doNotUseAbsoluteSpilling drops the "abs." label and
// keeps the minus sign of -0.005, which is printed as -0.50%.
INSTANTIATE_TEST_SUITE_P(
    LCAOCrystal, SpillingReport,
    ::testing::Values(
        SpillingReportCase{"OneSpin", "", 1, {0.5, 0.5}, {perSpin(0.02), perSpin(0.04)},
                           {perSpin(0.01), perSpin(0.03)},
                           "\nabs. total  spilling:   3.00%\nabs. charge spilling:   2.00%\n\n"},
        SpillingReportCase{"KpointsWithoutWeightLeftOut", "", 1, {0.5, 0.0, 0.5},
                           {perSpin(0.02), perSpin(0.9), perSpin(0.04)},
                           {perSpin(0.01), perSpin(0.9), perSpin(0.03)},
                           "\nabs. total  spilling:   3.00%\nabs. charge spilling:   2.00%\n\n"},
        SpillingReportCase{"SignedSpillings", "doNotUseAbsoluteSpilling\n", 1, {1.0}, {perSpin(-0.005)},
                           {perSpin(0.1234)}, "\ntotal  spilling:  -0.50%\ncharge spilling:  12.34%\n\n"},
        SpillingReportCase{"TwoSpinChannels", "", 2, {0.25, 0.75},
                           {perSpin(0.02, 0.1), perSpin(0.04, 0.2)},
                           {perSpin(0.01, 0.05), perSpin(0.03, 0.07)},
                           "\nspillings for spin channel 1\n"
                           "abs. total  spilling:   3.00%\nabs. charge spilling:   2.00%\n"
                           "\nspillings for spin channel 2\n"
                           "abs. total  spilling:  15.00%\nabs. charge spilling:   6.00%\n\n"},
        SpillingReportCase{"KpointwiseLinesCountKpointsFromOne", "kpointwiseSpilling\n", 1, {0.5, 0.0, 0.5},
                           {perSpin(0.02), perSpin(0.9), perSpin(0.04)},
                           {perSpin(0.01), perSpin(0.9), perSpin(0.03)},
                           "\nKpoint 1 of spin 0 spills: 2% and 1% (charge)\n"
                           "\nKpoint 3 of spin 0 spills: 4% and 3% (charge)\n"
                           "\nabs. total  spilling:   3.00%\nabs. charge spilling:   2.00%\n\n"}),
    [](const ::testing::TestParamInfo<SpillingReportCase>& info) { return info.param.what; });

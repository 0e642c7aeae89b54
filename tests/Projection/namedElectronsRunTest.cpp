// What the warnings on electrons the charges miss say of their cause, and that what they
// advise works when followed. In a one-atom cell the charge is the electrons the charges miss,
// which gives each named number an independent check.
//   - Tetrahedron weights reach states far above the Fermi level; the part of the named
//     electrons in such states is the scheme's, and a smearing run of the same bands (one
//     density, non-self-consistent runs whose band energies agree to 1.5e-13 eV) holds it.
//   - A shell that the data set fills and the default basis lacks (Ni and Fe 3s) leads the
//     band-cut and rank-deficiency warnings with the line that adds it; following it removes
//     what the cut left out and brings the charge down.
//   - A shell of the data set's core (Cu 3p) is no help for band character the kept bands
//     lack: with it the bands no longer span the basis.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "PAW/pawTestSupport.h"
#include "support/runTervane.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string copperBonds = "cohpgenerator from 2.4 to 2.7 type Cu type Cu\n";
const std::string nickelBonds = "cohpgenerator from 2.4 to 2.6 type Ni type Ni\n";
const std::string notHeld = "WARNING: Band combinations that the basis cannot hold carry ";

//! the run log of tervane on a linked copy of the calculation with control as tervanein, and
//! the Mulliken charge of the first atom
struct NamedRun {
  std::string log;
  double charge = std::nan("");
};

NamedRun runOn(const pawtest::Calculation& calculation, const std::string& control) {
  const std::string folder = pawtest::linkedCalculationFolder(calculation);
  std::ofstream(folder + "/tervanein") << control;
  const ProgramRun run = runTervaneIn(folder, "OMP_NUM_THREADS=2");
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  NamedRun result;
  result.log = readWholeFile(folder + "/tervaneout");
  std::smatch match;
  const std::string charges = readWholeFile(folder + "/CHARGE.tervane");
  if (std::regex_search(charges, match, std::regex("\n +1 +[A-Z][a-z]? +([-0-9.]+) +([-0-9.]+)")))
    result.charge = std::stod(match[1]);
  return result;
}

//! the number after prefix in text; not a number when prefix is missing
double numberAfter(const std::string& text, const std::string& prefix) {
  const std::size_t at = text.find(prefix);
  return at == std::string::npos ? std::nan("") : std::stod(text.substr(at + prefix.size()));
}

// What the charges miss, the part the scheme puts above the level, and the smearing run of the
// same bands, which misses nothing: Cu with 4s 3d under each tetrahedron method of pw.x, and bcc
// Cr with the basis its semicore data set is advised (3s 4s 3p 3d) under the optimised tetrahedra
// on the full 4x4x4 grid, where the charge is +0.13 against 0.00 under the smearing.
struct TetrahedronShareCase {
  std::string smearing;
  std::vector<std::string> tetrahedra;
  std::string control;
  //! the start of basis advice that must not be given for the scheme's share
  std::string advice;
  //! the least charge the tetrahedra leave on the atom, so that the case shows the share
  double leastCharge;
};

void PrintTo(const TetrahedronShareCase& c, std::ostream* os) { *os << c.smearing; }

class TetrahedronShare : public ::testing::TestWithParam<TetrahedronShareCase> {};

TEST_P(TetrahedronShare, IsNamedAndASmearingRunOfTheSameBandsHoldsIt) {
  const TetrahedronShareCase& c = GetParam();
  const NamedRun smearing = runOn({"named-" + c.smearing, "qe", c.smearing}, c.control);
  EXPECT_THAT(smearing.log, Not(HasSubstr(notHeld)));
  EXPECT_NEAR(smearing.charge, 0.0, 0.005);
  for (const std::string& name : c.tetrahedra) {
    SCOPED_TRACE(name);
    const NamedRun tetrahedra = runOn({"named-" + name, "qe", name}, c.control);
    const double total = numberAfter(tetrahedra.log, notHeld);
    ASSERT_FALSE(std::isnan(total)) << tetrahedra.log;
    // the charge of the one atom is what the charges miss, to its two printed decimals
    EXPECT_NEAR(tetrahedra.charge, total, 0.0051);
    EXPECT_GE(tetrahedra.charge, c.leastCharge);
    const double above = numberAfter(tetrahedra.log, "WARNING: Of them, ");
    ASSERT_FALSE(std::isnan(above)) << tetrahedra.log;
    EXPECT_THAT(tetrahedra.log, HasSubstr(" electrons per cell are weights that the tetrahedron method gives states "
                                          "above the Fermi level, which the basis holds only in part: a smearing run "
                                          "of the same bands gives those states next to no weight, so its charges "
                                          "are free of this share, and no basis function is needed for it.\n"));
    // what the smearing run misses, the bands up to the level under the tetrahedra miss too:
    // nothing beyond the part above the level
    EXPECT_NEAR(above, total, 1e-4);
    // no basis advice for the scheme's share
    EXPECT_THAT(tetrahedra.log, Not(HasSubstr(c.advice)));
    EXPECT_THAT(tetrahedra.log, Not(HasSubstr("add shells with basisfunctions")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    NamedElectrons, TetrahedronShare,
    ::testing::Values(TetrahedronShareCase{"cu_nscf_smearing",
                                           {"cu_nscf_tetra", "cu_nscf_tetra_lin", "cu_nscf_tetra_opt"},
                                           "basisfunctions Cu 4s 3d\n" + copperBonds,
                                           "The basis of Cu has no p function",
                                           -1.0},
                      TetrahedronShareCase{"cr_nscf_smearing",
                                           {"cr_nscf_tetra_opt"},
                                           "basisfunctions Cr 3s 4s 3p 3d\n"
                                           "cohpgenerator from 2.4 to 2.6 type Cr type Cr\n",
                                           "The basis of Cr has no",
                                           0.1}),
    [](const ::testing::TestParamInfo<TetrahedronShareCase>& info) { return info.param.smearing; });

// Under smearing the rank-deficient Cu bands lack p character: the warning says that no basis
// set holds a valence p shell of Cu, and that the 3p of the core would not help. Added to a
// basis whose bands span it (Cu under cold smearing on its reduced grid), 3p makes them not.
TEST(NamedElectrons, AShellOfTheDataSetsCoreIsNotAdvisedForCharacterTheBandsLack) {
  const NamedRun smearing = runOn({"named-cu-p", "qe", "cu_nscf_smearing"}, "basisfunctions Cu 4s 3d\n" + copperBonds);
  EXPECT_THAT(smearing.log,
              HasSubstr("WARNING: The basis of Cu has no p function, though its PAW data set has p partial waves; no "
                        "basis set here holds a p shell of Cu that the data set treats as valence, and 3p lies in its "
                        "core, where no band of the calculation fills it, so adding it leaves the bands unable to span "
                        "the basis.\n"));
  const NamedRun without = runOn({"named-cu-cold", "qe", "cu_cold"}, "basisfunctions Cu 4s 3d\n" + copperBonds);
  EXPECT_THAT(without.log, Not(HasSubstr("The kept bands do not span the local basis")));
  const NamedRun with = runOn({"named-cu-cold-3p", "qe", "cu_cold"}, "basisfunctions Cu 4s 3p 3d\n" + copperBonds);
  EXPECT_THAT(with.log, HasSubstr("The kept bands do not span the local basis at 4 of 4 k-points"));
  // There the core shell is the cause, and the line that leaves it out is the run above whose
  // bands span the basis: no claim that no choice of basis functions would help.
  EXPECT_THAT(with.log, HasSubstr("WARNING: The basis of Cu holds 3p, which its PAW data set does not treat as "
                                  "valence, so the bands hold little of it and the kept bands can leave it unheld: "
                                  "basisfunctions Cu 4s 3d leaves it out and still has a function for every occupied "
                                  "band.\n"));
  EXPECT_THAT(with.log, Not(HasSubstr("no choice of basis functions adds it")));
}

// bcc Ba: the default basis (6s 5p 4d) lacks the semicore 5s, and its 4d lies in the data set's
// core. Yet 4d is what holds the d character of the occupied bands: the line that adds 5s keeps
// it, and followed it brings the charge from 0.30 down to 0.05 with no advice to drop 4d, which
// would put occupied bands beyond the cut (5 functions for bands filled up to the eighth).
TEST(NamedElectrons, ACoreShellThatHoldsOccupiedCharacterIsNotAdvisedAway) {
  const std::string bonds = "cohpgenerator from 4.0 to 4.6 type Ba type Ba\n";
  const NamedRun byDefault = runOn({"named-ba", "abinit", "ba_bcc"}, bonds);
  EXPECT_THAT(byDefault.log, HasSubstr("WARNING: The basis of Ba lacks 5s, which its PAW data set fills: basisfunctions "
                                       "Ba 5s 6s 5p 4d adds it, as the warning on it says; do that first.\n"));
  const NamedRun advised = runOn({"named-ba-advised", "abinit", "ba_bcc"}, "basisfunctions Ba 5s 6s 5p 4d\n" + bonds);
  EXPECT_THAT(advised.log, Not(HasSubstr("leaves 4d out")));
  EXPECT_THAT(advised.log, Not(HasSubstr("The bands beyond the band cut")));
  EXPECT_LT(std::abs(advised.charge), 0.5 * std::abs(byDefault.charge));
}

// Rocksalt BaO, an insulator: its default basis lacks the semicore 5s and holds the 4d of the data
// set's core. The line that leads adds 5s and leaves 4d out, which keeps a function for each of
// the 8 occupied bands; followed, the kept bands fail to span the basis at 3 of the 8 k-points
// instead of all 8 (with 4d kept), and the total spilling falls from 42.7 % to 9.5 %. A basis that
// keeps 4d is told that the shell is the cause, never that no choice of basis functions helps.
TEST(NamedElectrons, ACoreShellTheBandsCannotSpanIsLeftOutByTheLineThatLeads) {
  const std::string bonds = "cohpgenerator from 2.5 to 2.9 type Ba type O\n";
  const NamedRun byDefault = runOn({"named-bao", "abinit", "bao"}, bonds);
  EXPECT_THAT(byDefault.log, HasSubstr("WARNING: The basis of Ba lacks 5s, which its PAW data set fills: basisfunctions "
                                       "Ba 5s 6s 5p adds it and leaves 4d out, which the data set does not treat as "
                                       "valence; do that first.\n"));
  const NamedRun advised = runOn({"named-bao-advised", "abinit", "bao"}, "basisfunctions Ba 5s 6s 5p\n" + bonds);
  const NamedRun with4d = runOn({"named-bao-4d", "abinit", "bao"}, "basisfunctions Ba 5s 6s 5p 4d\n" + bonds);
  EXPECT_THAT(advised.log, Not(HasSubstr("which its PAW data set fills")));
  EXPECT_THAT(advised.log, HasSubstr("The kept bands do not span the local basis at 3 of 8 k-points"));
  EXPECT_THAT(with4d.log, HasSubstr("The kept bands do not span the local basis at 8 of 8 k-points"));
  EXPECT_LT(numberAfter(advised.log, "abs. total  spilling:"), numberAfter(with4d.log, "abs. total  spilling:"));
  EXPECT_THAT(with4d.log, HasSubstr("WARNING: The basis of Ba holds 4d, which its PAW data set does not treat as "
                                    "valence, so the bands hold little of it and the kept bands can leave it unheld: "
                                    "basisfunctions Ba 5s 6s 5p leaves it out and still has a function for every "
                                    "occupied band.\n"));
  EXPECT_THAT(with4d.log, Not(HasSubstr("no choice of basis functions adds it")));
}

struct SemicoreCase {
  pawtest::Calculation calculation;
  std::string defaultControl;
  std::string advised;  //!< the sentence that must lead the band-cut and rank-deficiency warnings
  std::string line;     //!< the line it advises
  std::string rest;     //!< the control file beside the line
};

void PrintTo(const SemicoreCase& c, std::ostream* os) { *os << c.calculation.name; }

class SemicoreShellLeads : public ::testing::TestWithParam<SemicoreCase> {};

TEST_P(SemicoreShellLeads, TheLineThatAddsItIsNamedAndFollowingItKeepsTheBandsBeyondTheCut) {
  const SemicoreCase& c = GetParam();
  const NamedRun byDefault = runOn(c.calculation, c.defaultControl);
  const std::size_t cut = byDefault.log.find("WARNING: The bands beyond the band cut");
  ASSERT_NE(cut, std::string::npos) << byDefault.log;
  const std::string cutWarning = byDefault.log.substr(cut, byDefault.log.find('\n', cut) - cut);
  EXPECT_THAT(cutWarning, HasSubstr(c.advised));
  const std::size_t deficient = byDefault.log.find("WARNING: The kept bands do not span the local basis");
  ASSERT_NE(deficient, std::string::npos) << byDefault.log;
  EXPECT_NE(byDefault.log.find("WARNING: " + c.advised + "\n", deficient), std::string::npos) << byDefault.log;
  const double cutElectrons = numberAfter(cutWarning, " on) hold ");

  pawtest::Calculation followed = c.calculation;
  followed.name += "-advised";
  const NamedRun advised = runOn(followed, c.line + "\n" + c.rest);
  EXPECT_THAT(advised.log, Not(HasSubstr("which its PAW data set fills")));
  // what the cut leaves out drops to a rest of the next level
  const std::size_t stillCut = advised.log.find("WARNING: The bands beyond the band cut");
  if (stillCut != std::string::npos) {
    EXPECT_LT(std::abs(numberAfter(advised.log.substr(stillCut), " on) hold ")), 0.01 * std::abs(cutElectrons));
  }
  EXPECT_LT(std::abs(advised.charge), 0.2 * std::abs(byDefault.charge));
}

INSTANTIATE_TEST_SUITE_P(
    DataSetsWithSemicore, SemicoreShellLeads,
    ::testing::Values(
        SemicoreCase{{"named-ni", "qe", "ni_nscf_smearing"}, nickelBonds,
                     "The basis of Ni lacks 3s, which its PAW data set fills: basisfunctions Ni 3s 4s 3p 3d adds it, "
                     "as the warning on it says; do that first.",
                     "basisfunctions Ni 3s 4s 3p 3d", nickelBonds},
        SemicoreCase{{"named-fe", "abinit", "fe"}, "includeOrbitals spd\ncohpgenerator from 2.0 to 2.6\n",
                     "The basis of Fe lacks 3s, which its PAW data set fills: basisfunctions Fe 3s 4s 3p 3d adds it, "
                     "as the warning on it says; do that first.",
                     "basisfunctions Fe 3s 4s 3p 3d", "cohpgenerator from 2.0 to 2.6\n"}),
    [](const ::testing::TestParamInfo<SemicoreCase>& info) { return info.param.calculation.folder; });

}  // namespace

namespace {

// The Ni ferromagnet with its default basis leaves bands that the occupations fill out at the
// cut: the warning on the integrated count gives the kept bands' electrons and the occupations'
// own, which differ by what was left out.
TEST(NamedElectrons, TheKeptBandsCountIsToldApartFromTheOccupationsOwn) {
  const NamedRun byDefault = runOn({"named-ni-count", "qe", "ni_nscf_smearing"}, nickelBonds);
  const std::regex clause(" against the ([-0-9.]+) electrons that its occupations give the kept bands \\(with the "
                          "([-0-9.]+) of the bands left out at the band cut, the occupations hold ([-0-9.]+)\\)");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(byDefault.log, match, clause)) << byDefault.log;
  const double kept = std::stod(match[1]), leftOut = std::stod(match[2]), all = std::stod(match[3]);
  EXPECT_NEAR(kept + leftOut, all, 1.5e-4);
  EXPECT_GT(leftOut, 0.0);
  // a spin channel of 18 electrons and a moment below 2 Bohr magnetons
  EXPECT_GT(all, 9.0);
  EXPECT_LT(all, 10.0);
}

}  // namespace

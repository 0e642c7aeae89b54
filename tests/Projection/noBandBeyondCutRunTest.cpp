// A calculation that holds no band beyond those the basis keeps: the band above the cut,
// which tells whether the cut splits a degenerate level, is missing, and the highest kept
// bands are those a solver converges least. The run says so, naming the band count of the
// program that made the files and its setting that converges those bands, exactly when the
// calculation's band count (from its own input: nbnd, nband, NBANDS) is at most the number
// of basis functions (counted by hand from the basis lines of the control text).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "PAW/pawTestSupport.h"
#include "support/runTervane.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct BandCutCase {
  pawtest::Calculation calculation;
  std::string control;
  //! bands of the calculation and basis functions of the control text
  int bands;
  int basisFunctions;
  //! the advice the warning ends in, the program's own settings named; "" for no warning
  std::string advice;
};

void PrintTo(const BandCutCase& c, std::ostream* os) { *os << c.calculation.name; }

class NoBandBeyondCut : public ::testing::TestWithParam<BandCutCase> {};

TEST_P(NoBandBeyondCut, IsWarnedOfExactlyWhenTheBandsAreNoMoreThanTheBasisFunctions) {
  const BandCutCase& c = GetParam();
  const std::string folder = pawtest::linkedCalculationFolder(c.calculation);
  std::ofstream(folder + "/tervanein") << c.control;
  const ProgramRun run = runTervaneIn(folder);
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  const std::string log = readWholeFile(folder + "/tervaneout");
  ASSERT_THAT(log, HasSubstr("finished in ")) << log;
  if (c.bands > c.basisFunctions) {
    EXPECT_THAT(log, Not(HasSubstr("lies beyond the band cut"))) << log;
    return;
  }
  const std::string warning =
      "The calculation holds " + std::to_string(c.bands) + " bands, no more than the " +
      std::to_string(c.basisFunctions) +
      " basis functions, so none lies beyond the band cut: a degenerate level that the cut splits cannot be found, "
      "and the highest kept bands may be unconverged, which can move equivalent bonds apart (docs/guide.md, \"The "
      "band cut\"). " +
      c.advice;
  const std::size_t line = log.find("\nWARNING: " + warning + "\n");
  ASSERT_NE(line, std::string::npos) << log;
  const std::size_t summary = log.find("\nWarnings above that change the results");
  ASSERT_NE(summary, std::string::npos) << log;
  EXPECT_LT(line, summary);
  EXPECT_NE(log.find("\n  - " + warning + "\n", summary), std::string::npos) << log.substr(summary);
}

const std::string qeAdvice =
    "Set nbnd in the &system namelist of the pw.x input to a few more than 8, with diago_full_acc = .true. in "
    "&electrons (without it pw.x converges the empty bands loosely).";
const std::string abinitAdvice =
    "Set nband in the ABINIT input to a few more than 8, leave those few out of the convergence test with nbdbuf "
    "and converge the others with tolwfr (tolvrs and toldfe test the density and the energy, which empty bands do "
    "not enter).";

INSTANTIATE_TEST_SUITE_P(
    Programs, NoBandBeyondCut,
    ::testing::Values(
        // diamond Si, 2 atoms of 3s 3p: 8 functions
        BandCutCase{{"cut-qe-si", "qe", "si"}, "", 8, 8, qeAdvice},
        BandCutCase{{"cut-qe-si-full", "qe", "si_full"}, "", 10, 8, ""},
        BandCutCase{{"cut-abinit-si", "abinit", "si"}, "", 8, 8, abinitAdvice},
        BandCutCase{{"cut-abinit-si-fourshift", "abinit", "si_fourshift"}, "", 10, 8, ""},
        // fcc Si, 1 atom: 4 functions by default, 8 with the 2s and 2p shells as well
        BandCutCase{{"cut-vasp-si", "vasp", "si-fcc-dos"}, "", 8, 4, ""},
        BandCutCase{{"cut-vasp-si-core", "vasp", "si-fcc-dos"},
                    "basisfunctions Si 2s 3s 2p 3p\n",
                    8,
                    8,
                    "Set NBANDS in INCAR to a few more than 8, with a small EDIFF (VASP converges the highest bands "
                    "of a run least)."},
        // fewer bands than functions: none lies beyond them either
        BandCutCase{{"cut-vasp-si-1s", "vasp", "si-fcc-dos"},
                    "basisfunctions Si 1s 2s 3s 2p 3p\n",
                    8,
                    9,
                    "Set NBANDS in INCAR to a few more than 9, with a small EDIFF (VASP converges the highest "
                    "bands of a run least)."}),
    [](const ::testing::TestParamInfo<BandCutCase>& info) {
      std::string name = info.param.calculation.name.substr(4);
      for (char& character : name)
        if (character == '-') character = '_';
      return name;
    });

}  // namespace

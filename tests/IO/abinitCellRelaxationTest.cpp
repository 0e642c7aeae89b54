// An ABINIT run that relaxed its cell (optcell 1 from acell 9.9) keeps the starting cell in
// the header of its _WFK file, while the wavefunctions are those of its last step, in the
// relaxed cell. Read as that cell, its bonds and charges are those of a new self-consistent
// run in the relaxed cell (si_relaxed), and its four equivalent bonds are equal.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <Eigen/Core>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "IO/QCProgramABINIT.h"
#include "IO/abinitTestSupport.h"
#include "common/constants.h"
#include "support/damagedRun.h"
#include "support/runTervane.h"
#include "support/sharedData.h"

namespace {

const std::string controlText = "cohpgenerator from 2.3 to 2.5 type Si type Si\n";

//! a copy of the ABINIT calculation name with its data set beside it, run with controlText
std::string finishedRun(const std::string& name) {
  const std::string folder = abinitTest::copyWithSiDataSetBeside(name, "relaxation-" + name);
  std::ofstream(folder + "/tervanein") << controlText;
  const ProgramRun run = runTervaneIn(folder, "OMP_NUM_THREADS=2");
  EXPECT_EQ(run.exitStatus, 0) << readWholeFile(folder + "/tervaneout");
  return folder;
}

//! the last number of every line of an integrated list that begins with a bond number
std::vector<double> integratedValues(const std::string& path) {
  std::vector<double> values;
  std::istringstream lines(readWholeFile(path));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    int bond = 0;
    if (!(words >> bond)) continue;
    double last = 0.0;
    std::string word;
    while (words >> word) {
      std::istringstream number(word);
      double value = 0.0;
      if (number >> value && number.eof()) last = value;
    }
    values.push_back(last);
  }
  return values;
}

}  // namespace

TEST(AbinitCellRelaxation, BondsOfTheRelaxedRunAreThoseOfANewRunInTheRelaxedCellAndEquivalentOnesEqual) {
  const std::string relaxed = finishedRun("si_relax");
  const std::string fresh = finishedRun("si_relaxed");
  for (const std::string list : {"ICOHPLIST.tervane", "ICOOPLIST.tervane", "ICOBILIST.tervane"}) {
    SCOPED_TRACE(list);
    const std::vector<double> ofRelaxation = integratedValues(relaxed + "/" + list);
    const std::vector<double> ofNewRun = integratedValues(fresh + "/" + list);
    ASSERT_EQ(ofRelaxation.size(), 4u);
    ASSERT_EQ(ofNewRun.size(), 4u);
    for (std::size_t bond = 0; bond < 4; ++bond) {
      // The two runs differ only by their plane-wave bases (the relaxation's was chosen in
      // the starting cell and smoothed at the cut-off) and their convergence.
      EXPECT_NEAR(ofRelaxation[bond], ofNewRun[bond], 1e-3 * std::abs(ofNewRun[bond]) + 1e-5) << bond;
      EXPECT_NEAR(ofRelaxation[bond], ofRelaxation[0], 1e-5) << bond;
    }
  }
}

TEST(AbinitCellRelaxation, CellIsTheRelaxedOneInWhichTheNewRunWasMade) {
  // si_relaxed was made with acell 3*10.476412098, the relaxed value of si_relax.
  for (const std::string name : {"si_relax", "si_relaxed"}) {
    SCOPED_TRACE(name);
    abinitTest::InFolder folder(sourcePath("tests/data/abinit/" + name));
    QCProgramABINIT reader;
    ASSERT_TRUE(reader.areAllFilesReadable());
    Eigen::Matrix3d fcc;
    fcc << 0.0, 0.5, 0.5, 0.5, 0.0, 0.5, 0.5, 0.5, 0.0;
    EXPECT_TRUE(reader.getLatticeReal().isApprox(AUTOA * 10.476412098 * fcc, 1e-10)) << reader.getLatticeReal();
  }
}

TEST(AbinitCellRelaxation, StartingCellThatIsNotTheHeadersIsAnotherCalculation) {
  // The echo of the input variables of another starting cell beside this _WFK file.
  const std::string folder = copyCalculationFolder(sourcePath("tests/data/abinit/si_relax"), "relaxation-other-start");
  boost::filesystem::copy_file(sourcePath("tests/data/abinit/psp/Si.xml"), folder + "/Si.xml");
  ASSERT_TRUE(damage::replaceFirst(folder + "/si_relax.files", "\\.\\./psp/Si\\.xml", "Si.xml"));
  ASSERT_TRUE(damage::replaceFirst(folder + "/si_relax.abo",
                                   "(preprocessed input variables[^\\n]*\\n +acell) +9.9000000000E\\+00",
                                   "$1      9.8000000000E+00"));
  std::ofstream(folder + "/tervanein") << controlText;
  const ProgramRun run = runTervaneIn(folder);
  EXPECT_NE(run.exitStatus, 0);
  EXPECT_NE(readWholeFile(folder + "/tervaneout")
                .find("ERROR: si_relax.abo: lattice vector 1 is 0 4.9 4.9 Bohr (acell times rprim before the cell "
                      "relaxation of optcell 1), but the header of si_relax_o_WFK gives 0 4.95 4.95: the two files "
                      "come from different calculations"),
            std::string::npos)
      << readWholeFile(folder + "/tervaneout");
}

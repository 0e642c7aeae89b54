// ABINIT reads PAW-XML data sets of the format's earlier form too, whose root is paw_setup,
// whose radial grids may give their equation instead of their values and whose projector
// functions may lie on a shorter grid than the partial waves (Debian's
// Al.GGA-PBE-paw.abinit.xml). al_setup is fcc Al with that data set on a full 2 x 2 x 2 grid.
// ABINIT recognises the form by the file's content, and so does the reader.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "IO/QCProgramABINIT.h"
#include "IO/abinitTestSupport.h"
#include "PAW/Augmentation.h"
#include "PAW/Projector.h"
#include "common/Atom.h"
#include "common/UnitCell.h"
#include "support/damagedRun.h"
#include "support/runTervane.h"
#include "support/sharedData.h"

namespace {

const std::string name = "al_setup";
const std::string dataSet = "Al.GGA-PBE-paw.abinit.xml";

//! the numbers of the lines of text that begin with an integer: the last number of each
//! (an integrated list) or the third word (the Mulliken charge of CHARGE.tervane)
std::vector<double> columnOfNumberedLines(const std::string& text, bool last) {
  std::istringstream lines(text);
  std::vector<double> values;
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    int number = 0;
    if (!(words >> number)) continue;
    std::vector<std::string> rest;
    std::string word;
    while (words >> word) rest.push_back(word);
    if (rest.size() < 2) continue;
    values.push_back(std::stod(last ? rest.back() : rest[1]));
  }
  return values;
}

TEST(AbinitEarlierDataSetForm, StatesAndGridsAreThoseTheDataSetStates) {
  // valence="3", states 3s (f 2), 3p (f 1) and an unbound one of each l; the partial waves on
  // log1 (iend 472: 473 points), the projectors on log2 (iend 467: 468), r = a (exp(d i) - 1)
  abinitTest::InFolder folder(abinitTest::calculationFolder(name));
  QCProgramABINIT reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  UnitCellPtr cell(new UnitCell());
  cell->setLatticeReal(10.0 * Eigen::Matrix3d::Identity());
  Augmentation augmentation(AtomPtr(new Atom(0, "al", Eigen::Vector3d::Zero(), cell)), nullptr);
  reader.setupAugmentation(&augmentation);
  EXPECT_EQ(augmentation.getTitle(), "al-PBE");
  EXPECT_EQ(augmentation.getNumberOfElectrons(), 3.0);
  EXPECT_EQ(reader.getValConfigs().at("al"), (std::set<std::string>{"3p", "3s"}));
  const std::vector<int> l = {0, 0, 1, 1};
  ASSERT_EQ(augmentation.getNumberOfOriginalProjectors(), l.size());
  const double a = 1.2204851669509508E-03;
  const double d = 1.5866307170362359E-02;
  const Eigen::ArrayXd& grid = *augmentation.getPartialwaveGrid();
  ASSERT_EQ(grid.size(), 473);
  EXPECT_NEAR(grid(472), a * std::expm1(d * 472) * AUTOA, 1e-12);
  for (std::size_t i = 0; i < l.size(); ++i) {
    const ProjectorPtr projector = augmentation.getProjectorPtr(static_cast<int>(i));
    EXPECT_EQ(projector->getL(), l[i]);
    ASSERT_EQ(projector->getProjectorGridReal()->size(), 468);
    EXPECT_NEAR((*projector->getProjectorGridReal())(467), a * std::expm1(d * 467) * AUTOA, 1e-12);
  }
}

TEST(AbinitEarlierDataSetForm, TheTwelveNearestNeighbourBondsOfFccAlAreEqualAndTheAtomIsNeutral) {
  const std::string folder = copyCalculationFolder(sourcePath("tests/data/abinit/" + name), "earlier-form-al");
  boost::filesystem::copy_file(sourcePath("tests/data/abinit/psp/" + dataSet), folder + "/" + dataSet);
  ASSERT_TRUE(damage::replaceFirst(folder + "/" + name + ".files", "\\.\\./psp/" + dataSet, dataSet));
  std::ofstream(folder + "/tervanein") << "cohpgenerator from 2.8 to 2.9 type Al type Al\n";
  const ProgramRun run = runTervaneIn(folder, "OMP_NUM_THREADS=2");
  ASSERT_EQ(run.exitStatus, 0) << readWholeFile(folder + "/tervaneout");
  // acell 7.60 Bohr: the nearest neighbours lie a / sqrt(2) = 2.8438 Angstrom away, twelve
  // of them, equivalent under the cubic point group that the full grid keeps.
  const std::vector<double> bonds = columnOfNumberedLines(readWholeFile(folder + "/ICOHPLIST.tervane"), true);
  ASSERT_EQ(bonds.size(), 12u);
  for (const double bond : bonds) {
    EXPECT_LT(bond, 0.0);
    EXPECT_NEAR(bond, bonds.front(), 1e-4);
  }
  // one atom in a neutral cell: its charge is the cell's
  const std::vector<double> charges = columnOfNumberedLines(readWholeFile(folder + "/CHARGE.tervane"), false);
  ASSERT_EQ(charges.size(), 1u);
  EXPECT_NEAR(charges[0], 0.0, 0.006);
}

//! a copy of al_setup whose data set lies beside it as named, its "files" file naming it so, with
//! the line text put before the data set's own lines
std::string copyWithDataSetNamed(const std::string& named, const std::string& scratch,
                                 const std::string& before = "") {
  const std::string folder = copyCalculationFolder(sourcePath("tests/data/abinit/" + name), scratch);
  std::ofstream(folder + "/" + named, std::ios::binary)
      << before << readWholeFile(sourcePath("tests/data/abinit/psp/" + dataSet));
  EXPECT_TRUE(damage::replaceFirst(folder + "/" + name + ".files", "\\.\\./psp/" + dataSet, named));
  std::ofstream(folder + "/tervanein") << "cohpgenerator from 2.8 to 2.9 type Al type Al\n";
  return folder;
}

// ABINIT takes a data set as PAW-XML by its content, whatever its name: line 1 begins with
// "<?xml" and the next word with "<paw". The same file under other names is the same
// calculation; one whose line 1 is another is no data set ABINIT read as PAW-XML.
TEST(AbinitEarlierDataSetForm, ADataSetIsTakenByItsContentWhateverItsName) {
  const std::string original = copyWithDataSetNamed(dataSet, "data-set-named-as-written");
  ASSERT_EQ(runTervaneIn(original, "OMP_NUM_THREADS=2").exitStatus, 0) << readWholeFile(original + "/tervaneout");
  for (const std::string named : {"aluminium_set.dat", "AL.XML", "Al_pbe_standard", "Al.paw"}) {
    SCOPED_TRACE(named);
    const std::string folder = copyWithDataSetNamed(named, "data-set-named-" + named);
    const ProgramRun run = runTervaneIn(folder, "OMP_NUM_THREADS=2");
    ASSERT_EQ(run.exitStatus, 0) << readWholeFile(folder + "/tervaneout");
    for (const std::string result : {"ICOHPLIST.tervane", "CHARGE.tervane"}) {
      EXPECT_EQ(readWholeFile(folder + "/" + result), readWholeFile(original + "/" + result)) << result;
    }
  }
  // a blank line, blanks, or a comment before the declaration: ABINIT reads such a file as one
  // of its text forms
  const std::vector<std::string> otherFirstLines = {"\n", "  ", "<!-- Al -->\n"};
  for (std::size_t i = 0; i < otherFirstLines.size(); ++i) {
    const std::string folder =
        copyWithDataSetNamed("Al.xml", "data-set-after-other-text-" + std::to_string(i), otherFirstLines[i]);
    const ProgramRun run = runTervaneIn(folder, "OMP_NUM_THREADS=2");
    const std::string log = readWholeFile(folder + "/tervaneout");
    EXPECT_NE(run.exitStatus, 0) << log;
    EXPECT_NE(log.find("ERROR: Al.xml: not a PAW data set in the PAW-XML form: ABINIT reads a data set as PAW-XML "
                       "where line 1 begins with \"<?xml\" and the next word with \"<paw\", whatever the file's name"),
              std::string::npos)
        << log;
  }
}

}  // namespace

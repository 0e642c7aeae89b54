// A Quantum ESPRESSO run may give the atoms of one element data sets of different valences
// through species of their own: gaas_two_as is GaAs in a cell of four atoms whose species As1
// has As.pbe-d-paw.UPF (3d 4s 4p, 15 electrons) and As2 As.pbe-paw.UPF (4s 4p, 5 electrons).
// pw.x gives every atom the data set of its species' line of ATOMIC_SPECIES, and so must the
// reader; the warnings on the default basis name each data set of the element.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/regex.hpp>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "IO/QCProgramQESPRESSO.h"
#include "IO/qespressoTestSupport.h"
#include "PAW/Augmentation.h"
#include "common/Atom.h"
#include "common/UnitCell.h"
#include "support/damagedRun.h"
#include "support/integratedLists.h"
#include "support/runTervane.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string name = "gaas_two_as";

//! the number the first match of pattern in the text of path captures
double capturedNumber(const std::string& path, const std::string& pattern) {
  const std::string text = readWholeFile(path);
  boost::smatch match;
  EXPECT_TRUE(boost::regex_search(text, match, boost::regex(pattern))) << path << ": " << pattern;
  return match.empty() ? std::nan("") : std::stod(match[1].str());
}

//! z_valence of the PP_HEADER of a UPF file, read from its text
double headerValence(const std::string& path) { return capturedNumber(path, "z_valence=\"\\s*([^\"\\s]+)"); }

TEST(QespressoTwoDataSetsOfOneElement, EachSpeciesTakesTheDataSetOfItsLineOfAtomicSpecies) {
  const WorkingFolder folder = WorkingFolder::copyOfCalculation(name);
  QCProgramQESPRESSO reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  // Ga Ga As1 As2: the two Ga share their set, each As has one of its own
  EXPECT_EQ(reader.getDataSetOfAtoms(), (std::vector<int>{1, 1, 2, 3}));
  const std::string save = name + ".save/";
  struct Expected {
    std::string element;
    std::string file;
    std::size_t projectors;
  };
  const std::vector<Expected> atoms = {{"ga", "Ga.pbe-d-paw.UPF", 6},
                                       {"ga", "Ga.pbe-d-paw.UPF", 6},
                                       {"as", "As.pbe-d-paw.UPF", 6},
                                       {"as", "As.pbe-paw.UPF", 4}};
  double electrons = 0.0;
  for (std::size_t a = 0; a < atoms.size(); ++a) {
    Augmentation augmentation(boost::make_shared<Atom>(static_cast<int>(a), atoms[a].element, Eigen::Vector3d::Zero(),
                                                       boost::make_shared<UnitCell>()),
                              nullptr);
    reader.setupAugmentation(&augmentation);
    EXPECT_EQ(augmentation.getNumberOfElectrons(), headerValence(save + atoms[a].file)) << "atom " << a + 1;
    EXPECT_EQ(augmentation.getNumberOfOriginalProjectors(), atoms[a].projectors) << "atom " << a + 1;
    electrons += augmentation.getNumberOfElectrons();
  }
  // pw.x's own count: "number of electrons = 46.00" (2 x 13 + 15 + 5)
  EXPECT_EQ(electrons, capturedNumber(name + ".scf.out", "number of electrons\\s*=\\s*(\\S+)"));
  // The recommended basis of As holds the valence states of both data sets; each atom is
  // named with its own.
  EXPECT_EQ(reader.getValConfigs().at("as"), (std::set<std::string>{"3d", "4p", "4s"}));
  const DataSetValencesOfAtoms expected = {{"Ga.pbe-d-paw.UPF (species Ga)", {"3d", "4p", "4s"}},
                                           {"Ga.pbe-d-paw.UPF (species Ga)", {"3d", "4p", "4s"}},
                                           {"As.pbe-d-paw.UPF (species As1)", {"3d", "4p", "4s"}},
                                           {"As.pbe-paw.UPF (species As2)", {"4p", "4s"}}};
  EXPECT_EQ(reader.getDataSetValencesOfAtoms(), expected);
}

TEST(QespressoTwoDataSetsOfOneElement, DefaultBasisWarningNamesTheFiveElectronSetAndEquivalentSitesHoldOneCharge) {
  const std::string folder = copyCalculationFolder(sourcePath("tests/data/qe/" + name), "qe-two-data-sets");
  std::ofstream(folder + "/tervanein") << "cohpstartenergy -20\ncohpgenerator from 2.3 to 2.6 type Ga type As\n";
  const ProgramRun run = runTervaneIn(folder, "OMP_NUM_THREADS=2");
  const std::string log = readWholeFile(folder + "/tervaneout");
  ASSERT_EQ(run.exitStatus, 0) << log;
  // The 5-electron set keeps 3d in the core, which the default basis of As holds; the
  // 15-electron set treats it as valence and is not named.
  EXPECT_THAT(log, HasSubstr("WARNING: The default basis of As holds 3d, which the PAW data set of As in "
                             "As.pbe-paw.UPF (species As2) does not treat as valence (4p 4s); the basis is chosen per "
                             "element: basisfunctions As followed by the shells leaves it out on every atom of As, "
                             "whatever its data set.\n"));
  EXPECT_THAT(log, Not(HasSubstr("As.pbe-d-paw.UPF")));
  EXPECT_THAT(log, Not(HasSubstr("PAW data set of As does not treat")));
  // The four sites are pairwise equivalent in the crystal; the data sets differ only in how much
  // of the As core they freeze. Had both As atoms one set's valence, their charges would part by
  // 10 electrons, and the cell's would not add up to 0.
  const std::vector<double> charges = readMullikenCharges(folder);
  ASSERT_EQ(charges.size(), 4u) << readWholeFile(folder + "/CHARGE.tervane");
  EXPECT_NEAR(charges[0] + charges[1] + charges[2] + charges[3], 0.0, 0.021);
  EXPECT_NEAR(charges[0], charges[1], 0.011);
  EXPECT_NEAR(charges[2], charges[3], 0.05);
}

}  // namespace

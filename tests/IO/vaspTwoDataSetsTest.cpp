// VASP pairs the atom types of POSCAR with the data sets of POTCAR by order, so two types of
// one element may have two data sets (As and As_d, or a hard and a soft one). Each atom must
// take its own type's data set, not the first of its element. No real run of that kind is at
// hand: the model is the fcc Si run of ../shared/vasp-data with a second atom of a second Si
// type, made at test time in a scratch folder; its POTCAR is the real one followed by a copy
// under another title, which tells the two data sets apart.

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "IO/QCProgramVASP.h"
#include "PAW/Augmentation.h"
#include "common/Atom.h"
#include "common/UnitCell.h"
#include "runLogCapture.h"
#include "support/damagedRun.h"
#include "support/runTervane.h"
#include "vaspTestSupport.h"

namespace {

using vasptest::WorkingFolder;

const std::string firstTitle = " PAW_PBE Si 05Jan2001";
const std::string secondTitle = " PAW_PBE Si_h 05Jan2001";

//! the Si run with atom 2 of type 2, whose POTCAR data set is the first one retitled
void writeTwoTypeModel(WorkingFolder& folder) {
  ASSERT_TRUE(folder.copyFrom("si-fcc-dos", {"vasprun.xml"}));
  const std::string potcar = readWholeFile(sharedDataPath("vasp-data/si-fcc-dos/POTCAR"));
  ASSERT_EQ(potcar.compare(0, firstTitle.size() + 1, firstTitle + "\n"), 0);
  std::ofstream("POTCAR") << potcar << secondTitle << potcar.substr(firstTitle.size());
  ASSERT_TRUE(damage::replaceFirst("vasprun.xml", "(<rc><c>Si</c><c>   1</c></rc>)",
                                   "$1\n    <rc><c>Si</c><c>   2</c></rc>"));
  ASSERT_TRUE(damage::replaceFirst("vasprun.xml", "(<rc><c>   1</c><c>Si</c>.*</rc>)",
                                   "$1\n    <rc><c>   1</c><c>Si</c><c>     28.08500000</c><c>      4.00000000</c><c>" +
                                       secondTitle + "                </c></rc>"));
}

Augmentation siliconAugmentation(int atom) {
  return Augmentation(boost::make_shared<Atom>(atom, "si", Eigen::Vector3d::Zero(), boost::make_shared<UnitCell>()),
                      nullptr);
}

TEST(VaspTwoDataSetsOfOneElement, EachAtomTakesTheDataSetOfItsTypesPlaceInPOTCAR) {
  WorkingFolder folder("vasp-two-data-sets");
  writeTwoTypeModel(folder);
  QCProgramVASP reader;
  EXPECT_EQ(reader.getDataSetOfAtoms(), (std::vector<int>{1, 2}));
  // the first atom has the data set of type 1, the second that of type 2, in either order of reading
  for (const int atom : {1, 0}) {
    Augmentation augmentation = siliconAugmentation(atom);
    reader.setupAugmentation(&augmentation);
    EXPECT_EQ(augmentation.getTitle(), atom == 0 ? firstTitle : secondTitle) << "atom " << atom + 1;
    EXPECT_EQ(augmentation.getNumberOfOriginalProjectors(), 4u);
  }
  const DataSetValencesOfAtoms named = {{"\"PAW_PBE Si 05Jan2001\" of POTCAR", {}},
                                        {"\"PAW_PBE Si_h 05Jan2001\" of POTCAR", {}}};
  EXPECT_EQ(reader.getDataSetValencesOfAtoms(), named);
}

TEST(VaspTwoDataSetsOfOneElement, OneDataSetPerElementLeavesTheAtomsSharingIt) {
  WorkingFolder folder("vasp-one-data-set");
  ASSERT_TRUE(folder.copyFrom("si-fcc-dos", {"vasprun.xml", "POTCAR"}));
  QCProgramVASP reader;
  EXPECT_TRUE(reader.getDataSetOfAtoms().empty());
  Augmentation augmentation = siliconAugmentation(0);
  reader.setupAugmentation(&augmentation);
  EXPECT_EQ(augmentation.getTitle(), firstTitle);
  EXPECT_TRUE(reader.getDataSetValencesOfAtoms().empty());
}

// A type list that does not fit POTCAR's data sets belongs to another calculation (the
// refusal of the type is written on a line of its own after the progress message).
TEST(VaspTwoDataSetsOfOneElement, ATypeWithoutItsElementsDataSetInPOTCARIsRefusedByName) {
  struct Case {
    std::string name;
    std::string pattern;
    std::string replacement;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"type 3 of two data sets", "<c>   2</c></rc>", "<c>   3</c></rc>",
       "\nERROR: vasprun.xml gives atom 2 (Si) the type 3, but POTCAR holds no data set of that number: the two "
       "files belong to different calculations\n"},
      {"the title of type 2 another", "<c> PAW_PBE Si_h", "<c> PAW_PBE Si_sv",
       "ERROR: POTCAR: data set 2 is \"PAW_PBE Si_h 05Jan2001\", but vasprun.xml names \"PAW_PBE Si_sv 05Jan2001\" as "
       "the pseudopotential of type 2: the data set is not the one the calculation used, or one of the two files was "
       "changed afterwards\n"},
  };
  for (const Case& c : cases) {
    WorkingFolder folder("vasp-two-data-sets-damaged");
    writeTwoTypeModel(folder);
    ASSERT_TRUE(damage::replaceFirst("vasprun.xml", c.pattern, c.replacement)) << c.name;
    QCProgramVASP reader;
    Augmentation augmentation = siliconAugmentation(1);
    RunLogCapture log;
    EXPECT_THROW(reader.setupAugmentation(&augmentation), std::runtime_error) << c.name;
    EXPECT_EQ(log.text(), c.error) << c.name;
  }
}

}  // namespace

// An ABINIT run may give the atoms of one element data sets of different valences: types 1
// and 2 of si_two_valences are both Si, the first with Si_paw_pw_12el.xml (2s 2p 3s 3p, 12
// electrons), the second with Si.xml (3s 3p, 4 electrons). ABINIT gives type t the data set
// of the t-th data set line of the "files" file, and so must the reader: each atom gets its
// own type's data set, and the two sites of the diamond crystal, equivalent but for how much
// of their core the data sets freeze, hold no charge once the basis holds 2s and 2p.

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
#include "common/Atom.h"
#include "common/UnitCell.h"
#include "support/damagedRun.h"
#include "support/integratedLists.h"
#include "support/runTervane.h"
#include "support/sharedData.h"

namespace {

using abinitTest::calculationFolder;
using abinitTest::InFolder;

const std::string name = "si_two_valences";

//! an augmentation for atom index (element Si) of a 10 Angstrom cubic cell
Augmentation augmentationOfAtom(int index) {
  UnitCellPtr cell(new UnitCell());
  cell->setLatticeReal(10.0 * Eigen::Matrix3d::Identity());
  cell->setLatticeRec(0.1 * Eigen::Matrix3d::Identity());
  cell->setCellVolumeReal(1000.0);
  return Augmentation(AtomPtr(new Atom(index, "si", Eigen::Vector3d::Zero(), cell)), nullptr);
}

TEST(AbinitTwoDataSetsOfOneElement, EachTypeTakesTheDataSetOfItsLineOfTheFilesFile) {
  // The valences and valence states are those the two files state (atom valence, and the
  // occupied states of valence_states); the header of the _WFK file gives the same zionpsp.
  InFolder folder(calculationFolder(name));
  QCProgramABINIT reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  EXPECT_EQ(reader.getDataSetOfAtoms(), (std::vector<int>{1, 2}));
  std::vector<PWKpointPtr> kpoints = abinitTest::setUpKpoints(reader);
  reader.prepareReadingOfPlaneWaveCoefficients(&kpoints);
  const std::vector<double> valences = {12.0, 4.0};
  for (int atom = 0; atom < 2; ++atom) {
    Augmentation augmentation = augmentationOfAtom(atom);
    reader.setupAugmentation(&augmentation);
    EXPECT_EQ(augmentation.getNumberOfElectrons(), valences[static_cast<std::size_t>(atom)]) << "atom " << atom + 1;
  }
  // The recommended basis of the element holds the valence states of both data sets.
  EXPECT_EQ(reader.getValConfigs().at("si"), (std::set<std::string>{"2p", "2s", "3p", "3s"}));
}

TEST(AbinitTwoDataSetsOfOneElement, EquivalentSitesHoldNoChargeAndTheChargesAddUpToZero) {
  const std::string folder = copyCalculationFolder(sourcePath("tests/data/abinit/" + name), "two-data-sets");
  for (const std::string dataSet : {"Si_paw_pw_12el.xml", "Si.xml"}) {
    boost::filesystem::copy_file(sourcePath("tests/data/abinit/psp/" + dataSet), folder + "/" + dataSet);
    ASSERT_TRUE(damage::replaceFirst(folder + "/" + name + ".files", "\\.\\./psp/" + dataSet, dataSet));
  }
  std::ofstream(folder + "/tervanein") << "cohpgenerator from 2.3 to 2.4 type Si type Si\n"
                                          "userecommendedbasisfunctions\n";
  const ProgramRun run = runTervaneIn(folder, "OMP_NUM_THREADS=2");
  ASSERT_EQ(run.exitStatus, 0) << readWholeFile(folder + "/tervaneout");
  const std::vector<double> charges = readMullikenCharges(folder);
  ASSERT_EQ(charges.size(), 2u) << readWholeFile(folder + "/CHARGE.tervane");
  // 12 + 4 valence electrons and 16 in the bands: a neutral cell, to the two decimals printed.
  EXPECT_NEAR(charges[0] + charges[1], 0.0, 0.011);
  // Had both atoms the valence of one data set, they would hold charges of 8 / 2 = 4 with
  // opposite signs.
  for (const double charge : charges) EXPECT_LT(std::abs(charge), 0.1);
}

}  // namespace

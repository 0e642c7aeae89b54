// An ABINIT run of one dataset (ndtset 1) is one calculation: ABINIT names its files after the
// dataset (root_DS1_WFK, root_DS1_EIG; root_DS3_... with jdtset 3), and its main output differs
// from that of the same run without ndtset only by the echoed "ndtset 1" and "jdtset 1" lines and
// the dataset's number after the results etotal, fcart and strten (so ABINIT 9.6.2 writes it, with
// smearing, spin and a cell relaxation too). Read from its own files, from copies renamed to the
// root's names, or beside another run's files under the root's names, it gives the result files
// of the same run without ndtset, byte for byte.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/algorithm/string/replace.hpp>
#include <boost/filesystem.hpp>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/damagedRun.h"
#include "support/runTervane.h"
#include "support/sharedData.h"

namespace {

namespace fs = boost::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

//! the one-dataset calculation of these tests: small, and read without any refusal
const std::string calculation = "si_fourshift";
const std::string controlText = "cohpgenerator from 2.3 to 2.4 type Si type Si\n";

//! a copy of the fixture, with its data set beside it and controlText as the control file
std::string copyOfCalculation(const std::string& name) {
  const std::string folder = copyCalculationFolder(sourcePath("tests/data/abinit/" + calculation), name);
  fs::copy_file(sourcePath("tests/data/abinit/psp/Si.xml"), folder + "/Si.xml");
  EXPECT_TRUE(damage::replaceFirst(folder + "/" + calculation + ".files", "\\.\\./psp/Si\\.xml", "Si.xml"));
  std::ofstream(folder + "/tervanein") << controlText;
  return folder;
}

//! writes into both outvars blocks of the main output the lines ABINIT echoes for a run of one
//! dataset: ndtset 1 and the dataset's number, at their places in alphabetical order, and the
//! dataset's number after the names of the results in the block after the computation
void makeRunOfOneDataset(const std::string& folder, int datasetNumber) {
  const std::string path = folder + "/" + calculation + ".abo";
  std::string text = readWholeFile(path);
  const std::string kpt = "\n              kpt ";
  const std::string ngfft = "\n            ngfft ";
  for (const std::string& variable : {kpt, ngfft}) {
    const std::size_t first = text.find(variable);
    ASSERT_NE(first, std::string::npos) << variable;
    ASSERT_NE(text.find(variable, first + 1), std::string::npos) << variable << " is not in both blocks";
  }
  boost::algorithm::replace_all(text, kpt, "\n           jdtset        " + std::to_string(datasetNumber) + kpt);
  boost::algorithm::replace_all(text, ngfft, "\n           ndtset           1" + ngfft);
  for (const std::string result : {"\n           etotal", "\n            fcart", "\n           strten"}) {
    ASSERT_NE(text.find(result + " "), std::string::npos) << result;
    boost::algorithm::replace_all(text, result + " ", result + std::to_string(datasetNumber));
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

//! the result files (ending in ".tervane") of folder: name -> content
std::map<std::string, std::string> resultFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 8 && name.compare(name.size() - 8, 8, ".tervane") == 0) {
      files[name] = readWholeFile(entry.path().string());
    }
  }
  return files;
}

//! runs tervane in folder; its run log, after checking that it finished
std::string finishedRunLog(const std::string& folder) {
  const ProgramRun run = runTervaneIn(folder, "OMP_NUM_THREADS=2");
  const std::string log = readWholeFile(folder + "/tervaneout");
  EXPECT_EQ(run.exitStatus, 0) << log;
  return log;
}

//! the files of the root renamed as ABINIT names those of dataset number
void renameToDataset(const std::string& folder, int number) {
  const std::string root = folder + "/" + calculation + "_o";
  for (const std::string kind : {"_WFK", "_EIG"}) {
    fs::rename(root + kind, root + "_DS" + std::to_string(number) + kind);
  }
}

struct OneDatasetCase {
  //! shown on failure
  std::string name;
  //! jdtset: the number the dataset's files carry
  int datasetNumber;
  //! the dataset's files keep their numbered names (else they were renamed to the root's)
  bool numberedFiles;
  //! another calculation's _WFK and _EIG lie under the root's names
  bool otherRunUnderRootNames;
  //! the start of the INFO line that names the files read; empty: no such line
  std::string infoLine;
};

std::ostream& operator<<(std::ostream& out, const OneDatasetCase& oneDataset) { return out << oneDataset.name; }

class AbinitRunOfOneDataset : public ::testing::TestWithParam<OneDatasetCase> {};

TEST_P(AbinitRunOfOneDataset, GivesTheResultFilesOfTheSameRunWithoutNdtset) {
  const OneDatasetCase& oneDataset = GetParam();
  static const std::map<std::string, std::string> withoutNdtset = [] {
    const std::string folder = copyOfCalculation("one-dataset-reference");
    finishedRunLog(folder);
    return resultFiles(folder);
  }();
  ASSERT_FALSE(withoutNdtset.empty());

  const std::string folder = copyOfCalculation("one-dataset-" + oneDataset.name);
  makeRunOfOneDataset(folder, oneDataset.datasetNumber);
  if (oneDataset.numberedFiles) renameToDataset(folder, oneDataset.datasetNumber);
  if (oneDataset.otherRunUnderRootNames) {
    // si: another cut-off, k-point set and band count, which the reader would refuse as files
    // of another calculation if it read them
    for (const std::string kind : {"_WFK", "_EIG"}) {
      fs::copy_file(sourcePath("tests/data/abinit/si/si_o" + kind), folder + "/" + calculation + "_o" + kind);
    }
  }
  const std::string log = finishedRunLog(folder);
  if (oneDataset.infoLine.empty()) {
    EXPECT_THAT(log, Not(HasSubstr("ndtset is 1")));
  } else {
    EXPECT_THAT(log, HasSubstr("\nINFO: " + oneDataset.infoLine)) << log;
  }
  EXPECT_THAT(log, Not(HasSubstr("ERROR")));
  const std::map<std::string, std::string> read = resultFiles(folder);
  ASSERT_EQ(read.size(), withoutNdtset.size());
  for (const auto& file : withoutNdtset) {
    EXPECT_TRUE(read.count(file.first) && read.at(file.first) == file.second) << file.first << " differs";
  }
}

const std::string readingFirstDataset = "si_fourshift.abo: ndtset is 1, a run of one dataset, whose files carry its "
                                        "number: reading si_fourshift_o_DS1_WFK and si_fourshift_o_DS1_EIG";

INSTANTIATE_TEST_SUITE_P(
    FolderLayouts, AbinitRunOfOneDataset,
    ::testing::Values(OneDatasetCase{"NumberedFiles", 1, true, false, readingFirstDataset + "\n"},
                      OneDatasetCase{"RenamedToTheRootsNames", 1, false, false, ""},
                      OneDatasetCase{"NumberedFilesBesideAnotherRunsUnderTheRootsNames", 1, true, true,
                                     readingFirstDataset + " (si_fourshift_o_WFK beside them is not read)\n"},
                      OneDatasetCase{"NumberedFilesOfDatasetThree", 3, true, false,
                                     "si_fourshift.abo: ndtset is 1, a run of one dataset, whose files carry its "
                                     "number: reading si_fourshift_o_DS3_WFK and si_fourshift_o_DS3_EIG\n"}),
    [](const ::testing::TestParamInfo<OneDatasetCase>& info) { return info.param.name; });

}  // namespace

// The projection archive in whole runs: a run that loads the archive of a projecting
// run writes the same result files, byte for byte, without reading the calculation;
// saving again writes the same archive; a damaged archive makes the run project.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <map>
#include <string>

#include "PAW/pawTestSupport.h"
#include "support/runTervane.h"
#include "support/sharedData.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The window keywords make both runs build the grid from the control file; the short
// overlap cut-off keeps the projecting runs quick.
const std::string analysisKeywords = "cohpstartenergy -12\ncohpendenergy 6\ncohpsteps 361\noverlapCutOffRadius 5.0\n";

//! the result files of a run folder (name ending ".tervane") with their contents
std::map<std::string, std::string> resultFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : boost::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 8 && name.compare(name.size() - 8, 8, ".tervane") == 0) {
      files[name] = readWholeFile(entry.path().string());
    }
  }
  return files;
}

class ArchiveRuns : public ::testing::Test {
 protected:
  //! the Quantum ESPRESSO silicon run that projects and saves its archive, run once
  static void SetUpTestSuite() {
    projecting = pawtest::linkedCalculationFolder({"archive-projecting", "qe", "si"});
    std::ofstream(projecting + "/tervanein") << "saveProjectionToFile\n" << analysisKeywords;
    const ProgramRun run = runTervaneIn(projecting);
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  }
  static std::string projecting;
};
std::string ArchiveRuns::projecting;

void loadingRunWritesTheProjectingRunsFilesAndTheSameArchive(const std::string& projecting) {
  const std::map<std::string, std::string> expected = resultFiles(projecting);
  ASSERT_EQ(expected.count("projectionData.tervane"), 1u);
  ASSERT_EQ(expected.count("DOSCAR.tervane"), 1u);

  // Nothing of the calculation is in the loading run's folder.
  const std::string loading = makeScratchFolder("archive-loading");
  boost::filesystem::copy_file(projecting + "/projectionData.tervane", loading + "/projectionData.tervane");
  std::ofstream(loading + "/tervanein") << "loadProjectionFromFile\nsaveProjectionToFile\n" << analysisKeywords;
  const ProgramRun run = runTervaneIn(loading);
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  const std::string log = readWholeFile(loading + "/tervaneout");
  EXPECT_THAT(log, HasSubstr("loading projection from projectionData.tervane...\nsetting up CO interactions..."));
  EXPECT_THAT(log, HasSubstr("\nsaving projection to projectionData.tervane..."));
  EXPECT_THAT(log, Not(HasSubstr("projecting...")));
  EXPECT_THAT(log, Not(HasSubstr("FAILED")));

  const std::map<std::string, std::string> written = resultFiles(loading);
  EXPECT_GE(written.size(), 2u);
  for (const auto& file : written) {
    ASSERT_EQ(expected.count(file.first), 1u) << file.first << " is not written by the projecting run";
    EXPECT_TRUE(file.second == expected.at(file.first)) << file.first << " differs";
  }
}

void damagedArchiveMakesTheRunProjectAsWithoutIt(const std::string& projecting) {
  const std::string folder = pawtest::linkedCalculationFolder({"archive-damaged", "qe", "si"});
  const std::string archive = readWholeFile(projecting + "/projectionData.tervane");
  std::ofstream(folder + "/projectionData.tervane", std::ios::binary) << archive.substr(0, archive.size() - 100);
  std::ofstream(folder + "/tervanein") << "loadProjectionFromFile\n" << analysisKeywords;
  const ProgramRun run = runTervaneIn(folder);
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  const std::string log = readWholeFile(folder + "/tervaneout");
  EXPECT_THAT(log, HasSubstr("loading projection from projectionData.tervane... FAILED! Proceeding to project\n"
                             "detecting used PAW program..."));
  EXPECT_THAT(log, HasSubstr("projecting..."));
  EXPECT_EQ(readWholeFile(folder + "/DOSCAR.tervane"), readWholeFile(projecting + "/DOSCAR.tervane"));
  EXPECT_EQ(readWholeFile(folder + "/COHPCAR.tervane"), readWholeFile(projecting + "/COHPCAR.tervane"));
}

// The projecting run is what both checks cost, and each test runs in a process of its own:
// they compare with one projecting run.
TEST_F(ArchiveRuns, LoadingRunsWriteWhatTheProjectingRunWroteAndADamagedArchiveMakesTheRunProject) {
  {
    SCOPED_TRACE("LoadingRunWritesTheProjectingRunsFilesAndTheSameArchive");
    loadingRunWritesTheProjectingRunsFilesAndTheSameArchive(projecting);
  }
  {
    SCOPED_TRACE("DamagedArchiveMakesTheRunProjectAsWithoutIt");
    damagedArchiveMakesTheRunProjectAsWithoutIt(projecting);
  }
}

}  // namespace

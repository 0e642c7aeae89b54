// The projection archive in whole runs: a run that loads the archive of a projecting
// run writes the same result files, byte for byte, without reading the calculation;
// saving again writes the same archive; a damaged archive makes the run project.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "PAW/pawTestSupport.h"
#include "support/runTervane.h"
#include "support/sharedData.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The window keywords make both runs build the grid from the control file; the short
// overlap cut-off keeps the projecting runs quick.
const std::string analysisKeywords = "cohpstartenergy -12\ncohpendenergy 6\ncohpsteps 361\noverlapCutOffRadius 5.0\n";
// Without them the projecting run takes its window from the calculation and the loading
// run from the archive.
const std::string keywordFreeAnalysis = "overlapCutOffRadius 5.0\n";

//! every result file that a loading run writes again
const std::vector<std::string>& analysisResultFiles() {
  static const std::vector<std::string> names = {
      "DOSCAR.tervane",    "COHPCAR.tervane",   "COOPCAR.tervane",          "COBICAR.tervane",
      "ICOHPLIST.tervane", "ICOOPLIST.tervane", "ICOBILIST.tervane",        "CHARGE.tervane",
      "GROSSPOP.tervane",  "SitePotentials.tervane", "MadelungEnergies.tervane", "projectionData.tervane"};
  return names;
}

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
    projecting = projectingRun("archive-projecting", analysisKeywords);
    projectingWithoutWindow = projectingRun("archive-projecting-keyword-free", keywordFreeAnalysis);
  }
  //! the folder of a projecting run that saves its archive
  static std::string projectingRun(const std::string& name, const std::string& keywords) {
    const std::string folder = pawtest::linkedCalculationFolder({name, "qe", "si"});
    std::ofstream(folder + "/tervanein") << "saveProjectionToFile\n" << keywords;
    const ProgramRun run = runTervaneIn(folder);
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    return folder;
  }
  static std::string projecting;
  static std::string projectingWithoutWindow;
};
std::string ArchiveRuns::projecting;
std::string ArchiveRuns::projectingWithoutWindow;

void loadingRunWritesTheProjectingRunsFilesAndTheSameArchive(const std::string& projecting,
                                                             const std::string& keywords) {
  const std::map<std::string, std::string> expected = resultFiles(projecting);
  for (const std::string& name : analysisResultFiles()) ASSERT_EQ(expected.count(name), 1u) << name;

  // The loading run's folder holds the calculation, which an archive must be of; the run
  // reads no wavefunction of it.
  const std::string loading = pawtest::linkedCalculationFolder({"archive-loading", "qe", "si"});
  boost::filesystem::copy_file(projecting + "/projectionData.tervane", loading + "/projectionData.tervane");
  std::ofstream(loading + "/tervanein") << "loadProjectionFromFile\nsaveProjectionToFile\n" << keywords;
  const ProgramRun run = runTervaneIn(loading);
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  const std::string log = readWholeFile(loading + "/tervaneout");
  // The projection's own warning, a grid reduced by symmetry, comes with the archive.
  EXPECT_THAT(log, HasSubstr("loading projection from projectionData.tervane...\nWARNING: the k-point grid is reduced "
                             "by symmetry: bonds equivalent by symmetry can get different values; repeat the "
                             "calculation on the full grid (or half of it, with time-reversal symmetry only).\n\n"
                             "setting up CO interactions..."));
  EXPECT_THAT(log, HasSubstr("\n  - the k-point grid is reduced by symmetry: "));
  EXPECT_THAT(log, HasSubstr("\nsaving projection to projectionData.tervane..."));
  EXPECT_THAT(log, Not(HasSubstr("projecting...")));
  EXPECT_THAT(log, Not(HasSubstr("FAILED")));

  const std::map<std::string, std::string> written = resultFiles(loading);
  for (const std::string& name : analysisResultFiles()) EXPECT_EQ(written.count(name), 1u) << name;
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
  // A cut archive lacks its identity at the end, as archives of the earlier layout do, but
  // its crystal does not read whole: it is named damaged.
  EXPECT_THAT(log, HasSubstr("loading projection from projectionData.tervane... FAILED! Proceeding to project\n"
                             "WARNING: the projection cannot be loaded from projectionData.tervane (it is damaged, "
                             "cut short or changed: projection archive, byte "));
  EXPECT_THAT(log, HasSubstr("); this run projects the calculation instead.\ndetecting used PAW program..."));
  EXPECT_THAT(log, HasSubstr("projecting..."));
  EXPECT_EQ(readWholeFile(folder + "/DOSCAR.tervane"), readWholeFile(projecting + "/DOSCAR.tervane"));
  EXPECT_EQ(readWholeFile(folder + "/COHPCAR.tervane"), readWholeFile(projecting + "/COHPCAR.tervane"));
}

//! a new folder `name` with the silicon calculation
std::string siliconFolder(const std::string& name) { return pawtest::linkedCalculationFolder({name, "qe", "si"}); }

//! the run log of a run in the folder with the control text, after a copy of the
//! archive of the folder `archiveFrom` (unless empty)
std::string logOfRun(const std::string& folder, const std::string& control,
                     const std::string& archiveFrom = std::string()) {
  if (!archiveFrom.empty())
    boost::filesystem::copy_file(archiveFrom + "/projectionData.tervane", folder + "/projectionData.tervane");
  std::ofstream(folder + "/tervanein") << control;
  const ProgramRun run = runTervaneIn(folder);
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  return readWholeFile(folder + "/tervaneout");
}

//! the warning is in the log and in the end-of-run summary
void expectWarnedAndSummarised(const std::string& log, const std::string& warning) {
  EXPECT_THAT(log, HasSubstr("\nWARNING: " + warning + "\n"));
  EXPECT_THAT(log, HasSubstr("\n  - " + warning + "\n"));
}

void loadingRunNamesTheRequestsOnlyAProjectingRunHonours(const std::string& projecting) {
  const std::string log =
      logOfRun(siliconFolder("archive-loading-requests"),
                      "loadProjectionFromFile\nbasisRotation 0 0 1 45\nkpointwiseSpilling\n" + analysisKeywords,
                      projecting);
  expectWarnedAndSummarised(
      log, "basisRotation is not applied: this run takes the projection from projectionData.tervane as it was "
           "saved; give basisRotation to the run that projects and saves it.");
  EXPECT_THAT(log, Not(HasSubstr("projecting...")));
  // the spillings the archive holds, per k-point
  EXPECT_THAT(log, HasSubstr(" spills: "));
}

void missingArchiveIsNamedAsTheReasonTheRunProjects() {
  const std::string log =
      logOfRun(siliconFolder("archive-missing"), "loadProjectionFromFile absent.tervane\n" + analysisKeywords);
  const std::string warning =
      "the projection cannot be loaded from absent.tervane (projection archive absent.tervane: no such file); this "
      "run projects the calculation instead.";
  EXPECT_THAT(log, HasSubstr("loading projection from absent.tervane... FAILED! Proceeding to project\nWARNING: " +
                             warning + "\ndetecting used PAW program..."));
  expectWarnedAndSummarised(log, warning);
}

// The projecting runs are what the checks cost, and each test runs in a process of its own:
// they share the two projecting runs.
TEST_F(ArchiveRuns, LoadingRunsWriteWhatTheProjectingRunWroteAndADamagedArchiveMakesTheRunProject) {
  {
    SCOPED_TRACE("LoadingRunWritesTheProjectingRunsFilesAndTheSameArchive");
    loadingRunWritesTheProjectingRunsFilesAndTheSameArchive(projecting, analysisKeywords);
  }
  {
    // The window comes from the calculation and then from the archive: the loading run
    // must align the saving run's ends, not the aligned window once more.
    SCOPED_TRACE("WithoutWindowKeywordsTheLoadingRunWritesTheProjectingRunsFiles");
    loadingRunWritesTheProjectingRunsFilesAndTheSameArchive(projectingWithoutWindow, keywordFreeAnalysis);
  }
  {
    SCOPED_TRACE("DamagedArchiveMakesTheRunProjectAsWithoutIt");
    damagedArchiveMakesTheRunProjectAsWithoutIt(projecting);
  }
  {
    SCOPED_TRACE("LoadingRunNamesTheRequestsOnlyAProjectingRunHonours");
    loadingRunNamesTheRequestsOnlyAProjectingRunHonours(projecting);
  }
  {
    SCOPED_TRACE("MissingArchiveIsNamedAsTheReasonTheRunProjects");
    missingArchiveIsNamedAsTheReasonTheRunProjects();
  }
}

// The warnings of a projection travel with its archive: a run that loads it repeats them
// in its log and in its end-of-run summary, and saves them again.
TEST(ArchiveWarnings, ALoadingRunRepeatsTheWarningsOfTheProjectionItLoads) {
  const std::string keywords = "basisfunctions Si 3s 3p 3d\n" + analysisKeywords;
  const std::string warning =
      "basisfunctions Si: 3d is no shell of the Bunge basis set for Si, which holds 1s 2s 3s 2p 3p; the basis of Si "
      "goes without it.";
  const std::string projecting = siliconFolder("archive-warnings-projecting");
  expectWarnedAndSummarised(logOfRun(projecting, "saveProjectionToFile\n" + keywords), warning);

  const std::string loading = siliconFolder("archive-warnings-loading");
  const std::string log = logOfRun(loading, "loadProjectionFromFile\nsaveProjectionToFile\n" + keywords, projecting);
  EXPECT_THAT(log, Not(HasSubstr("projecting...")));
  expectWarnedAndSummarised(log, warning);
  EXPECT_EQ(readWholeFile(loading + "/projectionData.tervane"), readWholeFile(projecting + "/projectionData.tervane"));
}

// Bond lines belong to each run's control file, which a loading run reads anew: the
// warning of a saving run's line that finds no bond or no chain does not travel with the archive.
TEST(ArchiveWarnings, ABondLineOfTheSavingRunIsNoWarningOfTheLoadingRun) {
  const std::string line = "cohpgenerator from 0.1 to 0.2";
  const std::string warning = "the tervanein line \"" + line + "\" finds no bond.";
  const std::string chainLine = "cobigenerator from 0.1 to 0.2 type Si type Si type Si angle 180";
  const std::string projecting = siliconFolder("archive-bond-lines-projecting");
  const std::string savingLog =
      logOfRun(projecting, "saveProjectionToFile\n" + line + "\n" + chainLine + "\n" + analysisKeywords);
  expectWarnedAndSummarised(savingLog, warning);
  expectWarnedAndSummarised(savingLog, "the tervanein line \"" + chainLine + "\" finds no chain.");

  const std::string loading = siliconFolder("archive-bond-lines-loading");
  const std::string log =
      logOfRun(loading, "loadProjectionFromFile\ncohpgenerator from 2.3 to 2.4\n" + analysisKeywords, projecting);
  EXPECT_THAT(log, Not(HasSubstr("projecting...")));
  EXPECT_THAT(log, Not(HasSubstr("finds no bond")));
  EXPECT_THAT(log, Not(HasSubstr("finds no chain")));
}

}  // namespace

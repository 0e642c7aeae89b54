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
// overlap cut-off keeps the projecting runs quick. The basis table is written by both.
const std::string analysisKeywords =
    "cohpstartenergy -12\ncohpendenergy 6\ncohpsteps 361\noverlapCutOffRadius 5.0\nwriteBasisFunctions\n";
// Without them the projecting run takes its window from the calculation and the loading
// run from the archive.
const std::string keywordFreeAnalysis = "overlapCutOffRadius 5.0\nwriteBasisFunctions\n";

//! every result file that a loading run writes again
const std::vector<std::string>& analysisResultFiles() {
  static const std::vector<std::string> names = {
      "DOSCAR.tervane",    "COHPCAR.tervane",   "COOPCAR.tervane",          "COBICAR.tervane",
      "ICOHPLIST.tervane", "ICOOPLIST.tervane", "ICOBILIST.tervane",        "CHARGE.tervane",
      "GROSSPOP.tervane",  "SitePotentials.tervane", "MadelungEnergies.tervane", "projectionData.tervane",
      "basisFunctions.tervane"};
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
  // The projection's own warnings, a grid reduced by symmetry, no band beyond the cut (8
  // bands for 8 basis functions) and the spillings that the short radius moves below what exact
  // overlaps allow, come with the archive.
  EXPECT_THAT(log, HasSubstr("loading projection from projectionData.tervane...\nWARNING: the k-point grid is reduced "
                             "by symmetry: bonds equivalent by symmetry can get different values; repeat the "
                             "calculation on the full grid (or half of it, with time-reversal symmetry only).\n"
                             "WARNING: The calculation holds 8 bands, no more than the 8 basis functions, so none "
                             "lies beyond the band cut: "));
  EXPECT_THAT(log, HasSubstr("(without it pw.x converges the empty bands loosely).\nWARNING: the overlaps left out "
                             "beyond overlapCutOffRadius 5 Angstrom move the spillings below what exact overlaps "
                             "allow at 7 of 8 k-points"));
  EXPECT_THAT(log, HasSubstr(" percentage points.\n\nsetting up CO interactions..."));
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

//! the control text of analysisKeywords with the line `line` in place of the overlap cut-off
std::string withRadiusLine(const std::string& line) {
  std::string text = analysisKeywords;
  const std::string radius = "overlapCutOffRadius 5.0\n";
  text.replace(text.find(radius), radius.size(), line);
  return text;
}

// A projection is made with the settings of the saving run's control file; a run that asks for
// others does not take it, but projects with its own, as without an archive.
void loadingRunWithOtherSettingsProjectsWithItsOwn(const std::string& projecting) {
  struct Case {
    const char* name;
    std::string keywords;
    std::string difference;
  };
  const std::vector<Case> cases = {
      {"OtherOverlapRadius", withRadiusLine("overlapCutOffRadius 6\n"),
       "it records overlap cut-off radius \"5 Angstrom\" where this run has \"6 Angstrom\""},
      {"DefaultOverlapRadius", withRadiusLine(""),
       "it records overlap cut-off radius \"5 Angstrom\" where this run has \"12 Angstrom\""},
      {"ExcessiveBandsKept", analysisKeywords + "doNotIgnoreExcessiveBands\n",
       "it records bands beyond the basis functions \"left out\" where this run has \"kept "
       "(doNotIgnoreExcessiveBands)\""},
      {"SpillingsWithoutAbsoluteValues", analysisKeywords + "doNotUseAbsoluteSpilling\n",
       "it records spillings \"absolute\" where this run has \"without absolute values "
       "(doNotUseAbsoluteSpilling)\""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = siliconFolder(std::string("archive-settings-") + c.name);
    const std::string log = logOfRun(folder, "loadProjectionFromFile\n" + c.keywords, projecting);
    EXPECT_THAT(log, HasSubstr("loading projection from projectionData.tervane... FAILED! Proceeding to project\n"
                               "WARNING: the archive projectionData.tervane was made with other settings than "
                               "tervanein asks for: " +
                               c.difference + "; this run projects the calculation instead.\n"));
    EXPECT_THAT(log, HasSubstr("projecting..."));
    if (std::string(c.name) != "OtherOverlapRadius") continue;
    // The run gives what a run without the archive gives.
    const std::string alone = siliconFolder("archive-settings-without-archive");
    logOfRun(alone, c.keywords);
    for (const std::string name : {"ICOHPLIST.tervane", "DOSCAR.tervane", "CHARGE.tervane"})
      EXPECT_TRUE(readWholeFile(folder + "/" + name) == readWholeFile(alone + "/" + name)) << name << " differs";
  }
}

// Requests that act while a projection is made are named as not applied; of the files a
// projecting run writes on the way, those the archive cannot give are named as not written,
// and those a loading run writes hold its own blocks only, however often it runs.
void loadingRunNamesEachRequestItCannotHonour(const std::string& projecting) {
  const std::string folder = siliconFolder("archive-loading-not-applied");
  const std::vector<std::string> notApplied = {"skipPAWOrthonormalityTest", "noMemoryMappedFiles",
                                               "skipReOrthonormalization", "autoRotate", "RMSp",
                                               "bandwiseSpilling", "noFFTforVisualization"};
  std::string control = "loadProjectionFromFile\nwriteMatricesToFile\nRealSpaceOverlap\n" + analysisKeywords;
  for (const std::string& keyword : notApplied) control += keyword + "\n";
  const std::string log = logOfRun(folder, control, projecting);
  EXPECT_THAT(log, Not(HasSubstr("projecting...")));
  for (const std::string& keyword : notApplied) {
    expectWarnedAndSummarised(log, keyword + " is not applied: this run takes the projection from "
                                             "projectionData.tervane as it was saved; give " +
                                       keyword + " to the run that projects and saves it.");
  }
  expectWarnedAndSummarised(
      log, "RealSpaceOverlaps.tervane is not written (RealSpaceOverlap): this run takes the projection from "
           "projectionData.tervane as it was saved, without its real-space overlaps; give RealSpaceOverlap to the "
           "run that projects.");
  expectWarnedAndSummarised(
      log, "transferMatrices.tervane, coefficientMatrices.tervane, coefficientMatricesLSO1.tervane and "
           "overlapMatrices.tervane are not written (writeMatricesToFile): this run takes the projection from "
           "projectionData.tervane as it was saved, after these matrices; only coefficientMatricesLSO2.tervane and "
           "hamiltonMatrices.tervane are written. Give writeMatricesToFile to the run that projects for all six.");
  EXPECT_FALSE(boost::filesystem::exists(folder + "/RealSpaceOverlaps.tervane"));
  // Asked for a run on the PAW system too, it analyses what it loaded, and says so.
  const std::string pawOnly = logOfRun(siliconFolder("archive-loading-paw-only"),
                                       "loadProjectionFromFile\nskipProjection\n" + analysisKeywords, projecting);
  expectWarnedAndSummarised(pawOnly, "skipProjection is not applied: this run takes the projection from "
                                     "projectionData.tervane and analyses it; a run on the PAW system alone is one "
                                     "without loadProjectionFromFile.");
  EXPECT_THAT(pawOnly, HasSubstr("writing DOSCAR.tervane..."));
  const std::string hamilton = readWholeFile(folder + "/hamiltonMatrices.tervane");
  const std::string coefficients = readWholeFile(folder + "/coefficientMatricesLSO2.tervane");
  EXPECT_FALSE(hamilton.empty());
  logOfRun(folder, control);
  EXPECT_TRUE(readWholeFile(folder + "/hamiltonMatrices.tervane") == hamilton);
  EXPECT_TRUE(readWholeFile(folder + "/coefficientMatricesLSO2.tervane") == coefficients);
}

// A rotation shapes the projection: a loading run that asks for the saving run's rotation
// has it, one that asks for none or another is told that the loaded projection has the
// saving run's.
void loadingRunIsToldOfTheRotationTheProjectionWasMadeWith() {
  const std::string rotation = "basisRotation 0 0 1 45\n";
  const std::string projecting = siliconFolder("archive-rotated-projecting");
  logOfRun(projecting, "saveProjectionToFile\n" + rotation + analysisKeywords);
  const std::map<std::string, std::string> expected = resultFiles(projecting);

  const std::string same = siliconFolder("archive-rotated-same");
  const std::string sameLog = logOfRun(same, "loadProjectionFromFile\n" + rotation + analysisKeywords, projecting);
  EXPECT_THAT(sameLog, Not(HasSubstr("projecting...")));
  EXPECT_THAT(sameLog, Not(HasSubstr("basisRotation is not applied")));
  for (const std::string name : {"ICOHPLIST.tervane", "COHPCAR.tervane", "DOSCAR.tervane", "CHARGE.tervane"})
    EXPECT_TRUE(readWholeFile(same + "/" + name) == expected.at(name)) << name << " differs";

  const std::string without =
      logOfRun(siliconFolder("archive-rotated-without"), "loadProjectionFromFile\n" + analysisKeywords, projecting);
  expectWarnedAndSummarised(without, "the projection in projectionData.tervane was made with basis rotation "
                                     "\"basisRotation 0 0 1 45\", which tervanein does not ask for; this run uses it "
                                     "as it was saved.");
  const std::string other = logOfRun(siliconFolder("archive-rotated-other"),
                                     "loadProjectionFromFile\nbasisRotation 0 0 1 30\n" + analysisKeywords, projecting);
  expectWarnedAndSummarised(other, "basisRotation is not applied: this run takes the projection from "
                                   "projectionData.tervane as it was saved; give basisRotation to the run that "
                                   "projects and saves it.");
}

// The archive's name is refused before any work when another output of the run takes it.
void archiveNamedAsAResultFileIsRefusedBeforeAnyWork() {
  const std::string folder = siliconFolder("archive-named-as-result");
  std::ofstream(folder + "/tervanein") << "saveProjectionToFile DOSCAR.tervane\n" << analysisKeywords;
  const ProgramRun run = runTervaneIn(folder);
  EXPECT_NE(run.exitStatus, 0);
  const std::string log = readWholeFile(folder + "/tervaneout");
  EXPECT_THAT(log, HasSubstr("\nERROR: saveProjectionToFile names \"DOSCAR.tervane\" for the projection archive; "
                             "DOSCAR.tervane is also the file of the projected DOS. The outputs of a run never share "
                             "a file name: name the archive otherwise.\n"));
  EXPECT_THAT(log, Not(HasSubstr("detecting used PAW program")));
  EXPECT_FALSE(boost::filesystem::exists(folder + "/DOSCAR.tervane"));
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
  {
    SCOPED_TRACE("LoadingRunWithOtherSettingsProjectsWithItsOwn");
    loadingRunWithOtherSettingsProjectsWithItsOwn(projecting);
  }
  {
    SCOPED_TRACE("LoadingRunNamesEachRequestItCannotHonour");
    loadingRunNamesEachRequestItCannotHonour(projecting);
  }
  {
    SCOPED_TRACE("LoadingRunIsToldOfTheRotationTheProjectionWasMadeWith");
    loadingRunIsToldOfTheRotationTheProjectionWasMadeWith();
  }
  {
    SCOPED_TRACE("ArchiveNamedAsAResultFileIsRefusedBeforeAnyWork");
    archiveNamedAsAResultFileIsRefusedBeforeAnyWork();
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

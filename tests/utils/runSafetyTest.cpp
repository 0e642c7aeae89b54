// One run per folder, and the names of the temporary files a killed run leaves behind.
// How runs end on signals, beside other runs and on limits is checked on whole runs by
// the run-safety corpus (tests/IO/damagedRunSafetyCorpusTest.cpp).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "IO/runLogCapture.h"
#include "support/runTervane.h"
#include "support/sharedData.h"
#include "utils/errors.h"
#include "utils/runSafety.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(TemporaryFileNames, OnlyTheProgramsOwnPatternIsRecognised) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"COHPCAR.tervane.1a2b-3c4d.part", true},
      {"projectionData.tervane.0a1b-2c3d-4e5f.part", true},
      {" name with blanks.ffff-0000.part", true},
      {"x.0000-0000.part", true},
      {"notes.part", false},
      {"COHPCAR.tervane.1a2b-3c4d.part.keep", false},
      {"COHPCAR.tervane.1A2B-3C4D.part", false},  // the generator writes lowercase digits
      {"COHPCAR.tervane.1a2b3c4d.part", false},
      {"COHPCAR.tervane.1a2g-3c4d.part", false},
      {"COHPCAR.tervane-1a2b-3c4d.part", false},
      {".1a2b-3c4d.part", false},  // no target name before the groups
      {"1a2b-3c4d.part", false},
      {"COHPCAR.tervane.1a2b-3c4d-5e6f-7a8b.part", false},  // four groups are no name of ours
      {"", false},
  };
  for (const auto& entry : cases) EXPECT_EQ(isTemporaryFileName(entry.first), entry.second) << entry.first;
}

TEST(RunLock, ASecondRunInTheFolderIsRefusedNamingTheFirst) {
  const std::string folder = makeScratchFolder("run-lock");
  const boost::filesystem::path previous = boost::filesystem::current_path();
  boost::filesystem::current_path(folder);
  lockWorkingFolder();
  const std::string note = readWholeFile(runLockFilename);
  EXPECT_THAT(note, StartsWith("pid " + std::to_string(getpid()) + ", started 20"));
  // Another run's program in the same folder: a separate open of the lock file, as a
  // second process makes it.
  RunLogCapture log;
  EXPECT_THROW(lockWorkingFolder(), ReportedError);
  EXPECT_THAT(log.text(), HasSubstr("ERROR: another run of tervane works in this folder (pid " +
                                    std::to_string(getpid()) + ", started 20"));
  // The refused attempt leaves the holder's note as it was.
  EXPECT_EQ(readWholeFile(runLockFilename), note);
  boost::filesystem::current_path(previous);
}

TEST(RunLock, ALinkedLockFileIsRefused) {
  const std::string folder = makeScratchFolder("run-lock-link");
  const boost::filesystem::path previous = boost::filesystem::current_path();
  boost::filesystem::current_path(folder);
  std::ofstream("elsewhere") << "kept\n";
  boost::filesystem::create_symlink("elsewhere", runLockFilename);
  RunLogCapture log;
  EXPECT_THROW(lockWorkingFolder(), ReportedError);
  EXPECT_THAT(log.text(), HasSubstr("it is a symbolic link"));
  EXPECT_EQ(readWholeFile("elsewhere"), "kept\n");
  boost::filesystem::current_path(previous);
}

TEST(StaleTemporaries, OnlyRegularFilesOfTheProgramsPatternAreRemoved) {
  const std::string folder = makeScratchFolder("stale-temporaries");
  const boost::filesystem::path previous = boost::filesystem::current_path();
  boost::filesystem::current_path(folder);
  for (const char* name : {"CHARGE.tervane.0123-4567.part", "notes.part", "kept.txt"}) std::ofstream(name) << "x";
  boost::filesystem::create_directory("DOSCAR.tervane.89ab-cdef.part");
  removeStaleTemporaryFiles();
  EXPECT_FALSE(boost::filesystem::exists("CHARGE.tervane.0123-4567.part"));
  EXPECT_TRUE(boost::filesystem::exists("notes.part"));
  EXPECT_TRUE(boost::filesystem::exists("kept.txt"));
  EXPECT_TRUE(boost::filesystem::is_directory("DOSCAR.tervane.89ab-cdef.part"));
  boost::filesystem::current_path(previous);
}

}  // namespace

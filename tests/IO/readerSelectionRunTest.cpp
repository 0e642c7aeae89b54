// The whole program in a working folder: it recognises a VASP calculation, and
// ends with an error status where there is none.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>

#include "vaspTestSupport.h"

namespace {

using ::testing::HasSubstr;

// Runs tervane in folder with standard output and error discarded; returns its exit status.
int runTervaneIn(const std::string& folder) {
  const std::string command = "cd '" + folder + "' && '" + tervaneBinary() + "' > /dev/null 2> stderr.txt";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TervaneRun, RecognisesTheCompleteSiliconCalculationAsVASP) {
  vasptest::WorkingFolder folder("run-si-fcc-dos");
  ASSERT_TRUE(folder.copyFrom("si-fcc-dos", vasptest::completeCalculationFiles()));
  runTervaneIn(folder.path());
  const std::string log = vasptest::readWholeFile(folder.path() + "/tervaneout");
  EXPECT_THAT(log, HasSubstr("detecting used PAW program... VASP\n"));
}

TEST(TervaneRun, AFolderWithoutACalculationGivesTwoErrorLinesAndAFailureStatus) {
  vasptest::WorkingFolder folder("run-empty");
  EXPECT_NE(runTervaneIn(folder.path()), 0);
  const std::string log = vasptest::readWholeFile(folder.path() + "/tervaneout");
  EXPECT_THAT(log, HasSubstr("detecting used PAW program...\n"
                             "ERROR: could not determine which program was used for the quantum-chemical calculation.\n"
                             "ERROR: Make sure all required files are in the working directory and are not empty.\n"
                             "ERROR: VASP needs OUTCAR"));
}

}  // namespace

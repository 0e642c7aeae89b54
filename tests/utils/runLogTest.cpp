// The run log seen from outside: what a user finds on the terminal and in "tervaneout".

#include <gtest/gtest.h>

#include <boost/algorithm/string.hpp>
#include <boost/filesystem.hpp>
#include <fstream>
#include <regex>

#include "support/runTervane.h"
#include "support/sharedData.h"

namespace {

// The shipped example calculation runs from start to end.
std::string exampleCopy(const std::string& name) {
  const std::string folder = makeScratchFolder(name);
  boost::filesystem::path example(sourcePath("examples/calculation"));
  for (const auto& entry : boost::filesystem::recursive_directory_iterator(example)) {
    const auto target = boost::filesystem::path(folder) / boost::filesystem::relative(entry.path(), example);
    if (boost::filesystem::is_directory(entry.path())) {
      boost::filesystem::create_directories(target);
    } else {
      boost::filesystem::copy_file(entry.path(), target);
    }
  }
  return folder;
}

TEST(RunLog, RunWritesTheSameFramingLinesToTerminalAndFile) {
  const std::string folder = exampleCopy("run-log-example");
  const ProgramRun run = runTervaneIn(folder, "OMP_NUM_THREADS=3");
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  const std::string file = readWholeFile(folder + "/tervaneout");
  // The progress bars of the projection and of the total DOS (each its opening line end,
  // scale and stars) are for the terminal alone; everything else is the same on both.
  const std::string bar = "\n0%   10   20   30   40   50   60   70   80   90   100%\n"
                          "|----|----|----|----|----|----|----|----|----|----|\n" +
                          std::string(51, '*') + "\n";
  std::string terminal = run.standardOutput;
  for (std::size_t barStart = terminal.find(bar); barStart != std::string::npos; barStart = terminal.find(bar))
    terminal.erase(barStart, bar.size());
  EXPECT_EQ(terminal, file);

  std::vector<std::string> lines;
  boost::split(lines, file, boost::is_any_of("\n"));
  ASSERT_GE(lines.size(), 4u);
  EXPECT_TRUE(boost::starts_with(lines[0], "TERVANE v4.1.0 (")) << lines[0];
  EXPECT_TRUE(boost::ends_with(lines[0], ")")) << lines[0];
  EXPECT_TRUE(std::regex_match(
      lines[3], std::regex("starting on host .+ on \\d{4}-\\d\\d-\\d\\d at \\d\\d:\\d\\d:\\d\\d .* using 3 threads")))
      << lines[3];
  EXPECT_TRUE(std::regex_search(
      file, std::regex("\nfinished in \\d+ h [ \\d]\\d min [ \\d]\\d s [ \\d]{2}\\d ms of wall time\n")))
      << file;
  EXPECT_NE(file.find(" ms of wall time\n            0 h "), std::string::npos);
  EXPECT_NE(file.find(" ms of sys  time\n"), std::string::npos);
}

TEST(RunLog, FolderWithoutCalculationFailsAfterItsErrorLines) {
  const std::string folder = makeScratchFolder("run-log-empty");
  const ProgramRun run = runTervaneIn(folder);
  EXPECT_NE(run.exitStatus, 0);
  EXPECT_EQ(run.standardOutput, readWholeFile(folder + "/tervaneout"));
  EXPECT_TRUE(boost::starts_with(run.standardOutput, "TERVANE v")) << run.standardOutput;
  EXPECT_NE(run.standardOutput.find(
                "detecting used PAW program...\n"
                "ERROR: could not determine which program was used for the quantum-chemical calculation.\n"
                "ERROR: Make sure all required files are in the working directory and are not empty.\n\n"),
            std::string::npos)
      << run.standardOutput;
  EXPECT_EQ(run.standardOutput.find("finished in"), std::string::npos);
}

TEST(RunLog, OneThreadIsSingular) {
  const std::string folder = makeScratchFolder("run-log-one-thread");
  const ProgramRun run = runTervaneIn(folder, "OMP_NUM_THREADS=1");
  EXPECT_NE(run.standardOutput.find(" using 1 thread\n"), std::string::npos);
}

TEST(RunLog, SecondRunReplacesTheOldLog) {
  const std::string folder = makeScratchFolder("run-log-replace");
  {
    std::ofstream old(folder + "/tervaneout");
    old << std::string(100000, 'x');
  }
  runTervaneIn(folder);
  const std::string file = readWholeFile(folder + "/tervaneout");
  EXPECT_EQ(file.find('x' + std::string(20, 'x')), std::string::npos);
  EXPECT_TRUE(boost::starts_with(file, "TERVANE v"));
}

TEST(RunLog, UnwritableFolderReportsOnStandardErrorAndFails) {
  // A working folder that has been removed cannot take any file, even for root.
  const std::string folder = makeScratchFolder("run-log-gone");
  const ProgramRun run =
      runShell("cd '" + folder + "' && rmdir '" + folder + "' && '" + tervaneBinary() + "'");
  EXPECT_NE(run.exitStatus, 0);
  EXPECT_EQ(run.standardOutput, "");
  EXPECT_NE(run.standardError.find("Could not open tervaneout file. Check directory and file permissions."),
            std::string::npos)
      << run.standardError;
}

}  // namespace

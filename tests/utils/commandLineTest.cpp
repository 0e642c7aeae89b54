#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <boost/filesystem.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "support/runTervane.h"
#include "support/sharedData.h"
#include "utils/TervaneInformation.h"
#include "utils/commandLine.h"

using ::testing::HasSubstr;

namespace {

//! the names and contents of the files in folder
std::vector<std::pair<std::string, std::string>> folderContents(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  for (boost::filesystem::directory_iterator file(folder), end; file != end; ++file)
    files.emplace_back(file->path().filename().string(), readWholeFile(file->path().string()));
  std::sort(files.begin(), files.end());
  return files;
}

struct ArgumentCase {
  std::string name;
  std::string arguments;  //!< as written on the shell's command line
  int exitStatus;         //!< 0 for an answer that was asked for, usageExitStatus for a wrong argument
  bool version;           //!< the answer is the version line rather than the usage
  bool usageOnStandardOutput;
  std::string errorMention;  //!< text standard error must hold; nothing on it when empty
};

class CommandLineArguments : public ::testing::TestWithParam<ArgumentCase> {};

}  // namespace

// The built program in a calculation folder of its own: an earlier run's log and results
// and the control file must come out of a run with arguments unchanged, and no file appear.
TEST_P(CommandLineArguments, GetTheUsageOrVersionAndTouchNoFile) {
  const ArgumentCase& c = GetParam();
  const std::string folder = makeScratchFolder("commandLine" + c.name);
  for (const auto& file : {std::make_pair("tervanein", "cohpbetween atom 1 atom 2\n"),
                           std::make_pair("tervaneout", "an earlier run's log\n"),
                           std::make_pair("ICOHPLIST.tervane", "an earlier run's results\n")}) {
    std::ofstream(boost::filesystem::path(folder) / file.first) << file.second;
  }
  const auto before = folderContents(folder);

  const ProgramRun run = runShell("cd '" + folder + "' && '" + tervaneBinary() + "' " + c.arguments);

  EXPECT_EQ(run.exitStatus, c.exitStatus);
  EXPECT_EQ(folderContents(folder), before);
  if (c.version) {
    EXPECT_EQ(run.standardOutput, versionLine(tervaneVersionString, tervaneCompilerText) + "\n");
    EXPECT_EQ(run.standardError, "");
    return;
  }
  const std::string& usage = c.usageOnStandardOutput ? run.standardOutput : run.standardError;
  EXPECT_THAT(usage, HasSubstr("tervanein"));
  EXPECT_THAT(usage, HasSubstr("without arguments"));
  EXPECT_THAT(usage, HasSubstr("docs/guide.md"));
  EXPECT_THAT(usage, HasSubstr("VASP, ABINIT or Quantum ESPRESSO"));
  if (c.usageOnStandardOutput) {
    EXPECT_EQ(run.standardError, "");
  } else {
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_THAT(run.standardError, HasSubstr(c.errorMention));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineArguments,
    ::testing::Values(ArgumentCase{"Version", "--version", 0, true, true, ""},
                      ArgumentCase{"Help", "--help", 0, false, true, ""},
                      ArgumentCase{"ShortHelp", "-h", 0, false, true, ""},
                      ArgumentCase{"HelpAndMore", "--help extra", usageExitStatus, false, false,
                                   "\"--help\" and more"},
                      ArgumentCase{"AFolder", "/path/to/calc", usageExitStatus, false, false, "\"/path/to/calc\""},
                      ArgumentCase{"VersionAndMore", "--version extra", usageExitStatus, false, false,
                                   "\"--version\" and more"},
                      ArgumentCase{"EmptyArgument", "''", usageExitStatus, false, false, "(got \"\")"}),
    [](const ::testing::TestParamInfo<ArgumentCase>& info) { return info.param.name; });

TEST(CommandLine, WithoutArgumentsTheRunGoesOn) {
  std::ostringstream out, err;
  const char* const argv[] = {"tervane", nullptr};
  EXPECT_EQ(answerCommandLine(1, argv, out, err), -1);
  EXPECT_EQ(out.str() + err.str(), "");
}

// An answer that was asked for but could not be written is no success: a script that
// stores the version (tervane --version > file) on a full disc must learn of it.
TEST(CommandLine, AnAnswerThatCannotBeWrittenFailsAndSaysSo) {
  if (!boost::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to stand for a full disc";
  for (const std::string argument : {"--version", "--help", "-h"}) {
    SCOPED_TRACE(argument);
    const ProgramRun run = runShell("'" + tervaneBinary() + "' " + argument + " > /dev/full");
    EXPECT_EQ(run.exitStatus, answerNotWrittenExitStatus);
    EXPECT_THAT(run.standardError, HasSubstr("could not be written to standard output"));
  }
  // the usage names every way to ask for it
  for (const std::string form : {"--version", "--help", "-h"}) EXPECT_THAT(usageText(), HasSubstr(form));
}

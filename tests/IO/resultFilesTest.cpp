// Result files are replaced whole or not at all: a write that fails (as on a
// full disk) leaves the earlier file as it was and no temporary file behind.

#include "IO/resultFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "IO/runLogCapture.h"
#include "IO/writers.h"
#include "support/damagedRun.h"
#include "support/runTervane.h"
#include "support/sharedData.h"
#include "support/temporaryFiles.h"
#include "utils/errors.h"
#include "utils/runSafety.h"

namespace fs = boost::filesystem;
using ::testing::HasSubstr;

namespace {

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::trunc) << text; }

//! the regular files of a folder (not its sub-folders) and their contents
std::map<std::string, std::string> filesOf(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (fs::is_regular_file(entry.path())) files[entry.path().filename().string()] = readWholeFile(entry.path().string());
  }
  return files;
}

struct WriterCase {
  std::string name;
  std::function<void(const std::string& target)> write;  //!< writes the new content "new\n", then may fail
  bool fails;
};

class WholeResultFile : public ::testing::TestWithParam<WriterCase> {};

TEST_P(WholeResultFile, ReplacesTheOldFileOnlyWhenComplete) {
  const WriterCase& c = GetParam();
  const std::string folder = makeScratchFolder("result-file-" + c.name);
  const std::string target = folder + "/RESULT.tervane";
  writeText(target, "old\n");
  RunLogCapture log;
  if (c.fails) {
    EXPECT_THROW(c.write(target), ReportedError);
    EXPECT_EQ(readWholeFile(target), "old\n");
    EXPECT_THAT(log.text(), HasSubstr("ERROR: could not write " + target));
  } else {
    c.write(target);
    EXPECT_EQ(readWholeFile(target), "new\n");
  }
  EXPECT_THAT(leftoverTemporaries(folder), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Writers, WholeResultFile,
    ::testing::Values(
        WriterCase{"TextStream",
                   [](const std::string& target) {
                     ResultTextFile file(target);
                     file.stream() << "new\n";
                     file.commit();
                   },
                   false},
        WriterCase{"CStream",
                   [](const std::string& target) {
                     ResultCFile file(target);
                     std::fputs("new\n", file.get());
                     file.commit();
                   },
                   false},
        // the stream reports a failed write, as a full disk makes it do
        WriterCase{"TextStreamThatFails",
                   [](const std::string& target) {
                     ResultTextFile file(target);
                     file.stream() << "new\n";
                     file.stream().setstate(std::ios::badbit);
                     file.commit();
                   },
                   true},
        // an error while the content is made: the exception leaves before any commit
        WriterCase{"AbandonedHalfway",
                   [](const std::string& target) {
                     ResultCFile file(target);
                     std::fputs("ne", file.get());
                     throwWithErrorLine("could not write " + target + ": the content could not be made");
                   },
                   true}),
    [](const ::testing::TestParamInfo<WriterCase>& info) { return info.param.name; });

TEST(StagedResultFiles, AFileGrownThroughARunReplacesTheOldOneOnlyWhenTheRunEndsWell) {
  // Staging is switched on for the rest of a process, so each run is a child process.
  for (const bool runEndsWell : {true, false}) {
    SCOPED_TRACE(runEndsWell ? "run ends well" : "run fails");
    const std::string folder = makeScratchFolder(std::string("staged-") + (runEndsWell ? "good" : "failed"));
    const std::string grown = folder + "/bandOverlaps.tervane";
    const std::string retiredOnly = folder + "/RMSp.tervane";
    writeText(grown, "old blocks\n");
    writeText(retiredOnly, "old report\n");
    EXPECT_EXIT(
        {
          enableResultFileStaging();
          retireResultFile(grown);
          retireResultFile(retiredOnly);
          for (const char* block : {"block 1\n", "block 2\n"}) std::ofstream(appendTarget(grown), std::ios::app) << block;
          // the earlier run's files stand while this run is under way
          const bool untouched = readWholeFile(grown) == "old blocks\n" && readWholeFile(retiredOnly) == "old report\n";
          if (runEndsWell) {
            commitStagedResultFiles();
          } else {
            discardStagedResultFiles();
          }
          std::exit(untouched ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    if (runEndsWell) {
      EXPECT_EQ(readWholeFile(grown), "block 1\nblock 2\n");
      // nothing was written to it in this run: the earlier run's report does not pass for this one's
      EXPECT_FALSE(fs::exists(retiredOnly));
    } else {
      EXPECT_EQ(readWholeFile(grown), "old blocks\n");
      EXPECT_EQ(readWholeFile(retiredOnly), "old report\n");
    }
    EXPECT_THAT(leftoverTemporaries(folder), ::testing::IsEmpty());
  }
}

TEST(StagedResultFiles, MatrixBlocksWrittenInOneOperationReplaceTheFileTogether) {
  const std::string folder = makeScratchFolder("staged-operation");
  const std::string target = folder + "/RealSpaceOverlaps.tervane";
  writeText(target, "old\n");
  {
    StagedResultFile staged(target);
    writeFormattedBasisFunctionsTimesBandsMatrix(target, {"Si1_3s"}, "first block", Eigen::MatrixXd::Ones(1, 1));
    EXPECT_EQ(readWholeFile(target), "old\n");
    // abandoned without commit: the old file stays
  }
  EXPECT_EQ(readWholeFile(target), "old\n");
  {
    StagedResultFile staged(target);
    writeFormattedBasisFunctionsTimesBandsMatrix(target, {"Si1_3s"}, "first block", Eigen::MatrixXd::Ones(1, 1));
    staged.commit();
  }
  EXPECT_THAT(readWholeFile(target), ::testing::StartsWith("first block\n"));
  EXPECT_THAT(leftoverTemporaries(folder), ::testing::IsEmpty());
}

//! a tmpfs of a given size mounted for the test while this object lives, when
//! this process may mount one (folder() is "" otherwise)
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& folder, std::uintmax_t bytes) {
    if (geteuid() != 0) return;
    fs::create_directories(folder);
    const std::string options = "size=" + std::to_string(bytes);
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0) _folder = folder;
  }
  ~SmallFileSystem() {
    if (!_folder.empty()) umount(_folder.c_str());
  }
  const std::string& folder() const { return _folder; }

 private:
  std::string _folder;
};

//! copies a file byte by byte (the library's copy may refuse to cross file systems)
void copyBytes(const fs::path& from, const fs::path& to) {
  std::ifstream in(from.string(), std::ios::binary);
  std::ofstream out(to.string(), std::ios::binary);
  out << in.rdbuf();
  if (!out) throw std::runtime_error("cannot copy " + from.string() + " to " + to.string());
}

// A run that fails because the disk is full leaves the result files of the
// earlier run as they were. The disk is a small tmpfs when the test may mount
// one (as root), else the run's largest file writes fail through a file-size
// limit, which the kernel reports the way it reports a full disk.
TEST(FullDisk, AFailedRunLeavesTheEarlierRunsResultFilesIntact) {
  const std::string earlier = copyCalculationFolder(sourcePath("tests/data/qe/si"), "full-disk-earlier");
  writeText(earlier + "/tervanein", "cohpbetween atom 1 atom 2\nwriteBasisFunctions\n");
  const BoundedRun first = runTervaneBounded(earlier);
  ASSERT_EQ(first.exitStatus, 0) << first.standardError;
  const std::map<std::string, std::string> before = filesOf(earlier);
  ASSERT_TRUE(before.count("DOSCAR.tervane"));
  const std::uintmax_t doscarSize = before.at("DOSCAR.tervane").size();

  std::uintmax_t used = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(earlier))
    if (fs::is_regular_file(entry.path())) used += (fs::file_size(entry.path()) + 4095) / 4096 * 4096;
  // room for what the run rewrites before its DOS, but not for a second DOSCAR
  const std::uintmax_t room = used + 4 * 4096 + doscarSize / 2;
  const SmallFileSystem disk(makeScratchFolder("full-disk-mount") + "/disk", room);
  const std::string mounted = disk.folder();
  std::string folder;
  std::uintmax_t fileSizeLimit = 0;
  if (!mounted.empty()) {
    std::cout << "full disk: a tmpfs of " << room << " bytes" << std::endl;
    folder = mounted + "/calculation";
    fs::create_directories(folder);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(earlier)) {
      const fs::path target = folder / fs::relative(entry.path(), earlier);
      if (fs::is_directory(entry.path())) {
        fs::create_directories(target);
      } else {
        copyBytes(entry.path(), target);
      }
    }
  } else {
    std::cout << "full disk: writes beyond " << doscarSize / 2 << " bytes per file fail" << std::endl;
    folder = earlier;
    fileSizeLimit = doscarSize / 2;
  }

  const BoundedRun failed = runTervaneBounded(folder, damagedRunTimeLimit, 2, fileSizeLimit);
  std::map<std::string, std::string> after = filesOf(folder);
  const std::vector<std::string> leftovers = leftoverTemporaries(folder);

  EXPECT_GT(failed.exitStatus, 0);
  EXPECT_THAT(failed.runLog, HasSubstr("\nERROR: could not write DOSCAR.tervane"));
  EXPECT_THAT(leftovers, ::testing::IsEmpty());
  for (const auto& file : before) {
    // the run log, the control file and the run lock, which names the run holding it
    if (file.first == "tervaneout" || file.first == "tervanein" || file.first == runLockFilename) continue;
    SCOPED_TRACE(file.first);
    ASSERT_TRUE(after.count(file.first));
    EXPECT_TRUE(after.at(file.first) == file.second);
  }
}

}  // namespace

// A NaN or an infinity is a calculation that failed, never a result: whichever writer wrote
// it, the file keeps its earlier content and the "ERROR: " line names the file, the line that
// holds the number (its labels say which quantity it is) and the number. Words that merely
// hold "nan" or "inf" are labels and pass.
TEST(NonFiniteResults, ANumberThatIsNotFiniteKeepsTheFileOutAndIsNamedWithItsLine) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  // lines of "0.5" up to 2 bytes before a scan block's end, so that the "nan" after "1 " spans the border
  std::string longText;
  for (int line = 0; line < 262143; ++line) longText += "0.5\n";
  longText.resize(longText.size() - 2);
  longText += "\n1 nan\n";
  struct Case {
    std::string name;
    std::function<void(const std::string& target)> write;
    std::string expected;  //!< text of the "ERROR: " line after the target's name; none when the file passes
  };
  const std::vector<Case> cases = {
      {"stream", [nan](const std::string& target) {
         ResultTextFile file(target);
         file.stream() << "  energy  Si1_3s\n  -1.5  " << nan << "\n";
         file.commit();
       }, ": word 2 of line 2 (\"  -1.5  nan\") is \"nan\", not a finite number"},
      {"printf", [infinity](const std::string& target) {
         ResultCFile file(target);
         std::fprintf(file.get(), "COHP Si1->Si2\n%12.5f %12.5f\n", 1.0, -infinity);
         file.commit();
       }, ": word 2 of line 2 (\"     1.00000         -inf\") is \"-inf\""},
      {"long file", [longText](const std::string& target) {
         ResultTextFile file(target);
         file.stream() << longText;
         file.commit();
       }, ": word 2 of line 262144 (\"1 nan\") is \"nan\""},
      {"labels", [](const std::string& target) {
         ResultTextFile file(target);
         file.stream() << "information infinite nanometre Inf1_5s NaN inf_ x.nan nan1 1.0e5\n";
         file.commit();
       }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = makeScratchFolder("non-finite-" + c.name);
    const std::string target = folder + "/RESULT.tervane";
    writeText(target, "old\n");
    RunLogCapture log;
    if (c.expected.empty()) {
      c.write(target);
      EXPECT_NE(readWholeFile(target), "old\n");
    } else {
      EXPECT_THROW(c.write(target), ReportedError);
      EXPECT_EQ(readWholeFile(target), "old\n");
      EXPECT_THAT(log.text(), HasSubstr("ERROR: " + target + c.expected));
    }
    EXPECT_THAT(leftoverTemporaries(folder), ::testing::IsEmpty());
  }
  // a single value, named by the writer that has it
  RunLogCapture log;
  EXPECT_NO_THROW(requireFiniteResult(-1e308, "DOSCAR.tervane", "the total DOS at -3.2 eV"));
  EXPECT_THROW(requireFiniteResult(infinity, "DOSCAR.tervane", "the total DOS at -3.2 eV"), ReportedError);
  EXPECT_THAT(log.text(), HasSubstr("ERROR: DOSCAR.tervane: the total DOS at -3.2 eV is +infinity, not a finite number"));
}

// Text read from the input files of a calculation: a byte-order mark that an editor wrote before
// the first line is no part of the text, whatever follows it; a binary read keeps every byte;
// and a line holding a NUL byte is refused by file and line.

#include "IO/inputFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "IO/runLogCapture.h"
#include "support/sharedData.h"
#include "utils/errors.h"

namespace {

using ::testing::HasSubstr;

std::string writtenFile(const std::string& name, const std::string& bytes) {
  const std::string path = makeScratchFolder("input-files-" + name) + "/" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string readThrough(const std::string& path, std::ios::openmode mode) {
  std::ifstream file = openInputFile(path, mode);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(InputFileText, AByteOrderMarkBeforeTheFirstLineIsNoPartOfTheText) {
  const std::string mark = "\xEF\xBB\xBF";
  struct Case {
    std::string name, bytes, text;
  };
  const std::vector<Case> cases = {
      {"marked", mark + "ENCUT = 240\nISMEAR = -5\n", "ENCUT = 240\nISMEAR = -5\n"},
      {"markedCrlf", mark + "ENCUT = 240\r\n", "ENCUT = 240\r\n"},
      {"markOnly", mark, ""},
      {"plain", "ENCUT = 240\n", "ENCUT = 240\n"},
      {"shorterThanAMark", "E\n", "E\n"},
      {"markLater", "A" + mark + "\n", "A" + mark + "\n"},
      {"partOfAMark", "\xEF\xBB" "B\n", "\xEF\xBB" "B\n"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    const std::string path = writtenFile(c.name, c.bytes);
    EXPECT_EQ(readThrough(path, std::ios::in), c.text) << c.name;
    EXPECT_EQ(readThrough(path, std::ios::binary), c.bytes) << c.name << ": a binary read keeps every byte";
  }
}

TEST(InputFileText, ALineWithANulByteIsRefusedByFileAndLine) {
  struct Case {
    std::string line;
    bool refused;
  };
  const std::vector<Case> cases = {
      {std::string("si_o", 4) + std::string(1, '\0'), true},
      {std::string(1, '\0'), true},
      {"../psp/Si.xml", false},
      {"", false},
  };
  for (const Case& c : cases) {
    RunLogCapture log;
    if (c.refused) {
      EXPECT_THROW(refuseNulByte(c.line, "run.files", 7), ReportedError);
      EXPECT_THAT(log.text(), HasSubstr("ERROR: run.files: line 7 holds a NUL byte, which no text holds"));
    } else {
      EXPECT_NO_THROW(refuseNulByte(c.line, "run.files", 7));
      EXPECT_EQ(log.text(), "");
    }
  }
}

}  // namespace

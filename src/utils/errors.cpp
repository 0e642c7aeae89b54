#include "utils/errors.h"

#include <fstream>

#include "utils/tervaneCout.h"

namespace {
void printPrefixedLine(const char* prefix, const std::string& line) {
  // Before the run log exists (tests of single stations) the message must
  // still reach somebody.
  std::ostream& out = tervaneCoutPtr ? static_cast<std::ostream&>(*tervaneCoutPtr) : std::cerr;
  out << prefix << line << std::endl;
}

// Progress messages leave the run log's line open ("initializing PW system...");
// the last byte of "tervaneout" tells whether a message must first end that line.
bool runLogEndsMidLine() {
  if (!tervaneCoutPtr || !tervaneOutFilestream || tervaneOutPath.empty()) return false;
  tervaneCoutPtr->flush();
  std::ifstream log(tervaneOutPath, std::ios::binary | std::ios::ate);
  if (!log || log.tellg() <= 0) return false;
  log.seekg(-1, std::ios::end);
  return log.get() != '\n';
}
}  // namespace

void printErrorLine(const std::string& line) {
  // An error must be found at the start of a line, whatever was being reported when it came.
  if (runLogEndsMidLine()) *tervaneCoutPtr << '\n';
  printPrefixedLine("ERROR: ", line);
}
void printWarningLine(const std::string& line) { printPrefixedLine("WARNING: ", line); }
void printInfoLine(const std::string& line) { printPrefixedLine("INFO: ", line); }

void throwWithErrorLines(const std::vector<std::string>& lines, const std::string& reason) {
  for (const auto& line : lines) printErrorLine(line);
  throw std::runtime_error(reason);
}

void throwWithErrorLine(const std::string& line) { throwWithErrorLines({line}, line); }

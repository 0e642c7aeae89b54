#include "utils/errors.h"

#include "utils/tervaneCout.h"

namespace {
void printPrefixedLine(const char* prefix, const std::string& line) {
  // Before the run log exists (tests of single stations) the message must
  // still reach somebody.
  std::ostream& out = tervaneCoutPtr ? static_cast<std::ostream&>(*tervaneCoutPtr) : std::cerr;
  out << prefix << line << std::endl;
}
}  // namespace

void printErrorLine(const std::string& line) { printPrefixedLine("ERROR: ", line); }
void printWarningLine(const std::string& line) { printPrefixedLine("WARNING: ", line); }
void printInfoLine(const std::string& line) { printPrefixedLine("INFO: ", line); }

void throwWithErrorLines(const std::vector<std::string>& lines, const std::string& reason) {
  for (const auto& line : lines) printErrorLine(line);
  throw std::runtime_error(reason);
}

void throwWithErrorLine(const std::string& line) { throwWithErrorLines({line}, line); }

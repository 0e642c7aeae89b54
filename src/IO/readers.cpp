#include "IO/readers.h"

#include <algorithm>
#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/find.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/iostreams/device/array.hpp>
#include <boost/iostreams/stream_buffer.hpp>
#include <boost/regex.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <locale>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/keywordList.h"
#include "common/parameters.h"
#include "utils/errors.h"
#include "utils/resultWarnings.h"
#include "utils/tervaneCout.h"

std::string controlFileAsString;

namespace {

// The white-space bytes of the classic locale, spelled out so that no locale
// or regex-traits setting can widen them.
const std::string whiteSpaceClass = "[ \\t\\n\\x0B\\f\\r]";

bool isClassicSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string normalizeControlText(std::string text) {
  text = boost::regex_replace(text, boost::regex("\\r\\n|\\r"), "\n", boost::regex_constants::format_literal);

  // Each marker cuts its line up to the line end or a form feed; applied one
  // after another this cuts every line at the first marker of any kind.
  std::vector<std::string> markers;
  boost::split(markers, commentSymbols, boost::is_any_of(" "));
  for (const std::string& marker : markers) {
    if (marker.empty()) continue;
    const boost::regex comment("\\Q" + marker + "\\E[^\\n\\r\\f]*");
    text = boost::regex_replace(text, comment, "", boost::regex_constants::format_literal);
  }

  const boost::regex lineBorder(whiteSpaceClass + "*\\n+" + whiteSpaceClass + "*");
  text = boost::regex_replace(text, lineBorder, "\n", boost::regex_constants::format_literal);
  const boost::regex blankRun(whiteSpaceClass + whiteSpaceClass + "+");
  text = boost::regex_replace(text, blankRun, " ", boost::regex_constants::format_literal);
  return text;
}

}  // namespace

std::string::size_type endOfInsensitiveKeyword(const std::string& line, const std::string& keyword) {
  if (keyword.empty()) return std::string::npos;
  // ASCII case folding, as the classic locale folds, without a locale lookup per
  // character: every keyword query scans the whole control file, which may hold
  // a hundred thousand bond lines.
  const auto folded = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const auto found = std::search(line.begin(), line.end(), keyword.begin(), keyword.end(),
                                 [&folded](char a, char b) { return folded(a) == folded(b); });
  if (found == line.end()) return std::string::npos;
  return static_cast<std::string::size_type>(found - line.begin()) + keyword.size();
}

namespace {

//! position just after the first exact occurrence of keyword in line, npos when none
std::string::size_type endOfExactKeyword(const std::string& line, const std::string& keyword) {
  if (keyword.empty()) return std::string::npos;
  const std::string::size_type position = line.find(keyword);
  if (position == std::string::npos) return std::string::npos;
  return position + keyword.size();
}

//! calls visit(line) for every line of the file until it returns true; a last
//! line without line feed, and the empty line after a final line feed, are
//! visited too. Returns whether visit stopped the scan.
template <typename Visitor>
bool scanLines(const std::string& filename, Visitor visit) {
  const std::unique_ptr<std::streambuf> buffer = readingBuffer(filename);
  std::istream stream(buffer.get());
  std::string line;
  while (stream.good()) {
    std::getline(stream, line);
    if (visit(line)) return true;
  }
  return false;
}

//! length of the longest prefix of text (from start) that formed-input
//! extraction would accept as a number: optional sign, digits, and for reals
//! a fraction and an exponent; 0 when no digit can be read
std::string::size_type numberPrefixLength(const std::string& text, std::string::size_type start,
                                          bool isReal, bool allowMinus) {
  std::string::size_type i = start;
  if (i < text.size() && (text[i] == '+' || (allowMinus && text[i] == '-'))) ++i;
  std::string::size_type digits = 0;
  while (i < text.size() && isDigit(text[i])) { ++i; ++digits; }
  if (!isReal) return digits > 0 ? i - start : 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) { ++i; ++digits; }
  }
  if (digits == 0) return 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::string::size_type j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && isDigit(text[j])) {
      while (j < text.size() && isDigit(text[j])) ++j;
      i = j;
    }
  }
  return i - start;
}

//! the leading number of text (white space skipped), 0 when there is none
template <typename T>
T leadingNumber(const std::string& text, bool isReal, bool allowMinus) {
  std::string::size_type start = 0;
  while (start < text.size() && isClassicSpace(text[start])) ++start;
  const std::string::size_type length = numberPrefixLength(text, start, isReal, allowMinus);
  T value = 0;
  if (length == 0) return value;
  std::istringstream stream(text.substr(start, length));
  stream.imbue(std::locale::classic());
  stream >> value;
  return value;
}

//! true when the first word of text (white space skipped) is, whole, a number of the type T
template <typename T>
bool beginsWithWholeNumber(const std::string& text) {
  std::string::size_type start = 0;
  while (start < text.size() && isClassicSpace(text[start])) ++start;
  const std::string::size_type length =
      numberPrefixLength(text, start, std::is_floating_point<T>::value, std::is_signed<T>::value);
  return length > 0 && (start + length == text.size() || isClassicSpace(text[start + length]));
}

//! one "WARNING: " line for a numeric keyword of the control file whose value is not the number
//! its keyword takes, saying what it counts as; each keyword and text is reported once, since the
//! values are read again and again (also from parallel regions)
void warnOfControlValue(const std::string& keyword, const std::string& value, const std::string& countsAs) {
  static std::mutex reportedMutex;
  static std::set<std::pair<std::string, std::string>> reported;
  {
    std::lock_guard<std::mutex> lock(reportedMutex);
    if (!reported.insert({keyword, value}).second) return;
  }
  // The value is often read in the middle of a progress message.
  if (tervaneCoutPtr && !runLogAtLineStart()) *tervaneCoutPtr << '\n';
  printWarningLine("the value \"" + boost::algorithm::trim_copy(value) + "\" after \"" + keyword + "\" in " +
                   controlFilename + " is " + countsAs);
}

void warnOfValueWithoutNumber(const std::string& keyword, const std::string& value) {
  warnOfControlValue(keyword, value, "not a number; it counts as 0");
}

//! a count written with a fraction counts as its whole part
void warnOfValueNotWhole(const std::string& keyword, const std::string& value, const std::string& whole) {
  warnOfControlValue(keyword, value, "not a whole number; it counts as " + whole);
}

template <typename T>
T valueAfterExactKeyword(const std::string& valueText);

template <>
int valueAfterExactKeyword<int>(const std::string& valueText) {
  return stringToValues<int>(valueText);
}
template <>
double valueAfterExactKeyword<double>(const std::string& valueText) {
  return stringToValues<double>(valueText);
}
template <>
std::string valueAfterExactKeyword<std::string>(const std::string& valueText) {
  std::istringstream stream(valueText);
  stream.imbue(std::locale::classic());
  std::string word;
  stream >> word;
  return word;
}

}  // namespace

namespace {

//! an "ERROR: " line for a control file that no run can take, and ReportedError
[[noreturn]] void refuseControlFile(const std::string& why) {
  throwWithErrorLine(controlFilename + " " + why + "; the run stops before any work.");
}

//! the text of "tervanein": empty when there is none; a "WARNING: " line and empty when
//! it exists but cannot be read (a folder, no permission); refused when it is no regular
//! file (a FIFO would block the run, a device such as /dev/zero would never end) or is
//! larger than any control file
std::string controlFileText() {
  struct stat status;
  if (::stat(controlFilename.c_str(), &status) != 0) return std::string();
  const auto unreadable = [](const std::string& why) {
    printWarningLine(controlFilename + " " + why + "; the run goes on as with an empty control file.");
    return std::string();
  };
  if (S_ISDIR(status.st_mode)) return unreadable("is a folder, not a file");
  if (!S_ISREG(status.st_mode)) refuseControlFile("is no regular file (a FIFO, a device or a socket)");
  const int descriptor = ::open(controlFilename.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return unreadable("cannot be read (" + std::string(std::strerror(errno)) + ")");
  std::string text;
  bool regular = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
  const bool tooLarge = regular && static_cast<std::uintmax_t>(status.st_size) > largestControlFileSize;
  int readError = 0;
  if (regular && !tooLarge) {
    char block[65536];
    for (;;) {
      const ssize_t count = ::read(descriptor, block, sizeof(block));
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) readError = errno;
      if (count <= 0) break;
      text.append(block, static_cast<std::size_t>(count));
      // A file that grows while it is read is bounded all the same.
      if (text.size() > largestControlFileSize) break;
    }
  }
  ::close(descriptor);
  if (!regular) refuseControlFile("is no regular file (a FIFO, a device or a socket)");
  if (tooLarge || text.size() > largestControlFileSize) {
    refuseControlFile("is larger than " + std::to_string(largestControlFileSize / (1024 * 1024)) +
                      " MiB, far more than any control file holds");
  }
  if (readError != 0) return unreadable("cannot be read (" + std::string(std::strerror(readError)) + ")");
  return text;
}

}  // namespace

void readControlFileToMemory() { controlFileAsString += normalizeControlText(controlFileText()); }

void warnOfControlLinesWithoutKeyword() {
  scanLines(controlFilename, [](const std::string& line) {
    const std::string text = boost::algorithm::trim_copy(line, std::locale::classic());
    if (!text.empty() && !holdsControlFileKeyword(text))
      printSummarizedWarningLine("the line \"" + text + "\" of " + controlFilename +
                       " holds no keyword that tervane knows and is ignored; docs/guide.md lists the keywords.");
    return false;
  });
}

std::unique_ptr<std::streambuf> readingBuffer(const std::string& filename) {
  if (filename == controlFilename) {
    using ArrayBuffer = boost::iostreams::stream_buffer<boost::iostreams::array_source>;
    return std::make_unique<ArrayBuffer>(controlFileAsString.data(), controlFileAsString.size());
  }
  auto buffer = std::make_unique<std::filebuf>();
  buffer->open(filename, std::ios::in | std::ios::binary);
  return buffer;
}

bool checkForInsensitiveKeywordInFile(const std::string& filename, const std::string& keyword) {
  return scanLines(filename, [&keyword](const std::string& line) {
    return endOfInsensitiveKeyword(line, keyword) != std::string::npos;
  });
}

template <typename T>
T stringToValues(const std::string& text) {
  return leadingNumber<T>(text, std::is_floating_point<T>::value, std::is_signed<T>::value);
}
template <>
std::string stringToValues<std::string>(const std::string& text) {
  return text;
}
template double stringToValues<double>(const std::string&);
template int stringToValues<int>(const std::string&);
template long stringToValues<long>(const std::string&);
template unsigned long stringToValues<unsigned long>(const std::string&);

template <typename T>
T readCaseInsensitiveKeywordFromFile(const std::string& filename, const std::string& keyword) {
  std::string value;
  const bool found = scanLines(filename, [&](const std::string& line) {
    const std::string::size_type end = endOfInsensitiveKeyword(line, keyword);
    if (end == std::string::npos) return false;
    value = line.substr(end);
    return true;
  });
  if (!found) throw std::runtime_error("unable to read the keyword " + keyword + " from " + filename);
  if (value.empty())
    throw std::runtime_error("unable to read the value to keyword " + keyword + " from " + filename);
  // A keyword that begins a longer word ("BWDF" of "BWDFCOHP") has no value of its own to warn of.
  if (!std::is_same<T, std::string>::value && filename == controlFilename && isClassicSpace(value.front()) &&
      !beginsWithWholeNumber<T>(value)) {
    if constexpr (std::is_integral<T>::value) {
      // A count written as a real number ("400.7", "2e3") is that number cut to a whole one:
      // the digits before its point or exponent alone ("2" of "2e3") would be another count.
      if (beginsWithWholeNumber<double>(value)) {
        const double real = leadingNumber<double>(value, true, true);
        if (std::isfinite(real) && real > static_cast<double>(std::numeric_limits<T>::min()) - 1.0 &&
            real < static_cast<double>(std::numeric_limits<T>::max()) + 1.0) {
          const T whole = static_cast<T>(real);
          if (static_cast<double>(whole) != real) warnOfValueNotWhole(keyword, value, std::to_string(whole));
          return whole;
        }
      }
    }
    // as the warning says: the digits before a slip ("-5" of "-5.O") are not the number meant
    warnOfValueWithoutNumber(keyword, value);
    return stringToValues<T>("");
  }
  return stringToValues<T>(value);
}
template std::string readCaseInsensitiveKeywordFromFile<std::string>(const std::string&, const std::string&);
template double readCaseInsensitiveKeywordFromFile<double>(const std::string&, const std::string&);
template int readCaseInsensitiveKeywordFromFile<int>(const std::string&, const std::string&);
template long readCaseInsensitiveKeywordFromFile<long>(const std::string&, const std::string&);
template unsigned long readCaseInsensitiveKeywordFromFile<unsigned long>(const std::string&,
                                                                         const std::string&);

std::string readStringAfterInsensitiveKeywordFromFile(const std::string& filename,
                                                      const std::string& keyword) {
  std::string value;
  scanLines(filename, [&](const std::string& line) {
    const std::string::size_type end = endOfInsensitiveKeyword(line, keyword);
    if (end == std::string::npos) return false;
    value = line.substr(end);
    return true;
  });
  return value;
}

std::vector<ElementSelectionLine> readElementSelectionLines(const std::string& filename, const std::string& keyword) {
  std::vector<ElementSelectionLine> lines;
  const std::locale classic = std::locale::classic();
  scanLines(filename, [&](const std::string& originalLine) {
    const std::string line = boost::algorithm::to_lower_copy(originalLine, classic);
    const std::string::size_type end = endOfInsensitiveKeyword(line, keyword);
    if (end == std::string::npos) return false;
    const std::string value = boost::algorithm::trim_copy(line.substr(end), classic);
    std::vector<std::string> words;
    boost::split(words, value, boost::is_any_of(" "), boost::token_compress_off);
    ElementSelectionLine selection;
    selection.element = words.front();
    selection.words = std::set<std::string>(words.begin() + 1, words.end());
    selection.text = boost::algorithm::trim_copy(originalLine, classic);
    const std::string::size_type start = end - keyword.size();
    selection.keywordStandsAlone = start == 0 || std::isspace(static_cast<unsigned char>(line[start - 1]));
    lines.push_back(std::move(selection));
    return false;
  });
  return lines;
}

std::map<std::string, std::set<std::string>> readManualBasisSelection(const std::string& filename,
                                                                       const std::string& keyword) {
  std::map<std::string, std::set<std::string>> selection;
  for (const ElementSelectionLine& line : readElementSelectionLines(filename, keyword))
    selection[line.element] = line.words;
  return selection;
}

template <typename T>
T readKeywordFromFile(const std::string& filename, const std::string& keyword) {
  std::string valueText;
  const bool found = scanLines(filename, [&](const std::string& line) {
    const std::string::size_type end = endOfExactKeyword(line, keyword);
    if (end == std::string::npos) return false;
    valueText = line.substr(end);
    return true;
  });
  if (!found) throw std::runtime_error("unable to read the keyword " + keyword + " from " + filename);
  return valueAfterExactKeyword<T>(valueText);
}
template int readKeywordFromFile<int>(const std::string&, const std::string&);
template double readKeywordFromFile<double>(const std::string&, const std::string&);
template std::string readKeywordFromFile<std::string>(const std::string&, const std::string&);

int readKeywordFromFileAfterSkippingToKeyword(const std::string& filename, const std::string& keyword,
                                              const std::string& skipWord) {
  bool skipped = false;
  std::string valueText;
  const bool found = scanLines(filename, [&](const std::string& line) {
    if (!skipped) {
      skipped = endOfExactKeyword(line, skipWord) != std::string::npos;
      return false;
    }
    const std::string::size_type end = endOfExactKeyword(line, keyword);
    if (end == std::string::npos) return false;
    valueText = line.substr(end);
    return true;
  });
  if (!found) throw std::runtime_error("unable to read the keyword " + keyword + " from " + filename);
  return valueAfterExactKeyword<int>(valueText);
}

std::string readSingleLineFromFile(const std::string& filename, int linenumber) {
  if (linenumber < 1)
    throw std::invalid_argument("linenumber to readSingleLineFromFile must be at least 1, was " +
                                std::to_string(linenumber));
  const std::unique_ptr<std::streambuf> buffer = readingBuffer(filename);
  std::istream stream(buffer.get());
  std::string line;
  for (int skipped = 1; skipped < linenumber; ++skipped) std::getline(stream, line);
  if (!stream.good()) throw std::invalid_argument("linenumber to readSingleLineFromFile was > filesize");
  std::getline(stream, line);
  return line;
}

std::string forwardIfstreamUntilKeyword(std::istream& file, const std::string& keyword) {
  const std::istream::pos_type start = file.tellg();
  std::string line;
  while (file.good()) {
    std::getline(file, line);
    if (!file.good()) break;
    if (endOfExactKeyword(line, keyword) != std::string::npos) return line;
  }
  file.clear();
  if (start != std::istream::pos_type(-1)) file.seekg(start);
  throw std::runtime_error("keyword " + keyword + " not found");
}

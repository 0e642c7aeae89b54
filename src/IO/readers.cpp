#include "IO/readers.h"

#include <algorithm>
#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/find.hpp>
#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/iostreams/device/array.hpp>
#include <boost/iostreams/stream_buffer.hpp>
#include <boost/regex.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <limits>
#include <locale>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "IO/inputFiles.h"
#include "common/keywordList.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "utils/errors.h"
#include "utils/resultWarnings.h"
#include "utils/tervaneCout.h"

std::string controlFileAsString;

namespace {

// The white-space bytes of the classic locale, spelled out so that no locale
// or regex-traits setting can widen them.
const std::string whiteSpaceClass = "[ \\t\\n\\x0B\\f\\r]";
//! the white space within a line
const std::string lineSpaceClass = "[ \\t\\x0B\\f\\r]";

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
  // Blanks and tabs, one or many, separate the words of every line alike: each run
  // becomes one blank, so no reader of a line ever meets a tab.
  const boost::regex blankRun(lineSpaceClass + "+");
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

std::string::size_type endOfKeywordBeginningLine(const std::string& line, const std::string& keyword) {
  const std::vector<std::string> words = wordsOfLine(keyword);
  if (words.empty()) return std::string::npos;
  std::string::size_type at = 0;
  for (const std::string& word : words) {
    while (at < line.size() && isClassicSpace(line[at])) ++at;
    const std::string::size_type end = at + word.size();
    if (end > line.size() || endOfInsensitiveKeyword(line.substr(at, word.size()), word) != word.size()) {
      return std::string::npos;
    }
    // the keyword's word ends where the line's word ends: "cohpsteps=500" is no cohpsteps line
    if (end < line.size() && !isClassicSpace(line[end])) return std::string::npos;
    at = end;
  }
  // a keyword that ends in a blank ("printPAWRealSpaceWavefunction kpoint ") takes it along
  if (isClassicSpace(keyword.back())) {
    if (at >= line.size() || !isClassicSpace(line[at])) return std::string::npos;
    ++at;
  }
  return at;
}

std::string::size_type endOfMarker(const std::string& line, const std::string& marker) {
  if (std::none_of(marker.begin(), marker.end(), isClassicSpace)) {
    const std::string::size_type position = marker.empty() ? std::string::npos : line.find(marker);
    return position == std::string::npos ? position : position + marker.size();
  }
  // The marker's words, and whether white space stands before the first and after the last.
  const std::vector<std::string> words = wordsOfLine(marker);
  if (words.empty()) return std::string::npos;
  const bool spaceBefore = isClassicSpace(marker.front());
  const bool spaceAfter = isClassicSpace(marker.back());
  const auto skipSpace = [&line](std::string::size_type at) {
    const std::string::size_type start = at;
    while (at < line.size() && isClassicSpace(line[at])) ++at;
    return std::make_pair(at, at > start);
  };
  for (std::string::size_type first = line.find(words.front()); first != std::string::npos;
       first = line.find(words.front(), first + 1)) {
    if (spaceBefore && (first == 0 || !isClassicSpace(line[first - 1]))) continue;
    std::string::size_type at = first + words.front().size();
    bool matches = true;
    for (std::size_t w = 1; matches && w < words.size(); ++w) {
      const auto space = skipSpace(at);
      matches = space.second && line.compare(space.first, words[w].size(), words[w]) == 0;
      at = space.first + words[w].size();
    }
    if (matches && spaceAfter) {
      const auto space = skipSpace(at);
      matches = space.second;
      at = space.first;
    }
    if (matches) return at;
  }
  return std::string::npos;
}

namespace {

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

//! one "WARNING: " line for a numeric keyword of the control file whose value is not the number
//! its keyword takes, saying what it counts as; each keyword and text is reported once, since the
//! values are read again and again (also from parallel regions)
void warnOfControlValue(const std::string& keyword, const std::string& value, const std::string& countsAs) {
  if (!firstTimeOf("control value\n" + keyword + "\n" + value)) return;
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

//! the first word of text, white space skipped before it; "" when there is none
std::string firstWordOf(const std::string& text) {
  std::string::size_type start = 0;
  while (start < text.size() && isClassicSpace(text[start])) ++start;
  std::string::size_type end = start;
  while (end < text.size() && !isClassicSpace(text[end])) ++end;
  return text.substr(start, end - start);
}

//! position just after keyword in line when the line is where the file gives the keyword's
//! value: in the control file the line must begin with the keyword (endOfKeywordBeginningLine),
//! in any other file the first occurrence counts; npos otherwise
std::string::size_type endOfKeywordOfValue(const std::string& filename, const std::string& line,
                                           const std::string& keyword) {
  if (filename == controlFilename) return endOfKeywordBeginningLine(line, keyword);
  return endOfInsensitiveKeyword(line, keyword);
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
  const auto unreadable = [](const std::string& why) {
    printWarningLine(controlFilename + " " + why + "; the run goes on as with an empty control file.");
    return std::string();
  };
  if (::stat(controlFilename.c_str(), &status) != 0) {
    const int statError = errno;
    // A link to a file that is gone, or a link loop, is a control file the user meant
    // to give; only a name that holds nothing at all is a run without one.
    struct stat link;
    if (::lstat(controlFilename.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
      return unreadable("is a symbolic link that leads to no file (" + std::string(std::strerror(statError)) + ")");
    if (statError != ENOENT) return unreadable("cannot be read (" + std::string(std::strerror(statError)) + ")");
    return std::string();
  }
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
  // No text holds a NUL byte; a file saved as UTF-16 holds one beside every letter, and
  // none of its lines would hold a keyword.
  if (text.find('\0') != std::string::npos)
    refuseControlFile("is not text: it holds NUL bytes (a file saved as UTF-16, or no text file at all); save it "
                      "as plain text (ASCII or UTF-8)");
  return text;
}

//! the characters that show as a blank but are none, as UTF-8, with their names
struct LookalikeBlank {
  const char* bytes;
  const char* name;
};
const LookalikeBlank lookalikeBlanks[] = {
    {"\xC2\xA0", "U+00A0, a no-break space"},         {"\xE2\x80\xAF", "U+202F, a narrow no-break space"},
    {"\xE2\x80\x80", "U+2000, an en quad"},           {"\xE2\x80\x81", "U+2001, an em quad"},
    {"\xE2\x80\x82", "U+2002, an en space"},          {"\xE2\x80\x83", "U+2003, an em space"},
    {"\xE2\x80\x84", "U+2004, a three-per-em space"}, {"\xE2\x80\x85", "U+2005, a four-per-em space"},
    {"\xE2\x80\x86", "U+2006, a six-per-em space"},   {"\xE2\x80\x87", "U+2007, a figure space"},
    {"\xE2\x80\x88", "U+2008, a punctuation space"},  {"\xE2\x80\x89", "U+2009, a thin space"},
    {"\xE2\x80\x8A", "U+200A, a hair space"},         {"\xE3\x80\x80", "U+3000, an ideographic space"},
    {"\xE2\x80\x8B", "U+200B, a zero-width space"},
};

//! for text that runs on from position end of line with a character that looks like a
//! blank (text pasted from a web page or a document), a sentence naming it; "" otherwise.
//! The quoted line shows such a character as a blank, so the warning would seem wrong.
std::string lookalikeBlankNote(const std::string& line, std::string::size_type end) {
  for (const LookalikeBlank& blank : lookalikeBlanks) {
    if (line.compare(end, std::strlen(blank.bytes), blank.bytes) == 0)
      return std::string(" The character after the keyword is ") + blank.name +
             ", which looks like a blank but is none; type a blank there.";
  }
  return std::string();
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

bool keywordRunsOnInLine(const std::string& line, const std::string& keyword) {
  const std::string::size_type end = endOfInsensitiveKeyword(line, keyword);
  return end != std::string::npos && end < line.size() && !isClassicSpace(line[end]) &&
         !isClassicSpace(keyword.back());
}

namespace {

//! whether the occurrence of keyword that ends at end in line lies within an occurrence of a
//! longer keyword ("BWDF" of "BWDFCOHP", "basisfunctions" of "writeBasisFunctions")
bool partOfLongerKeyword(const std::string& line, const std::string& keyword, std::string::size_type end) {
  const std::string::size_type start = end - keyword.size();
  for (const std::string& other : controlFileKeywords()) {
    if (other.size() <= keyword.size()) continue;
    const std::string::size_type otherEnd = endOfInsensitiveKeyword(line, other);
    if (otherEnd != std::string::npos && otherEnd >= end && otherEnd - other.size() <= start) return true;
  }
  return false;
}

//! whether the keyword reads something from its line (a value, a name, an item), so that a
//! line that is not its own loses what it asks for
bool readsFromItsLine(const ControlKeyword& keyword) { return keyword.takes != ControlKeyword::presence; }

//! whether the keyword reads its value from one line, the first of it
bool readsOneLine(const ControlKeyword& keyword) {
  return keyword.takes == ControlKeyword::values || keyword.takes == ControlKeyword::restOfLine;
}

}  // namespace

void warnOfKeywordsGluedToText() {
  scanLines(controlFilename, [](const std::string& line) {
    const std::string quoted = boost::algorithm::trim_copy(line, std::locale::classic());
    for (const ControlKeyword& entry : controlKeywordTable()) {
      const std::string& keyword = entry.name;
      const std::string::size_type end = endOfInsensitiveKeyword(line, keyword);
      if (end == std::string::npos || partOfLongerKeyword(line, keyword, end)) continue;
      const std::string::size_type start = end - keyword.size();
      if (keywordRunsOnInLine(line, keyword)) {
        const std::string::size_type wordEnd = std::min(line.find(' ', end), line.size());
        // A keyword that reads its values from its line has none here; a switch is on all the same.
        const std::string consequence =
            readsFromItsLine(entry)
                ? "so this line is not read as a " + keyword + " line (a " + keyword +
                      " line begins with the keyword, and a blank or tab separates it from its value)."
                : "so it is read as if nothing followed it on this line (a blank or tab separates a keyword "
                  "from its value).";
        printSummarizedWarningLine("the line \"" + quoted + "\" of " + controlFilename + ": \"" +
                                   line.substr(start, keyword.size()) + "\" runs on into \"" +
                                   line.substr(end, wordEnd - end) + "\" without a blank or tab between them, " +
                                   consequence + lookalikeBlankNote(line, end));
      } else if (readsFromItsLine(entry) && endOfKeywordBeginningLine(line, keyword) == std::string::npos) {
        printSummarizedWarningLine("the line \"" + quoted + "\" of " + controlFilename + " holds \"" +
                                   line.substr(start, keyword.size()) + "\" but does not begin with it, so " +
                                   keyword + " reads nothing from this line (a keyword's values are read from a "
                                   "line that begins with it).");
      }
    }
    return false;
  });
}

void warnOfRepeatedSingleValueKeywords() {
  // Each of these is read from its first line; a later line would be passed over.
  std::vector<const ControlKeyword*> keywords;
  for (const ControlKeyword& entry : controlKeywordTable())
    if (readsOneLine(entry)) keywords.push_back(&entry);
  std::vector<std::string> firstLines(keywords.size());
  scanLines(controlFilename, [&](const std::string& line) {
    for (std::size_t k = 0; k < keywords.size(); ++k) {
      if (endOfKeywordBeginningLine(line, keywords[k]->name) == std::string::npos) continue;
      const std::string text = boost::algorithm::join(wordsOfLine(line), " ");
      if (firstLines[k].empty()) {
        firstLines[k] = text;
      } else if (text != firstLines[k]) {
        printSummarizedWarningLine("the line \"" + text + "\" of " + controlFilename + " is not applied: " +
                                   keywords[k]->name + " is read from its first line alone, \"" + firstLines[k] +
                                   "\"; give one line of it.");
      }
    }
    return false;
  });
}

namespace {

//! the first line of the control file that the keyword begins, into line, and where the keyword
//! ends in it; npos (line untouched) where no line begins with it
std::string::size_type keywordLineOfControlFile(const std::string& keyword, std::string& line) {
  std::string::size_type end = std::string::npos;
  scanLines(controlFilename, [&](const std::string& text) {
    end = endOfKeywordBeginningLine(text, keyword);
    if (end == std::string::npos) return false;
    line = text;
    return true;
  });
  return end;
}

}  // namespace

void warnOfExtraWordsAfterValues() {
  for (const ControlKeyword& shape : controlKeywordTable()) {
    // the words after those a keyword takes are passed over by its reader
    if (shape.takes != ControlKeyword::values) continue;
    // the line the reader takes the value from
    std::string line;
    const std::string::size_type end = keywordLineOfControlFile(shape.name, line);
    if (end == std::string::npos) continue;
    std::string::size_type position = end;
    const auto skipWord = [&line, &position]() {
      while (position < line.size() && isClassicSpace(line[position])) ++position;
      while (position < line.size() && !isClassicSpace(line[position])) ++position;
    };
    // "RealSpaceHamiltonian 2" holds no "layers <n>" and is warned of by its reader
    if (shape.count == 2 && !boost::algorithm::iequals(firstWordOf(line.substr(end)), realSpaceLayersWord,
                                                        std::locale::classic()))
      continue;
    for (std::size_t w = 0; w < shape.count; ++w) skipWord();
    const std::locale classic = std::locale::classic();
    // a word that holds a keyword is that keyword: a switch is on wherever it stands, and a
    // keyword that reads values is warned of as one that does not begin its line
    std::vector<std::string> ignored;
    for (const std::string& word : wordsOfLine(line.substr(position)))
      if (!holdsControlFileKeyword(word)) ignored.push_back(word);
    if (ignored.empty()) continue;
    const std::string extra = boost::algorithm::join(ignored, " ");
    printSummarizedWarningLine("the line \"" + boost::algorithm::trim_copy(line, classic) + "\" of " +
                               controlFilename + " is read as \"" +
                               boost::algorithm::trim_copy(line.substr(0, position), classic) + "\": " +
                               shape.name + " takes " + shape.what + ", and \"" + extra + "\" after it is ignored.");
  }
}

void warnOfKeywordsWithoutTheirValues() {
  for (const ControlKeyword& shape : controlKeywordTable()) {
    if (shape.takes != ControlKeyword::values) continue;
    // BWDF's width may be left out by design, and an unreadable basisRotation is warned of by
    // its reader; "RealSpaceOverlap" alone asks for layer 0
    if (shape.name == bwdfKeyword || shape.count > 2) continue;
    std::string line;
    const std::string::size_type end = keywordLineOfControlFile(shape.name, line);
    if (end == std::string::npos) continue;
    const std::size_t words = wordsOfLine(line.substr(end)).size();
    // a line that stops after the keyword (or after "layers") would give it nothing to read,
    // and its default would hold in silence
    if (words == 0 && shape.count == 1) {
      printSummarizedWarningLine("the line \"" + boost::algorithm::trim_copy(line, std::locale::classic()) + "\" of " +
                                 controlFilename + " gives " + shape.name + " no value: " + shape.name + " takes " +
                                 shape.what + ", so its default holds.");
    } else if (words == 1 && shape.count == 2 &&
               boost::algorithm::iequals(firstWordOf(line.substr(end)), realSpaceLayersWord, std::locale::classic())) {
      printSummarizedWarningLine("the line \"" + boost::algorithm::trim_copy(line, std::locale::classic()) + "\" of " +
                                 controlFilename + " gives no number after \"" + realSpaceLayersWord + "\": " +
                                 shape.name + " takes " + shape.what + ", so its default holds (" +
                                 realSpaceLayersWord + " 0).");
    }
  }
}

std::unique_ptr<std::streambuf> readingBuffer(const std::string& filename) {
  if (filename == controlFilename) {
    using ArrayBuffer = boost::iostreams::stream_buffer<boost::iostreams::array_source>;
    return std::make_unique<ArrayBuffer>(controlFileAsString.data(), controlFileAsString.size());
  }
  refuseSpecialInputFile(filename);
  auto buffer = std::make_unique<std::filebuf>();
  if (buffer->open(filename, std::ios::in | std::ios::binary)) refuseTextOfNulBytes(*buffer, filename);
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
    const std::string::size_type end = endOfKeywordOfValue(filename, line, keyword);
    if (end == std::string::npos) return false;
    value = line.substr(end);
    return true;
  });
  if (!found) throw std::runtime_error("unable to read the keyword " + keyword + " from " + filename);
  if (value.empty())
    throw std::runtime_error("unable to read the value to keyword " + keyword + " from " + filename);
  if constexpr (!std::is_same<T, std::string>::value) {
    if (filename == controlFilename) {
      const double number = controlNumberOfWord(keyword, firstWordOf(value), std::is_integral<T>::value);
      if (controlNumberFits<T>(number)) return static_cast<T>(number);
      // a count beyond the type, however it is written, is none that the type can hold
      warnOfValueWithoutNumber(keyword, firstWordOf(value));
      return T(0);
    }
  }
  return stringToValues<T>(value);
}
template std::string readCaseInsensitiveKeywordFromFile<std::string>(const std::string&, const std::string&);
template double readCaseInsensitiveKeywordFromFile<double>(const std::string&, const std::string&);
template int readCaseInsensitiveKeywordFromFile<int>(const std::string&, const std::string&);
template long readCaseInsensitiveKeywordFromFile<long>(const std::string&, const std::string&);
template unsigned long readCaseInsensitiveKeywordFromFile<unsigned long>(const std::string&,
                                                                         const std::string&);

ControlNumber readControlNumberWord(const std::string& word, bool count) {
  ControlNumber read;
  if (word.empty() || numberPrefixLength(word, 0, true, true) != word.size()) return read;
  // from_chars takes no plus sign; the sign is the minus or none
  const char* first = word.data() + (word.front() == '+' ? 1 : 0);
  const char* const last = word.data() + word.size();
  double value = 0.0;
  const std::from_chars_result result = std::from_chars(first, last, value);
  if (result.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: an exponent that is negative makes it tiny,
    // anything else (a positive exponent, a thousand digits) makes it huge.
    const std::string::size_type exponent = word.find_first_of("eE");
    const bool tiny = exponent != std::string::npos && exponent + 1 < word.size() && word[exponent + 1] == '-';
    const bool negative = word.front() == '-';
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    if (negative) value = -value;
  } else if (result.ec != std::errc() || result.ptr != last) {
    return read;
  }
  read.kind = ControlNumber::number;
  read.value = value;
  if (count && std::isfinite(value) && value != std::trunc(value)) {
    read.kind = ControlNumber::wholePart;
    read.value = std::trunc(value);
  }
  return read;
}

double controlNumberOfWord(const std::string& keyword, const std::string& word, bool count) {
  const ControlNumber read = readControlNumberWord(word, count);
  if (read.kind == ControlNumber::noNumber) {
    // as the warning says: the digits before a slip ("-5" of "-5.O") are not the number meant
    warnOfValueWithoutNumber(keyword, word);
  } else if (read.kind == ControlNumber::wholePart) {
    std::ostringstream whole;
    whole.imbue(std::locale::classic());
    whole << std::setprecision(17) << read.value;
    warnOfValueNotWhole(keyword, word, whole.str());
  }
  return read.value;
}

std::string controlNumberText(double value) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  if (std::isfinite(value) && std::abs(value) < 1e15 && value == std::trunc(value)) {
    text << static_cast<long long>(value);
  } else {
    text << value;
  }
  return text.str();
}

std::optional<double> controlNumberOfKeyword(const std::string& keyword, bool count) {
  const std::string value = readStringAfterInsensitiveKeywordFromFile(controlFilename, keyword);
  const std::string word = firstWordOf(value);
  if (word.empty()) return std::nullopt;
  return controlNumberOfWord(keyword, word, count);
}

std::string controlLineOfKeyword(const std::string& keyword) {
  std::string found;
  scanLines(controlFilename, [&](const std::string& line) {
    if (endOfKeywordBeginningLine(line, keyword) == std::string::npos) return false;
    found = boost::algorithm::trim_copy(line, std::locale::classic());
    return true;
  });
  return found;
}

std::string readStringAfterInsensitiveKeywordFromFile(const std::string& filename,
                                                      const std::string& keyword) {
  std::string value;
  scanLines(filename, [&](const std::string& line) {
    const std::string::size_type end = endOfKeywordOfValue(filename, line, keyword);
    if (end == std::string::npos) return false;
    value = line.substr(end);
    return true;
  });
  return value;
}

std::vector<std::string> wordsOfLine(const std::string& text) {
  std::vector<std::string> words;
  for (std::string::size_type i = 0; i < text.size();) {
    while (i < text.size() && isClassicSpace(text[i])) ++i;
    const std::string::size_type start = i;
    while (i < text.size() && !isClassicSpace(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

std::vector<ElementSelectionLine> readElementSelectionLines(const std::string& filename, const std::string& keyword) {
  std::vector<ElementSelectionLine> lines;
  const std::locale classic = std::locale::classic();
  scanLines(filename, [&](const std::string& originalLine) {
    const std::string line = boost::algorithm::to_lower_copy(originalLine, classic);
    const std::string::size_type end = endOfKeywordOfValue(filename, line, keyword);
    if (end == std::string::npos) return false;
    const std::string value = boost::algorithm::trim_copy(line.substr(end), classic);
    const std::vector<std::string> words = wordsOfLine(value);
    ElementSelectionLine selection;
    if (!words.empty()) selection.element = words.front();
    if (!words.empty()) selection.words = std::set<std::string>(words.begin() + 1, words.end());
    selection.text = boost::algorithm::trim_copy(originalLine, classic);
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
    const std::string::size_type end = endOfMarker(line, keyword);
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

std::vector<std::string> textsAfterMarker(const std::string& filename, const std::string& marker) {
  std::vector<std::string> texts;
  scanLines(filename, [&](const std::string& line) {
    const std::string::size_type end = endOfMarker(line, marker);
    if (end != std::string::npos) texts.push_back(line.substr(end));
    return false;
  });
  return texts;
}

int readKeywordFromFileAfterSkippingToKeyword(const std::string& filename, const std::string& keyword,
                                              const std::string& skipWord) {
  bool skipped = false;
  std::string valueText;
  const bool found = scanLines(filename, [&](const std::string& line) {
    if (!skipped) {
      skipped = endOfMarker(line, skipWord) != std::string::npos;
      return false;
    }
    const std::string::size_type end = endOfMarker(line, keyword);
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
    if (endOfMarker(line, keyword) != std::string::npos) return line;
  }
  file.clear();
  if (start != std::istream::pos_type(-1)) file.seekg(start);
  throw std::runtime_error("keyword " + keyword + " not found");
}

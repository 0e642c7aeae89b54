#pragma once
// Keyword queries on the control file "tervanein" and on the text files of the
// DFT programs.
//
// The control file is read once, normalised (line ends, comments, blank lines;
// every run of blanks and tabs within a line becomes one blank) and kept in
// controlFileAsString. A control-file keyword
// is present when any line contains it, letters compared without regard to
// case. Its line is the first line whose first word is the keyword (a keyword of
// two words, the plot requests, is the first two words), and its value is the
// rest of that line; common/keywordList.h says what each keyword takes. Given any
// other file name the same queries read that file unchanged, the value following
// the first occurrence of the keyword.
//
// The lookups in the DFT programs' output match their markers byte for byte.
//
// Every query builds its own stream over the read-only control text, so all of
// them may run concurrently inside parallel regions once readControlFileToMemory
// has run.

#include <cstdint>
#include <istream>
#include <limits>
#include <locale>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <streambuf>
#include <string>
#include <type_traits>
#include <vector>

//! the normalised control file: lines separated by a single line feed; empty
//! until readControlFileToMemory, read-only afterwards
extern std::string controlFileAsString;

//! the largest control file a run reads, bytes
constexpr std::uintmax_t largestControlFileSize = std::uintmax_t(10) << 20;

//! reads "tervanein" from the working directory, normalises it and appends it to
//! controlFileAsString; a missing file leaves the text empty, and so does one that
//! cannot be read (a folder, no permission, a symbolic link that leads to no file),
//! with a "WARNING: " line; a control file
//! that is no regular file (a FIFO, a device) or larger than largestControlFileSize
//! is refused with an "ERROR: " line and ReportedError
void readControlFileToMemory();

//! position just after the first occurrence of keyword in line, letters compared without
//! regard to case (the rule by which a line holds a keyword); npos when there is none (an
//! empty keyword never occurs)
std::string::size_type endOfInsensitiveKeyword(const std::string& line, const std::string& keyword);

//! position just after the keyword's words when they are the first words of line, each
//! compared without regard to case and ending at a blank, a tab or the line end (a keyword that
//! ends in a blank takes the blank after its last word along): the rule by
//! which a line is a line of the keyword ("cohpsteps 400" is, "cohpsteps=500", "BWDFCOHP" for
//! BWDF and "skipDOS cohpsteps 400" are not); npos otherwise
std::string::size_type endOfKeywordBeginningLine(const std::string& line, const std::string& keyword);

//! position just after the first occurrence of marker in line, letters compared exactly and
//! every run of white space in marker matching a run of any white space in line (space,
//! tab, CR, LF: "<i name" is "<i\tname", as XML has it); npos when there is none (an
//! empty marker never occurs)
std::string::size_type endOfMarker(const std::string& line, const std::string& marker);

//! one "WARNING: " line for every non-empty line of the normalised control file that
//! holds no control-file keyword: no query ever reads such a line
void warnOfControlLinesWithoutKeyword();

//! whether keyword, where it first occurs in line (letters compared without regard to
//! case), runs on into more text instead of ending at a blank, a tab or the line end
//! ("cohpsteps=500", "useDecimalPlaces8"); a keyword that ends in a blank never does.
//! Such a line is no line of that keyword (endOfKeywordBeginningLine).
bool keywordRunsOnInLine(const std::string& line, const std::string& keyword);

//! one "WARNING: " line, repeated in the end-of-run summary, for every control-file
//! keyword that runs on into more text (keywordRunsOnInLine) other than a longer keyword
//! ("BWDF" of "BWDFCOHP"), quoting its line: the keyword takes no value from that line;
//! and for every keyword that reads a value from its line and stands in a line that does
//! not begin with it ("skipDOS cohpsteps 400"): that line gives it nothing
void warnOfKeywordsGluedToText();

//! one "WARNING: " line, repeated in the end-of-run summary, for every later line of a
//! keyword that reads a value from its one line (cohpsteps, BWDF, saveProjectionToFile, ...)
//! that differs from its first line, quoting both: only the first line is read
void warnOfRepeatedSingleValueKeywords();

//! one "WARNING: " line, repeated in the end-of-run summary, for a keyword that takes a
//! fixed number of values (cohpsteps, BWDF, basisRotation, RealSpaceOverlap layers <n>, ...)
//! whose line goes on with more words: they are not read
void warnOfExtraWordsAfterValues();

//! one "WARNING: " line, repeated in the end-of-run summary, for a keyword that takes a value
//! (cohpsteps, overlapCutOffRadius, ..., the n of "RealSpaceOverlap layers <n>") whose line
//! stops before it: the keyword's default holds
void warnOfKeywordsWithoutTheirValues();

//! a stream buffer of the caller's own over controlFileAsString (read in place)
//! when filename is "tervanein", else over the raw bytes of the named file;
//! a file that cannot be opened gives a buffer that delivers no bytes
std::unique_ptr<std::streambuf> readingBuffer(const std::string& filename);

//! true when some line of the file contains the keyword (case-insensitive);
//! an empty keyword is never found
bool checkForInsensitiveKeywordInFile(const std::string& filename, const std::string& keyword);

//! the value (rest of the line, not trimmed) after the keyword on its line (in the control
//! file the first line that begins with it, elsewhere the first that contains it), converted
//! by stringToValues; T is std::string, double, int, long (64-bit counts that must not wrap)
//! or unsigned long. Throws std::runtime_error when the keyword has no line or when it ends
//! its line. The first word of a numeric value of the control file is
//! read by controlNumberOfWord (no number counts as 0, a count with a fraction as its
//! whole part, each with a warning); a count beyond the type counts as 0, with a warning.
template <typename T>
T readCaseInsensitiveKeywordFromFile(const std::string& filename, const std::string& keyword);

//! a word of the control file read as a number by the rule of docs/guide.md: the whole
//! word is a decimal number (a sign, digits with at most one decimal point, an exponent)
//! or it is no number ("-5.O", "2,5", "0x10", "inf", "1_000", "--3", ".")
struct ControlNumber {
  //! number: the word as written; wholePart: a count written with a fraction, cut to its
  //! whole part; noNumber: the word is no number and counts as 0
  enum Kind { number, wholePart, noNumber } kind = noNumber;
  //! the value; a number beyond the doubles (1e400) is infinite with its sign, so that
  //! every range refuses it
  double value = 0.0;
};

//! word (no blanks) read by that rule; count: the keyword takes a whole number, and one
//! written as a real number is that number ("1e1" is 10, "7.5" counts as 7)
ControlNumber readControlNumberWord(const std::string& word, bool count);

//! whether value, a number of the control file, is one the arithmetic type T holds: any for a
//! floating-point type, one within the type's range for an integer type
template <typename T>
bool controlNumberFits(double value) {
  return std::is_floating_point<T>::value || (value > static_cast<double>(std::numeric_limits<T>::min()) - 1.0 &&
                                              value < static_cast<double>(std::numeric_limits<T>::max()) + 1.0);
}

//! the value of a numeric word of the control file after keyword, read by readControlNumberWord;
//! a word that is no number counts as 0, and a count with a fraction as its whole part,
//! each with one "WARNING: " line (once per keyword and word) that quotes it
double controlNumberOfWord(const std::string& keyword, const std::string& word, bool count);

//! a number of the control file as messages show it: whole numbers in full, others in %g
std::string controlNumberText(double value);

//! the first word after keyword on its control-file line, read by controlNumberOfWord; none
//! when the keyword has no line ("BWDFCOHP" is none of "BWDF") or nothing follows it
std::optional<double> controlNumberOfKeyword(const std::string& keyword, bool count);

//! the control-file line of keyword, trimmed, as messages quote it; "" when it has none
std::string controlLineOfKeyword(const std::string& keyword);

//! the value (rest of the line, not trimmed, possibly empty) after the keyword on its line
//! (as readCaseInsensitiveKeywordFromFile finds it); "" when it has none
std::string readStringAfterInsensitiveKeywordFromFile(const std::string& filename,
                                                      const std::string& keyword);

//! the words of a line: blanks and tabs (any white space), one or many, separate them;
//! none for a line of white space alone
std::vector<std::string> wordsOfLine(const std::string& text);

//! one line of a keyword that names an element and words for it ("basisfunctions",
//! "createFatband")
struct ElementSelectionLine {
  //! the first word after the keyword, lower case; empty when nothing follows it
  std::string element;
  //! the further words, lower case
  std::set<std::string> words;
  //! the line as the control file holds it (comments and extra blanks removed)
  std::string text;
};

//! the lines of the keyword, in file order: in the control file every line that begins with
//! it (endOfKeywordBeginningLine), elsewhere every line that holds it
std::vector<ElementSelectionLine> readElementSelectionLines(const std::string& filename, const std::string& keyword);

//! one entry per line of the keyword (as readElementSelectionLines finds them; lines lowered): the first word after
//! it is the key, the further words its set; a later line replaces the set of
//! an earlier one with the same key
std::map<std::string, std::set<std::string>> readManualBasisSelection(const std::string& filename,
                                                                       const std::string& keyword);

//! reads one value and fails the stream unless it is what the control file's rule of
//! numbers makes of the next word (readControlNumberWord): a number whole ("2,5", "-5.O"
//! are none), for an integer type a whole number within the type; a string is the next word
template <typename T>
std::istream& readWholeValue(std::istream& stream, T& value) {
  if constexpr (std::is_arithmetic<T>::value) {
    std::string word;
    if (!(stream >> word)) return stream;
    const ControlNumber read = readControlNumberWord(word, std::is_integral<T>::value);
    if (read.kind != ControlNumber::number || !controlNumberFits<T>(read.value)) {
      stream.setstate(std::ios::failbit);
    } else {
      value = static_cast<T>(read.value);
    }
  } else {
    stream >> value;
  }
  return stream;
}

//! text unchanged; for double, int and unsigned long the leading number of the
//! text (blanks skipped, the rest ignored), 0 when none can be read
template <typename T>
T stringToValues(const std::string& text);

//! the value after the marker (case-sensitive, as endOfMarker finds it) on the first line
//! that holds it:
//! for int and double its leading number (0 when none), for std::string its
//! first word ("" when none). Throws std::runtime_error when no line holds it.
template <typename T>
T readKeywordFromFile(const std::string& filename, const std::string& keyword);

//! the rest of every line of the file that holds the marker (as endOfMarker finds it), after
//! the marker, in file order: a field a program writes once is refused when this holds more
std::vector<std::string> textsAfterMarker(const std::string& filename, const std::string& marker);

//! like readKeywordFromFile for an int, but only lines after the first line
//! holding skipWord are searched
int readKeywordFromFileAfterSkippingToKeyword(const std::string& filename,
                                              const std::string& keyword,
                                              const std::string& skipWord);

//! line number linenumber (counted from 1) of the file, unchanged; throws
//! std::invalid_argument when the file has no such line
std::string readSingleLineFromFile(const std::string& filename, int linenumber);

//! advances the stream past the next line that holds the marker (as endOfMarker finds it)
//! and returns that line; when none does (a last line without line end is not
//! looked at) the stream is cleared, put back where it stood and
//! std::runtime_error "keyword " + keyword + " not found" is thrown
std::string forwardIfstreamUntilKeyword(std::istream& file, const std::string& keyword);

#pragma once
// Keyword queries on the control file "tervanein" and on the text files of the
// DFT programs.
//
// The control file is read once, normalised (line ends, comments, blank lines,
// runs of white space) and kept in controlFileAsString. A control-file keyword
// is present when any line contains it, letters compared without regard to
// case; its value is the rest of the first line that holds it. Given any other
// file name the same queries read that file unchanged.
//
// The lookups in the DFT programs' output match their markers byte for byte.
//
// Every query builds its own stream over the read-only control text, so all of
// them may run concurrently inside parallel regions once readControlFileToMemory
// has run.

#include <cstdint>
#include <istream>
#include <locale>
#include <map>
#include <memory>
#include <set>
#include <streambuf>
#include <string>
#include <vector>

//! the normalised control file: lines separated by a single line feed; empty
//! until readControlFileToMemory, read-only afterwards
extern std::string controlFileAsString;

//! the largest control file a run reads, bytes
constexpr std::uintmax_t largestControlFileSize = std::uintmax_t(10) << 20;

//! reads "tervanein" from the working directory, normalises it and appends it to
//! controlFileAsString; a missing file leaves the text empty, and so does one that
//! cannot be read (a folder, no permission), with a "WARNING: " line; a control file
//! that is no regular file (a FIFO, a device) or larger than largestControlFileSize
//! is refused with an "ERROR: " line and ReportedError
void readControlFileToMemory();

//! position just after the first occurrence of keyword in line, letters compared without
//! regard to case (the rule by which a line holds a keyword); npos when there is none (an
//! empty keyword never occurs)
std::string::size_type endOfInsensitiveKeyword(const std::string& line, const std::string& keyword);

//! one "WARNING: " line for every non-empty line of the normalised control file that
//! holds no control-file keyword: no query ever reads such a line
void warnOfControlLinesWithoutKeyword();

//! a stream buffer of the caller's own over controlFileAsString (read in place)
//! when filename is "tervanein", else over the raw bytes of the named file;
//! a file that cannot be opened gives a buffer that delivers no bytes
std::unique_ptr<std::streambuf> readingBuffer(const std::string& filename);

//! true when some line of the file contains the keyword (case-insensitive);
//! an empty keyword is never found
bool checkForInsensitiveKeywordInFile(const std::string& filename, const std::string& keyword);

//! the value (rest of the line, not trimmed) after the keyword on the first line
//! that contains it, converted by stringToValues; T is std::string, double, int,
//! long (64-bit counts that must not wrap) or unsigned long. Throws std::runtime_error when no line contains the keyword
//! or when it ends its line. A numeric value of the control file whose first word is
//! not, whole, a number of the type ("-5.O", "400.7" for a count) is 0, with a
//! "WARNING: " line that says so.
template <typename T>
T readCaseInsensitiveKeywordFromFile(const std::string& filename, const std::string& keyword);

//! the value (rest of the line, not trimmed, possibly empty) after the keyword
//! on the first line that contains it; "" when no line does
std::string readStringAfterInsensitiveKeywordFromFile(const std::string& filename,
                                                      const std::string& keyword);

//! one line of a keyword that names an element and words for it ("basisfunctions",
//! "createFatband")
struct ElementSelectionLine {
  //! the first word after the keyword, lower case; empty when nothing follows it
  std::string element;
  //! the further words, lower case
  std::set<std::string> words;
  //! the line as the control file holds it (comments and extra blanks removed)
  std::string text;
  //! the keyword begins the line or follows a blank, rather than ending a longer
  //! keyword ("writeBasisFunctions")
  bool keywordStandsAlone = false;
};

//! the lines holding the keyword (letters compared without regard to case), in file order
std::vector<ElementSelectionLine> readElementSelectionLines(const std::string& filename, const std::string& keyword);

//! one entry per line holding the keyword (lines lowered): the first word after
//! it is the key, the further words its set; a later line replaces the set of
//! an earlier one with the same key
std::map<std::string, std::set<std::string>> readManualBasisSelection(const std::string& filename,
                                                                       const std::string& keyword);

//! reads one value by formatted extraction and fails the stream unless the value ends
//! at white space or at the end of the text: a number with trailing text ("2,5",
//! "-5.O") is no number, rather than the digits before the slip
template <typename T>
std::istream& readWholeValue(std::istream& stream, T& value) {
  // A value that ends the text has set eofbit already, and a peek then would fail the stream.
  if ((stream >> value) && !stream.eof()) {
    const std::istream::int_type next = stream.peek();
    if (next != std::istream::traits_type::eof() && !std::isspace(static_cast<char>(next), std::locale::classic()))
      stream.setstate(std::ios::failbit);
  }
  return stream;
}

//! text unchanged; for double, int and unsigned long the leading number of the
//! text (blanks skipped, the rest ignored), 0 when none can be read
template <typename T>
T stringToValues(const std::string& text);

//! the value after the marker (case-sensitive) on the first line that holds it:
//! for int and double its leading number (0 when none), for std::string its
//! first word ("" when none). Throws std::runtime_error when no line holds it.
template <typename T>
T readKeywordFromFile(const std::string& filename, const std::string& keyword);

//! like readKeywordFromFile for an int, but only lines after the first line
//! holding skipWord are searched
int readKeywordFromFileAfterSkippingToKeyword(const std::string& filename,
                                              const std::string& keyword,
                                              const std::string& skipWord);

//! line number linenumber (counted from 1) of the file, unchanged; throws
//! std::invalid_argument when the file has no such line
std::string readSingleLineFromFile(const std::string& filename, int linenumber);

//! advances the stream past the next line that holds the marker (case-sensitive)
//! and returns that line; when none does (a last line without line end is not
//! looked at) the stream is cleared, put back where it stood and
//! std::runtime_error "keyword " + keyword + " not found" is thrown
std::string forwardIfstreamUntilKeyword(std::istream& file, const std::string& keyword);

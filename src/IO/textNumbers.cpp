#include "IO/textNumbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace {

//! the characters that separate numbers in a stream of the classic locale
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

//! true when [first, last) is a decimal number without a plus sign: a minus sign or none,
//! digits with at most one decimal point (one digit at least), an exponent or none
bool isPlainDecimal(const char* first, const char* last) {
  const char* p = first;
  if (p != last && *p == '-') ++p;
  std::size_t digits = 0;
  while (p != last && isDigit(*p)) ++p, ++digits;
  if (p != last && *p == '.') {
    ++p;
    while (p != last && isDigit(*p)) ++p, ++digits;
  }
  if (digits == 0) return false;
  if (p != last && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p != last && (*p == '+' || *p == '-')) ++p;
    if (p == last || !isDigit(*p)) return false;
    while (p != last && isDigit(*p)) ++p;
  }
  return p == last;
}

//! the first count numbers of text into numbers when each of them is a plain decimal number
//! whose value is a finite double away from underflow, the way the data files write them;
//! false otherwise. For such numbers a stream reads exactly the same correctly rounded
//! values, several times slower (the radial tables of a data set are most of its reading).
bool readPlainNumbers(const std::string& text, std::size_t count, std::vector<double>& numbers) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (numbers.size() < count) {
    while (p != end && isBlank(*p)) ++p;
    const char* tokenEnd = p;
    while (tokenEnd != end && !isBlank(*tokenEnd)) ++tokenEnd;
    if (p == tokenEnd || !isPlainDecimal(p, tokenEnd)) return false;
    double value = 0.0;
    const std::from_chars_result result = std::from_chars(p, tokenEnd, value);
    if (result.ec != std::errc() || result.ptr != tokenEnd) return false;
    numbers.push_back(value);
    p = tokenEnd;
  }
  return true;
}

//! value of a word that holds one number and nothing else, by the stream's rules; the
//! exponent letter D or d of Fortran programs counts as E. False when the word holds
//! anything more or other.
bool readNumberWordAsStream(std::string word, double& value) {
  const std::size_t exponent = word.find_first_of("Dd");
  if (exponent != std::string::npos && exponent > 0 && (isDigit(word[exponent - 1]) || word[exponent - 1] == '.')) {
    word[exponent] = 'E';
  }
  std::istringstream stream(word);
  if (!(stream >> value)) return false;
  return stream.peek() == std::char_traits<char>::eof();
}

}  // namespace

std::size_t countWords(const std::string& text) {
  std::size_t words = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!isBlank(text[i]) && (i == 0 || isBlank(text[i - 1]))) ++words;
  }
  return words;
}

std::vector<double> writtenRoundings(const std::string& text) {
  std::vector<double> roundings;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (true) {
    while (p != end && isBlank(*p)) ++p;
    if (p == end) break;
    // The mantissa's digits from its first non-zero one: a value whose leading digit is d
    // and that has n of them is rounded by at most 0.5 unit in its last place, which is at
    // most 0.5 * 10^(1-n) of the value.
    int significant = 0;
    for (; p != end && !isBlank(*p) && *p != 'e' && *p != 'E' && *p != 'd' && *p != 'D'; ++p) {
      if (isDigit(*p) && (significant > 0 || *p != '0')) ++significant;
    }
    while (p != end && !isBlank(*p)) ++p;
    roundings.push_back(significant > 0 ? 0.5 * std::pow(10.0, 1 - significant) : 0.0);
  }
  return roundings;
}

std::vector<double> writtenHalfUnits(const std::string& text) {
  std::vector<double> halfUnits;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (true) {
    while (p != end && isBlank(*p)) ++p;
    if (p == end) break;
    int decimals = 0;
    bool afterPoint = false;
    for (; p != end && !isBlank(*p) && *p != 'e' && *p != 'E' && *p != 'd' && *p != 'D'; ++p) {
      if (*p == '.') afterPoint = true;
      if (afterPoint && isDigit(*p)) ++decimals;
    }
    long exponent = 0;
    if (p != end && !isBlank(*p)) {
      const char* const first = ++p;
      while (p != end && !isBlank(*p)) ++p;
      // A word whose exponent is no whole number is not a number; the reader refuses it.
      if (std::from_chars(first + (first != p && *first == '+'), p, exponent).ec != std::errc()) exponent = 0;
    }
    // Beyond the range of a double's exponents the unit is 0 or infinite either way.
    const long clamped = std::max(-400L, std::min(400L, exponent - decimals));
    halfUnits.push_back(0.5 * std::pow(10.0, static_cast<double>(clamped)));
  }
  return halfUnits;
}

std::vector<double> readNumbersFromText(const std::string& text, std::size_t count,
                                        const std::string& where) {
  // Every number takes a character and a separator: a count beyond that is damage and must
  // not size anything.
  const std::size_t room = text.size() / 2 + 1;
  if (count > room) {
    throw std::runtime_error(where + ": expected " + std::to_string(count) + " numbers, but the text of " +
                             std::to_string(text.size()) + " characters holds at most " + std::to_string(room));
  }
  std::vector<double> numbers;
  numbers.reserve(count);
  if (readPlainNumbers(text, count, numbers)) return numbers;
  // Anything else takes the stream's own rules (signs, overflow, what a number is), one
  // whole word at a time: "3.5355D-01" is not 3.5355 followed by something else.
  numbers.clear();
  std::istringstream stream(text);
  std::string word;
  double value = 0.0;
  while (numbers.size() < count && stream >> word) {
    if (!readNumberWordAsStream(word, value)) {
      throw std::runtime_error(where + ": \"" + word + "\" is not a number (number " +
                               std::to_string(numbers.size() + 1) + " of " + std::to_string(count) + ")");
    }
    numbers.push_back(value);
  }
  if (numbers.size() < count) {
    throw std::runtime_error(where + ": expected " + std::to_string(count) + " numbers, found " +
                       std::to_string(numbers.size()));
  }
  return numbers;
}

namespace {
// Reads one value of type T that must fill the whole text apart from blanks.
template <typename T>
bool readWholeText(const std::string& text, T& value) {
  std::istringstream stream(text);
  if (!(stream >> value)) return false;
  stream >> std::ws;
  return stream.eof();
}
}  // namespace

bool readNumberWord(const std::string& word, double& value) { return readNumberWordAsStream(word, value); }

std::vector<double> readExactNumbersFromText(const std::string& text, std::size_t count, const std::string& where) {
  std::vector<double> numbers = readNumbersFromText(text, count, where);
  std::istringstream stream(text);
  std::string word;
  for (std::size_t i = 0; i < count && stream >> word; ++i) {
  }
  if (stream >> word) {
    throw std::runtime_error(where + " holds more than the " + std::to_string(count) +
                             (count == 1 ? " number" : " numbers") + " it has: \"" + word + "\" follows");
  }
  return numbers;
}

double readSingleNumberFromText(const std::string& text, const std::string& where) {
  std::string word;
  double value = 0.0;
  if (!readWholeText(text, word) || !readNumberWordAsStream(word, value)) {
    throw std::runtime_error(where + ": \"" + text + "\" is not a number");
  }
  return value;
}

int readSingleIntegerFromText(const std::string& text, const std::string& where) {
  int value = 0;
  if (!readWholeText(text, value)) throw std::runtime_error(where + ": \"" + text + "\" is not an integer");
  return value;
}

bool wholeNumberOfIntRange(double value, int& result) {
  if (!(value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()) ||
      value != std::trunc(value)) {
    return false;
  }
  result = static_cast<int>(value);
  return true;
}

bool readSingleBooleanFromText(const std::string& text, const std::string& where) {
  std::string word;
  if (readWholeText(text, word)) {
    if (word == "true" || word == "1") return true;
    if (word == "false" || word == "0") return false;
  }
  throw std::runtime_error(where + ": \"" + text + "\" is neither true nor false");
}

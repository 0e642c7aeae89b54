#include "IO/textNumbers.h"

#include <sstream>

#include <stdexcept>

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
  std::istringstream stream(text);
  double value = 0.0;
  while (numbers.size() < count && stream >> value) numbers.push_back(value);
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

double readSingleNumberFromText(const std::string& text, const std::string& where) {
  double value = 0.0;
  if (!readWholeText(text, value)) throw std::runtime_error(where + ": \"" + text + "\" is not a number");
  return value;
}

int readSingleIntegerFromText(const std::string& text, const std::string& where) {
  int value = 0;
  if (!readWholeText(text, value)) throw std::runtime_error(where + ": \"" + text + "\" is not an integer");
  return value;
}

bool readSingleBooleanFromText(const std::string& text, const std::string& where) {
  std::string word;
  if (readWholeText(text, word)) {
    if (word == "true" || word == "1") return true;
    if (word == "false" || word == "0") return false;
  }
  throw std::runtime_error(where + ": \"" + text + "\" is neither true nor false");
}

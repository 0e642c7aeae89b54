#pragma once
// Splitting the text files the program writes: into lines, a line into its blank-separated
// words or into the numbers it holds.

#include <sstream>
#include <string>
#include <vector>

//! the lines of text, without their line ends
inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) lines.push_back(line);
  return lines;
}

//! the blank-separated words of line
inline std::vector<std::string> wordsOf(const std::string& line) {
  std::istringstream stream(line);
  std::vector<std::string> words;
  std::string word;
  while (stream >> word) words.push_back(word);
  return words;
}

//! the numbers at the start of line, up to the first word that is not one
inline std::vector<double> numbersOf(const std::string& line) {
  std::istringstream stream(line);
  std::vector<double> numbers;
  double value = 0.0;
  while (stream >> value) numbers.push_back(value);
  return numbers;
}

/*
 * Joins words as prose, with commas between them and "and" before the last.
 */
#include "utils/wordLists.h"

std::string listedInWords(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // For {"a","b","c"}: i=1 adds ", " and i=2 adds " and ", giving "a, b and c".
    if (i > 0) text += i + 1 == words.size() ? " and " : ", ";
    text += words[i];
  }
  return text;
}

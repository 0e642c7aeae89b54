#include "IO/PwInputFile.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/regex.hpp>

#include <cctype>
#include <fstream>
#include <locale>
#include <sstream>
#include <stdexcept>

#include "IO/inputFiles.h"

namespace {
// The cards pw.x knows: a line whose first word is one of them ends the card before it.
const char* const cardNames[] = {"ATOMIC_SPECIES", "ATOMIC_POSITIONS", "K_POINTS", "CELL_PARAMETERS",
                                 "OCCUPATIONS", "CONSTRAINTS", "ATOMIC_VELOCITIES", "ATOMIC_FORCES",
                                 "ADDITIONAL_K_POINTS", "SOLVENTS", "HUBBARD"};

std::string firstWord(const std::string& line) {
  std::istringstream words(line);
  std::string word;
  words >> word;
  return word;
}

// The name a line starts with, letters and underscores only: "ATOMIC_POSITIONS{crystal}" is
// the card ATOMIC_POSITIONS with its unit in braces.
std::string leadingName(const std::string& line) {
  const std::string trimmed = boost::algorithm::trim_left_copy(line);
  std::size_t end = 0;
  while (end < trimmed.size() && (std::isalpha(static_cast<unsigned char>(trimmed[end])) || trimmed[end] == '_')) ++end;
  return trimmed.substr(0, end);
}

bool isCardHeader(const std::string& line) {
  const std::string word = boost::algorithm::to_upper_copy(leadingName(line), std::locale::classic());
  for (const char* name : cardNames) {
    if (word == name) return true;
  }
  return false;
}

// Blank lines and lines that start with "!" or "#" carry nothing for pw.x's card reader.
bool isEmptyCardLine(const std::string& line) {
  const std::string trimmed = boost::algorithm::trim_copy(line);
  return trimmed.empty() || trimmed[0] == '!' || trimmed[0] == '#';
}
}  // namespace

PwInputFile::PwInputFile(const std::string& path) : _path(path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error(path + " cannot be read");
  std::ostringstream text;
  text << file.rdbuf();
  _text = text.str();
  refuseNulBytesOfText(_text.data(), _text.size(), path);
}

boost::optional<std::string> PwInputFile::value(const std::string& keyword) const {
  std::istringstream stream(_text);
  return lastAssignment(stream, keyword);
}

boost::optional<std::string> PwInputFile::lastAssignment(std::istream& stream, const std::string& keyword) {
  // One Fortran namelist assignment: a whole variable name (with an optional index), "=",
  // then a quoted text or a bare word up to a separator.
  static const boost::regex assignment(
      "([A-Za-z][A-Za-z0-9_%]*(?:\\([^)]*\\))?)\\s*=\\s*(?:'([^']*)'|\"([^\"]*)\"|([^,\\s/!]*))");
  boost::optional<std::string> found;
  std::string line;
  // pw.x reads the namelists by Fortran's rule: of a variable assigned more than once, the last
  // assignment is the one the run used.
  while (std::getline(stream, line)) {
    // "!" starts a comment unless it stands inside a quoted text.
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (quote != 0) {
        if (line[i] == quote) quote = 0;
      } else if (line[i] == '\'' || line[i] == '"') {
        quote = line[i];
      } else if (line[i] == '!') {
        line.erase(i);
        break;
      }
    }
    for (boost::sregex_iterator match(line.begin(), line.end(), assignment), end; match != end; ++match) {
      if (!boost::algorithm::iequals((*match)[1].str(), keyword, std::locale::classic())) continue;
      std::string valueText;
      for (int group = 2; group <= 4; ++group) {
        if ((*match)[group].matched) valueText = (*match)[group].str();
      }
      found = valueText;
    }
  }
  return found;
}

boost::optional<PwInputFile::Card> PwInputFile::card(const std::string& name) const {
  std::istringstream stream(_text);
  std::string line;
  while (std::getline(stream, line)) {
    if (!boost::algorithm::iequals(leadingName(line), name, std::locale::classic())) continue;
    Card card;
    // The unit follows the name, bare or in braces or parentheses.
    std::string option = boost::algorithm::trim_left_copy(line).substr(name.size());
    for (char& c : option) {
      if (c == '{' || c == '}' || c == '(' || c == ')' || c == '=' || c == ',') c = ' ';
    }
    card.option = boost::algorithm::to_lower_copy(firstWord(option), std::locale::classic());
    while (std::getline(stream, line) && !isCardHeader(line)) {
      if (!isEmptyCardLine(line)) card.lines.push_back(line);
    }
    return card;
  }
  return boost::none;
}

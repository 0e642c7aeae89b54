#pragma once
// The input file of a pw.x run as pw.x reads it: Fortran namelists (&control,
// &system, ...) whose variables take the last of their assignments, then cards
// (ATOMIC_SPECIES, ATOMIC_POSITIONS, K_POINTS, ...) each headed by its name and an
// optional unit, followed by its lines. Nothing here knows what a value means.

#include <boost/optional.hpp>

#include <istream>
#include <string>
#include <vector>

class PwInputFile {
 public:
  //! one card: the word after its name in lower case without braces ("crystal"; "" when the
  //! header gives none), and its lines as written (blank and comment lines left out)
  struct Card {
    std::string option;
    std::vector<std::string> lines;
  };

  //! reads the file path; throws std::runtime_error naming it when it cannot be read
  explicit PwInputFile(const std::string& path);

  //! the file as named when read
  const std::string& path() const { return _path; }
  //! the text of the last assignment of keyword (any case, with its index as written,
  //! "celldm(1)") in any namelist, quotes removed; none when no line assigns it
  boost::optional<std::string> value(const std::string& keyword) const;
  //! the card name (any case) heads; none when the file has no such card
  boost::optional<Card> card(const std::string& name) const;

  //! the text of the last assignment of keyword in the namelists of stream (see value)
  static boost::optional<std::string> lastAssignment(std::istream& stream, const std::string& keyword);

 private:
  //! the file as named when read
  std::string _path;
  //! the file's whole text
  std::string _text;
};

#pragma once
// Every keyword of the control file in one table: what a line of "tervanein" may
// hold for the program to read it, and what each keyword takes from its line. The
// user guide's keyword reference is checked against it, the start of a run warns of
// every line that holds none of them, and the warnings about a keyword's lines
// (repeated, glued to text, words beyond its values) follow what it takes.

#include <cstddef>
#include <string>
#include <vector>

//! what a control-file keyword takes from its line, and how many lines it has
struct ControlKeyword {
  //! the keyword as a line holds it (letter case as the guide writes it)
  std::string name;
  //! presence: the keyword alone switches something on, wherever it stands;
  //! values: a fixed number of words right after it, on one line;
  //! restOfLine: the rest of one line (a name, letters, options);
  //! lines: one item per line, every line of it read
  enum Takes { presence, values, restOfLine, lines } takes = presence;
  //! values: the number of words it reads after itself
  std::size_t count = 0;
  //! values: how messages name them ("one value", "four values")
  std::string what;
};

//! the table of every control-file keyword, in the order of common/keywords.h
const std::vector<ControlKeyword>& controlKeywordTable();

//! the entry of keyword in controlKeywordTable (letters compared without regard to case);
//! nullptr for a name that is none
const ControlKeyword* controlKeywordEntry(const std::string& keyword);

//! every control-file keyword, each as a line holds it (letter case as the guide
//! writes it; the lines match without regard to case), in the order of
//! common/keywords.h; parts that only form longer keywords are not listed
const std::vector<std::string>& controlFileKeywords();

//! whether line holds one of the control-file keywords, letters compared without
//! regard to case
bool holdsControlFileKeyword(const std::string& line);

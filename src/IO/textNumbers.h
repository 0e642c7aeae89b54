#pragma once
// Lists of numbers written as text inside XML elements of the Quantum ESPRESSO
// files (radial grids, eigenvalues, lattice vectors). A list that holds fewer
// numbers than the reader needs is refused, never padded with stale values.
// These throw std::runtime_error with a text naming where and what was found;
// they write nothing, so that a caller that can recover stays silent.

#include <cstddef>
#include <string>
#include <vector>

//! the first count numbers of text, separated by white space; throws, naming where
//! (file and element), when fewer can be read
std::vector<double> readNumbersFromText(const std::string& text, std::size_t count,
                                        const std::string& where);

//! the number of white-space separated words of text
std::size_t countWords(const std::string& text);

//! the rounding of each number of text as written, relative to its value: half a unit in the
//! last written digit of its mantissa over the value, at most 0.5 * 10^(1 - n) for n significant
//! digits; 0 for a zero, which is exact
std::vector<double> writtenRoundings(const std::string& text);

//! the rounding of each number of text as written, in its own unit: half a unit in its last
//! written digit, 0.5 * 10^(e - d) for d digits after the decimal point and the exponent e
//! (0 without one). A written zero gets it too: a fixed-point zero may stand for a value too
//! small for its digits.
std::vector<double> writtenHalfUnits(const std::string& text);

//! readNumbersFromText for a field that holds exactly count numbers: a word after them is
//! refused, naming where, since which of the values the program used cannot be told
std::vector<double> readExactNumbersFromText(const std::string& text, std::size_t count, const std::string& where);

//! true, with value set, when word (no blanks) is one number as the data files write them,
//! Fortran "D" exponents included; false when it holds anything more or other
bool readNumberWord(const std::string& word, double& value);

//! the whole of text as one number, blanks around it allowed; throws, naming
//! where, when text holds anything else
double readSingleNumberFromText(const std::string& text, const std::string& where);

//! the whole of text as one integer, blanks around it allowed; throws, naming
//! where, when text holds anything else
int readSingleIntegerFromText(const std::string& text, const std::string& where);

//! true, with result set, when value is a whole number that an int holds; converting any
//! other value to an int is undefined
bool wholeNumberOfIntRange(double value, int& result);

//! the whole of text as a yes/no value ("true"/"false" or 1/0, blanks around it
//! allowed); throws, naming where, otherwise
bool readSingleBooleanFromText(const std::string& text, const std::string& where);

#pragma once
// Number tables of the curve files (DOSCAR, COOPCAR and the like): every entry in
// fixed notation, right-aligned to the widest entry of the whole table.

#include <Eigen/Core>
#include <cstddef>
#include <ostream>
#include <vector>

//! writes table with decimals places after the point, the text of every entry that of
//! printf's "%.*f" (and of a stream in fixed notation with that precision), right-aligned
//! to the widest entry of the whole table; one blank between the entries of a row, a line
//! end between rows, none after the last. Two passes, the first for the width, so that
//! the text is never held beyond one row: a table of orbital-wise curves has tens of
//! millions of entries.
void writeFixedNotationTable(std::ostream& out, const Eigen::Ref<const Eigen::MatrixXd>& table, int decimals);

//! room for the widest fixed-notation double (309 digits, sign, point) besides its decimals
constexpr std::size_t widestIntegerPart = 320;

//! value in fixed notation with decimals places, the same text as printf's "%.*f", into
//! buffer (best sized decimals + widestIntegerPart; grown where it is short); returns its length
std::size_t fixedText(std::vector<char>& buffer, double value, int decimals);

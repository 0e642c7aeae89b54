#pragma once
// Number tables of the curve files (DOSCAR, COOPCAR and the like): every entry in
// fixed notation, right-aligned to the widest entry of the whole table.

#include <Eigen/Core>
#include <ostream>

//! writes table with decimals places after the point, the text of every entry that of
//! printf's "%.*f" (and of a stream in fixed notation with that precision), right-aligned
//! to the widest entry of the whole table; one blank between the entries of a row, a line
//! end between rows, none after the last. Two passes, the first for the width, so that
//! the text is never held beyond one row: a table of orbital-wise curves has tens of
//! millions of entries.
void writeFixedNotationTable(std::ostream& out, const Eigen::Ref<const Eigen::MatrixXd>& table, int decimals);

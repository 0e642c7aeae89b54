#pragma once
// ABINIT's occupation function of a single smearing (occopt 3 to 8), as ABINIT computes it
// rather than in closed form. ABINIT tabulates the smearing's delta at the 12001 points
// x_i = i h, |i| <= 6000, h = limit / 6000 (limit 30 widths for Fermi-Dirac, 6 for the others),
// integrates it from -limit by a five-point rule, scales the integral to 1 at +limit, and reads
// the occupation of a state at x = (Fermi level - energy) / tsmear off a cubic spline through
// that table whose slope is 0 at both ends; below -limit the state is empty, beyond +limit full.
// The spline rounds the corners of uniform smearing's box, dipping a little below 0 and rising
// a little above 1 near them, and ends Fermi-Dirac's tails at 30 widths; elsewhere the table
// follows the closed forms to some 1e-12.

#include <memory>
#include <vector>

class ABINITSmearingTable {
 public:
  //! the table of ABINIT's occopt (3 to 8), built once and shared; null for any other occopt
  static std::shared_ptr<const ABINITSmearingTable> forOccopt(int occopt);

  //! occupation, in units of what a state holds, at x = (level - energy) / width (ABINIT's sign:
  //! positive below the level)
  double occupation(double x) const;
  //! the x (ABINIT's sign) at which the occupation turns, ascending: where the spline's slope
  //! changes sign, to the rounding of the root of its quadratic
  const std::vector<double>& turningPoints() const { return _turns; }
  //! the largest |occupation''| on the whole line, in units of a state per width squared: the
  //! spline's second derivative is linear between the points, so it is that of a point
  double largestCurvature() const { return _largestCurvature; }
  //! in units of a state: how far an occupation ABINIT writes may lie from occupation() at the
  //! x it computed, when its build of ABINIT rounds the table's operations otherwise than this
  //! one does; derived in ABINITSmearingTable.cpp
  double roundingBound() const { return _roundingBound; }

 private:
  explicit ABINITSmearingTable(int occopt);
  //! widths between the points of the table
  double _step = 0.0;
  //! the points x_i, ascending
  std::vector<double> _x;
  //! the occupation at each point, and the spline's second derivative there
  std::vector<double> _occupation;
  std::vector<double> _secondDerivative;
  std::vector<double> _turns;
  double _largestCurvature = 0.0;
  double _roundingBound = 0.0;

  void _findTurns();
};

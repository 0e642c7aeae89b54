#pragma once
// ABINIT's occupation function of a smearing (occopt 3 to 8), alone or re-smearing Fermi-Dirac
// of a physical temperature (tphysel), as ABINIT computes it rather than in closed form. ABINIT
// tabulates the delta at the 12001 points x_i = i h, |i| <= 6000, h = limit / 6000, integrates
// it from -limit by a five-point rule, scales the integral to 1 at +limit, and reads the
// occupation of a state at x = (Fermi level - energy) / width off a cubic spline through that
// table whose slope is 0 at both ends; below -limit the state is empty, beyond +limit full.
// - A single smearing: width tsmear, limit 30 for Fermi-Dirac and 6 for the others, the delta in
//   closed form. The spline rounds the corners of uniform smearing's box, dipping a little below
//   0 and rising a little above 1 near them, and ends Fermi-Dirac's tails at 30 widths;
//   elsewhere the table follows the closed forms to some 1e-12.
// - A re-smearing: width tphysel, limit 30 + 6 tsmear / tphysel, the delta the convolution of
//   the smearing's delta with Fermi-Dirac's, summed at the points t = k / 600 (|t| <= 10) of the
//   smearing's widths, the terms where Fermi-Dirac's argument lies within 500, with the end
//   corrections of a rule of fourth order. Where tphysel is below tsmear / 600 those points do
//   not resolve Fermi-Dirac's delta, and the table departs from the convolution (by 0.08 of a
//   state at tphysel = 3e-5 tsmear), while following its own method to its rounding.

#include <memory>
#include <vector>

class ABINITSmearingTable {
 public:
  //! widths of the smearing (tsmear) between the points at which a re-smearing sums its
  //! convolution
  static constexpr double convolutionStep = 1.0 / 600.0;

  //! the table of ABINIT's occopt (3 to 8), built once and shared; null for any other occopt
  static std::shared_ptr<const ABINITSmearingTable> forOccopt(int occopt);
  //! the table of ABINIT's occopt (4 to 8) re-smearing Fermi-Dirac of width tphysel, tsmear and
  //! tphysel as ABINIT holds them (Hartree); null for any other occopt or a width that is no
  //! positive number
  static std::shared_ptr<const ABINITSmearingTable> reSmearing(int occopt, double tsmear, double tphysel);
  //! starts building the table reSmearing gives for these values on a thread of its own, for a
  //! run that will ask for it soon and has a thread to spare meanwhile; reSmearing finishes it
  //! with the run's threads but one. Does nothing for values reSmearing refuses, on one thread,
  //! where the table is kept already, or where a table is started already.
  static void startReSmearing(int occopt, double tsmear, double tphysel);
  //! true while a table for these values, started by startReSmearing, waits for reSmearing to
  //! finish it
  static bool reSmearingStarted(int occopt, double tsmear, double tphysel);

  //! occupation, in units of what a state holds, at x = (level - energy) / width (ABINIT's sign:
  //! positive below the level; width tphysel when re-smeared, else tsmear)
  double occupation(double x) const;
  //! the table's x per width of the smearing (tsmear): tsmear / tphysel when re-smeared, else 1
  double argumentScale() const { return _scale; }
  //! false for a re-smearing whose convolution is summed at points more than one width of
  //! Fermi-Dirac apart, which do not resolve its delta: the table then departs from the
  //! convolution by far more than its rounding, and by a pattern that the last digits of
  //! tsmear / tphysel reshuffle
  bool resolvesFermiDirac() const { return _scale * convolutionStep <= 1.0; }
  //! false for a re-smearing whose sum, at some point of the table, meets fewer than the four
  //! terms its end corrections take: ABINIT then reads values the sum never set (and its search
  //! for the level fails on them), so its occupations follow no table
  bool sumsEveryPoint() const { return _sumsEveryPoint; }
  //! every x (ABINIT's sign) at which the spline's slope changes sign, ascending, to the rounding
  //! of the root of its quadratic: the turns of the smearing's own occupation and, in the flat
  //! tails, the wiggles of the table's round-off (up to about a thousand of them, for uniform smearing,
  //! where the occupation is settled to 1e-10 or better), and for a re-smearing that does not
  //! resolve Fermi-Dirac those of its table's noise
  const std::vector<double>& turningPoints() const { return _turns; }
  //! the largest |occupation''| on the whole line, in units of a state per unit of x squared: the
  //! spline's second derivative is linear between the points, so it is that of a point
  double largestCurvature() const { return _largestCurvature; }
  //! in units of a state: how far an occupation ABINIT writes may lie from occupation() at the
  //! x it computed, when its build of ABINIT rounds the table's operations otherwise than this
  //! one does; derived in ABINITSmearingTable.cpp
  double roundingBound() const { return _roundingBound; }
  //! the table's points x_i, ascending, and the delta there (in units of a state per unit of x)
  //! with the sum of the magnitudes of the terms it is computed from: a re-smearing's are its
  //! sums of the convolution, with their end corrections
  const std::vector<double>& points() const { return _x; }
  const std::vector<double>& delta() const { return _delta; }
  const std::vector<double>& deltaMagnitude() const { return _deltaMagnitude; }

 private:
  //! tphysel 0 for a single smearing
  ABINITSmearingTable(int occopt, double tsmear, double tphysel);
  //! the table's unit in widths of the smearing: tsmear / tphysel when re-smeared, else 1
  double _scale = 1.0;
  bool _sumsEveryPoint = true;
  //! units between the points of the table
  double _step = 0.0;
  //! the points x_i, ascending
  std::vector<double> _x;
  //! the occupation at each point, and the spline's second derivative there
  std::vector<double> _delta, _deltaMagnitude;
  std::vector<double> _occupation;
  std::vector<double> _secondDerivative;
  std::vector<double> _turns;
  double _largestCurvature = 0.0;
  double _roundingBound = 0.0;

  void _findTurns();
  //! the re-smeared delta at each point, as ABINIT sums it, the sum of the magnitudes of its
  //! terms, and a bound on its rounding
  void _convolve(int occopt, double tsmear, double tphysel, std::vector<double>& delta,
                 std::vector<double>& magnitude, std::vector<double>& error);
};

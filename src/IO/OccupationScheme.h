#pragma once
// How a calculation occupied its bands, as its files name it: the kind of smearing and its
// width, tetrahedra, fixed occupations filled from the bottom, or occupations the user
// prescribed. With a smearing, the occupation of every state filled in part is a known
// function of how far it lies from the Fermi level, so such a state tells where the level
// is; tetrahedra fill states near the level in part as well, but by their neighbours in
// the Brillouin zone, so only the electron count tells where it is.

#include <memory>
#include <string>
#include <vector>

class ABINITSmearingTable;

class OccupationScheme {
 public:
  enum class Kind {
    unknown,     //!< not named by the files, or named in a way not read
    fixed,       //!< insulator occupations filled from the bottom
    prescribed,  //!< occupations the user gave, not necessarily filled from the bottom
    tetrahedra,
    fermiDirac,
    gaussian,
    methfesselPaxton,  //!< of order order()
    coldSmearing,      //!< of Marzari and Vanderbilt, as Quantum ESPRESSO writes it
    coldSmearingWithParameter,  //!< ABINIT's occopt 4 and 5: the first-order Methfessel-Paxton delta times 1 - a x
    uniform                     //!< a constant delta one width wide
  };

  //! the highest order of Methfessel-Paxton smearing evaluated; a higher one leaves the scheme unknown
  static constexpr int largestMethfesselPaxtonOrder = 20;
  //! widths from the level beyond which every smearing leaves a state full or empty to double
  //! precision (Fermi-Dirac, the slowest to settle, differs from 0 or 1 by exp(-40) = 4.2e-18
  //! there, below half the spacing of the doubles near 1)
  static constexpr double settledReach = 40.0;

  OccupationScheme() = default;
  //! a scheme without width; description says what the files name, e.g. "ISMEAR -5 in vasprun.xml"
  static OccupationScheme withoutWidth(Kind kind, const std::string& description);
  //! tetrahedra whose weights come from the band energies on the grid themselves, interpolated
  //! linearly in each tetrahedron (not from smoothed energies, nor smeared), with Bloechl's
  //! correction where bloechlCorrection
  static OccupationScheme linearTetrahedra(const std::string& description, bool bloechlCorrection);
  //! a smearing of width eV (kT for Fermi-Dirac); order is that of Methfessel-Paxton, parameter
  //! the a of coldSmearingWithParameter
  static OccupationScheme smearing(Kind kind, double width, const std::string& description, int order = 1,
                                   double parameter = 0.0);

  Kind kind() const { return _kind; }
  double width() const { return _width; }
  //! true for linearTetrahedra: a band whose energies on the grid all lie below the level is
  //! full at every k-point, one whose energies all lie above it empty
  bool hasLinearTetrahedronWeights() const { return _linearTetrahedra; }
  //! true for linearTetrahedra with Bloechl's correction, which moves weight between the corners
  //! of a tetrahedron the level cuts
  bool hasBloechlCorrection() const { return _bloechlCorrection; }
  int order() const { return _order; }
  const std::string& description() const { return _description; }
  //! the same smearing re-smearing Fermi-Dirac of width eV (ABINIT's tphysel): its occupations
  //! are this smearing's convolved with Fermi-Dirac (see doubleSmearing), to
  //! doubleSmearing::accuracy for Gaussian, uniform, Methfessel-Paxton of order 1 and cold
  //! smearing with |a| <= 1; description says what the files name
  OccupationScheme reSmearingFermiDirac(double width, const std::string& description) const;
  //! eV; the width of the Fermi-Dirac function the smearing re-smears, 0 for none
  double reSmearedWidth() const { return _reSmearedWidth; }
  //! true for every smearing, re-smeared ones included: its states filled in part each tell the
  //! Fermi level, and ABINIT finds its levels per spin channel
  bool smears() const;
  //! the same smearing as ABINIT computes it for occopt (3 to 8, the one of this kind): its
  //! occupations read off ABINIT's table (see ABINITSmearingTable), which rounds uniform
  //! smearing's corners and ends Fermi-Dirac's tails at 30 widths, and for a re-smeared scheme
  //! sums the convolution at points tsmear / 600 apart; tsmear and tphysel as ABINIT holds them
  //! (Hartree), read only for a re-smeared scheme. One of another kind is returned as it is.
  OccupationScheme tabulatedAsABINIT(int occopt, double tsmear = 0.0, double tphysel = 0.0) const;
  //! true for a scheme tabulatedAsABINIT
  bool tabulated() const { return static_cast<bool>(_table); }
  //! in units of a state: how far an occupation the program computed may lie from occupation()
  //! at the x it computed it at, the one place that says which bound applies: for a scheme
  //! tabulatedAsABINIT (single or re-smeared) the rounding by which another build of ABINIT may
  //! differ from its table here (ABINITSmearingTable::roundingBound), for a re-smeared scheme
  //! evaluated in closed form doubleSmearing::accuracy, and 0 for the other closed forms, whose
  //! programs' own rounding the reader adds
  double occupationAccuracy() const;
  //! empty, or for a re-smeared scheme tabulatedAsABINIT whose table cannot resolve Fermi-Dirac's
  //! delta, a sentence that says so and what ABINIT run is read instead: such a run's
  //! occupations are not held to the scheme
  std::string tabulationCaveat() const;
  //! false for a re-smeared scheme tabulatedAsABINIT whose table ABINIT cannot complete (see
  //! ABINITSmearingTable::sumsEveryPoint): no occupation it writes follows the scheme
  bool tabulationComplete() const;
  //! the largest |occupation''| on the whole line, in units of a state per width squared: below 2
  //! for the closed forms (|delta'| is below 1.3 for Methfessel-Paxton of order 1 and cold
  //! smearing with |a| <= 1, the ones that turn), below that and 1.2 / (6 sqrt(3) r^2) re-smeared
  //! at r = tphysel / tsmear, the table's own for a tabulated one (far larger near the corners of
  //! uniform smearing, and where a re-smearing's table does not resolve Fermi-Dirac)
  double largestCurvature() const;
  //! the name of the kind, e.g. "Fermi-Dirac smearing"
  std::string name() const;

  //! occupation (in units of what a state holds) of a state at x = (energy - Fermi level) / width,
  //! re-smearing included
  double occupation(double x) const;
  //! the one x at which occupation(x) is the given occupation; false when no x has it, or
  //! when more than one x on the whole line has it, or one within rounding of it (the tails
  //! of Methfessel-Paxton and cold smearing come back to values near those of the falling
  //! stretch), so that it says nothing of the level
  bool offsetOfOccupation(double occupation, double& x, double rounding = 0.0) const;
  //! the least and the greatest occupation (in units of what a state holds) the scheme gives
  //! a state; false when it gives no bound per state (tetrahedra, whose corrected weights
  //! leave 0..1 by amounts that grow as the grid coarsens, prescribed or unknown occupations)
  bool occupationRange(double& lowest, double& highest) const;
  //! eV; how far a Fermi level may lie from the one the occupations imply under a smearing:
  //! one width (and the re-smeared one), plus the rounding of the printed energies and occupations (FermiLevelEvidence's
  //! tolerance)
  double bound() const;

 private:
  Kind _kind = Kind::unknown;
  double _width = 0.0;
  int _order = 1;
  double _parameter = 0.0;
  bool _linearTetrahedra = false;
  bool _bloechlCorrection = false;
  std::string _description;
  //! eV; the width of the Fermi-Dirac function the smearing re-smears, 0 for none
  double _reSmearedWidth = 0.0;
  //! ABINIT's table of the smearing, when its occupations are read off it
  std::shared_ptr<const ABINITSmearingTable> _table;
  //! the x at which the occupation turns, ascending, and the occupations there
  std::vector<double> _turns;
  std::vector<double> _turnValues;
  //! the least and the greatest occupation on the whole line
  double _lowest = 0.0;
  double _highest = 1.0;
  //! the x at which the delta changes sign (the occupation turns), ascending, exact to the
  //! last bit
  std::vector<double> _turningPoints() const;
  void _findTurns();
  //! the smearing's own occupation and delta, without re-smearing
  double _ownOccupation(double x) const;
  double _ownDelta(double x) const;
  //! the occupation, or the delta where delta, of the smearing convolved with the re-smeared
  //! Fermi-Dirac (for uniform smearing, only the delta's sign)
  double _doubleSmeared(double x, bool delta) const;
  std::vector<double> _doubleSmearedTurningPoints() const;
  std::string _smearingName() const;
};

#pragma once
// What the band energies and occupations of a calculation say about its Fermi level.
//
// Every way of occupying bands (fixed occupations, Fermi-Dirac, Gaussian,
// Methfessel-Paxton and cold smearing, tetrahedra) fills the states well below the
// Fermi level and leaves those well above it empty; only states near it are filled
// in part. The occupations therefore place the Fermi level between the highest full
// state and the lowest empty one, widened by the energy range over which states are
// filled in part (the smearing the calculation used, whatever its kind). A Fermi level
// read from a file must lie there: one that does not, counts a different number of
// electrons below it than the occupations hold, and every energy integral up to it
// (integrated COHP, COOP, COBI) would count the wrong states.

#include <boost/shared_ptr.hpp>

#include <limits>
#include <string>
#include <utility>
#include <vector>

class PWKpoint;

//! value with eight significant digits: a level as the programs print it, without round-off noise
std::string eightDigitFigure(double value);
//! two values to eight significant figures, or to as many more (up to 17) as tell them apart
std::pair<std::string, std::string> figuresThatDiffer(double first, double second);

//! The highest full and the lowest empty of a set of states, and whether one of them is
//! neither. A state is full where its occupation lies within `within` of what it can hold, and
//! empty where it lies within `within` of nothing (in units of what it can hold), on either
//! side: a weight beyond 0 or 1 (as tetrahedra give) is neither. One search for every check
//! that asks where a set of states is full and where empty.
class FullAndEmptyStates {
 public:
  explicit FullAndEmptyStates(double within) : _within(within) {}
  bool isFull(double occupation) const;
  bool isEmpty(double occupation) const;
  //! takes a state of energy (eV) and occupation; one whose occupation is no number is filled in part
  void add(double energy, double occupation);
  //! eV; -infinity without a full state
  double highestFull() const { return _highestFull; }
  //! eV; +infinity without an empty state
  double lowestEmpty() const { return _lowestEmpty; }
  //! true when a state taken is neither full nor empty
  bool anyFilledInPart() const { return _filledInPart; }

 private:
  double _within;
  double _highestFull = -std::numeric_limits<double>::infinity();
  double _lowestEmpty = std::numeric_limits<double>::infinity();
  bool _filledInPart = false;
};

class FermiLevelEvidence {
 public:
  //! A state counts as full or as empty when its occupation lies this close to what it can
  //! hold or to nothing (in units of what it can hold); states in between are filled in part.
  static constexpr double settledOccupation = 0.01;
  //! eV; how far a Fermi level may lie beyond the bounds: the programs print their levels
  //! rounded (to 1e-4 eV at worst), a highest occupied level is itself a band energy, and a
  //! tetrahedron method fills a state just above the level almost fully
  static constexpr double fermiLevelTolerance = 0.05;
  //! eV; a band energy this close to the Fermi level counts as at it (a highest occupied
  //! level is the energy of a band, converted from another unit)
  static constexpr double energyRoundOff = 1e-6;

  //! evidence about the Fermi level fermiLevel (eV) of bands of which each holds
  //! electronsPerState electrons when full (2 with one spin channel, 1 with two)
  FermiLevelEvidence(double fermiLevel, double electronsPerState);

  //! takes one state: its energy (eV), its occupation in units of what it can hold and the
  //! weight of its k-point (the weights of a calculation add up to 1); states of k-points
  //! without weight carry no occupation that says anything and are passed over
  void add(double energy, double occupation, double weight);
  //! takes every band of every k-point, every spin channel whose energy and occupation
  //! have been read
  void addBands(const std::vector<boost::shared_ptr<PWKpoint>>& kpoints);

  //! lowest Fermi level (eV) the occupations allow; -infinity when no state is full
  double lowestFermiLevel() const;
  //! highest Fermi level (eV) the occupations allow; +infinity when no state is empty
  double highestFermiLevel() const;
  //! electrons per cell in states at or below the Fermi level, each counted full
  double electronsBelowFermiLevel() const { return _electronsBelow; }
  //! electrons per cell the occupations hold
  double electronsInOccupations() const { return _electronsOccupied; }
  //! true when a full state lies above an empty one, so that no level lies between them
  bool fullStateAboveEmptyState() const { return _highestFull > _lowestEmpty; }
  //! true when the Fermi level lies within the bounds (and is a number)
  bool fermiLevelFits() const;

  //! what is wrong with the Fermi level, as a message that begins with fermiWhat (the file
  //! and the field it was read from: "si.abo: the Fermi level") and names bandSource, the
  //! file of the bands; empty when it fits
  std::string problem(const std::string& fermiWhat, const std::string& bandSource) const;
  //! writes the "ERROR: " line of problem and throws unless the Fermi level fits
  void require(const std::string& fermiWhat, const std::string& bandSource) const;

 private:
  double _fermiLevel;
  double _electronsPerState;
  //! highest energy of a full state, lowest of an empty one (eV)
  double _highestFull = -std::numeric_limits<double>::infinity();
  double _lowestEmpty = std::numeric_limits<double>::infinity();
  //! lowest and highest energy of a state filled in part (eV)
  double _lowestPartial = std::numeric_limits<double>::infinity();
  double _highestPartial = -std::numeric_limits<double>::infinity();
  double _electronsBelow = 0.0;
  double _electronsOccupied = 0.0;

  //! the range (eV) by which the bounds are widened: that of the states filled in part,
  //! plus fermiLevelTolerance
  double _margin() const;
};

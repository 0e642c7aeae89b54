#pragma once
// The bands of a calculation, kept by a reader from when it has read their energies and
// occupations to when it delivers the Fermi level, which is then held against them
// (see FermiLevelEvidence), and against the occupation scheme the reader names: a
// smearing puts the level where the occupations of the states filled in part say, per
// spin channel; tetrahedra fill a state fully only where every tetrahedron around it lies
// below the level and leave it empty only where every one lies above it, so the full states
// lie at or below the level and the empty ones at or above it, however coarse the grid, and
// linear weights fill a band wholly below the level at every k-point and leave one wholly
// above it empty, while a state near the level prints 0 or 1 only as far inside it as its
// band's extent on the grid and the printed rounding allow;
// prescribed occupations need not be filled from the bottom and say nothing of it, nor do
// fixed occupations that a fixed moment made fill each spin channel by its band count.
// Under every scheme, prescribed occupations included, the occupations weighted by their
// k-points add up to the calculation's electron count, to the rounding of the printed values.

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <limits>
#include <string>
#include <vector>

#include "IO/OccupationScheme.h"
#include "IO/spinChannelFermiLevels.h"

class PWKpoint;

//! The k-points are not kept alive: the plane-wave crystal that owns them may be freed first.
class FermiLevelCheck {
 public:
  //! where the occupations of one spin channel put the Fermi level under a smearing
  struct ImpliedLevel {
    int spin = 0;           //!< from 0
    bool found = false;     //!< false when no state of the channel is filled in part
    double level = 0.0;     //!< eV
    double energy = 0.0;    //!< eV, of the state it is read from (the one filled closest to half)
    double occupation = 0;  //!< of that state, in units of what it holds
  };

  //! keeps kpoints, whose bands hold electronsPerState electrons each when full
  void keepBands(const std::vector<boost::shared_ptr<PWKpoint>>& kpoints, double electronsPerState);
  //! the scheme the bands were occupied by; unknown (the default) leaves only the wide check
  void setOccupationScheme(const OccupationScheme& scheme) { _scheme = scheme; }
  //! how the files print the kept values: an occupation to within occupationRounding (in units
  //! of what a state holds; from the scheme as the program computes it, so it holds the
  //! scheme's OccupationScheme::occupationAccuracy), a band energy and the level to within
  //! energyRounding (eV)
  void setPrintedRounding(double occupationRounding, double energyRounding);
  //! holds, under a smearing, every state against the level the state filled closest to half
  //! implies, to the occupation and energy rounding: for files that hold each occupation as the
  //! program computed it from the smearing's function at one level. A re-smearing's states are
  //! always held so.
  void holdEveryOccupation() { _everyOccupationHeld = true; }
  //! holds the level given to problem(), under a smearing read off the program's own table, to
  //! within rounding (eV, half a unit of its last printed digit) of the level the occupations
  //! put, widened by that level's own uncertainty: for a program that prints the very level it
  //! computed the occupations at. Unset, the level is held to within the smearing's bound().
  void holdLevelToItsPrintedDigits(double rounding) { _levelRounding = rounding; }
  //! for a program that writes each band of a k-point of weight 0 empty whatever the scheme
  //! (the state's share of the k-point's weight, and such a k-point has none), named by program:
  //! fixed occupations are then held to that there, and to equal filling at the other k-points.
  //! Unset, every k-point is held to equal filling, weight 0 included.
  void writesZeroWeightKpointsEmpty(const std::string& program) { _zeroWeightEmptyProgram = program; }
  //! the electrons per cell the calculation holds, which its occupations add up to under every
  //! scheme, read from what (the file and field, for messages) to within rounding (electrons per
  //! cell, half a unit of its last printed digit; 0 for a count the file holds in full)
  void setElectronCount(double electrons, const std::string& what = std::string(), double rounding = 0.0);
  //! how the files print the k-point weights: each to within rounding of the weight the run used,
  //! in units of the kept weights; where normalised, the kept weights are the printed ones divided
  //! by their sum, each of whose roundings then moves every weight. 0, the default, for files that
  //! hold them in full
  void setWeightRounding(double rounding, bool normalised = false) {
    _weightRounding = rounding;
    _weightsNormalised = normalised;
  }
  const OccupationScheme& occupationScheme() const { return _scheme; }
  //! holds each spin channel of a fixed-moment run against its own level, on the energies the
  //! file holds: the kept bands of channel s were lowered by shared.levelAboveShared[s] onto
  //! the one level, and the level of channel s is read from shared.levelFields[s] (the field of
  //! the one level where empty); only printed levels are held against the smearing. Empty
  //! levelAboveShared (the default) holds the one level against every channel.
  void holdChannelsAgainstOwnLevels(const SharedFermiLevel& shared) { _channelLevels = shared; }
  //! the level each spin channel's occupations imply under the smearing; empty without one
  //! or without kept bands
  std::vector<ImpliedLevel> impliedLevels() const;
  //! what is wrong with fermiLevel (eV) against the kept bands and the scheme, and with the
  //! occupations against the electron count; empty when both fit, or when no bands are kept or
  //! they are gone. Prescribed occupations are held to the count alone
  std::string problem(double fermiLevel, const std::string& fermiWhat, const std::string& bandSource) const;
  //! writes the "ERROR: " line of problem and throws unless it is empty
  void require(double fermiLevel, const std::string& fermiWhat, const std::string& bandSource) const;

 private:
  std::vector<boost::weak_ptr<PWKpoint>> _kpoints;
  double _electronsPerState = 2.0;
  OccupationScheme _scheme;
  //! Quantum ESPRESSO's data file and ABINIT's wavefunction file hold their values to some
  //! fifteen digits: only the programs' own arithmetic rounds them
  double _occupationRounding = 1e-9;
  double _energyRounding = 1e-6;
  bool _everyOccupationHeld = false;
  //! eV; NaN when the level is held to the smearing's bound() alone
  double _levelRounding = std::numeric_limits<double>::quiet_NaN();
  //! NaN when not known
  double _electronCount = std::numeric_limits<double>::quiet_NaN();
  std::string _electronCountField;
  double _electronCountRounding = 0.0;
  double _weightRounding = 0.0;
  bool _weightsNormalised = false;
  SharedFermiLevel _channelLevels;
  //! the program that writes the k-points of weight 0 empty; empty when it fills them as the others
  std::string _zeroWeightEmptyProgram;

  //! the kept k-points, none when one of them is gone
  std::vector<boost::shared_ptr<PWKpoint>> _keptKpoints() const;
  std::string _smearingProblem(double fermiLevel, const std::string& fermiWhat, const std::string& bandSource) const;
  //! the lowest and the highest level (eV) at which the program may have computed the occupations
  //! channel's level is read from, given the rounding of that state's occupation and energy;
  //! false where the occupation's neighbourhood tells no one level
  bool _impliedLevelRange(const ImpliedLevel& channel, double& lowest, double& highest) const;
  //! what a smearing's occupations that disagree with the scheme say of the run: that the files
  //! are of different calculations or damaged, or the scheme's tabulationCaveat where it has one
  std::string _smearingVerdict() const;
  //! a state of channel whose occupation the level it implies does not give under the smearing;
  //! channels is the number of spin channels
  std::string _smearedOccupationProblem(const ImpliedLevel& channel, std::size_t channels,
                                        const std::string& bandSource) const;
  //! problem for a fixed-moment run, each channel against its own level
  std::string _channelProblem(double fermiLevel, const std::string& fermiWhat, const std::string& bandSource) const;
  //! what is wrong with the kept occupations under fixed occupations, as a message that begins
  //! with bandSource; empty when every k-point holds the bands filled from the bottom alike (or,
  //! for a program that writes them empty, every k-point of weight 0 holds nothing)
  std::string _fixedOccupationProblem(const std::string& bandSource) const;
  std::string _tetrahedraProblem(double fermiLevel, const std::string& fermiWhat,
                                 const std::string& bandSource) const;
  //! problem with the level against the scheme and the single states
  std::string _levelProblem(double fermiLevel, const std::string& fermiWhat, const std::string& bandSource) const;
  //! what is wrong with the sum of the kept occupations against the electron count
  std::string _electronCountProblem(double fermiLevel, const std::string& fermiWhat,
                                    const std::string& bandSource) const;
};

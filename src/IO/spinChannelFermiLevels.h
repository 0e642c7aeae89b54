#pragma once
// The Fermi levels of the spin channels of a calculation that held its magnetic moment
// fixed. Such a run fills each channel with its own number of electrons, so each channel
// has a Fermi level of its own. This program integrates every channel up to one level:
// the energies of a channel are moved by the distance between its own level and that one,
// so that every per-channel integral ends at that channel's own level.
//
// Where the files give only one level, a channel's own level can still be found from its
// occupations when a smearing of stated width made them: it is the level at which that
// smearing gives the channel's states the occupations they hold. A channel without a state
// filled in part (a gapped channel) has every level of its gap as its own, so it keeps its
// energies wherever the one level lies in its gap, and takes a level of its own gap where the
// one level lies outside it. Its integrated DOS, ICOOP and ICOBI do not depend on that level
// where it lies a few smearing widths of the curves from the gap's edges; its ICOHP moves
// with the energies where the kept bands do not span the basis.

#include <boost/optional.hpp>

#include <string>
#include <vector>

#include "IO/OccupationScheme.h"

//! one state of a spin channel: energy (eV), occupation in units of what it can hold, and
//! the weight of its k-point
struct ChannelState {
  double energy;
  double occupation;
  double weight;
};

//! A state counts as filled in part when its occupation lies this far from 0 and from full
//! (in units of a full state); a channel without such a state does not fix its level. A
//! state whose occupation is printed with four decimals fixes it to about a meV even there.
constexpr double partlyFilledOccupation = 1e-3;
//! electrons per cell by which the bisection a program finds a channel's level with may leave
//! the channel's count (far below the count's own rounding in any file)
constexpr double channelCountSolve = 1e-6;
//! in units of a full state; how closely the smearing at the level found must give every
//! state its occupation (the files print occupations with four decimals at worst)
constexpr double smearedOccupationAgreement = 2e-3;

//! where one state filled in part puts the Fermi level under a smearing
struct StateLevel {
  double level;       //!< eV
  double energy;      //!< eV, of the state
  double occupation;  //!< of the state, in units of what it holds
};

//! where the state of states filled closest to half puts the level under the smearing scheme: of
//! the states of k-points with weight filled more than least and less than 1 - least (in units
//! of a full state), the one nearest half whose occupation scheme takes at one offset only,
//! within the file's rounding (OccupationScheme::offsetOfOccupation). There the occupation
//! changes fastest with the energy, so its rounding moves the level least. None without such a
//! state, or when scheme is no smearing.
boost::optional<StateLevel> levelOfStateNearestHalf(const std::vector<ChannelState>& states,
                                                    const OccupationScheme& scheme, double least, double rounding);

//! the Fermi level (eV) at which the smearing scheme gives the states of one channel the
//! occupations they hold, written to within occupationRounding (in units of a full state); none
//! when scheme is no smearing, when no state is filled in part, or when no level gives every
//! state its occupation (another scheme made them)
boost::optional<double> channelFermiLevel(const std::vector<ChannelState>& states, const OccupationScheme& scheme,
                                          double occupationRounding);

//! the gap of a channel none of whose states is filled in part: its highest full and its
//! lowest empty state (eV; -infinity without a full state, +infinity without an empty one)
struct ChannelGap {
  double highestFull;
  double lowestEmpty;
};
//! the gap of states; none when a state is filled in part
boost::optional<ChannelGap> channelGap(const std::vector<ChannelState>& states);

//! the one level a file prints for a fixed-moment run
struct PrintedFermiLevel {
  double level = 0.0;     //!< eV
  double rounding = 0.0;  //!< eV; how far the printed level and band energies may lie off by their rounding
  //! in units of a full state; how far the file's occupations may lie off by its rounding
  double occupationRounding = 0.0;
  int channel = -1;       //!< the spin channel (from 0) whose own level it is; -1 when the program does not say
  std::string field;      //!< the file and field it is read from ("si.abo: the Fermi level ..."), for messages
};

//! where every channel of a fixed-moment run is moved to: each channel's energies are
//! lowered by levelAboveShared[channel] (see energyOnSharedFermiLevel); heldChannel keeps
//! its energies, and the printed level is held against its occupations alone (the others
//! are moved onto its level, so their occupations tell nothing more about it)
struct SharedFermiLevel {
  std::vector<double> levelAboveShared;  //!< eV; empty when a channel's own level is not known
  //! per channel, what its own level is read from: empty for the level the file prints, else
  //! the field that prints it ("vasprun.xml: efermi_down") or what implies it
  std::vector<std::string> levelFields;
  //! per channel, false where the occupations imply its level rather than a file printing it
  std::vector<bool> levelPrinted;
  int heldChannel = -1;
  double level = 0.0;  //!< eV; the one level every channel's own level is moved onto
};

//! the shared level of channelStates, whose states were occupied by scheme, for the level a
//! file prints: the printed level's own channel keeps its energies (the level its occupations
//! imply, or the printed level where that channel has a gap); a channel with states filled
//! in part is moved onto it by its own level; a gapped channel keeps its energies where the
//! shared level lies in its gap (to printed.rounding), and is moved onto it from a level of
//! its own gap where it does not. Without the printed level's channel, the channel whose own
//! level lies nearest the printed one keeps its energies, or without such a level a gapped
//! channel whose gap holds it. Empty levelAboveShared, with why saying which channel of
//! stateFile and why, when a channel's level is not known. Writes the "ERROR: " line and
//! throws where the files contradict themselves: a printed level outside the gap of the
//! gapped channel it belongs to, or outside every gap with no other channel; a smeared
//! channel with a full state above an empty one.
SharedFermiLevel sharedFermiLevel(const std::vector<std::vector<ChannelState>>& channelStates,
                                  const OccupationScheme& scheme, const PrintedFermiLevel& printed,
                                  const std::string& stateFile, std::string* why);

//! the shared level where the files print every channel's own level (channelLevels, eV, read
//! from fields): each is moved onto printedLevel, the level the run goes on with; heldChannel
//! is the channel whose level lies nearest it
SharedFermiLevel sharedFermiLevelOfPrintedLevels(const std::vector<double>& channelLevels, double printedLevel,
                                                 const std::vector<std::string>& fields);

//! what is wrong with a fixed moment (Bohr magnetons, read from momentWhat) against the
//! occupations of the two channels of stateFile, N1 - N2 per cell: a run fills its channels
//! with its moment to within the rounding of each occupation it writes (occupationRounding,
//! in units of a full state, per state of each channel) and the electron count its bisection
//! leaves each channel (countSolve, electrons per cell); empty when it holds or the run has
//! other than two channels
std::string fixedMomentProblem(const std::vector<std::vector<ChannelState>>& channelStates, double moment,
                               double occupationRounding, double countSolve, const std::string& momentWhat,
                               const std::string& stateFile);

//! energy (eV) of a state of a channel whose Fermi level lies levelAboveShared (eV) above
//! the one level every channel is integrated up to, moved so that its level falls on that one
inline double energyOnSharedFermiLevel(double energy, double levelAboveShared) { return energy - levelAboveShared; }

//! eV, half a unit of the last digit of a number as a file prints it ("0.33183" -> 5e-6,
//! "3.2666381E+00" -> 5e-8), times unit (eV per unit of the file); 0 when word is no number
double printedRounding(const std::string& word, double unit);

//! the warning for a fixed-moment run whose channels' own levels cannot be told:
//! why (fixedBy: "vasprun.xml: NUPDOWN 2"), the one level (eV) all channels are then
//! integrated up to, and split at where their kept bands do not span the local basis, and
//! why no per-channel level is known (unknownBecause)
std::string oneFermiLevelForBothChannelsWarning(const std::string& fixedBy, double sharedLevel,
                                                 const std::string& unknownBecause);

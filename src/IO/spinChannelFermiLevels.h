#pragma once
// The Fermi levels of the spin channels of a calculation that held its magnetic moment
// fixed. Such a run fills each channel with its own number of electrons, so each channel
// has a Fermi level of its own. This program integrates every channel up to one level:
// the energies of a channel are moved by the distance between its own level and that one,
// so that every per-channel integral ends at that channel's own level.
//
// Where the files give only one level, a channel's own level can still be found from its
// occupations when they were made by a smearing function of stated width: it is the level
// at which that function gives the channel's states the occupations they hold.

#include <boost/optional.hpp>

#include <string>
#include <vector>

//! a smearing function whose occupations a channel's level can be found from
struct SmearingFunction {
  enum class Kind { FermiDirac, Gaussian, MethfesselPaxton };
  Kind kind = Kind::FermiDirac;
  //! order of the Methfessel-Paxton expansion (0 is the Gaussian); unused otherwise
  int order = 0;
  //! width, eV: kT for Fermi-Dirac, sigma of exp(-x^2) otherwise
  double width = 0.0;
};

//! fraction of a full state that smearing gives a state lying x widths above the Fermi level
double smearedOccupation(const SmearingFunction& smearing, double x);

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
//! in units of a full state; how closely the smearing function at the level found must give
//! every state its occupation (the files print occupations with four decimals at worst)
constexpr double smearedOccupationAgreement = 2e-3;

//! the Fermi level (eV) at which smearing gives the states of one channel the occupations
//! they hold; none when no state is filled in part, or when no level gives every state its
//! occupation (the occupations were not made by that function)
boost::optional<double> channelFermiLevel(const std::vector<ChannelState>& states, const SmearingFunction& smearing);

//! the level (eV) of every channel of channelStates under smearing; empty when no smearing is
//! given (why then already says why) or when the occupations of a channel of stateFile do not
//! fix its level, which why then names
std::vector<double> channelFermiLevels(const std::vector<std::vector<ChannelState>>& channelStates,
                                       const boost::optional<SmearingFunction>& smearing,
                                       const std::string& stateFile, std::string* why);

//! energy (eV) of a state of a channel whose Fermi level lies levelAboveShared (eV) above
//! the one level every channel is integrated up to, moved so that its level falls on that one
inline double energyOnSharedFermiLevel(double energy, double levelAboveShared) { return energy - levelAboveShared; }

//! the level of channelLevels (eV) nearest to readLevel (eV), the one level a file gives: the
//! channels are moved onto it, so that the channel it belongs to keeps its energies and the
//! level read is still held against that channel's occupations (moving every channel onto
//! readLevel itself would make any level read agree with them)
double channelLevelNearest(const std::vector<double>& channelLevels, double readLevel);

//! the warning for a fixed-moment run whose channels' own levels cannot be told:
//! why (fixedBy: "vasprun.xml: NUPDOWN 2"), the one level (eV) all channels are then
//! integrated up to, and why no per-channel level is known (unknownBecause)
std::string oneFermiLevelForBothChannelsWarning(const std::string& fixedBy, double sharedLevel,
                                                 const std::string& unknownBecause);

#include "IO/FermiLevelCheck.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>
#include <tuple>

#include "IO/FermiLevelEvidence.h"
#include "PW/PWKpoint.h"
#include "common/constants.h"
#include "utils/errors.h"

namespace {

const char* const notOneCalculation =
    "so the files belong to different calculations or one of them is damaged";

//! electrons per cell by which the level a program finds by bisection may leave the count
const double electronCountSolve = 1e-6;
}  // namespace

void FermiLevelCheck::setPrintedRounding(double occupationRounding, double energyRounding) {
  _occupationRounding = occupationRounding;
  _energyRounding = energyRounding;
}

void FermiLevelCheck::setElectronCount(double electrons, const std::string& what, double rounding) {
  _electronCount = electrons;
  _electronCountField = what;
  _electronCountRounding = rounding;
}

void FermiLevelCheck::keepBands(const std::vector<boost::shared_ptr<PWKpoint>>& kpoints, double electronsPerState) {
  _kpoints.assign(kpoints.begin(), kpoints.end());
  _electronsPerState = electronsPerState;
}

std::vector<boost::shared_ptr<PWKpoint>> FermiLevelCheck::_keptKpoints() const {
  std::vector<boost::shared_ptr<PWKpoint>> kpoints;
  kpoints.reserve(_kpoints.size());
  for (const auto& kept : _kpoints) {
    boost::shared_ptr<PWKpoint> kpoint = kept.lock();
    if (!kpoint) return {};
    kpoints.push_back(kpoint);
  }
  return kpoints;
}

std::vector<FermiLevelCheck::ImpliedLevel> FermiLevelCheck::impliedLevels() const {
  std::vector<ImpliedLevel> levels;
  if (!_scheme.smears()) return levels;
  std::vector<std::vector<ChannelState>> channels;
  for (const auto& kpoint : _keptKpoints()) {
    for (const PWBand& band : kpoint->getBands()) {
      const std::size_t spins = std::min(band.getNumberOfEigenvalues(), band.getNumberOfOccupationNumbers());
      if (channels.size() < spins) channels.resize(spins);
      for (std::size_t spin = 0; spin < spins; ++spin) {
        channels[spin].push_back({band.getEigenvalue(static_cast<int>(spin)),
                                  band.getOccupationNumber(static_cast<int>(spin)), kpoint->getWeight()});
      }
    }
  }
  for (std::size_t spin = 0; spin < channels.size(); ++spin) {
    ImpliedLevel channel;
    channel.spin = static_cast<int>(spin);
    const boost::optional<StateLevel> state = levelOfStateNearestHalf(
        channels[spin], _scheme, FermiLevelEvidence::settledOccupation, _occupationRounding);
    if (state) {
      channel.found = true;
      channel.level = state->level;
      channel.energy = state->energy;
      channel.occupation = state->occupation;
    }
    levels.push_back(channel);
  }
  return levels;
}

std::string FermiLevelCheck::_smearingProblem(double fermiLevel, const std::string& fermiWhat,
                                              const std::string& bandSource) const {
  const std::vector<ImpliedLevel> levels = impliedLevels();
  const std::vector<double>& above = _channelLevels.levelAboveShared;
  for (const ImpliedLevel& channel : levels) {
    const std::size_t spin = static_cast<std::size_t>(channel.spin);
    // A level the occupations themselves imply is no printed one to hold against them.
    if (!above.empty() && (spin >= above.size() || !_channelLevels.levelPrinted[spin])) continue;
    // A program that prints the level it computed the occupations at, from its own table, prints
    // it to its digits; otherwise the level lies within the smearing's width of where they put it.
    double lowestLevel = 0.0, highestLevel = 0.0;
    const bool printedDigits = std::isfinite(_levelRounding) && _scheme.tabulated() && _scheme.reSmearedWidth() == 0.0 &&
                               above.empty() &&
                               channel.found && _impliedLevelRange(channel, lowestLevel, highestLevel);
    const double bound = printedDigits ? _levelRounding + (highestLevel - lowestLevel) : _scheme.bound();
    if (channel.found && std::abs(fermiLevel - channel.level) <= bound) {
      const std::string given = _scheme.reSmearedWidth() > 0.0 || _everyOccupationHeld
                                    ? _smearedOccupationProblem(channel, levels.size(), bandSource)
                                    : std::string();
      if (!given.empty()) return given;
      continue;
    }
    if (!channel.found) continue;
    // the figures as the file holds them, before the channel was moved onto the one level
    const double shift = above.empty() ? 0.0 : above[spin];
    const std::string what = above.empty() || _channelLevels.levelFields[spin].empty() ? fermiWhat
                                                                                        : _channelLevels.levelFields[spin];
    const std::string ofChannel =
        levels.size() > 1 ? " of spin channel " + std::to_string(channel.spin + 1) : std::string();
    return what + " is " + eightDigitFigure(fermiLevel + shift) + " eV, but the occupations" + ofChannel + " of " +
           bandSource + " under " + _scheme.name() + " of width " + eightDigitFigure(_scheme.width()) + " eV (" +
           _scheme.description() + ") put it at " + eightDigitFigure(channel.level + shift) + " eV (the state at " +
           eightDigitFigure(channel.energy + shift) + " eV holds " + eightDigitFigure(channel.occupation) +
           " of what it can hold); " +
           (printedDigits ? "the program prints the level it computed the occupations at, to its digits (within " +
                                eightDigitFigure(bound) + " eV here), "
                          : "the Fermi level of a calculation lies within " + eightDigitFigure(bound) +
                                " eV of where its occupations put it, ") +
           _smearingVerdict();
  }
  return std::string();
}

std::string FermiLevelCheck::_smearingVerdict() const {
  const std::string caveat = _scheme.tabulationCaveat();
  return caveat.empty() ? std::string(notOneCalculation) : caveat;
}

bool FermiLevelCheck::_impliedLevelRange(const ImpliedLevel& channel, double& lowest, double& highest) const {
  double xHigh = 0.0, xLow = 0.0;  // where the occupation is that of the state less and more its rounding
  if (!_scheme.offsetOfOccupation(channel.occupation - _occupationRounding, xHigh, _occupationRounding) ||
      !_scheme.offsetOfOccupation(channel.occupation + _occupationRounding, xLow, _occupationRounding)) {
    return false;
  }
  lowest = channel.energy - _scheme.width() * std::max(xLow, xHigh) - _energyRounding;
  highest = channel.energy - _scheme.width() * std::min(xLow, xHigh) + _energyRounding;
  return true;
}

std::string FermiLevelCheck::_smearedOccupationProblem(const ImpliedLevel& channel, std::size_t channels,
                                                       const std::string& bandSource) const {
  // The state that put the level there fixes it to within its own rounding and that of the
  // energies; every other state of the channel then holds what the smearing gives it at a level
  // of that range, to the rounding of its occupation (which holds the scheme's
  // occupationAccuracy). A range that holds a turn of the occupation leaves its ends by at most
  // curvature * span^2 / 8.
  const double width = _scheme.width();
  const bool reSmeared = _scheme.reSmearedWidth() > 0.0;
  const double curvature = _scheme.largestCurvature();
  double lowestLevel = 0.0, highestLevel = 0.0;
  if (!_impliedLevelRange(channel, lowestLevel, highestLevel)) return std::string();
  for (const auto& kpoint : _keptKpoints()) {
    if (!(kpoint->getWeight() > 0.0)) continue;
    const auto& bands = kpoint->getBands();
    for (std::size_t b = 0; b < bands.size(); ++b) {
      const int spin = channel.spin;
      if (static_cast<int>(std::min(bands[b].getNumberOfEigenvalues(), bands[b].getNumberOfOccupationNumbers())) <= spin) {
        continue;
      }
      const double energy = bands[b].getEigenvalue(spin);
      const double occupation = bands[b].getOccupationNumber(spin);
      const double nearest = (energy - _energyRounding - highestLevel) / width;
      const double farthest = (energy + _energyRounding - lowestLevel) / width;
      const double atNearest = _scheme.occupation(nearest);
      const double atFarthest = _scheme.occupation(farthest);
      const double span = farthest - nearest;
      const double allowed = _occupationRounding + curvature * span * span / 8.0;
      if (occupation >= std::min(atNearest, atFarthest) - allowed &&
          occupation <= std::max(atNearest, atFarthest) + allowed) {
        continue;
      }
      const std::string ofChannel = channels > 1 ? " of spin channel " + std::to_string(spin + 1) : std::string();
      const std::string widths = reSmeared ? eightDigitFigure(width) + " eV and " +
                                                 eightDigitFigure(_scheme.reSmearedWidth()) + " eV"
                                           : eightDigitFigure(width) + " eV";
      const std::pair<std::string, std::string> held = figuresThatDiffer(atNearest, occupation);
      return bandSource + ": the occupations" + ofChannel + " under " + _scheme.name() + " of width " + widths + " (" +
             _scheme.description() + ") put the Fermi level at " + eightDigitFigure(channel.level) +
             " eV (the state at " + eightDigitFigure(channel.energy) + " eV holds " +
             eightDigitFigure(channel.occupation) + " of what it can hold), where the state at " +
             eightDigitFigure(energy) + " eV (band " + std::to_string(b + 1) + ") would hold " + held.first +
             " of what it can hold, but it holds " + held.second +
             "; every state of a run holds what its smearing gives it at the one level, " + _smearingVerdict();
    }
  }
  return std::string();
}

namespace {
//! the lowest and the highest energy (eV) one band of one spin channel takes on the grid
struct BandExtent {
  double lowest = std::numeric_limits<double>::infinity();
  double highest = -std::numeric_limits<double>::infinity();
};

//! the extent of every band, [spin][band], over the k-points of positive weight: those are the
//! grid's points up to symmetry, whose energies the tetrahedra of the band take at their corners
std::vector<std::vector<BandExtent>> bandExtents(const std::vector<boost::shared_ptr<PWKpoint>>& kpoints) {
  std::vector<std::vector<BandExtent>> extents;
  for (const auto& kpoint : kpoints) {
    if (!(kpoint->getWeight() > 0.0)) continue;
    const auto& bands = kpoint->getBands();
    for (std::size_t b = 0; b < bands.size(); ++b) {
      const std::size_t spins = bands[b].getNumberOfEigenvalues();
      if (extents.size() < spins) extents.resize(spins);
      for (std::size_t spin = 0; spin < spins; ++spin) {
        if (extents[spin].size() <= b) extents[spin].resize(b + 1);
        const double energy = bands[b].getEigenvalue(static_cast<int>(spin));
        extents[spin][b].lowest = std::min(extents[spin][b].lowest, energy);
        extents[spin][b].highest = std::max(extents[spin][b].highest, energy);
      }
    }
  }
  return extents;
}

//! the least part of its weight that linear tetrahedra put on the other side of the level from a
//! state distance eV from it (> 0), in a band that spans extent eV on the grid; bloechl for
//! weights with Bloechl's correction.
//! Linear weights: every tetrahedron around the state holds the copy of itself shrunk towards the
//! state by s = min(1, distance / extent), on all of which the band lies on the state's side; the
//! state's barycentric weight there is s^3 (4 - 3s) >= s^3 of its share of the tetrahedron, so
//! the state gets at least s^3 of that share on its side from every tetrahedron around it,
//! however many there are.
//! Bloechl adds D / 40 * sum_j (e_j - e_i) to corner i, D the tetrahedron's density of states at
//! the level, which may move weight across the level onto a corner lying beyond it. Of what the
//! linear weight leaves missing at a corner above the level (one below it follows by e -> -e), it
//! fills at most 0.3, so 0.7 s^3 remains. In parts of the corner's share, with the corners sorted
//! e1 <= e2 <= e3 <= e4, e_ji = e_j - e_i and x = level - e1:
//!  - the highest corner: the sum is not positive;
//!  - e1 < level < e2, corner i = 2 or 3: with P = e21 e31 e41 and S = e21 + e31 + e41 the linear
//!    weight is x^4 / (P e_i1) and the correction 0.3 x^2 (S - 4 e_i1) / P, so the claim is
//!    x^2 (S - 4 e_i1) / P + x^4 / (P e_i1) <= 1 where S > 4 e_i1. The left side grows with
//!    x <= e21 and, for corner 3, falls with e31 >= e21; at corner 2 and x = e21 it is
//!    a + b - 2ab with a = e21 / e31, b = e21 / e41, and 1 - a - b + 2ab = (1 - a)(1 - b) + ab;
//!  - e2 < level < e3, corner 3: the sum is e1 + e2 + e4 - 3 e3 <= e43, so it is enough that
//!    3 m - D e43 >= 0, m what the linear weight leaves missing. Written out, that is
//!    3 (e3 - level) R / (e31^2 e41 e42), and with t = (level - e2) / e32, u = 1 - t,
//!      R = 2 e43 e31^2 t^3 + e31 (6 e21 e32 + 7 e21 e43 + 6 e32^2 + 8 e32 e43 + e43^2) t^2 u
//!        + 2 e31 e42 (4 e21 + 2 e32 + e43) t u^2 + e42 (3 e21^2 + 3 e21 e32 + e21 e43 + e32^2 + e32 e43) u^3,
//!    no term of which is negative (0.3 is approached as e1, e2 and e3 meet at the level);
//!  - e3 < level: only the highest corner lies above it.
double leastWeightAcrossTheLevel(double distance, double extent, bool bloechl) {
  const double s = extent > distance ? distance / extent : 1.0;
  return (bloechl ? 0.7 : 1.0) * s * s * s;
}

//! eV; pw.x gives the states at a k-point whose energies differ by less than 1e-6 Ry the mean of
//! their tetrahedra_lin weights. Its Bloechl tetrahedra weigh each band alone, and VASP's are not
//! known to average; all are held as if they averaged, since holding a band together with others
//! of its energy only makes the check more lenient.
const double degenerateStatesOfTheProgram = 0.5e-6 * HartreeToElectronVolt;

//! the first and the last band of the states at kpoint and spin channel spin that lie no more than
//! within eV from their neighbours in energy, one after the other, from band b on
std::pair<std::size_t, std::size_t> degenerateBands(const PWKpoint& kpoint, std::size_t spin, std::size_t b,
                                                    double within) {
  const auto& bands = kpoint.getBands();
  const auto energy = [&](std::size_t band) { return bands[band].getEigenvalue(static_cast<int>(spin)); };
  const auto hasSpin = [&](std::size_t band) { return bands[band].getNumberOfEigenvalues() > spin; };
  std::size_t first = b, last = b;
  while (first > 0 && hasSpin(first - 1) && std::abs(energy(first) - energy(first - 1)) <= within) --first;
  while (last + 1 < bands.size() && hasSpin(last + 1) && std::abs(energy(last + 1) - energy(last)) <= within) {
    ++last;
  }
  return {first, last};
}
}  // namespace

std::string FermiLevelCheck::_channelProblem(double fermiLevel, const std::string& fermiWhat,
                                             const std::string& bandSource) const {
  const std::vector<double>& above = _channelLevels.levelAboveShared;
  for (std::size_t spin = 0; spin < above.size(); ++spin) {
    // the channel's energies and level as the file holds them
    FermiLevelEvidence evidence(fermiLevel + above[spin], _electronsPerState);
    for (const auto& kpoint : _keptKpoints()) {
      for (const PWBand& band : kpoint->getBands()) {
        const int s = static_cast<int>(spin);
        if (band.getNumberOfEigenvalues() <= spin || band.getNumberOfOccupationNumbers() <= spin) continue;
        evidence.add(band.getEigenvalue(s) + above[spin], band.getOccupationNumber(s), kpoint->getWeight());
      }
    }
    // Fixed occupations fill a channel by the count of its bands; a full band may then lie
    // above an empty one, as the input asked, and tell no level.
    if (_scheme.kind() == OccupationScheme::Kind::fixed && evidence.fullStateAboveEmptyState()) continue;
    const std::string what = _channelLevels.levelFields[spin].empty() ? fermiWhat : _channelLevels.levelFields[spin];
    const std::string message =
        evidence.problem(what, "spin channel " + std::to_string(spin + 1) + " of " + bandSource);
    if (!message.empty()) return message;
  }
  if (_scheme.smears()) return _smearingProblem(fermiLevel, fermiWhat, bandSource);
  return std::string();
}

namespace {
//! a band held with the states of its energy at one k-point, whose linear tetrahedron weights
//! the program may have averaged (see degenerateBands)
struct DegenerateGroup {
  std::size_t first = 0, last = 0;
  bool whollyBelow = true;  //!< every member's band lies below the level on the whole grid
  bool whollyAbove = true;  //!< every member's band lies above it
  double extent = 0.0;      //!< eV; the widest member's band on the grid, with its rounding
  //! eV; how far the member nearest the level lies from it, on the side of the band's own state
  double distance = std::numeric_limits<double>::infinity();
};

DegenerateGroup degenerateGroup(const PWKpoint& kpoint, std::size_t spin, std::size_t b, double fermiLevel,
                                const std::vector<std::vector<BandExtent>>& extents, double averagedWithin,
                                double energyRounding) {
  const auto& bands = kpoint.getBands();
  const double energy = bands[b].getEigenvalue(static_cast<int>(spin));
  DegenerateGroup group;
  std::tie(group.first, group.last) = degenerateBands(kpoint, spin, b, averagedWithin);
  for (std::size_t g = group.first; g <= group.last; ++g) {
    const BandExtent& extent = extents[spin][g];
    group.whollyBelow = group.whollyBelow && extent.highest + energyRounding < fermiLevel;
    group.whollyAbove = group.whollyAbove && extent.lowest - energyRounding > fermiLevel;
    group.extent = std::max(group.extent, extent.highest - extent.lowest + 2.0 * energyRounding);
    const double member = bands[g].getEigenvalue(static_cast<int>(spin));
    const double memberDistance = energy > fermiLevel ? member - fermiLevel : fermiLevel - member;
    group.distance = std::min(group.distance, memberDistance - energyRounding);
  }
  return group;
}

//! the state printed full above the level, or empty below it, that the bound of linear weights
//! refuses most clearly: the one they leave most of a state across the level, and of those the
//! one farthest from it
struct StateAcrossTheLevel {
  double energy = 0.0;
  double across = 0.0;  //!< the least part of a state tetrahedra put across the level; 0 for none
  std::size_t band = 0, spin = 0;
  void consider(double stateEnergy, double stateAcross, std::size_t stateBand, std::size_t stateSpin, bool above) {
    const bool farther = above ? stateEnergy > energy : stateEnergy < energy;
    if (stateAcross > across || (stateAcross == across && farther)) {
      energy = stateEnergy;
      across = stateAcross;
      band = stateBand;
      spin = stateSpin;
    }
  }
};
}  // namespace

std::string FermiLevelCheck::_tetrahedraProblem(double fermiLevel, const std::string& fermiWhat,
                                                const std::string& bandSource) const {
  // A state's weight is full only where every tetrahedron around it lies below the level, and
  // nothing only where every one lies above it (the corrections of Bloechl vanish there as
  // well); between, the weights of a coarse grid may take any value, beyond 0 and 1 too.
  const std::vector<boost::shared_ptr<PWKpoint>> kpoints = _keptKpoints();
  const bool linear = _scheme.hasLinearTetrahedronWeights();
  // Two energies the program took as one may each be printed off by the rounding.
  const double averagedWithin = degenerateStatesOfTheProgram + 2.0 * _energyRounding;
  const std::vector<std::vector<BandExtent>> extents = bandExtents(kpoints);
  // A printed 0 or 1 is the weight only to the occupations' rounding, and the figures it is
  // compared with only to the energies'.
  const double printedFull = 2.0 * _occupationRounding;
  const auto bandName = [&](std::size_t spin, std::size_t b) {
    return "band " + std::to_string(b + 1) +
           (extents.size() > 1 ? " of spin channel " + std::to_string(spin + 1) : std::string());
  };
  FullAndEmptyStates settled(_occupationRounding);
  StateAcrossTheLevel fullAbove, emptyBelow;
  // a band on one side of the level whose state is not filled as that side fills it
  std::string sidedBand;
  for (const auto& kpoint : kpoints) {
    const double weight = kpoint->getWeight();
    if (!(weight > 0.0)) continue;
    const auto& bands = kpoint->getBands();
    for (std::size_t b = 0; b < bands.size(); ++b) {
      const PWBand& band = bands[b];
      const std::size_t spins = std::min(band.getNumberOfEigenvalues(), band.getNumberOfOccupationNumbers());
      for (std::size_t spin = 0; spin < spins; ++spin) {
        const double energy = band.getEigenvalue(static_cast<int>(spin));
        const double occupation = band.getOccupationNumber(static_cast<int>(spin));
        const bool full = settled.isFull(occupation);
        const bool empty = settled.isEmpty(occupation);
        settled.add(energy, occupation);
        if (!linear) continue;
        // The band is held with the states of its energy at this k-point, whose weights the
        // program may have averaged: all of them wholly below the level, or all wholly above.
        const DegenerateGroup group =
            degenerateGroup(*kpoint, spin, b, fermiLevel, extents, averagedWithin, _energyRounding);
        if (sidedBand.empty() && ((!full && group.whollyBelow) || (!empty && group.whollyAbove))) {
          const bool below = !full && group.whollyBelow;
          const BandExtent& extent = extents[spin][b];
          const std::string side = below ? "below" : "above";
          sidedBand = (below ? "leave " + bandName(spin, b) + " less than full at "
                             : "fill " + bandName(spin, b) + " in part at ") +
                      eightDigitFigure(energy) + " eV (it holds " + eightDigitFigure(occupation) +
                      " of what it can hold" +
                      (group.last > group.first ? "; every band of that energy there lies " + side + " the level as well"
                                                : std::string()) +
                      (below ? "), though its highest energy on the grid, " + eightDigitFigure(extent.highest) +
                                   " eV, lies " + eightDigitFigure(fermiLevel - extent.highest) +
                                   " eV below the level; tetrahedra fill a band at every k-point where every energy "
                                   "it takes on the grid lies below the Fermi level, "
                             : "), though its lowest energy on the grid, " + eightDigitFigure(extent.lowest) +
                                   " eV, lies " + eightDigitFigure(extent.lowest - fermiLevel) +
                                   " eV above the level; tetrahedra leave a band empty at every k-point where every "
                                   "energy it takes on the grid lies above the Fermi level, ");
        }
        if (!(group.distance > 0.0)) continue;
        // A mean of weights misses at least the least of their bounds: that of the group's
        // nearest state and widest band.
        const double across = leastWeightAcrossTheLevel(group.distance, group.extent, _scheme.hasBloechlCorrection());
        if (!(across > printedFull)) continue;
        if (full && energy > fermiLevel) fullAbove.consider(energy, across, b, spin, true);
        if (empty && energy < fermiLevel) emptyBelow.consider(energy, across, b, spin, false);
      }
    }
  }
  const std::string what = fermiWhat + " is " + eightDigitFigure(fermiLevel) + " eV, but the occupations of " +
                           bandSource + " (" + _scheme.name() + ", " + _scheme.description() + ") ";
  const auto spansWhat = [&](const StateAcrossTheLevel& state) {
    const BandExtent& extent = extents[state.spin][state.band];
    return bandName(state.spin, state.band) + " spans " + eightDigitFigure(extent.highest - extent.lowest) +
           " eV on the grid";
  };
  // Linear weights (Quantum ESPRESSO's tetrahedra and tetrahedra_lin, VASP's ISMEAR -5 and -4)
  // are held by the band's extent as above. Optimized ones (tetrahedra_opt) weigh the states by
  // energies smoothed over the neighbouring points, which leave the band's own range by amounts
  // that no printed figure bounds, and VASP 6's ISMEAR -15 and -14 are not those linear weights:
  // they are held by the full and empty states alone.
  if (linear && std::isfinite(fermiLevel)) {
    if (fullAbove.across > 0.0) {
      return what + "fill the state at " + eightDigitFigure(fullAbove.energy) + " eV fully, " +
             eightDigitFigure(fullAbove.energy - fermiLevel) + " eV above it; " + spansWhat(fullAbove) +
             ", and tetrahedra leave at least " + eightDigitFigure(fullAbove.across) +
             " of a state of it that far above the Fermi level empty, more than the occupations' rounding, " +
             notOneCalculation;
    }
    if (emptyBelow.across > 0.0) {
      return what + "leave the state at " + eightDigitFigure(emptyBelow.energy) + " eV empty, " +
             eightDigitFigure(fermiLevel - emptyBelow.energy) + " eV below it; " + spansWhat(emptyBelow) +
             ", and tetrahedra fill at least " + eightDigitFigure(emptyBelow.across) +
             " of a state of it that far below the Fermi level, more than the occupations' rounding, " +
             notOneCalculation;
    }
    if (!sidedBand.empty()) return what + sidedBand + notOneCalculation;
  } else if (!(settled.highestFull() <= fermiLevel + _energyRounding)) {
    // A level that is no number fails here as well.
    return what + "fill the state at " + eightDigitFigure(settled.highestFull()) + " eV fully, " +
           eightDigitFigure(settled.highestFull() - fermiLevel) +
           " eV above it; tetrahedra fill a state fully only where every tetrahedron around it lies below the "
           "Fermi level, " + notOneCalculation;
  } else if (!(settled.lowestEmpty() >= fermiLevel - _energyRounding)) {
    return what + "leave the state at " + eightDigitFigure(settled.lowestEmpty()) + " eV empty, " +
           eightDigitFigure(fermiLevel - settled.lowestEmpty()) +
           " eV below it; tetrahedra leave a state empty only where every tetrahedron around it lies above the "
           "Fermi level, " + notOneCalculation;
  }
  return std::string();
}

std::string FermiLevelCheck::_fixedOccupationProblem(const std::string& bandSource) const {
  // Fixed occupations fill the bands of each spin channel from the bottom by the channel's
  // electron count, the same at every k-point: full bands, at most one band holding what is
  // left of the count, then empty ones. Only the file's rounding moves them. A k-point of
  // weight 0 is filled alike, unless the program writes it empty.
  const std::vector<boost::shared_ptr<PWKpoint>> kpoints = _keptKpoints();
  const auto writtenEmpty = [&](std::size_t k) {
    return !_zeroWeightEmptyProgram.empty() && !(kpoints[k]->getWeight() > 0.0);
  };
  // the k-point the others are held to
  std::size_t reference = 0;
  while (reference < kpoints.size() && writtenEmpty(reference)) ++reference;
  const auto occupationOf = [](const PWKpoint& kpoint, std::size_t b, std::size_t spin) {
    const PWBand& band = kpoint.getBands()[b];
    return band.getNumberOfOccupationNumbers() > spin ? band.getOccupationNumber(static_cast<int>(spin))
                                                      : std::numeric_limits<double>::quiet_NaN();
  };
  const auto where = [&](std::size_t k, std::size_t b, std::size_t spin, std::size_t spins) {
    return "band " + std::to_string(b + 1) + " of k-point " + std::to_string(k + 1) +
           (spins > 1 ? " of spin channel " + std::to_string(spin + 1) : std::string()) + " holds " +
           eightDigitFigure(occupationOf(*kpoints[k], b, spin)) + " of what it can hold";
  };
  const std::string scheme = " under " + _scheme.name() + " (" + _scheme.description() + ")";
  for (std::size_t k = 0; k < kpoints.size(); ++k) {
    const auto& bands = kpoints[k]->getBands();
    std::size_t spins = 0;
    for (const PWBand& band : bands) spins = std::max(spins, band.getNumberOfOccupationNumbers());
    for (std::size_t spin = 0; spin < spins; ++spin) {
      // a band below this one is not full
      bool belowNotFull = false;
      for (std::size_t b = 0; b < bands.size() && bands[b].getNumberOfOccupationNumbers() > spin; ++b) {
        const double occupation = occupationOf(*kpoints[k], b, spin);
        const bool full = std::abs(occupation - 1.0) <= _occupationRounding;
        const bool empty = std::abs(occupation) <= _occupationRounding;
        const bool part = occupation > 0.0 && occupation < 1.0;
        if (writtenEmpty(k)) {
          if (empty) continue;
          return bandSource + ": " + where(k, b, spin, spins) + scheme + ", but k-point " + std::to_string(k + 1) +
                 " has the weight 0, and " + _zeroWeightEmptyProgram +
                 " writes every band of a k-point of weight 0 empty, so the file is damaged";
        }
        if (!(full || empty || part) || (belowNotFull && !empty)) {
          return bandSource + ": " + where(k, b, spin, spins) + scheme +
                 ", but fixed occupations fill the bands from the bottom: full " +
                 "bands, at most one band holding what is left of the electron count, then empty ones, so the file "
                 "is damaged";
        }
        belowNotFull = belowNotFull || !full;
        if (k == reference || kpoints[reference]->getBands().size() <= b) continue;
        const double first = occupationOf(*kpoints[reference], b, spin);
        if (!(std::abs(occupation - first) <= 2.0 * _occupationRounding)) {
          return bandSource + ": " + where(k, b, spin, spins) + scheme + ", but " +
                 where(reference, b, spin, spins) + "; fixed occupations fill every k-point alike" +
                 (_zeroWeightEmptyProgram.empty() ? std::string() : " (those of weight 0 aside)") +
                 ", so the file is damaged";
        }
      }
    }
  }
  return std::string();
}

std::string FermiLevelCheck::_levelProblem(double fermiLevel, const std::string& fermiWhat,
                                          const std::string& bandSource) const {
  // Occupations the user prescribed may leave an empty state below a full one (an excited
  // state, a core hole): no level then lies between the full and the empty states.
  if (_scheme.kind() == OccupationScheme::Kind::prescribed) return std::string();
  const std::vector<boost::shared_ptr<PWKpoint>> kpoints = _keptKpoints();
  if (kpoints.empty()) return std::string();
  if (_scheme.kind() == OccupationScheme::Kind::fixed) {
    const std::string message = _fixedOccupationProblem(bandSource);
    if (!message.empty()) return message;
  }
  // A fixed moment gives each channel a level of its own: no channel tells of another's. Each
  // is held against its own level first, so that a level printed for one channel is named
  // with that channel's states as the file holds them.
  if (!_channelLevels.levelAboveShared.empty()) {
    const std::string message = _channelProblem(fermiLevel, fermiWhat, bandSource);
    if (!message.empty() || _scheme.kind() != OccupationScheme::Kind::tetrahedra) return message;
  }
  // Tetrahedron weights of a coarse grid are no measure of a state's distance from the level:
  // only the full and the empty ones say on which side of it they lie.
  if (_scheme.kind() == OccupationScheme::Kind::tetrahedra) return _tetrahedraProblem(fermiLevel, fermiWhat, bandSource);
  FermiLevelEvidence evidence(fermiLevel, _electronsPerState);
  evidence.addBands(kpoints);
  // Fixed occupations fill each k-point and spin channel by the count of its bands; with a
  // fixed moment the channels' counts differ, and a full band of one may lie above an empty
  // band of the other, as the input asked. Such occupations say no more of a level than
  // prescribed ones.
  if (_scheme.kind() == OccupationScheme::Kind::fixed && evidence.fullStateAboveEmptyState()) return std::string();
  std::string message = evidence.problem(fermiWhat, bandSource);
  if (!message.empty()) return message;
  if (_scheme.smears()) return _smearingProblem(fermiLevel, fermiWhat, bandSource);
  return std::string();
}

void FermiLevelCheck::require(double fermiLevel, const std::string& fermiWhat, const std::string& bandSource) const {
  const std::string message = problem(fermiLevel, fermiWhat, bandSource);
  if (!message.empty()) throwWithErrorLine(message);
}

std::string FermiLevelCheck::problem(double fermiLevel, const std::string& fermiWhat,
                                     const std::string& bandSource) const {
  const std::string message = _levelProblem(fermiLevel, fermiWhat, bandSource);
  if (!message.empty()) return message;
  return _electronCountProblem(fermiLevel, fermiWhat, bandSource);
}

std::string FermiLevelCheck::_electronCountProblem(double fermiLevel, const std::string& fermiWhat,
                                                   const std::string& bandSource) const {
  if (!std::isfinite(_electronCount)) return std::string();
  const std::vector<boost::shared_ptr<PWKpoint>> kpoints = _keptKpoints();
  if (kpoints.empty()) return std::string();
  // Every scheme fills the states with the count: a smearing and tetrahedra at the level the
  // program finds for it by bisection, fixed occupations band by band, and prescribed ones only
  // where they hold it. The sum misses it by the rounding of each occupation and weight the
  // files print, the bisection's tolerance and the count's own rounding. A weight w divided by
  // the sum of n printed ones, each off by r, lies within (r + w n r) / (1 - n r) of the one the
  // run used; a point printed with weight 0 may have had one below r.
  const double printedWeights = static_cast<double>(kpoints.size());
  const double sumRounding = _weightsNormalised ? printedWeights * _weightRounding : 0.0;
  if (!(sumRounding < 1.0)) return std::string();
  double occupied = 0.0;
  double countRounding = electronCountSolve + _electronCountRounding;
  for (const auto& kpoint : kpoints) {
    const double weight = std::max(kpoint->getWeight(), 0.0);
    const double weightRounding = (_weightRounding + weight * sumRounding) / (1.0 - sumRounding);
    for (const PWBand& band : kpoint->getBands()) {
      const std::size_t spins = band.getNumberOfOccupationNumbers();
      for (std::size_t spin = 0; spin < spins; ++spin) {
        const double occupation = band.getOccupationNumber(static_cast<int>(spin));
        if (weight > 0.0) occupied += weight * _electronsPerState * occupation;
        countRounding += _electronsPerState * (weight * _occupationRounding + weightRounding * std::abs(occupation));
      }
    }
  }
  // Written so that a count that is no number fails as well.
  if (std::abs(occupied - _electronCount) <= countRounding) return std::string();
  const std::string why =
      _scheme.kind() == OccupationScheme::Kind::tetrahedra
          ? "tetrahedron weights add up to the electron count at the Fermi level"
          : _scheme.smears() ? "a smearing fills the states with the electron count at the Fermi level the program "
                               "finds for it"
                             : "the occupations of a run add up to its electron count";
  const std::string countWhat = _electronCountField.empty() ? std::string() : " (" + _electronCountField + ")";
  const std::string scheme = _scheme.kind() == OccupationScheme::Kind::unknown
                                 ? std::string()
                                 : " (" + _scheme.name() + ", " + _scheme.description() + ")";
  return fermiWhat + " is " + eightDigitFigure(fermiLevel) + " eV, but the occupations of " + bandSource + scheme +
         " hold " + eightDigitFigure(occupied) +
         " electrons per cell, not the " + eightDigitFigure(_electronCount) + " of the calculation" + countWhat +
         ", to within " + eightDigitFigure(countRounding) + "; " + why + ", " + notOneCalculation;
}

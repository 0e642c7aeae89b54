#include "IO/FermiLevelCheck.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

#include "IO/FermiLevelEvidence.h"
#include "PW/PWKpoint.h"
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
  if (!_scheme.isSmearing()) return levels;
  const double settled = FermiLevelEvidence::settledOccupation;
  for (const auto& kpoint : _keptKpoints()) {
    if (!(kpoint->getWeight() > 0.0)) continue;
    for (const PWBand& band : kpoint->getBands()) {
      const std::size_t spins = std::min(band.getNumberOfEigenvalues(), band.getNumberOfOccupationNumbers());
      if (levels.size() < spins) levels.resize(spins);
      for (std::size_t spin = 0; spin < spins; ++spin) {
        ImpliedLevel& channel = levels[spin];
        channel.spin = static_cast<int>(spin);
        const double occupation = band.getOccupationNumber(static_cast<int>(spin));
        if (!(occupation > settled && occupation < 1.0 - settled)) continue;
        // The state filled closest to half tells the level best: there the occupation changes
        // fastest with the energy, so its rounding moves the level least.
        if (channel.found && std::abs(occupation - 0.5) >= std::abs(channel.occupation - 0.5)) continue;
        double x = 0.0;
        if (!_scheme.offsetOfOccupation(occupation, x)) continue;
        channel.found = true;
        channel.energy = band.getEigenvalue(static_cast<int>(spin));
        channel.occupation = occupation;
        channel.level = channel.energy - _scheme.width() * x;
      }
    }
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
    if (!channel.found || std::abs(fermiLevel - channel.level) <= _scheme.bound()) continue;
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
           " of what it can hold); the Fermi level of a calculation lies within " + eightDigitFigure(_scheme.bound()) +
           " eV of where its occupations put it, " + notOneCalculation;
  }
  return std::string();
}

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
  if (_scheme.isSmearing()) return _smearingProblem(fermiLevel, fermiWhat, bandSource);
  return std::string();
}

std::string FermiLevelCheck::_tetrahedraProblem(double fermiLevel, const std::string& fermiWhat,
                                                const std::string& bandSource) const {
  // A state's weight is full only where every tetrahedron around it lies below the level, and
  // nothing only where every one lies above it (the corrections of Bloechl vanish there as
  // well); between, the weights of a coarse grid may take any value, beyond 0 and 1 too.
  double occupied = 0.0;
  double countRounding = 0.0;
  double fullAbove = -std::numeric_limits<double>::infinity();  // highest energy of a full state
  double emptyBelow = std::numeric_limits<double>::infinity();  // lowest energy of an empty one
  for (const auto& kpoint : _keptKpoints()) {
    const double weight = kpoint->getWeight();
    if (!(weight > 0.0)) continue;
    for (const PWBand& band : kpoint->getBands()) {
      const std::size_t spins = std::min(band.getNumberOfEigenvalues(), band.getNumberOfOccupationNumbers());
      for (std::size_t spin = 0; spin < spins; ++spin) {
        const double energy = band.getEigenvalue(static_cast<int>(spin));
        const double occupation = band.getOccupationNumber(static_cast<int>(spin));
        occupied += weight * _electronsPerState * occupation;
        countRounding += weight * _electronsPerState * _occupationRounding;
        if (std::abs(occupation - 1.0) <= _occupationRounding) fullAbove = std::max(fullAbove, energy);
        if (std::abs(occupation) <= _occupationRounding) emptyBelow = std::min(emptyBelow, energy);
      }
    }
  }
  const std::string what = fermiWhat + " is " + eightDigitFigure(fermiLevel) + " eV, but the occupations of " +
                           bandSource + " (" + _scheme.name() + ", " + _scheme.description() + ") ";
  // A level that is no number fails here as well.
  if (!(fullAbove <= fermiLevel + _energyRounding)) {
    return what + "fill the state at " + eightDigitFigure(fullAbove) + " eV fully, " +
           eightDigitFigure(fullAbove - fermiLevel) +
           " eV above it; tetrahedra fill a state fully only where every tetrahedron around it lies below the "
           "Fermi level, " + notOneCalculation;
  }
  if (!(emptyBelow >= fermiLevel - _energyRounding)) {
    return what + "leave the state at " + eightDigitFigure(emptyBelow) + " eV empty, " +
           eightDigitFigure(fermiLevel - emptyBelow) +
           " eV below it; tetrahedra leave a state empty only where every tetrahedron around it lies above the "
           "Fermi level, " + notOneCalculation;
  }
  // The programs place the level where the weights add up to the electron count, found by
  // bisection to far better than the rounding of the printed occupations.
  if (std::isfinite(_electronCount) && !(std::abs(occupied - _electronCount) <= countRounding + electronCountSolve)) {
    return fermiWhat + " is " + eightDigitFigure(fermiLevel) + " eV, but the occupations of " + bandSource + " (" +
           _scheme.name() + ", " + _scheme.description() + ") hold " + eightDigitFigure(occupied) +
           " electrons per cell, not the " + eightDigitFigure(_electronCount) +
           " of the calculation; tetrahedron weights add up to the electron count at the Fermi level, " +
           notOneCalculation;
  }
  return std::string();
}

std::string FermiLevelCheck::problem(double fermiLevel, const std::string& fermiWhat,
                                     const std::string& bandSource) const {
  // Occupations the user prescribed may leave an empty state below a full one (an excited
  // state, a core hole): no level then lies between the full and the empty states.
  if (_scheme.kind() == OccupationScheme::Kind::prescribed) return std::string();
  const std::vector<boost::shared_ptr<PWKpoint>> kpoints = _keptKpoints();
  if (kpoints.empty()) return std::string();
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
  if (_scheme.isSmearing()) return _smearingProblem(fermiLevel, fermiWhat, bandSource);
  return std::string();
}

void FermiLevelCheck::require(double fermiLevel, const std::string& fermiWhat, const std::string& bandSource) const {
  const std::string message = problem(fermiLevel, fermiWhat, bandSource);
  if (!message.empty()) throwWithErrorLine(message);
}

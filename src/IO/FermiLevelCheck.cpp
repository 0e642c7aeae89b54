#include "IO/FermiLevelCheck.h"

#include <cmath>
#include <locale>
#include <sstream>

#include "IO/FermiLevelEvidence.h"
#include "PW/PWKpoint.h"
#include "utils/errors.h"

namespace {

const char* const notOneCalculation =
    "so the files belong to different calculations or one of them is damaged";

//! electrons per cell that the printed occupations of a calculation may miss or add by their rounding
const double electronCountRoundOff = 0.01;
}  // namespace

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
  for (const ImpliedLevel& channel : levels) {
    if (_heldChannel >= 0 && channel.spin != _heldChannel) continue;
    if (!channel.found || std::abs(fermiLevel - channel.level) <= _scheme.bound()) continue;
    const std::string ofChannel =
        levels.size() > 1 ? " of spin channel " + std::to_string(channel.spin + 1) : std::string();
    return fermiWhat + " is " + eightDigitFigure(fermiLevel) + " eV, but the occupations" + ofChannel + " of " + bandSource +
           " under " + _scheme.name() + " of width " + eightDigitFigure(_scheme.width()) + " eV (" + _scheme.description() +
           ") put it at " + eightDigitFigure(channel.level) + " eV (the state at " + eightDigitFigure(channel.energy) + " eV holds " +
           eightDigitFigure(channel.occupation) + " of what it can hold); the Fermi level of a calculation lies within " +
           eightDigitFigure(_scheme.bound()) + " eV of where its occupations put it, " + notOneCalculation;
  }
  return std::string();
}

std::string FermiLevelCheck::_tetrahedraProblem(double fermiLevel, const std::string& fermiWhat,
                                                const std::string& bandSource) const {
  const double bound = _scheme.bound();
  double occupied = 0.0;
  double belowLower = 0.0;  // electrons in states at or below fermiLevel - bound, each counted full
  double belowUpper = 0.0;  // the same up to fermiLevel + bound
  for (const auto& kpoint : _keptKpoints()) {
    const double weight = kpoint->getWeight();
    if (!(weight > 0.0)) continue;
    for (const PWBand& band : kpoint->getBands()) {
      const std::size_t spins = std::min(band.getNumberOfEigenvalues(), band.getNumberOfOccupationNumbers());
      for (std::size_t spin = 0; spin < spins; ++spin) {
        const double energy = band.getEigenvalue(static_cast<int>(spin));
        occupied += weight * _electronsPerState * band.getOccupationNumber(static_cast<int>(spin));
        const double roundOff = FermiLevelEvidence::energyRoundOff;
        if (energy <= fermiLevel - bound + roundOff) belowLower += weight * _electronsPerState;
        if (energy <= fermiLevel + bound + roundOff) belowUpper += weight * _electronsPerState;
      }
    }
  }
  std::string count;
  if (belowUpper < occupied - electronCountRoundOff) {
    count = "only " + eightDigitFigure(belowUpper) + " up to " + eightDigitFigure(fermiLevel + bound) + " eV";
  } else if (belowLower > occupied + electronCountRoundOff) {
    count = eightDigitFigure(belowLower) + " already up to " + eightDigitFigure(fermiLevel - bound) + " eV";
  } else {
    return std::string();
  }
  return fermiWhat + " is " + eightDigitFigure(fermiLevel) + " eV, but the occupations of " + bandSource + " (" +
         _scheme.name() + ", " + _scheme.description() + ") hold " + eightDigitFigure(occupied) +
         " electrons per cell, and the bands, each state counted full, hold " + count +
         "; with tetrahedra the Fermi level lies within " + eightDigitFigure(bound) +
         " eV of where the bands hold the electrons of the occupations, " + notOneCalculation;
}

std::string FermiLevelCheck::problem(double fermiLevel, const std::string& fermiWhat,
                                     const std::string& bandSource) const {
  // Occupations the user prescribed may leave an empty state below a full one (an excited
  // state, a core hole): no level then lies between the full and the empty states.
  if (_scheme.kind() == OccupationScheme::Kind::prescribed) return std::string();
  const std::vector<boost::shared_ptr<PWKpoint>> kpoints = _keptKpoints();
  if (kpoints.empty()) return std::string();
  FermiLevelEvidence evidence(fermiLevel, _electronsPerState);
  evidence.addBands(kpoints);
  std::string message = evidence.problem(fermiWhat, bandSource);
  if (!message.empty()) return message;
  if (_scheme.isSmearing()) return _smearingProblem(fermiLevel, fermiWhat, bandSource);
  if (_scheme.kind() == OccupationScheme::Kind::tetrahedra) return _tetrahedraProblem(fermiLevel, fermiWhat, bandSource);
  return std::string();
}

void FermiLevelCheck::require(double fermiLevel, const std::string& fermiWhat, const std::string& bandSource) const {
  const std::string message = problem(fermiLevel, fermiWhat, bandSource);
  if (!message.empty()) throwWithErrorLine(message);
}

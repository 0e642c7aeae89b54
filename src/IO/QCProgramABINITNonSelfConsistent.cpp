// An ABINIT run that is not self-consistent (iscf -2): it reads the density of a
// self-consistent run and finds the bands of that density on k-points of its own, often a
// denser grid. It finds no Fermi level of its own: the main output gives the self-consistent
// run's level (fermie of the results block) and no "Fermi (or HOMO) energy" line, and its
// _DOS repeats that level. Nor does it fill the bands: ABINIT 9.6 writes into its _WFK the
// occupations it starts from, the lowest nelect / 2 bands full at every k-point whatever their
// energies (occupation 2 with one spin channel, 0 above them), under fixed occupations and
// under a smearing alike. Under prescribed occupations (occopt 0 and 2) it writes them all as
// 0 and echoes no occ.
// The bands are read as the run's scheme fills them at the level ABINIT keeps for the run:
// fixed occupations fill the lowest nelect / 2 bands at each k-point, as the file holds them,
// up to their highest state on this grid, which is then the level; a smearing fills every
// state by its energy's distance from the self-consistent level.

#include <Eigen/Core>
#include <boost/optional.hpp>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "IO/FermiLevelEvidence.h"
#include "IO/QCProgramABINIT.h"
#include "IO/inputFiles.h"
#include "IO/readerValueChecks.h"
#include "IO/spinChannelFermiLevels.h"
#include "IO/textNumbers.h"
#include "IO/unsupportedCalculations.h"
#include "PAW/reducedKpointGrid.h"
#include "common/constants.h"
#include "utils/errors.h"
#include "utils/resultWarnings.h"

namespace {
//! ABINIT's iscf of a non-self-consistent run that finds the bands of a density read from file
constexpr double nonSelfConsistentIscf = -2.0;
//! ABINIT's kptopt of a k-point list given by hand (kpt, wtk)
constexpr double explicitListKptopt = 0.0;
//! electrons per cell by which the bands of a non-self-consistent run, filled at the
//! self-consistent level, may miss the cell's count before the results are said to count others
constexpr double nonSelfConsistentCountAgreement = 0.01;
//! the advice for a non-self-consistent run this program cannot fill the bands of
const std::string selfConsistentInstead =
    "Analyse a self-consistent run on the k-point grid wanted (ngkpt, shiftk of that run), whose files hold its "
    "own occupations and Fermi level";
}  // namespace

bool QCProgramABINIT::_ABINITnonSelfConsistent() {
  // ABINIT lists iscf there only where it differs from its default.
  const boost::optional<std::string> word = _ABINIToutvarsWord("iscf");
  double iscf = 0.0;
  return word && readNumberWord(*word, iscf) && iscf == nonSelfConsistentIscf;
}

void QCProgramABINIT::_refuseUnreadableNonSelfConsistentRun() {
  const std::string& file = _ABINITmainOutputFilename;
  const std::string run = "iscf is -2: a non-self-consistent run, whose _WFK holds the occupations the run started "
                          "from (the lowest bands full by their count) and whose main output keeps the Fermi level "
                          "(fermie) of the self-consistent run it read the density of";
  const boost::optional<std::string> target = _ABINIToutvarsWord("spinmagntarget");
  if (_ABINITfixedMoment()) {
    refuseCalculationKind(file, run + "; with the moment held fixed (spinmagntarget " + target.value_or("") +
                                    ") each spin channel has a level of its own, and no file of the run holds them",
                          selfConsistentInstead);
  }
  const OccupationScheme scheme = _ABINIToccupationScheme();
  // ABINIT 9.6 writes every occupation of such a run's _WFK as 0 under occopt 0 and 2, and
  // echoes no occ in its main output: the occupations it was given are in its input alone.
  if (scheme.kind() == OccupationScheme::Kind::prescribed) {
    refuseCalculationKind(file, "iscf is -2: a non-self-consistent run with prescribed occupations (" +
                                    scheme.description() + "), whose _WFK holds every occupation as 0 and whose "
                                    "main output echoes no occ: no file of the run holds the occupations it was given",
                          selfConsistentInstead);
  }
  if (scheme.kind() != OccupationScheme::Kind::fixed && !scheme.smears()) {
    refuseCalculationKind(file, run + "; its bands would have to be filled at that level by an occupation scheme "
                                    "(occopt) without a single smearing function, which this program does not compute",
                          selfConsistentInstead);
  }
  _refuseNonSelfConsistentListOtherThanGrid();
}

void QCProgramABINIT::_refuseNonSelfConsistentListOtherThanGrid() {
  // kptopt 0 lists the points by hand; ABINIT lists kptopt only where it differs from its default, 1.
  const boost::optional<std::string> kptopt = _ABINIToutvarsWord("kptopt");
  double value = 1.0;
  if (!kptopt || !readNumberWord(*kptopt, value) || value != explicitListKptopt) return;
  Eigen::Matrix3Xd points;
  Eigen::VectorXd weights;
  getFractionalKpointsAndWeights(&points, &weights);
  std::vector<Eigen::Vector3d> listed;
  for (Eigen::Index k = 0; k < points.cols(); ++k) listed.emplace_back(points.col(k));
  // Equal weights are then right for a whole grid alone.
  if (isWholeKpointGrid(listed)) return;
  refuseCalculationKind(
      _ABINITmainOutputFilename,
      "iscf is -2 and kptopt is 0: a non-self-consistent run on an explicit list, to each point of which ABINIT "
      "gives the weight 1 whatever wtk gives; the " + std::to_string(listed.size()) + " points of " +
          _ABINIToutputFilenamePrefix + "_EIG are not one whole k-point grid, so the weights they were given (0 for "
          "the points of a band path) cannot be told from its files",
      "Run the self-consistent calculation on the list (kptopt 0, kpt and wtk: the whole grid with weight 1, then "
      "the path with weight 0), whose files keep the weights");
}

double QCProgramABINIT::_ABINITselfConsistentFermiLevel() {
  const std::string& file = _ABINITmainOutputFilename;
  // The results block states it in YAML: "fermie    :   1.67784868E-01", in Hartree.
  std::ifstream lines = openInputFile(file);
  std::string line;
  std::string word;
  int found = 0;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string first;
    std::string colon;
    if (!(words >> first >> colon) || first != "fermie" || colon != ":") continue;
    ++found;
    if (!(words >> word)) word.clear();
  }
  _ABINITfermiLevelField = file + ": the Fermi level of the self-consistent run (\"fermie\")";
  if (found == 0) {
    throwWithErrorLine("no Fermi level can be read: " + file + " (iscf -2, a non-self-consistent run) gives no "
                       "\"fermie\" in its results, where ABINIT states the level of the self-consistent run");
  }
  // One non-self-consistent run finds the bands once, and states its results once.
  if (found > 1) {
    throwWithErrorLine(file + ": \"fermie\" is given " + std::to_string(found) + " times, where ABINIT states the "
                       "results of a non-self-consistent run once");
  }
  double hartree = 0.0;
  if (!readNumberWord(word, hartree) || !std::isfinite(hartree)) {
    throwWithErrorLine(_ABINITfermiLevelField + " is \"" + word + "\", which is not a finite number");
  }
  if (_ABINITwfkCutOff > 0.0) {
    readerValueChecks::requireBandEnergy(hartree * HartreeToElectronVolt, _ABINITwfkCutOff * HartreeToElectronVolt,
                                         _ABINITfermiLevelField);
  }
  _ABINITfermiLevelRounding = printedRounding(word, HartreeToElectronVolt);
  return hartree * HartreeToElectronVolt;
}

double QCProgramABINIT::_ABINITnonSelfConsistentFermiLevel() {
  const OccupationScheme scheme = _ABINIToccupationScheme();
  const double selfConsistent = _ABINITselfConsistentFermiLevel();
  const std::string wfk = _ABINIToutputFilenamePrefix + "_WFK";
  const std::string run = _ABINITmainOutputFilename + ": iscf -2, a non-self-consistent run: ";
  double level = selfConsistent;
  if (scheme.smears()) {
    printInfoLine(run + "its bands are filled by " + scheme.description() + " at the Fermi level of the "
                  "self-consistent run (fermie, " + eightDigitFigure(selfConsistent) + " eV), since " + wfk +
                  " holds the occupations the run started from; on these k-points they hold " +
                  eightDigitFigure(_ABINITnonSelfConsistentElectrons) + " electrons per cell, a count not held to nelect, "
                  "since the level is not found on them");
    // The level of another grid puts another count on this one, unless both grids are
    // converged: every integrated value then counts that many electrons.
    const boost::optional<double> nelect = _ABINITelectronsLineValue(_ABINITmainOutputFilename, "nelect");
    if (nelect && std::abs(_ABINITnonSelfConsistentElectrons - *nelect) > nonSelfConsistentCountAgreement) {
      printSummarizedWarningLine(
          run + "at the Fermi level of the self-consistent run its bands hold " +
          eightDigitFigure(_ABINITnonSelfConsistentElectrons) + " electrons per cell on these k-points, where the "
          "cell holds " + readerValueChecks::numberText(*nelect) + " (nelect): the level of that run's k-point grid "
          "is not this grid's, and every integrated value counts those electrons. Converge both runs' grids (ngkpt) "
          "until their levels agree, or analyse a self-consistent run on this grid");
    }
  } else {
    if (!std::isfinite(_ABINIThighestOccupiedEnergy)) {
      throwWithErrorLine(wfk + ": no state holds electrons, where the fixed occupations of a non-self-consistent "
                         "run fill the lowest bands by their count");
    }
    level = _ABINIThighestOccupiedEnergy;
    _ABINITfermiLevelField = wfk + ": the highest state that holds electrons";
    printInfoLine(run + "the Fermi level is the highest state its fixed occupations (" + scheme.description() +
                  ") fill on these k-points, " + eightDigitFigure(level) + " eV; the level it prints (fermie, " +
                  eightDigitFigure(selfConsistent) + " eV) is that of the self-consistent run's k-points and is "
                  "not held against these bands");
  }
  _ABINITfermiLevelCheck.setOccupationScheme(scheme);
  _ABINITfermiLevelCheck.require(level, _ABINITfermiLevelField, wfk);
  return level;
}

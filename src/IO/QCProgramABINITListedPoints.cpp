// QCProgramABINIT: the k-points that the text files list (_EIG, the main output's kpt) held
// against those of the _WFK header, whose wavefunctions are read and whose points and weights,
// held in full, the run is read with; and the band energies the _EIG file prints held against
// those of the _WFK.

#include <Eigen/Core>
#include <boost/filesystem.hpp>
#include <boost/optional.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "IO/ABINITHeaderLayout.h"
#include "IO/FortranRecordFile.h"
#include "IO/QCProgramABINIT.h"
#include "IO/inputFiles.h"
#include "IO/listedPointAgreement.h"
#include "IO/readerValueChecks.h"
#include "IO/textNumbers.h"
#include "utils/errors.h"

namespace {

using namespace ABINITHeaderLayout;

//! the header form from which on record 2 is known to end with kptns(3, nkpt), occ(bantot),
//! tnons(3, nsym), znucltypat(ntypat) and wtk(nkpt)
constexpr int firstHeaderFormWithKpointsInRecord2 = 80;
//! the main output prints kpt with 9 significant digits ("1.66666667E-01")
constexpr int outvarsSignificantDigits = 9;

//! one unit of the last of digits significant digits of value as printed in E notation
double unitOfSignificantDigits(double value, int digits) {
  const double magnitude = value == 0.0 ? 0.0 : std::floor(std::log10(std::abs(value)));
  return std::pow(10.0, magnitude - (digits - 1));
}

//! ABINIT's Hartree in eV (Ha_eV), by which it prints band energies in eV
constexpr double abinitHartreeInElectronVolt = 27.21138386;
//! ABINIT prints each band energy of the _EIG file in a field of this many characters with
//! five decimals (Fortran f10.5), and fills the field with "*" where the value needs more
constexpr double printedEnergyFieldWidth = 10.0;
constexpr double printedEnergyDecimals = 5.0;
//! the k-point line of the _EIG file, after which its band energies follow
const std::string eigKpointMarker = "kpt#";

//! the band energies of the _EIG file in one unit: the words printed after each "kpt#" line,
//! every spin channel's list one after another
struct PrintedEnergies {
  std::string unit;
  std::vector<std::vector<std::string>> kpoints;
};

//! whether f10.5 cannot print value, so that ABINIT prints stars in its place
bool beyondPrintedField(double value) {
  const double largest = std::pow(10.0, printedEnergyFieldWidth - printedEnergyDecimals - 1.0);
  const double halfUnit = 0.5 * std::pow(10.0, -printedEnergyDecimals);
  return value >= largest - halfUnit || value <= -(largest / 10.0) + halfUnit;
}

//! the band energies that the _EIG file eig prints, one list for each unit, in the order the
//! file gives them; unitMarker begins the line that names the unit of the list below it
std::vector<PrintedEnergies> printedEnergyLists(const std::string& eig, const std::string& unitMarker) {
  std::vector<PrintedEnergies> lists;
  std::ifstream lines = openInputFile(eig);
  std::string line;
  std::size_t list = 0;
  bool inKpoint = false;
  bool afterUnitLine = false;
  while (std::getline(lines, line)) {
    const std::string::size_type unitLine = line.find(unitMarker);
    if (unitLine != std::string::npos) {
      // "Eigenvalues (hartree) for nkpt=", "Eigenvalues (   eV  ) for nkpt=", once for each spin
      const std::string::size_type from = unitLine + unitMarker.size();
      std::string unit;
      std::istringstream(line.substr(from, line.find(')', from) - from)) >> unit;
      list = static_cast<std::size_t>(
          std::find_if(lists.begin(), lists.end(), [&unit](const PrintedEnergies& l) { return l.unit == unit; }) -
          lists.begin());
      if (list == lists.size()) lists.push_back({unit, {}});
      inKpoint = false;
      afterUnitLine = true;
      continue;
    }
    if (lists.empty()) continue;  // the Fermi level and the magnetisation
    if (line.find(eigKpointMarker) != std::string::npos) {
      lists[list].kpoints.emplace_back();
      inKpoint = true;
      continue;
    }
    std::istringstream words(line);
    std::string firstWord;
    words >> firstWord;
    // A line that begins with no energy (the Fermi level of the next unit's list) ends a
    // k-point's energies; a file of one k-point may print them without a "kpt#" line.
    double first = 0.0;
    const bool energies =
        readNumberWord(firstWord, first) || (!firstWord.empty() && firstWord.find_first_not_of('*') == std::string::npos);
    if (!energies) inKpoint = false;
    if (energies && !inKpoint && afterUnitLine) {
      lists[list].kpoints.emplace_back();
      inKpoint = true;
    }
    afterUnitLine = false;
    if (!inKpoint) continue;
    words.clear();
    words.seekg(0);
    for (std::string word; words >> word;) lists[list].kpoints.back().push_back(word);
  }
  return lists;
}

//! how far from 1 the sum of n weights may lie that ABINIT divided by their sum: its sum of n
//! positive terms is off by gamma(n - 1) of itself at most, whatever the order it adds them in,
//! each quotient by half a unit in the last place, and this reader's sum of the quotients again
//! by gamma(n - 1), where gamma(m) = m u / (1 - m u) of the unit roundoff u
double normalisedWeightSumRounding(std::size_t n) {
  const double u = 0.5 * std::numeric_limits<double>::epsilon();
  const double gamma = static_cast<double>(n - 1) * u / (1.0 - static_cast<double>(n - 1) * u);
  const double written = (gamma + u) / (1.0 - gamma);
  return written + gamma * (1.0 + written);
}

//! ABINIT's kptopt of a list given by hand; a band path has kptopt below it
constexpr double explicitListKptopt = 0.0;
//! ABINIT's iscf of a non-self-consistent run
constexpr double nonSelfConsistentIscf = -2.0;

}  // namespace

bool QCProgramABINIT::_ABINITheaderKpointsAndWeights(std::vector<Eigen::Vector3d>* points,
                                                     std::vector<double>* weights) {
  if (_ABINITwfkHeaderForm < firstHeaderFormWithKpointsInRecord2) return false;
  const Record2Counts counts = record2Counts(_ABINITpositionWFKFileAtRecord(1));
  const std::uint64_t nkpt = counts.nkpt, nsppol = counts.nsppol, nsym = counts.nsym;
  const std::uint64_t npsp = counts.npsp, natom = counts.natom;
  const BinaryRecord arrays = _ABINITpositionWFKFileAtRecord(2);
  // kptns follows istwfk, nband, npwarr, so_psp, symafm, symrel, typat (4-byte integers) and
  // comes before occ, tnons, znucltypat and wtk (8-byte reals): both ends must find it at
  // the same place, or the record is laid out in a way this reader does not know.
  const std::uint64_t fromStart = typatOffsetInRecord2(nkpt, nsppol, npsp, nsym) + 4 * natom;
  const std::uint64_t after = record2BytesFromKptns(counts);
  if (nkpt == 0 || after > arrays.getLength() || arrays.getLength() - after != fromStart) {
    throw std::logic_error("record 2 of the _WFK header was held to its counts when the file was opened");
  }
  const std::uint64_t firstWeight = arrays.getLength() - 8 * nkpt;
  points->clear();
  weights->clear();
  for (std::uint64_t k = 0; k < nkpt; ++k) {
    const std::uint64_t at = fromStart + 24 * k;
    points->emplace_back(arrays.getDouble(at), arrays.getDouble(at + 8), arrays.getDouble(at + 16));
    weights->push_back(arrays.getDouble(firstWeight + 8 * k));
  }
  return true;
}

void QCProgramABINIT::_ABINITtakeKpointsFromWFKHeader(Eigen::Matrix3Xd* kpoints, Eigen::VectorXd* weights) {
  _ABINITkpointsFromWFKHeader = false;
  const std::string wfk = _ABINIToutputFilenamePrefix + "_WFK";
  boost::system::error_code missing;
  if (!boost::filesystem::exists(wfk, missing)) return;
  _ABINITpwCoeffFileInitialized();
  std::vector<Eigen::Vector3d> points;
  std::vector<double> held;
  if (!_ABINITheaderKpointsAndWeights(&points, &held)) return;
  if (points.size() != static_cast<std::size_t>(kpoints->cols())) return;  // refused with both counts later
  _ABINITrequireWeightsMatchWFK();
  _ABINITrequireKpointsMatchWFK();
  // A k-point that the _EIG file does not print is held to no list, so to what a header can hold.
  double sum = 0.0;
  for (std::size_t k = 0; k < points.size(); ++k) {
    const std::string where = wfk + ": header, k-point " + std::to_string(k + 1);
    for (int d = 0; d < 3; ++d) readerValueChecks::requireFinite(points[k](d), where + ", kptns");
    readerValueChecks::requireFinite(held[k], where + ", weight wtk");
    if (held[k] < 0.0) {
      throwWithErrorLine(where + " has the negative weight wtk " + readerValueChecks::numberText(held[k]));
    }
    sum += held[k];
  }
  if (!(sum > 0.0) || !std::isfinite(sum)) {
    throwWithErrorLine(wfk + ": the k-point weights wtk of the header add up to " + readerValueChecks::numberText(sum));
  }
  _ABINITrequireHeaderWeightsAsWritten(held, sum);
  for (std::size_t k = 0; k < points.size(); ++k) {
    const Eigen::Index column = static_cast<Eigen::Index>(k);
    kpoints->col(column) = points[k];
    (*weights)(column) = held[k] / sum;
  }
  _ABINITkpointsFromWFKHeader = true;
}

void QCProgramABINIT::_ABINITrequireHeaderWeightsAsWritten(const std::vector<double>& weights, double sum) {
  const std::string wfk = _ABINIToutputFilenamePrefix + "_WFK";
  // A non-self-consistent run on a list or a path gives every point the weight 1, whatever wtk
  // gives; every other run divides the weights by their sum.
  const boost::optional<std::string> kptopt = _ABINIToutvarsWord("kptopt");
  double listKind = 1.0;  // ABINIT echoes kptopt only where it is not its default, 1
  const bool listOrPath = kptopt && readNumberWord(*kptopt, listKind) && listKind <= explicitListKptopt;
  if (listOrPath && _ABINITnonSelfConsistent()) {
    for (std::size_t k = 0; k < weights.size(); ++k) {
      if (weights[k] == 1.0) continue;
      throwWithErrorLine(wfk + ": the header gives k-point " + std::to_string(k + 1) + " the weight wtk " +
                         readerValueChecks::numberText(weights[k]) + ", but " + _ABINITmainOutputFilename +
                         " gives iscf -2 and kptopt " + *kptopt + ": a non-self-consistent run on a list or path, to "
                         "every point of which ABINIT gives the weight 1");
    }
    return;
  }
  const double bound = normalisedWeightSumRounding(weights.size());
  if (std::abs(sum - 1.0) <= bound) return;
  std::ostringstream boundText;
  boundText.imbue(std::locale::classic());
  boundText << std::setprecision(2) << bound;
  throwWithErrorLine(wfk + ": the k-point weights wtk of the header add up to " + readerValueChecks::numberText(sum) +
                     ", where ABINIT divides them by their sum, so that its " + std::to_string(weights.size()) +
                     " weights add up to 1 within " + boundText.str() +
                     " in double precision: they are not the weights the run used");
}

void QCProgramABINIT::_ABINITrequireKpointsMatchWFK() {
  const std::string wfk = _ABINIToutputFilenamePrefix + "_WFK";
  const std::string eig = _ABINIToutputFilenamePrefix + "_EIG";
  std::vector<Eigen::Vector3d> held;
  std::vector<double> heldWeights;
  if (!_ABINITheaderKpointsAndWeights(&held, &heldWeights)) return;
  const std::uint64_t nsppol = static_cast<std::uint64_t>(std::max(1, _ABINITwfkSpins));
  const auto heldText = [&](std::size_t k) {
    return ", but the header of " + wfk + " gives k-point " + std::to_string(k + 1) + " as " +
           listedPointAgreement::pointText(held[k]) + ": the two files belong to different calculations, or the "
           "list was changed after the run";
  };
  for (std::size_t i = 0; i < _eigListedKpoints.size(); ++i) {
    const std::size_t k = i % held.size();
    const double difference = listedPointAgreement::largestDifference(_eigListedKpoints[i], held[k]);
    if (listedPointAgreement::agreeToPrintedPrecision(difference, _eigListedKpointUnits[i], 0.0)) continue;
    const std::string spin = nsppol > 1 ? " of spin " + std::to_string(i / held.size() + 1) : std::string();
    throwWithErrorLine(eig + ": k-point " + std::to_string(k + 1) + spin + " is " +
                       listedPointAgreement::pointText(_eigListedKpoints[i]) + heldText(k));
  }
  // ABINIT echoes nkpt whatever its value, and its kpt list may be cut short; the count is
  // what tells a main output of another grid when the points it prints are all the WFK's.
  const boost::optional<std::string> nkpt = _ABINIToutvarsWord("nkpt");
  double echoedCount = 0.0;
  if (!nkpt || !readNumberWord(*nkpt, echoedCount)) {
    throwWithErrorLine(_ABINITmainOutputFilename + ": no number of k-points \"nkpt\" after the computation "
                       "(outvars), which ABINIT always echoes there: the file is damaged or not a main output of "
                       "ABINIT");
  }
  if (echoedCount != static_cast<double>(held.size())) {
    throwWithErrorLine(_ABINITmainOutputFilename + ": nkpt is " + *nkpt + " (outvars), but the header of " + wfk +
                       " holds " + std::to_string(held.size()) + " k-points: the two files belong to different "
                       "calculations, or one of them is damaged");
  }
  // A main output of many k-points prints only the first of them.
  const std::vector<double> kpt = _ABINITOutvarsKpoints();
  if (kpt.size() % 3 != 0 || kpt.size() > 3 * held.size()) return;
  for (std::size_t k = 0; 3 * k < kpt.size(); ++k) {
    const Eigen::Vector3d printed(kpt[3 * k], kpt[3 * k + 1], kpt[3 * k + 2]);
    double unit = 0.0;
    for (int d = 0; d < 3; ++d) unit = std::max(unit, unitOfSignificantDigits(printed(d), outvarsSignificantDigits));
    const double difference = listedPointAgreement::largestDifference(printed, held[k]);
    if (listedPointAgreement::agreeToPrintedPrecision(difference, unit, 0.0)) continue;
    throwWithErrorLine(_ABINITmainOutputFilename + ": kpt gives k-point " + std::to_string(k + 1) + " as " +
                       listedPointAgreement::pointText(printed) + heldText(k));
  }
}

void QCProgramABINIT::_ABINITrequireBandEnergiesMatchEIG(const WFKBandValues& values) {
  const std::string eig = _ABINIToutputFilenamePrefix + "_EIG";
  const std::string wfk = _ABINIToutputFilenamePrefix + "_WFK";
  const std::vector<PrintedEnergies> lists = printedEnergyLists(eig, _ABINITeigenvalueUnitMarker);
  if (lists.empty()) {
    throwWithErrorLine(eig + ": no line \"" + _ABINITeigenvalueUnitMarker + "...)\" names the unit of band energies, "
                       "where ABINIT begins each list of them so");
  }
  const std::size_t spins = static_cast<std::size_t>(std::max(1, _ABINITwfkSpins));
  const std::size_t groups = values.bandCounts.size();
  for (const PrintedEnergies& list : lists) {
    double toUnit = 0.0;
    if (list.unit == "hartree") toUnit = 1.0;
    if (list.unit == "eV") toUnit = abinitHartreeInElectronVolt;
    if (toUnit == 0.0) {
      throwWithErrorLine(eig + ": band energies in \"" + list.unit + "\", where ABINIT prints them in hartree or eV");
    }
    if (list.kpoints.size() != groups) {
      throwWithErrorLine(eig + " lists the band energies (" + list.unit + ") of " +
                         std::to_string(list.kpoints.size()) + " k-points, but " + wfk + " holds " +
                         std::to_string(groups) + " (those of every spin channel)");
    }
    std::size_t state = 0;
    for (std::size_t g = 0; g < groups; ++g) {
      const std::string kpoint = "k-point " + std::to_string(g % (groups / spins) + 1) +
                                 (spins > 1 ? " of spin " + std::to_string(g / (groups / spins) + 1) : "");
      const std::vector<std::string>& printed = list.kpoints[g];
      const std::size_t bands = static_cast<std::size_t>(values.bandCounts[g]);
      if (printed.size() != bands) {
        throwWithErrorLine(eig + ": " + kpoint + " lists " + std::to_string(printed.size()) + " band energies (" +
                           list.unit + "), but " + wfk + " holds " + std::to_string(bands) + " bands there");
      }
      for (std::size_t b = 0; b < bands; ++b, ++state) {
        const double held = values.energies[state] * toUnit;
        const std::string& word = printed[b];
        double value = 0.0;
        bool agree = false;
        if (word.find_first_not_of('*') == std::string::npos) {
          agree = beyondPrintedField(held);
        } else if (readNumberWord(word, value)) {
          // The print rounds to its last digit; the product with Ha_eV is rounded once.
          const double bound = 0.5 * listedPointAgreement::lastDigitUnit(word) +
                               4.0 * std::numeric_limits<double>::epsilon() * std::max(1.0, std::abs(held));
          agree = std::abs(value - held) <= bound;
        }
        if (agree) continue;
        throwWithErrorLine(eig + ": band " + std::to_string(b + 1) + " of " + kpoint + " is printed as " + word +
                           " " + list.unit + ", but " + wfk + " holds " + readerValueChecks::numberText(held) + " " +
                           list.unit + " there; one run writes both from the same energies, so the two files belong to "
                           "different calculations, or one of them is damaged");
      }
    }
  }
}

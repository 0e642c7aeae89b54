// QCProgramABINIT: the k-points that the text files list (_EIG, the main output's kpt) held
// against those of the _WFK header, whose wavefunctions are read.

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "IO/ABINITHeaderLayout.h"
#include "IO/FortranRecordFile.h"
#include "IO/QCProgramABINIT.h"
#include "IO/listedPointAgreement.h"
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

}  // namespace

void QCProgramABINIT::_ABINITrequireKpointsMatchWFK() {
  if (_ABINITwfkHeaderForm < firstHeaderFormWithKpointsInRecord2) return;
  const std::string wfk = _ABINIToutputFilenamePrefix + "_WFK";
  const std::string eig = _ABINIToutputFilenamePrefix + "_EIG";
  const BinaryRecord counts = _ABINITpositionWFKFileAtRecord(1);
  const auto count = [&counts](std::uint64_t offset) {
    return static_cast<std::uint64_t>(std::max(0, counts.getInt32(offset)));
  };
  const std::uint64_t nkpt = count(nkptOffset), nsppol = count(nsppolOffset), nsym = count(nsymOffset);
  const std::uint64_t npsp = count(npspOffset), natom = count(natomOffset), ntypat = count(ntypatOffset);
  const std::uint64_t bantot = count(bantotOffset);
  const BinaryRecord arrays = _ABINITpositionWFKFileAtRecord(2);
  // kptns follows istwfk, nband, npwarr, so_psp, symafm, symrel, typat (4-byte integers) and
  // comes before occ, tnons, znucltypat and wtk (8-byte reals): both ends must find it at
  // the same place, or the record is laid out in a way this reader does not know.
  const std::uint64_t fromStart = 4 * (nkpt * (2 + nsppol) + npsp + 10 * nsym + natom);
  const std::uint64_t after = 24 * nkpt + 8 * bantot + 24 * nsym + 8 * ntypat + 8 * nkpt;
  if (after > arrays.getLength() || arrays.getLength() - after != fromStart) return;
  std::vector<Eigen::Vector3d> held;
  for (std::uint64_t k = 0; k < nkpt; ++k) {
    const std::uint64_t at = fromStart + 24 * k;
    held.emplace_back(arrays.getDouble(at), arrays.getDouble(at + 8), arrays.getDouble(at + 16));
  }
  if (held.empty()) return;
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

// The spilling report of the run log: how much of the plane-wave bands the
// local basis misses, averaged over the k-points that carry weight.

#include <cmath>
#include <cstdio>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string>

#include "IO/readers.h"
#include "LCAO/LCAOCrystal.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "utils/errors.h"
#include "utils/resultWarnings.h"
#include "utils/tervaneCout.h"

namespace {

//! spillings are fractions; the report shows percent
constexpr double percent = 100.0;

//! a percentage as the report prints it, "%6.2f"
std::string percentField(double fraction) {
  char field[64];
  std::snprintf(field, sizeof field, "%6.2f", percent * fraction);
  return field;
}

//! what the overlaps left out may move a band's spilling by at the radius the warning names:
//! a hundredth of a percentage point
constexpr double namedRadiusMovement = 1e-4;
//! the radii tried for it: whole Angstrom steps beyond the run's, up to this many
constexpr int namedRadiusSteps = 200;

}  // namespace

void LCAOCrystal::writeTotalAndChargeSpilling() {
  const bool kpointwise = checkForInsensitiveKeywordInFile(controlFilename, printKpointwiseSpillings);
  const std::string prefix = checkForInsensitiveKeywordInFile(controlFilename, forceOldSpillingKeyword) ? "" : "abs. ";
  const size_t spins = getNumberOfSpins();

  for (size_t s = 0; s < spins; ++s) {
    const auto spin = static_cast<Eigen::Index>(s);
    double spilling = 0.0;
    double chargeSpilling = 0.0;
    int weightedKpoints = 0;
    // Unweighted means: every k-point with weight counts once; k-points without
    // weight (band-structure paths) are left out.
    for (const LCAOKpointPtr& kpoint : _kpoints)
      if (kpoint->getWeight() != 0.0) {
        ++weightedKpoints;
        spilling += kpoint->getSpilling()(spin);
        chargeSpilling += kpoint->getChargeSpilling()(spin);
      }
    if (kpointwise)
      for (size_t j = 0; j < _kpoints.size(); ++j) {
        const LCAOKpoint& kpoint = *_kpoints[j];
        if (kpoint.getWeight() == 0.0) continue;
        // k-points counted from 1, as in every other message and file that names one
        *tervaneCoutPtr << "\nKpoint " << j + 1 << " of spin " << s << " spills: " << percent * kpoint.getSpilling()(spin)
                        << "% and " << percent * kpoint.getChargeSpilling()(spin) << "% (charge)" << std::endl;
      }
    spilling /= weightedKpoints;
    chargeSpilling /= weightedKpoints;

    *tervaneCoutPtr << "\n";
    if (spins > 1) *tervaneCoutPtr << "spillings for spin channel " << s + 1 << "\n";
    *tervaneCoutPtr << prefix << "total  spilling: " << percentField(spilling) << "%\n"
                    << prefix << "charge spilling: " << percentField(chargeSpilling) << "%" << std::endl;
  }
  *tervaneCoutPtr << std::endl;
}

// A spilling below the least that exact overlaps allow (the floor from the rebuilt band's norm)
// is proof that the overlaps left out beyond the radius move it: C^H S~ C exceeds |psi|^2 only
// by C^H dS C. How much they may move it at another radius follows from the same bound of the
// left-out overlaps, times |C|^2 of the band.
void LCAOCrystal::_warnOfSpillingsMovedByCutOverlaps() const {
  const LCAOKpoint* worst = nullptr;
  std::size_t below = 0;
  for (const LCAOKpointPtr& kpoint : _kpoints) {
    const LCAOKpoint::CutOverlapShortfall& found = kpoint->getCutOverlapShortfall();
    if (!found.found) continue;
    ++below;
    const LCAOKpoint::CutOverlapShortfall* before = worst ? &worst->getCutOverlapShortfall() : nullptr;
    if (!before || found.floor - found.spilling > before->floor - before->spilling) worst = kpoint.get();
  }
  if (!worst) return;
  const LCAOKpoint::CutOverlapShortfall& band = worst->getCutOverlapShortfall();
  const double radius = getOverlapCutOffRadius();
  double named = std::nan("");
  double namedBound = 0.0;
  for (int step = 1; step <= namedRadiusSteps; ++step) {
    const double candidate = std::floor(radius) + step;
    const double bound = leftOutOverlapBoundBeyond(candidate);
    if (bound * band.coefficientNorm <= namedRadiusMovement) {
      named = candidate;
      namedBound = bound;
      break;
    }
  }
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << std::setprecision(6) << "band " << band.band + 1 << " of k-point " << worst->getIndex() + 1
       << (_numberOfSpins > 1 ? ", spin " + std::to_string(band.spin + 1) : std::string()) << " spills "
       << percent * band.spilling << " %, below the " << percent * band.floor
       << " % that exact overlaps S(k) allow with its projections (" << below << " of " << _kpoints.size()
       << " k-points hold such a band): the overlaps left out beyond " << forceOverlapCutOffRadiusKeyword << " "
       << radius << " Angstrom make the basis appear to hold more of it than it does, so its spilling and the "
       << "numbers taken from its coefficients move with them, by at least " << percent * (band.floor - band.spilling)
       << " percentage points.";
  if (std::isfinite(named)) {
    text << " Beyond " << named << " Angstrom the overlaps left out sum to at most " << std::setprecision(3)
         << namedBound << " per function, which moves this band by at most "
         << percent * namedBound * band.coefficientNorm
         << " points at its present coefficients: set " << forceOverlapCutOffRadiusKeyword << " " << named << " in "
         << controlFilename << ".";
  }
  if (!runLogAtLineStart()) *tervaneCoutPtr << '\n';
  printWarningLine(text.str());
  std::ostringstream summary;
  summary.imbue(std::locale::classic());
  summary << "the overlaps left out beyond " << forceOverlapCutOffRadiusKeyword << " " << radius
          << " Angstrom move the spillings below what exact overlaps allow at " << below << " of " << _kpoints.size()
          << " k-points, by up to " << std::setprecision(3) << percent * (band.floor - band.spilling)
          << " percentage points.";
  noteResultChangingWarning(summary.str());
}

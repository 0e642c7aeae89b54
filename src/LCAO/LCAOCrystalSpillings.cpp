// The spilling report of the run log: how much of the plane-wave bands the
// local basis misses, averaged over the k-points that carry weight.

#include <cstdio>
#include <string>

#include "IO/readers.h"
#include "LCAO/LCAOCrystal.h"
#include "common/keywords.h"
#include "common/parameters.h"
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

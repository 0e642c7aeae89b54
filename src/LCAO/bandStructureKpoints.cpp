/*
 * Builds the warning that a keyword needs weight-0 k-points, joining the keyword, the consequence
 * and a pointer to the guide.
 */
#include "LCAO/bandStructureKpoints.h"

std::string noBandStructureKpointsWarning(const std::string& keyword, const std::string& consequence) {
  return keyword + " needs k-points of weight 0, which the calculation does not have; " + consequence +
         ". docs/guide.md says how to ask each DFT program for them.";
}

/*
 * Sets up the crystal's basis and checks its band count, projects in a scope of its own, then
 * computes real-space overlaps and post-processes.
 */
#include "support/projectedCrystal.h"

#include "LCAO/LCAOCrystal.h"
#include "PAW/PAWCrystal.h"
#include "Projection/Projection.h"

void projectAsTheDriverDoes(PAWCrystal& paw, LCAOCrystal& crystal) {
  crystal.readBungeSTOs();
  crystal.setupBungeSTOs();
  crystal.checkBandAndBasisfunctionCounts();
  {
    Projection projection(&paw, &crystal);
    projection.projectFromPAWtoLCAO();
  }
  crystal.calcOverlapMatrixReal();
  crystal.postProcessProjection();
}

#pragma once
// A source of a k-point's coefficients that reads ranges of plane waves only, so that a
// pass over the plane waves takes them one by one where it would take pairs: the plain sums
// that the pairs must give.

#include <Eigen/Core>

#include <complex>
#include <cstddef>

#include "PW/PWKpoint.h"
#include "PW/PlanewaveCoefficientSource.h"

class PlanewavesInRangesOnly : public PlanewaveCoefficientSource {
 public:
  explicit PlanewavesInRangesOnly(const PWKpoint& kpoint) : _inMemory(kpoint) {}
  void read(int spin, Eigen::Index first, Eigen::Index count, Eigen::Index numberOfBands,
            std::complex<double>* chunk) override {
    _inMemory.read(spin, first, count, numberOfBands, chunk);
  }
  bool holds(std::size_t band, int spin) const override { return _inMemory.holds(band, spin); }
  bool readsConcurrently() const override { return true; }

 private:
  CoefficientsInMemory _inMemory;
};

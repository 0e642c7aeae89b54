#pragma once
// A temporary copy of the LCAO crystal for the fat bands: its k-points carry,
// per spin, the weight of every basis function in every band, from which
// "createFatband" writes one FATBAND_ file per requested atom and orbital.
// The LCAO crystal itself is not changed; the copy lives for that step only.

#include <vector>

#include "LCAO/HybInd/HybIndKpoint.h"
#include "LCAO/LCAOCrystal.h"

class HybIndCrystal : public LCAOCrystal {
 public:
  //! copies the crystal (basis functions and the base's k-point list shared, bonds,
  //! arrays and vectors copied) and makes one HybIndKpoint per k-point, in order
  explicit HybIndCrystal(LCAOCrystal& crystal);
  virtual ~HybIndCrystal() = default;

  //! the orbital weights of every k-point of weight 0, the only ones a fat-band file shows
  void calcNormalizedCoefficients();
  //! with "createFatband", the fat-band file of every requested orbital or shell of
  //! every atom of a listed element; hybrid kinds are skipped with a "WARNING: "
  void calcFatband();
  //! the fat-band k-points, in the order of the crystal's k-points
  const std::vector<HybIndKpointPtr>& getHybIndKpoints() const { return _kpoints; }

 private:
  //! one copy per k-point of the LCAO crystal, in its order; hides the base's list,
  //! which shares the LCAO crystal's own k-points
  std::vector<HybIndKpointPtr> _kpoints;
};

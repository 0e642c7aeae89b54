#pragma once
// The common part of every atom-centred function, radial part times S_lm: the
// PAW projectors and the local (Slater-type) basis functions derive from it
// and fill its members in their own constructors.

#include <boost/serialization/access.hpp>
#include <string>

#include "common/Atom.h"
#include "common/SphericalHarmonic.h"

class localFunction {
 public:
  //! n = l = m = 0, index -1, no atom, the harmonic S_00
  localFunction();
  virtual ~localFunction() = default;

  //! principal quantum number
  int getN() const { return _n; }
  //! angular momentum quantum number
  int getL() const { return _l; }
  //! magnetic quantum number
  int getM() const { return _m; }
  //! number within the owner's numbering (for basis functions the row of every
  //! per-k-point matrix); -1 until set
  int getIndex() const { return _index; }
  //! the atom the function is centred on
  const AtomPtr& getAtom() const { return _atom; }
  //! sets the number within the owner's numbering
  void setIndex(int index) { _index = index; }
  //! sets m only; the held harmonic stays as it is
  void setM(int m) { _m = m; }
  //! n followed by the orbital name of lmNames, e.g. "3p_x", "4s", "3d_x^2-y^2";
  //! throws std::out_of_range "map::at" for l above 3 or |m| > l
  std::string getName() const;

 private:
  friend class boost::serialization::access;
  //! the archived members in their fixed order; one body writes and reads the projection archive
  template <class Archive>
  void serialize(Archive& archive, const unsigned int version);

 protected:
  //! principal quantum number
  int _n;
  //! angular momentum quantum number
  int _l;
  //! magnetic quantum number
  int _m;
  //! number within the owner's numbering; -1 until set
  int _index;
  //! the atom the function is centred on, shared
  AtomPtr _atom;
  //! a harmonic owned by the function itself
  SphericalHarmonic _sphericalHarmonic;
};

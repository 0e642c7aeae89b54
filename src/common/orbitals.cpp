#include "common/orbitals.h"

namespace {

boost::bimap<int, char> buildLNames() {
  const char letters[] = {'s', 'p', 'd', 'f', 'g'};
  boost::bimap<int, char> table;
  for (int l = 0; l < 5; ++l) table.insert(boost::bimap<int, char>::value_type(l, letters[l]));
  return table;
}

}  // namespace

const boost::bimap<int, char> lNames = buildLNames();

// The names say which Cartesian polynomial each real harmonic is
// proportional to (SphericalHarmonic gives them that shape and sign).
const std::map<std::string, std::string> lmNames = {
    {"00", "s"},
    {"1-1", "p_y"},
    {"10", "p_z"},
    {"11", "p_x"},
    {"2-2", "d_xy"},
    {"2-1", "d_yz"},
    {"20", "d_z^2"},
    {"21", "d_xz"},
    {"22", "d_x^2-y^2"},
    {"3-3", "f_y(3x^2-y^2)"},
    {"3-2", "f_xyz"},
    {"3-1", "f_yz^2"},
    {"30", "f_z^3"},
    {"31", "f_xz^2"},
    {"32", "f_z(x^2-y^2)"},
    {"33", "f_x(x^2-3y^2)"},
};

/*
 * Tests localFunction's defaults, the name it builds from n, l and m, and its setters. The
 * probeFunction subclass assigns the base members _n, _l, _m and _atom directly, so a test can
 * make a function with any quantum numbers without a projector or basis set. The name tests
 * compare getName with fixed strings. They also check that an l or m with no name throws
 * std::out_of_range carrying the message map::at.
 */
#include "common/localFunction.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A function filled the way projectors and basis functions fill their base.
class probeFunction : public localFunction {
 public:
  // Assigns the base fields in the body, after localFunction's default constructor has run, so the
  // index keeps the default of -1 that the first test shows.
  probeFunction(int n, int l, int m, AtomPtr atom = AtomPtr()) {
    _n = n;
    _l = l;
    _m = m;
    _atom = atom;
  }
};

}  // namespace

TEST(LocalFunction, DefaultFunctionIsAnUnnumberedOneSWithoutAtom) {
  const localFunction function;
  EXPECT_EQ(function.getN(), 0);
  EXPECT_EQ(function.getL(), 0);
  EXPECT_EQ(function.getM(), 0);
  EXPECT_EQ(function.getIndex(), -1);
  EXPECT_FALSE(function.getAtom());
  // With n, l and m all 0, the name is the number 0 followed by the s orbital's name.
  EXPECT_EQ(function.getName(), "0s");
}

TEST(LocalFunction, NameIsPrincipalNumberFollowedByOrbitalName) {
  struct nameCase {
    int n;
    int l;
    int m;
    std::string name;
  };
  const std::vector<nameCase> cases = {
      {3, 1, 1, "3p_x"},           {4, 0, 0, "4s"},       {3, 2, 2, "3d_x^2-y^2"},
      {5, 3, -3, "5f_y(3x^2-y^2)"}, {2, 1, -1, "2p_y"},    {10, 2, 0, "10d_z^2"},
  };
  // 10d_z^2 shows that n is printed in full, not as one digit, ahead of the orbital name chosen by
  // l and m.
  for (const nameCase& row : cases) EXPECT_EQ(probeFunction(row.n, row.l, row.m).getName(), row.name);
}

TEST(LocalFunction, NamingAGFunctionOrAnImpossibleMFailsWithMapAt) {
  for (const auto& lm : std::vector<std::pair<int, int>>{{4, 0}, {1, 2}, {2, -3}}) {
    try {
      // l = 4 has no orbital names at all, and m = 2 for l = 1 or m = -3 for l = 2 lies outside
      // -l..l; each must throw rather than return a name.
      probeFunction(5, lm.first, lm.second).getName();
      ADD_FAILURE() << "l = " << lm.first << ", m = " << lm.second << " was named";
    } catch (const std::out_of_range& error) {
      EXPECT_STREQ(error.what(), "map::at");
    }
  }
}

TEST(LocalFunction, SettersChangeOnlyTheirMember) {
  const UnitCellPtr cell = boost::make_shared<UnitCell>();
  const AtomPtr atom = boost::make_shared<Atom>(0, "c", Eigen::Vector3d::Zero(), cell);
  probeFunction function(2, 1, 0, atom);
  function.setIndex(7);
  function.setM(-1);
  EXPECT_EQ(function.getIndex(), 7);
  EXPECT_EQ(function.getM(), -1);
  EXPECT_EQ(function.getN(), 2);
  EXPECT_EQ(function.getL(), 1);
  EXPECT_EQ(function.getAtom(), atom);
  // The name follows the new m of -1, so getName reads m when it is called.
  EXPECT_EQ(function.getName(), "2p_y");
}

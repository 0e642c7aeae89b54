#include "common/constants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::uint64_t bitsOf(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace

TEST(UnitConstants, HoldTheirExactDoubleEncodings) {
  struct encodedConstant {
    std::string name;
    double value;
    std::uint64_t bits;
  };
  const std::vector<encodedConstant> cases = {
      {"AUTOA", AUTOA, 0x3FE0EF050A95D807ull},
      {"HartreeToElectronVolt", HartreeToElectronVolt, 0x403B361D40AFAF31ull},
      {"EPerAngstromToVolt", EPerAngstromToVolt, 0x402CCC9E286F8F57ull},
  };
  for (const encodedConstant& constant : cases) EXPECT_EQ(bitsOf(constant.value), constant.bits) << constant.name;
}

TEST(UnitConstants, BohrRadiusIsOneStepAboveItsDecimalText) {
  EXPECT_NE(AUTOA, 0.52917720859);
  EXPECT_EQ(AUTOA, std::nextafter(0.52917720859, 1.0));
}

TEST(UnitConstants, AgreeWithCodataAndWithEachOther) {
  // CODATA 2018: a0 = 0.529177210903 A, Eh = 27.211386245988 eV,
  // e/(4 pi eps0 1 A) = 14.3996454784 V; the program's values are older
  // measurements, equal to these within a few parts in 1e7.
  const double codataTolerance = 2e-7;
  EXPECT_NEAR(AUTOA / 0.529177210903, 1.0, codataTolerance);
  EXPECT_NEAR(HartreeToElectronVolt / 27.211386245988, 1.0, codataTolerance);
  EXPECT_NEAR(EPerAngstromToVolt / 14.3996454784, 1.0, codataTolerance);
  // Eh = e^2 / (4 pi eps0 a0), so Eh in eV times a0 in A is e / (4 pi eps0 1 A) in V.
  const double consistencyTolerance = 1e-9;
  EXPECT_NEAR(HartreeToElectronVolt * AUTOA / EPerAngstromToVolt, 1.0, consistencyTolerance);
}

TEST(ComplexZero, HasZeroRealAndImaginaryParts) {
  EXPECT_EQ(complexzero.real(), 0.0);
  EXPECT_EQ(complexzero.imag(), 0.0);
  EXPECT_FALSE(std::signbit(complexzero.real()));
  EXPECT_FALSE(std::signbit(complexzero.imag()));
}

TEST(PAWProgram, EnumeratesTheProgramsFromZero) {
  EXPECT_EQ(static_cast<int>(unknown), 0);
  EXPECT_EQ(static_cast<int>(vasp), 1);
  EXPECT_EQ(static_cast<int>(abinit), 2);
  EXPECT_EQ(static_cast<int>(qespresso), 3);
}

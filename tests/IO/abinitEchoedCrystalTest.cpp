// The main output of an ABINIT run echoes acell, rprim, xred and ecut with a fixed number of
// digits, and the header of its _WFK file holds the doubles the run computed with. The two are
// one calculation's when every value of the header lies within half a unit in the last echoed
// digit (carried through acell times rprim for the cell) of the echo; a value of the header
// moved a little beyond that is another calculation's. The bounds below are worked out by hand
// from the digits each fixture's main output prints.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <Eigen/Core>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "IO/QCProgramABINIT.h"
#include "IO/abinitTestSupport.h"
#include "support/damagedRun.h"
#include "support/sharedData.h"

namespace {

//! one value of the _WFK header held against its echo in the main output
struct EchoedValue {
  std::string name;        //!< what is moved, for the trace and the scratch folder
  std::string fixture;     //!< folder below tests/data/abinit
  std::string dataSet;     //!< the one data set of the fixture, in tests/data/abinit/psp
  std::uintmax_t record;   //!< header record of the value
  std::uintmax_t offset;   //!< byte offset of the value in the record's payload
  double echoed;           //!< the value as the main output echoes it
  double bound;            //!< half a unit in its last echoed digit, through acell times rprim
  std::string refusal;     //!< what the ERROR line names when the value lies beyond the bound
};

// si: acell 1.0260000000E+01 (half unit 5e-10), rprim 0 (5e-11) and 5.0000000000E-01 (5e-12),
// xred 0 (5e-11) and 2.5000000000E-01 (5e-12), ecut 1.20000000E+01 (5e-8).
// A cell component acell * rprim = a * r is held to alpha * |r| + (a + alpha) * rho:
//   5.13 Bohr: 5e-10 * 0.5 + 10.26 * 5e-12 = 3.013e-10;   0 Bohr: 10.26 * 5e-11 = 5.13e-10.
// fe: acell 5.4200000000E+00 (5e-11), rprim -+5.0000000000E-01 (5e-12): 2.71 Bohr within
// 5e-11 * 0.5 + 5.42 * 5e-12 = 5.21e-11. Its one atom at the origin is not in the outvars block;
// the final structure block prints it as 0.000000000000 (5e-13).
// si_relax relaxed its cell (optcell 1): its header holds the starting cell, acell
// 9.9000000000E+00 of the echo of the preprocessed variables, 4.95 Bohr within
// 5e-11 * 0.5 + 9.9 * 5e-12 = 7.45e-11.
const std::vector<EchoedValue> echoedValues = {
    {"si-cell-5.13", "si", "Si.xml", 1, 128 + 8, 5.13, 3.013e-10, "si.abo: lattice vector 1 is"},
    {"si-cell-0", "si", "Si.xml", 1, 128 + 24 + 8, 0.0, 5.13e-10, "si.abo: lattice vector 2 is"},
    {"si-xred-0.25", "si", "Si.xml", 3, 8 + 24 + 16, 0.25, 5e-12, "si.abo: atom 2 lies at xred"},
    {"si-xred-0", "si", "Si.xml", 3, 8, 0.0, 5e-11, "si.abo: atom 1 lies at xred"},
    {"si-ecut", "si", "Si.xml", 1, 72, 12.0, 5e-8, "si.abo: ecut is 12 Hartree"},
    {"fe-cell-2.71", "fe", "Fe.xml", 1, 128 + 48 + 16, -2.71, 5.21e-11, "fe.abo: lattice vector 3 is"},
    {"fe-final-xred-0", "fe", "Fe.xml", 3, 8 + 8, 0.0, 5e-13, "fe.abo: atom 1 lies at xred"},
    {"si_relax-starting-cell", "si_relax", "Si.xml", 1, 128 + 16, 4.95, 7.45e-11,
     "si_relax.abo: lattice vector 1 is"},
};

//! a scratch copy of the fixture with its data set beside it and the header value moved to
//! echoed + shift
std::string copyWithHeaderValue(const EchoedValue& value, const std::string& scratch, double shift) {
  const std::string folder =
      copyCalculationFolder(abinitTest::calculationFolder(value.fixture), "echoed-crystal-" + scratch);
  boost::filesystem::copy_file(sourcePath("tests/data/abinit/psp/" + value.dataSet), folder + "/" + value.dataSet);
  if (!damage::replaceFirst(folder + "/" + value.fixture + ".files", "\\.\\./psp/", "")) {
    throw std::runtime_error(value.fixture + ".files names no data set in ../psp");
  }
  const std::string wfk = folder + "/" + value.fixture + "_o_WFK";
  damage::overwriteValue(wfk, damage::fortranRecordPayload(wfk, value.record) + value.offset, value.echoed + shift);
  return folder;
}

//! the reason the reader gives for refusing the copy's header, "" when it takes it
std::string refusalOf(const std::string& folder) {
  abinitTest::InFolder in(folder);
  QCProgramABINIT reader;
  if (!reader.areAllFilesReadable()) return "files not readable";
  try {
    abinitTest::setUpKpoints(reader);
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

}  // namespace

TEST(AbinitEchoedCrystal, HeaderValueWithinTheEchoedDigitsIsTakenAndOneBeyondThemIsAnotherRuns) {
  for (const EchoedValue& value : echoedValues) {
    SCOPED_TRACE(value.name);
    // Just inside the bound, on either side of the echo, the header is this run's.
    for (const double side : {0.9, -0.9}) {
      const std::string folder = copyWithHeaderValue(value, value.name + "-inside", side * value.bound);
      EXPECT_EQ(refusalOf(folder), "") << side;
    }
    // Just beyond it, and a few times beyond it, the header is another run's.
    for (const double side : {1.1, -1.1, 4.0}) {
      const std::string folder = copyWithHeaderValue(value, value.name + "-outside", side * value.bound);
      const std::string refusal = refusalOf(folder);
      EXPECT_NE(refusal.find(value.refusal), std::string::npos) << side << ": " << refusal;
    }
  }
}

TEST(AbinitEchoedCrystal, EveryFixtureHeaderLiesWithinItsEcho) {
  // Every committed calculation whose header holds the positions, relaxed cells included.
  for (const char* fixture : {"si", "fe", "gaas", "gaas_two_as", "si_relax", "si_relaxed", "al_setup", "bao", "h2",
                              "o2_triplet", "ni_rrkj", "ba_bcc", "fe_paw_abinit"}) {
    SCOPED_TRACE(fixture);
    abinitTest::InFolder in(abinitTest::calculationFolder(fixture));
    QCProgramABINIT reader;
    ASSERT_TRUE(reader.areAllFilesReadable());
    EXPECT_NO_THROW(abinitTest::setUpKpoints(reader));
  }
}

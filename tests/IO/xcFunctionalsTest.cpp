// The exchange-correlation functional as ABINIT, PAW-XML data sets and Quantum ESPRESSO
// spell it: every spelling of one functional falls into one family, and only two known
// families that differ refuse a data set.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "IO/runLogCapture.h"
#include "IO/xcFunctionals.h"

namespace {

// One ABINIT ixc number and the family the lookup must return for it; an empty family means the
// number belongs to no family and so can never cause a refusal.
struct IxcCase {
  long ixc;
  std::string family;
};

// Small positive numbers and several negative numbers must map onto the same family names, while
// 0, 40 and the remaining negative numbers must map to the empty family.
TEST(XcFunctionals, AbinitNativeAndLibxcNumbersOfOneFunctionalShareItsFamily) {
  const std::vector<IxcCase> cases = {
      {1, "LDA"},         {2, "LDA"},         {7, "LDA"},           {-1012, "LDA"},  {-1009, "LDA"},
      {-20, "LDA"},       {11, "PBE"},        {-101130, "PBE"},     {14, "revPBE"},  {-102130, "revPBE"},
      {15, "RPBE"},       {-117130, "RPBE"},  {-116133, "PBEsol"},  {0, ""},         {40, ""},
      {-106131, ""},      {-101133, ""},      {-428, ""},
  };
  // The ixc is streamed into the failure message so that a failing table entry can be told apart
  // from the others.
  for (const IxcCase& c : cases) EXPECT_EQ(xcFamilyOfAbinitIxc(c.ixc), c.family) << "ixc " << c.ixc;
}

// The type field is used only by the PAW-XML lookup; the Quantum ESPRESSO cases leave it empty.
struct NamedCase {
  std::string type;
  std::string name;
  std::string family;
};

// Matching ignores case ("gga", "pbe"), and the composite name GGA_X_PBE+GGA_C_PBE gives PBE. An
// empty type gives no family, even when the name is PBE, and BLYP and SCAN are unknown.
TEST(XcFunctionals, PawXmlTypesAndNamesFallIntoTheFamilies) {
  const std::vector<NamedCase> cases = {
      {"LDA", "PW", "LDA"},      {"LDA", "PZ", "LDA"},       {"GGA", "PBE", "PBE"},
      {"gga", "pbe", "PBE"},     {"GGA", "PBEsol", "PBEsol"}, {"GGA", "revPBE", "revPBE"},
      {"GGA", "RPBE", "RPBE"},   {"GGA", "GGA_X_PBE+GGA_C_PBE", "PBE"},
      {"GGA", "BLYP", ""},       {"MGGA", "SCAN", ""},        {"", "PBE", ""},
  };
  for (const NamedCase& c : cases) EXPECT_EQ(xcFamilyOfPawXml(c.type, c.name), c.family) << c.type << " " << c.name;
}

// Short names and four-word header spellings must agree. The header words may be separated by
// single or repeated spaces, may have leading blanks, or may be joined by hyphens. BLYP and an
// empty string give no family.
TEST(XcFunctionals, QuantumEspressoShortNamesAndHeaderWordsAgree) {
  const std::vector<NamedCase> cases = {
      {"", "PBE", "PBE"},           {"", " SLA  PW   PBX  PBC", "PBE"},  {"", "SLA-PW-PBX-PBC", "PBE"},
      {"", "pbe", "PBE"},           {"", "PZ", "LDA"},                  {"", "LDA", "LDA"},
      {"", " SLA  PZ   NOGX NOGC", "LDA"}, {"", "SLA PW NOGX NOGC", "LDA"}, {"", "PBESOL", "PBEsol"},
      {"", "SLA PW PSX PSC", "PBEsol"},   {"", "REVPBE", "revPBE"},     {"", "SLA PW RPB PBC", "revPBE"},
      {"", "BLYP", ""},             {"", "SLA LYP B88 BLYP", ""},       {"", "", ""},
  };
  for (const NamedCase& c : cases) EXPECT_EQ(xcFamilyOfQuantumEspresso(c.name), c.family) << c.name;
}

// Arguments alternate family and description. Equal families pass, and so does an empty family on
// either side. Two known families that differ throw and log both descriptions, each with its
// family in parentheses.
TEST(XcFunctionals, OnlyTwoKnownFamiliesThatDifferAreRefusedNamingBothSpellings) {
  EXPECT_NO_THROW(requireSameXcFamily("PBE", "a", "PBE", "b"));
  EXPECT_NO_THROW(requireSameXcFamily("", "a", "LDA", "b"));
  EXPECT_NO_THROW(requireSameXcFamily("PBE", "a", "", "b"));
  // The capture is created before the throwing call, so the ERROR line written during that call
  // can be read from log.text() afterwards.
  const RunLogCapture log;
  EXPECT_THROW(requireSameXcFamily("LDA", "si.abo gives ixc -1012", "PBE", "Si.xml gives xc_functional GGA PBE"),
               std::runtime_error);
  EXPECT_NE(log.text().find("ERROR: si.abo gives ixc -1012 (LDA), but Si.xml gives xc_functional GGA PBE (PBE): the "
                            "PAW data set was made for another exchange-correlation functional than the calculation "
                            "used\n"),
            std::string::npos)
      << log.text();
}

}  // namespace

// The lines that choose something per element ("basisfunctions", "createFatband"):
// a later line of an element replaces an earlier one, and every line that is
// replaced or chooses nothing is named in a warning that reaches the end-of-run
// summary.

#include "LCAO/elementLineWarnings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "IO/readers.h"
#include "IO/runLogCapture.h"
#include "common/UnitCell.h"
#include "common/keywords.h"
#include "utils/resultWarnings.h"

namespace {

//! one control file, the keyword whose lines are read, the warnings it must give (in
//! order) and the selection that results
struct ElementLineCase {
  std::string name;
  std::string keyword;
  std::string control;
  std::vector<std::string> warnings;
  std::map<std::string, std::set<std::string>> selection;
};

class ElementLines : public ::testing::TestWithParam<ElementLineCase> {
 protected:
  void TearDown() override { controlFileAsString.clear(); }
};

//! a crystal of boron nitride: one B and one N atom
std::vector<AtomPtr> boronNitride() {
  auto cell = boost::make_shared<UnitCell>();
  cell->setLatticeReal(Eigen::Matrix3d::Identity() * 3.6);
  std::vector<AtomPtr> atoms;
  atoms.push_back(boost::make_shared<Atom>(0, "b", Eigen::Vector3d::Zero(), cell));
  atoms.push_back(boost::make_shared<Atom>(1, "n", Eigen::Vector3d(0.25, 0.25, 0.25), cell));
  return atoms;
}

const std::string basis = manualBasisFunctionSelectionKeyword;
const std::string fatband = "createFatband";

std::string replaced(const std::string& earlier, const std::string& later, const std::string& keyword,
                     const std::string& element, const std::string& words) {
  return "the tervanein line \"" + earlier + "\" is replaced by the later \"" + later + "\": only the last " +
         keyword + " line of " + element + " counts; name all its " + words + " on one line.";
}

TEST_P(ElementLines, EveryLineThatIsReplacedOrChoosesNothingIsNamedAndSummedUp) {
  const ElementLineCase& c = GetParam();
  controlFileAsString = c.control;
  const std::size_t summedBefore = resultChangingWarnings().size();
  const RunLogCapture log;
  const bool fatbandLines = c.keyword == fatband;
  const auto selection =
      checkedElementSelection(c.keyword, boronNitride(), fatbandLines ? "orbital" : "shell", fatbandLines);
  EXPECT_EQ(selection, c.selection);
  std::string expected;
  for (const std::string& warning : c.warnings) expected += "WARNING: " + warning + "\n";
  std::string text = log.text();
  if (!text.empty() && text.front() == '\n') text.erase(0, 1);  // the line a test before left open
  EXPECT_EQ(text, expected);
  const std::vector<std::string> summed = resultChangingWarnings();
  for (const std::string& warning : c.warnings) {
    EXPECT_NE(std::find(summed.begin(), summed.end(), warning), summed.end()) << warning;
  }
  if (c.warnings.empty()) {
    EXPECT_EQ(summed.size(), summedBefore);
  }
}

INSTANTIATE_TEST_SUITE_P(
    ControlLines, ElementLines,
    ::testing::Values(
        ElementLineCase{"LaterBasisLineReplacesTheEarlierOne", basis,
                        "basisfunctions B 2s\nbasisfunctions B 2p\n",
                        {replaced("basisfunctions B 2s", "basisfunctions B 2p", basis, "B", "shells")},
                        {{"b", {"2p"}}}},
        ElementLineCase{"LaterFatbandLineReplacesTheEarlierOne", fatband,
                        "createFatband N 2s\ncreateFatband N 2p\n",
                        {replaced("createFatband N 2s", "createFatband N 2p", fatband, "N", "orbitals")},
                        {{"n", {"2p"}}}},
        // each replaced line is quoted with the one that replaces it, as written
        ElementLineCase{"ThreeLinesOfOneElementInAnyCase", basis,
                        "BASISFUNCTIONS b 2s\nbasisfunctions N 2s 2p\nbasisFunctions B 2p\nbasisfunctions B 2s 2p\n",
                        {replaced("BASISFUNCTIONS b 2s", "basisFunctions B 2p", basis, "B", "shells"),
                         replaced("basisFunctions B 2p", "basisfunctions B 2s 2p", basis, "B", "shells")},
                        {{"b", {"2s", "2p"}}, {"n", {"2s", "2p"}}}},
        ElementLineCase{"FatbandOfAnElementTheCrystalLacks", fatband, "createFatband Ga 4s\n",
                        {"the tervanein line \"createFatband Ga 4s\" is ignored: the crystal holds no Ga."},
                        {{"ga", {"4s"}}}},
        ElementLineCase{"FatbandWithoutOrbital", fatband, "createFatband N\n",
                        {"the tervanein line \"createFatband N\" names no orbital of N; it is ignored."},
                        {{"n", {}}}},
        ElementLineCase{"FatbandWithoutElement", fatband, "createFatband\n",
                        {"the tervanein line \"createFatband\" names no element; it is ignored."},
                        {{"", {}}}},
        ElementLineCase{"BasisOfNoElement", basis, "basisfunctions Bx 2s\n",
                        {"the tervanein line \"basisfunctions Bx 2s\" is ignored: Bx is no element symbol."},
                        {{"bx", {"2s"}}}},
        ElementLineCase{"BasisOfAnotherMadeUpElement", basis, "basisfunctions Xx 1s\n",
                        {"the tervanein line \"basisfunctions Xx 1s\" is ignored: Xx is no element symbol."},
                        {{"xx", {"1s"}}}},
        ElementLineCase{"BasisOfAnElementTheCrystalLacks", basis, "basisfunctions Ga 4s 4p\n",
                        {"the tervanein line \"basisfunctions Ga 4s 4p\" is ignored: the crystal holds no Ga."},
                        {{"ga", {"4s", "4p"}}}},
        // the basis choice itself names an element without shells, with the default it takes
        ElementLineCase{"BasisWithoutShellIsLeftToTheBasisChoice", basis, "basisfunctions N\n", {}, {{"n", {}}}},
        // longer keywords that end in "basisfunctions" ask for nothing here
        ElementLineCase{"LongerKeywordsAreNoSelectionLines", basis,
                        "writeBasisFunctions\nusecorebasisfunctions\nbasisfunctions B 2s 2p\n", {},
                        {{"b", {"2s", "2p"}}}},
        ElementLineCase{"OneLinePerElementIsSilent", fatband, "createFatband B 2s 2p\ncreateFatband N 2p_x\n", {},
                        {{"b", {"2s", "2p"}}, {"n", {"2p_x"}}}}),
    [](const ::testing::TestParamInfo<ElementLineCase>& info) { return info.param.name; });

}  // namespace

// The choice of basis functions per element from the control file and the
// embedded basis texts, and the parse of one basis text.

#include "LCAO/basisChoice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "IO/readers.h"
#include "IO/runLogCapture.h"
#include "common/constants.h"
#include "embeddedBasis/bungeBasis.h"
#include "embeddedBasis/kogaBasis.h"
#include "utils/resultWarnings.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

typedef std::map<std::string, std::set<std::string>> ValenceConfigurations;

class BasisChoice : public ::testing::Test {
 protected:
  void TearDown() override { controlFileAsString.clear(); }

  //! the normalised control text of the run
  void controlFile(const std::string& text) { controlFileAsString = text; }

  //! one atom per symbol, in this order
  std::vector<AtomPtr> atoms(const std::vector<std::string>& symbols) {
    auto cell = boost::make_shared<UnitCell>();
    cell->setLatticeReal(Eigen::Matrix3d::Identity() * 5.0);
    cell->setLatticeRec(Eigen::Matrix3d::Identity() * 0.2);
    cell->setCellVolumeReal(125.0);
    std::vector<AtomPtr> result;
    for (size_t i = 0; i < symbols.size(); ++i) {
      result.push_back(boost::make_shared<Atom>(static_cast<int>(i), symbols[i],
                                                Eigen::Vector3d(0.1 * i, 0.0, 0.0), cell));
    }
    return result;
  }

  //! runs the choice and returns "<atom index>:<name>/<basis set>" per radial function
  std::vector<std::string> choose(const std::vector<std::string>& symbols,
                                  const ValenceConfigurations& valConfigs = {},
                                  const DataSetValencesOfAtoms& dataSets = {}) {
    chosen.clear();
    chooseRadialBasisFunctions(
        atoms(symbols), valConfigs,
        [this](const std::string& text, const std::string& orbitals, const std::string& name,
               const std::set<std::string>& requested, bool core, const AtomPtr& atom) {
          const size_t before = chosen.size();
          addContractedBasisFunctions(text, orbitals, name, requested, core, atom, chosen);
          return chosen.size() - before;
        },
        dataSets);
    std::vector<std::string> names;
    for (const BungeSTOPtr& f : chosen) {
      EXPECT_EQ(f->getM(), 0);
      names.push_back(std::to_string(f->getAtom()->getIndex()) + ":" + f->getName() + "/" + f->getBasisSetName());
    }
    return names;
  }

  std::vector<BungeSTOPtr> chosen;
  RunLogCapture log;
};

}  // namespace

TEST_F(BasisChoice, WithoutKeywordsEveryElementGetsItsHighestOrbitalPerL) {
  controlFile("");
  EXPECT_THAT(choose({"c", "fe", "o"}),
              ElementsAre("0:2s/Bunge", "0:2p_z/Bunge", "1:4s/Bunge", "1:3p_z/Bunge", "1:3d_z^2/Bunge", "2:2s/Bunge",
                          "2:2p_z/Bunge"));
  // no includeOrbitals: the warning and spdf
  EXPECT_THAT(log.text(), HasSubstr("WARNING: You did not specify your basis with the includeOrbitals in the "
                                    "tervanein file.\nWARNING: Thus I will default to includeOrbitals spdf. "
                                    "Make sure this is ok!\n"));
}

TEST_F(BasisChoice, PrimitivesKeepTheirNonZeroCoefficientsWithExponentsInInverseAngstrom) {
  controlFile("includeOrbitals sp");
  choose({"c"});
  ASSERT_EQ(chosen.size(), 2u);
  const BungeSTO& twoS = *chosen[0];
  // the first s line of carbon: "S 1    8.4936   0.352872  -0.071727"
  ASSERT_EQ(twoS.getNumberOfCombinations(), 7u);
  EXPECT_EQ(twoS.getQs()[0], 1);
  EXPECT_EQ(twoS.getAlphas()[0], 8.4936 / AUTOA);
  EXPECT_EQ(twoS.getLinearCombinationCoeffs()[0], -0.071727);
  EXPECT_EQ(twoS.getQs(), (std::vector<int>{1, 1, 3, 2, 2, 2, 2}));
  // the contraction is normalised (self-overlap on one centre)
  EXPECT_NEAR(twoS.overlap(chosen[0].get(), Eigen::Vector3d::Zero()), 1.0, 1e-5);
  EXPECT_NEAR(chosen[1]->overlap(chosen[1].get(), Eigen::Vector3d::Zero()), 1.0, 1e-5);
}

TEST_F(BasisChoice, KogaForElementsBeyondXenonSilentlyAndInsteadOfARequestedBunge) {
  controlFile("includeOrbitals s");
  EXPECT_THAT(choose({"cs", "o"}), ElementsAre("0:6s/Koga", "1:2s/Koga"));
  EXPECT_THAT(log.text(), Not(HasSubstr("WARNING: You have specified")));

  controlFile("basisset bunge\nincludeOrbitals s");
  RunLogCapture second;
  EXPECT_THAT(choose({"cs", "o"}), ElementsAre("0:6s/Koga", "1:2s/Koga"));
  EXPECT_EQ(second.text(),
            "\nWARNING: You have specified Bunge which is not available for some elements (Z > 54) in your system!\n"
            "WARNING: Using Koga instead. Please check!\n\n");
}

TEST_F(BasisChoice, BasisSetValueIsTrimmedAndCaseFreeButMustBeAWholeName) {
  controlFile("BasisSet   KOGA  \nincludeOrbitals s");
  EXPECT_THAT(choose({"na"}), ElementsAre("0:3s/Koga"));

  controlFile("basisset pbe\nincludeOrbitals s");
  RunLogCapture errorLog;
  EXPECT_THAT([&] { choose({"na"}); },
              ::testing::ThrowsMessage<std::runtime_error>(::testing::StrEq("invalid basisset selection")));
  EXPECT_EQ(errorLog.text(), "ERROR: You have manually selected a basisset (pbe) that is not supported.\n");
}

TEST_F(BasisChoice, ThePbeFitIsRecognisedButEndsTheRunAsNotIncluded) {
  controlFile("basisset  pbeVaspFit2015 \nincludeOrbitals s");
  EXPECT_THROW(choose({"fe"}), std::runtime_error);
  EXPECT_THAT(log.text(), HasSubstr("ERROR: The basis set pbeVaspFit2015"));
  EXPECT_THAT(log.text(), HasSubstr("not included"));
  EXPECT_THAT(log.text(), Not(HasSubstr("that is not supported")));
}

TEST_F(BasisChoice, OrbitalLettersCountInEitherCaseAndEverythingElseIsDropped) {
  struct OrbitalCase {
    std::string line;
    std::vector<std::string> expected;
  };
  const std::vector<OrbitalCase> cases = {
      {"includeOrbitals sp", {"0:4s/Bunge", "0:3p_z/Bunge"}},
      {"includeOrbitals s p", {"0:4s/Bunge", "0:3p_z/Bunge"}},
      {"includeOrbitals d", {"0:3d_z^2/Bunge"}},
      {"includeOrbitals SP", {"0:4s/Bunge", "0:3p_z/Bunge"}},
      {"INCLUDEORBITALS s,D", {"0:4s/Bunge", "0:3d_z^2/Bunge"}},
  };
  for (const OrbitalCase& c : cases) {
    controlFile(c.line);
    EXPECT_EQ(choose({"fe"}), c.expected) << c.line;
  }
}

// A character of includeOrbitals that is no angular momentum, nor a blank or comma between
// letters, is named in a warning the summary repeats; the letters s, p, d and f still count.
TEST_F(BasisChoice, CharactersOfIncludeOrbitalsThatNameNoAngularMomentumAreNamed) {
  struct OrbitalCase {
    std::string line;
    std::vector<std::string> expected;
    std::string others;  //!< the characters named; none when empty
  };
  const std::vector<OrbitalCase> cases = {
      {"includeOrbitals spx", {"0:4s/Bunge", "0:3p_z/Bunge"}, "x"},
      {"includeOrbitals s;p g", {"0:4s/Bunge", "0:3p_z/Bunge"}, ";g"},
      {"includeOrbitals 4s", {"0:4s/Bunge"}, "4"},
      {"includeOrbitals s, D", {"0:4s/Bunge", "0:3d_z^2/Bunge"}, ""},
  };
  for (const OrbitalCase& c : cases) {
    SCOPED_TRACE(c.line);
    controlFile(c.line);
    const std::size_t before = log.text().size();
    EXPECT_EQ(choose({"fe"}), c.expected);
    const std::string warning = "the line \"" + c.line + "\" of tervanein: \"" + c.others +
                                "\" names no angular momentum (the letters s, p, d and f do); it is ignored.";
    if (c.others.empty()) {
      EXPECT_THAT(log.text().substr(before), Not(HasSubstr("names no angular momentum")));
    } else {
      EXPECT_THAT(log.text().substr(before), HasSubstr("WARNING: " + warning + "\n"));
      EXPECT_EQ(resultChangingWarnings().back(), warning);
    }
  }
}

TEST_F(BasisChoice, ManualSelectionChoosesTheNamedOrbitalsAndNamesMissingOnesOncePerElement) {
  // Iron in bunge has the p orbitals 2p and 3p only; a misspelt word is no shell either.
  // The warning names what the set holds and reaches the end-of-run summary.
  struct ShellCase {
    std::string control;
    std::vector<std::string> symbols;
    std::vector<std::string> expected;
    std::string warning;
  };
  const std::vector<ShellCase> cases = {
      {"basisfunctions Fe 3d 4s 4p\nbasisfunctions O 2p", {"o", "fe", "fe"},
       {"0:2p_z/Bunge", "1:4s/Bunge", "1:3d_z^2/Bunge", "2:4s/Bunge", "2:3d_z^2/Bunge"},
       "basisfunctions Fe: 4p is no shell of the Bunge basis set for Fe, which holds 1s 2s 3s 4s 2p 3p 3d; the "
       "basis of Fe goes without it."},
      {"basisfunctions Si 3s 3pp", {"si"}, {"0:3s/Bunge"},
       "basisfunctions Si: 3pp is no shell of the Bunge basis set for Si, which holds 1s 2s 3s 2p 3p; the basis of "
       "Si goes without it."},
      {"basisfunctions Al 3s 3p 3d 4f", {"al"}, {"0:3s/Bunge", "0:3p_z/Bunge"},
       "basisfunctions Al: 3d 4f are no shell of the Bunge basis set for Al, which holds 1s 2s 3s 2p 3p; the basis "
       "of Al goes without them."},
  };
  for (const ShellCase& c : cases) {
    SCOPED_TRACE(c.control);
    controlFile(c.control);
    RunLogCapture caseLog;
    EXPECT_EQ(choose(c.symbols), c.expected);
    EXPECT_EQ(caseLog.text(), "WARNING: " + c.warning + "\n");
    EXPECT_EQ(resultChangingWarnings().back(), c.warning);
  }
}

TEST_F(BasisChoice, ADefaultShellOutsideThePAWValenceIsNamedWithTheKeywordsThatAvoidIt) {
  // Copper's default holds the highest p, 3p, which a data set with 3d and 4s lacks.
  const std::string warning =
      "The default basis of Cu holds 3p, which the PAW data set of Cu does not treat as valence (3d 4s); "
      "userecommendedbasisfunctions or basisfunctions Cu followed by the shells choose a basis without it.";
  controlFile("includeOrbitals spd");
  EXPECT_THAT(choose({"cu", "cu"}, {{"cu", {"3d", "4s"}}}),
              ElementsAre("0:4s/Bunge", "0:3p_z/Bunge", "0:3d_z^2/Bunge", "1:4s/Bunge", "1:3p_z/Bunge",
                          "1:3d_z^2/Bunge"));
  EXPECT_EQ(log.text(), "WARNING: " + warning + "\n");
  EXPECT_EQ(resultChangingWarnings().back(), warning);

  // No warning where the default is what the data set holds, where the core is asked
  // for, or where the choice is the user's.
  for (const std::string control : {"includeOrbitals spd\nbasisfunctions Cu 3p 3d 4s",
                                    "includeOrbitals spd\nusecorebasisfunctions", "includeOrbitals sd"}) {
    controlFile(control);
    RunLogCapture caseLog;
    choose({"cu"}, {{"cu", {"3d", "4s"}}});
    EXPECT_EQ(caseLog.text(), "") << control;
  }
  controlFile("includeOrbitals spd");
  RunLogCapture semicoreLog;
  choose({"cu"}, {{"cu", {"3p", "3d", "4s"}}});
  EXPECT_EQ(semicoreLog.text(), "");
}

// A semicore shell the data set fills but the default basis lacks (Ti 3s beside the
// default 4s) leaves its band to the functions of other shells: the warning names the
// shell, the line that adds it and, where it joins a shell of its angular momentum, the
// line without the upper one. The choice itself stays the default.
TEST_F(BasisChoice, AValenceShellThatHoldsElectronsButHasNoDefaultFunctionIsNamedWithTheLinesThatAddIt) {
  struct MissingShellCase {
    std::string element;
    std::set<std::string> valence;
    std::vector<std::string> chosen;
    std::string warning;
    std::string before = "";  //!< the log lines before the warning
  };
  const std::vector<MissingShellCase> cases = {
      {"ti", {"3s", "3p", "3d", "4s"}, {"0:4s/Bunge", "0:3p_z/Bunge", "0:3d_z^2/Bunge"},
       "The PAW data set of Ti holds electrons in 3s, which the default basis of Ti (4s 3p 3d) has no function of: "
       "their bands are projected onto other shells. basisfunctions Ti 3s 4s 3p 3d adds it (basisfunctions Ti 3s 3p "
       "3d where the crystal leaves 4s empty)."},
      {"na", {"2s", "2p", "3s"}, {"0:3s/Bunge", "0:2p_z/Bunge"},
       "The PAW data set of Na holds electrons in 2s, which the default basis of Na (3s 2p) has no function of: "
       "their bands are projected onto other shells. basisfunctions Na 2s 3s 2p adds it (basisfunctions Na 2s 2p "
       "where the crystal leaves 3s empty)."},
      // beside a default shell the data set keeps in its core (Ni 3p), which the warning before
      // this one names: the line keeps it, since whether the bands need it is not known yet
      {"ni", {"3s", "4s", "3d"}, {"0:4s/Bunge", "0:3p_z/Bunge", "0:3d_z^2/Bunge"},
       "The PAW data set of Ni holds electrons in 3s, which the default basis of Ni (4s 3p 3d) has no function of: "
       "their bands are projected onto other shells. basisfunctions Ni 3s 4s 3p 3d adds it "
       "(basisfunctions Ni 3s 3p 3d where the crystal leaves 4s empty).",
       "WARNING: The default basis of Ni holds 3p, which the PAW data set of Ni does not treat as valence (3d 3s 4s); "
       "userecommendedbasisfunctions or basisfunctions Ni followed by the shells choose a basis without it.\n"},
      {"h", {"1s", "2s"}, {"0:1s/Bunge"},
       "The PAW data set of H holds electrons in 2s, which the default basis of H (1s) has no function of: their "
       "bands are projected onto other shells. The Bunge basis set of H holds no 2s."},
  };
  for (const MissingShellCase& c : cases) {
    controlFile("includeOrbitals spd");
    RunLogCapture caseLog;
    EXPECT_THAT(choose({c.element}, {{c.element, c.valence}}), ::testing::ElementsAreArray(c.chosen)) << c.element;
    EXPECT_EQ(caseLog.text(), c.before + "WARNING: " + c.warning + "\n") << c.element;
    EXPECT_EQ(resultChangingWarnings().back(), c.warning) << c.element;
  }

  // No warning where the default holds every filled shell, where the angular momentum
  // is left out on purpose, where the core is asked for, or where the choice is the user's.
  const std::set<std::string> titanium = {"3s", "3p", "3d", "4s"};
  for (const std::string control :
       {"includeOrbitals pd", "includeOrbitals spd\nusecorebasisfunctions", "basisfunctions Ti 4s 3p 3d",
        "userecommendedbasisfunctions"}) {
    controlFile(control);
    RunLogCapture caseLog;
    choose({"ti"}, {{"ti", titanium}});
    EXPECT_THAT(caseLog.text(), Not(HasSubstr("holds electrons in"))) << control;
  }
  controlFile("includeOrbitals spd");
  RunLogCapture galliumLog;
  choose({"ga", "as"}, {{"ga", {"4s", "4p", "3d"}}, {"as", {"4s", "4p"}}});
  EXPECT_THAT(galliumLog.text(), Not(HasSubstr("holds electrons in")));
}

// Atoms of one element may have data sets of different valences (ABINIT gives each atom type
// its own): the element's valence is the union of theirs, which would hide a shell that one
// data set keeps in the core. Each data set is held against the basis and named; the basis is
// still chosen per element, so the advice says it acts on every atom of the element.
TEST_F(BasisChoice, EachDataSetOfAnElementIsHeldAgainstTheDefaultBasisUnderItsOwnName) {
  controlFile("includeOrbitals spd");
  const ValenceConfigurations union15and5 = {{"ga", {"4s", "4p", "3d"}}, {"as", {"4s", "4p", "3d"}}};
  const DataSetValencesOfAtoms dataSets = {{"Ga.xml", {"4s", "4p", "3d"}},
                                           {"As.xml", {"4s", "4p", "3d"}},
                                           {"Ga.xml", {"4s", "4p", "3d"}},
                                           {"As_sp.xml", {"4s", "4p"}},
                                           {"As_sp.xml", {"4s", "4p"}}};
  const std::string beyond =
      "The default basis of As holds 3d, which the PAW data set of As in As_sp.xml does not treat as valence "
      "(4p 4s); the basis is chosen per element: basisfunctions As "
      "followed by the shells leaves it out on every atom of As, whatever its data set.";
  EXPECT_THAT(choose({"ga", "as", "ga", "as", "as"}, union15and5, dataSets),
              ElementsAre("0:4s/Bunge", "0:4p_z/Bunge", "0:3d_z^2/Bunge", "1:4s/Bunge", "1:4p_z/Bunge",
                          "1:3d_z^2/Bunge", "2:4s/Bunge", "2:4p_z/Bunge", "2:3d_z^2/Bunge", "3:4s/Bunge",
                          "3:4p_z/Bunge", "3:3d_z^2/Bunge", "4:4s/Bunge", "4:4p_z/Bunge", "4:3d_z^2/Bunge"));
  // once for the data set, however many atoms have it
  EXPECT_EQ(log.text(), "WARNING: " + beyond + "\n");
  EXPECT_EQ(resultChangingWarnings().back(), beyond);

  // A semicore shell of one data set only: named with that data set.
  RunLogCapture semicoreLog;
  choose({"ti", "ti"}, {{"ti", {"3s", "3p", "3d", "4s"}}},
         {{"Ti_sv.xml", {"3s", "3p", "3d", "4s"}}, {"Ti.xml", {"3p", "3d", "4s"}}});
  EXPECT_EQ(semicoreLog.text(),
            "WARNING: The PAW data set of Ti in Ti_sv.xml holds electrons in 3s, which the default basis of Ti "
            "(4s 3p 3d) has no function of: their bands are projected onto other shells. basisfunctions Ti 3s 4s 3p "
            "3d adds it (basisfunctions Ti 3s 3p 3d where the crystal leaves 4s empty). The basis is chosen per "
            "element: that line adds it on every atom of Ti, whatever its data set.\n");

  // Atoms of one element that share a data set give the element's words, unchanged.
  RunLogCapture sharedLog;
  choose({"cu", "cu"}, {{"cu", {"3d", "4s"}}}, {{"Cu.xml", {"3d", "4s"}}, {"Cu.xml", {"3d", "4s"}}});
  EXPECT_EQ(sharedLog.text(),
            "WARNING: The default basis of Cu holds 3p, which the PAW data set of Cu does not treat as valence "
            "(3d 4s); userecommendedbasisfunctions or basisfunctions Cu followed by the shells choose a basis "
            "without it.\n");
}

TEST_F(BasisChoice, ElementsWithoutSelectionFallBackToSpdfWithAWarningPerAtom) {
  controlFile("basisfunctions Fe 3d");
  EXPECT_THAT(choose({"fe", "o", "o"}),
              ElementsAre("0:3d_z^2/Bunge", "1:2s/Bunge", "1:2p_z/Bunge", "2:2s/Bunge", "2:2p_z/Bunge"));
  const std::string warning =
      "WARNING: You did not specify basis functions for the element O in the tervanein file.\n"
      "WARNING: Thus I will default to includeOrbitals spdf for O. Make sure this is ok!\n";
  EXPECT_EQ(log.text(), warning + warning);
}

TEST_F(BasisChoice, LinesThatOnlyContainTheSelectionKeywordSelectNothing) {
  // "usecorebasisfunctions" and "writeBasisFunctions" contain "basisfunctions" with
  // nothing after it: no manual selection, so "includeOrbitals" rules; the keyword
  // alone names no element, which the run says
  struct KeywordLineCase {
    std::string control;
    std::vector<std::string> expected;
    std::string log;
  };
  const std::vector<KeywordLineCase> cases = {
      {"usecorebasisfunctions\nincludeOrbitals s", {"0:1s/Bunge", "0:2s/Bunge", "0:3s/Bunge"}, ""},
      {"writeBasisFunctions\nincludeOrbitals s", {"0:3s/Bunge"}, ""},
      {"basisfunctions\nincludeOrbitals p", {"0:2p_z/Bunge"},
       "WARNING: the tervanein line \"basisfunctions\" names no element; it is ignored.\n"},
  };
  for (const KeywordLineCase& c : cases) {
    controlFile(c.control);
    RunLogCapture caseLog;
    EXPECT_EQ(choose({"na"}), c.expected) << c.control;
    EXPECT_EQ(caseLog.text(), c.log) << c.control;
  }
}

TEST_F(BasisChoice, ALaterLineOfAnElementReplacesTheEarlierOneWithAWarning) {
  // stored control files rely on the later line winning: B keeps 2p alone
  controlFile("basisfunctions B 2s\nbasisfunctions N 2s 2p\nbasisfunctions B 2p\n");
  EXPECT_THAT(choose({"b", "n"}), ElementsAre("0:2p_z/Bunge", "1:2s/Bunge", "1:2p_z/Bunge"));
  const std::string warning =
      "the tervanein line \"basisfunctions B 2s\" is replaced by the later \"basisfunctions B 2p\": only the last "
      "basisfunctions line of B counts; name all its shells on one line.";
  EXPECT_EQ(log.text(), "WARNING: " + warning + "\n");
  EXPECT_EQ(resultChangingWarnings().back(), warning);
}

TEST_F(BasisChoice, ACrystalWithoutAnyBasisFunctionIsAnError) {
  for (const std::string control : {"includeOrbitals xyz", "basisfunctions fe 4f\nbasisfunctions o 4f"}) {
    controlFile(control);
    RunLogCapture caseLog;
    EXPECT_THROW(choose({"fe", "o"}), std::runtime_error) << control;
    EXPECT_THAT(caseLog.text(), HasSubstr("ERROR: No basis function was chosen for any atom; check basisset, "
                                          "basisfunctions and includeOrbitals in tervanein.\n"))
        << control;
  }
  // one element without functions is allowed while another has some
  controlFile("basisfunctions fe 4f\nbasisfunctions o 2p");
  EXPECT_THAT(choose({"fe", "o"}), ElementsAre("1:2p_z/Bunge"));
}

TEST_F(BasisChoice, ChargeWordsSelectTheChargedFamiliesWhereTheyHoldTheElement) {
  controlFile("basisfunctions fe cationic\nbasisfunctions cl anionic 3p");
  // Fe+ is 4s1 3d6: the valence orbitals of its text
  EXPECT_THAT(choose({"fe", "cl"}),
              ElementsAre("0:4s/Koga+", "0:3p_z/Koga+", "0:3d_z^2/Koga+", "1:3p_z/Koga-"));
  EXPECT_THAT(log.text(), Not(HasSubstr("WARNING")));
}

TEST_F(BasisChoice, ChargeWordsWithoutAChargedTextOrBothTogetherGiveNeutralFunctions) {
  controlFile("basisfunctions h cationic\nbasisfunctions be anionic 2s\nbasisfunctions li cationic anionic 2s");
  EXPECT_THAT(choose({"h", "be", "li"}), ElementsAre("0:1s/Bunge", "1:2s/Bunge", "2:2s/Bunge"));
  EXPECT_EQ(log.text(),
            "\nWARNING: There are no cationic basis functions for H\nWARNING: using neutral basis functions instead.\n"
            "\nWARNING: There are no anionic basis functions for Be\nWARNING: using neutral basis functions instead.\n"
            "\nWARNING: You have specified cationic as well as anionic basis functions for li. Using neutral basis "
            "functions instead.\n");
}

TEST_F(BasisChoice, RecommendedFunctionsReplaceTheManualSelection) {
  controlFile("userecommendedbasisfunctions\nbasisfunctions fe 3d");
  const ValenceConfigurations valence = {{"fe", {"3d", "4s", "4p", "3p"}}};
  EXPECT_THAT(choose({"fe", "o"}, valence),
              ElementsAre("0:4s/Bunge", "0:3p_z/Bunge", "0:3d_z^2/Bunge", "1:2s/Bunge", "1:2p_z/Bunge"));
  EXPECT_THAT(log.text(), HasSubstr("INFO: You are choosing to use recommended basis functions.\n"
                                    "INFO: Therefore, any setup using the keyword basisfunctions will be ignored.\n"));
  EXPECT_THAT(log.text(), HasSubstr("for the element O in the tervanein file"));
}

TEST_F(BasisChoice, EveryFunctionOfEveryKogaElementIsANormalisedContraction) {
  controlFile("basisset koga\nusecorebasisfunctions");
  std::vector<std::string> symbols = {"h", "he", "li", "be", "b", "c", "n", "o", "f", "ne", "na", "mg", "al", "si",
                                      "p", "s", "cl", "ar", "k", "ca", "sc", "ti", "v", "cr", "mn", "fe", "co", "ni",
                                      "cu", "zn", "ga", "ge", "as", "se", "br", "kr", "rb", "sr", "y", "zr", "nb",
                                      "mo", "tc", "ru", "rh", "pd", "ag", "cd", "in", "sn", "sb", "te", "i", "xe",
                                      "cs", "ba", "la", "ce", "pr", "nd", "pm", "sm", "eu", "gd", "tb", "dy", "ho",
                                      "er", "tm", "yb", "lu", "hf", "ta", "w", "re", "os", "ir", "pt", "au", "hg",
                                      "tl", "pb", "bi", "po", "at", "rn", "fr", "ra", "ac", "th", "pa", "u", "np",
                                      "pu", "am", "cm", "bk", "cf", "es", "fm", "md", "no", "lr"};
  choose(symbols);
  EXPECT_EQ(chosen.size(), 1106u);  // every orbital of every table
  for (const BungeSTOPtr& f : chosen) {
    EXPECT_NEAR(f->overlap(f.get(), Eigen::Vector3d::Zero()), 1.0, 2e-6)
        << f->getAtom()->getElementSymbol() << " " << f->getName();
  }
}

TEST(BasisTextParse, PrimitiveLinesRuleOverTheAnnouncedCounts) {
  // announces 1 p orbital but carries 3 coefficients per p line; the first p
  // line has a zero coefficient, which is not stored
  const std::string text =
      "x, Z=8\nFirstOrbitals: 1 2 0 0\nOrbitals: 1 1 0 0\nPrimitives: 1 2 0 0\n"
      "S 1    7.0000   1.000000\n"
      "P 2    3.0000   0.500000   0.000000  0.25\n"
      "p 3    1.0000   0.500000  -0.700000  .75\n";
  auto cell = boost::make_shared<UnitCell>();
  cell->setLatticeReal(Eigen::Matrix3d::Identity());
  const AtomPtr oxygen = boost::make_shared<Atom>(0, "o", Eigen::Vector3d::Zero(), cell);
  std::vector<BungeSTOPtr> functions;
  addContractedBasisFunctions(text, "sp", "Koga", {}, true, oxygen, functions);
  ASSERT_EQ(functions.size(), 4u);
  EXPECT_EQ(functions[1]->getName(), "2p_z");
  EXPECT_EQ(functions[2]->getName(), "3p_z");
  EXPECT_EQ(functions[3]->getName(), "4p_z");
  EXPECT_EQ(functions[2]->getNumberOfCombinations(), 1u);  // the zero coefficient is skipped
  EXPECT_EQ(functions[2]->getLinearCombinationCoeffs(), std::vector<double>{-0.7});
  EXPECT_EQ(functions[3]->getLinearCombinationCoeffs(), (std::vector<double>{0.25, 0.75}));
  EXPECT_EQ(functions[3]->getAlphas(), (std::vector<double>{3.0 / AUTOA, 1.0 / AUTOA}));

  std::vector<BungeSTOPtr> valence;
  addContractedBasisFunctions(text, "p", "Koga", {}, false, oxygen, valence);
  ASSERT_EQ(valence.size(), 1u);
  EXPECT_EQ(valence[0]->getName(), "4p_z");

  std::vector<BungeSTOPtr> requested;
  addContractedBasisFunctions(text, "spdf", "Koga", {"3p", "1s", "5d"}, false, oxygen, requested);
  ASSERT_EQ(requested.size(), 2u);
  EXPECT_EQ(requested[0]->getName(), "1s");
  EXPECT_EQ(requested[1]->getName(), "3p_z");
}

TEST(BasisTextParse, ATextOfAnotherElementIsRejected) {
  auto cell = boost::make_shared<UnitCell>();
  cell->setLatticeReal(Eigen::Matrix3d::Identity());
  const AtomPtr iron = boost::make_shared<Atom>(0, "fe", Eigen::Vector3d::Zero(), cell);
  std::vector<BungeSTOPtr> functions;
  for (const std::string& text : {getBungeBasisFileAsString("Z006.sto"), std::string("no title\n"), std::string()}) {
    EXPECT_THAT([&] { addContractedBasisFunctions(text, "spdf", "Bunge", {}, false, iron, functions); },
                ::testing::ThrowsMessage<std::runtime_error>(
                    ::testing::StrEq("There is something wrong with the Basis set files")));
  }
  EXPECT_TRUE(functions.empty());
  addContractedBasisFunctions(getKogaBasisFileAsString("Z026.sto"), "spdf", "Koga", {}, false, iron, functions);
  EXPECT_EQ(functions.size(), 3u);
}

// PAW data sets of Quantum ESPRESSO calculations turned into Augmentations:
// the unit conversion checked through integrals sum dr r^2 f g, which are
// dimensionless and so must not change from Bohr to Angstrom, and the choice
// of the element's data set.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cmath>
#include <string>

#include "IO/QCProgramQESPRESSO.h"
#include "IO/UPFDataSet.h"
#include "IO/qespressoTestSupport.h"
#include "IO/runLogCapture.h"
#include "PAW/Augmentation.h"
#include "PAW/Projector.h"
#include "common/Atom.h"
#include "common/UnitCell.h"
#include "common/constants.h"
#include "utils/errors.h"

namespace {
constexpr double relativeTolerance = 1e-12;

AtomPtr atomOf(const std::string& element) {
  return boost::make_shared<Atom>(0, element, Eigen::Vector3d::Zero(), boost::make_shared<UnitCell>());
}

TEST(QCProgramQESPRESSOAugmentation, SiliconDataSetKeepsItsDimensionlessIntegralsInAngstrom) {
  const WorkingFolder folder = WorkingFolder::copyOfCalculation("si");
  QCProgramQESPRESSO reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  Augmentation augmentation(atomOf("Si"), nullptr);
  reader.setupAugmentation(&augmentation);

  UPFDataSet upf("si.save/Si.pbe-paw.UPF");
  upf.readDataSet();
  EXPECT_EQ(augmentation.getTitle(), "si- SLA  PW   PBX  PBC");
  EXPECT_EQ(augmentation.getNumberOfElectrons(), 4.0);
  ASSERT_EQ(augmentation.getNumberOfOriginalProjectors(), 4u);
  const Eigen::MatrixXd& q = augmentation.getNonSphericalAugmentationCharges();
  // pw.x's own Q_ij, its Simpson integrals of the augmentation functions, which agree with the
  // generator's PP_Q to the eighth digit
  EXPECT_EQ(q, upf.getAugmentationChargesOfPwx());
  EXPECT_LT((q - upf.getAugmentationCharges()).cwiseAbs().maxCoeff(), 1e-7);
  EXPECT_GT((q - upf.getAugmentationCharges()).cwiseAbs().maxCoeff(), 0.0);
  EXPECT_NEAR(augmentation.getPartialwaveGrid()->coeff(0), upf.getRadii()[0] * AUTOA, 1e-20);

  const std::vector<int> l = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) {
    const Projector& pi = *augmentation.getProjectorPtr(i);
    EXPECT_EQ(pi.getOrigIndex(), i);
    EXPECT_EQ(pi.getL(), l[i]);
    // ecutwfc 30 Ry: |k + G| up to sqrt(30) / Bohr
    EXPECT_NEAR(pi.getProjectorMaxGridRec(), std::sqrt(30.0) / AUTOA, 1e-12);
    const Eigen::ArrayXd& r = *pi.getProjectorGridReal();
    const Eigen::ArrayXd& dr = *pi._projectorDRGridReal;
    ASSERT_EQ(pi.getPartialwaveGrid(), augmentation.getPartialwaveGrid());
    // pw.x integrates the projectors over the first kkbeta points, PP_AUGMENTATION's cutoff_r_index
    // here, past the largest cutoff_radius_index (829)
    ASSERT_EQ(r.size(), 837);
    ASSERT_EQ(dr.size(), 837);
    // The projector is scaled like a wavefunction, so sum dr r^2 beta^2 keeps its value in Angstrom.
    double bohr = 0.0;
    for (std::size_t k = 0; k < upf.getProjectors()[i].size(); ++k) {
      bohr += upf.getRadialWeights()[k] * upf.getProjectors()[i][k] * upf.getProjectors()[i][k];
    }
    const Eigen::ArrayXd& beta = *pi.getProjectorReal();
    EXPECT_NEAR((dr * r * r * beta * beta).sum(), bohr, relativeTolerance * bohr);
    // the partial waves lie on the whole grid, its weights those of the file in Angstrom
    const Eigen::ArrayXd& grid = *augmentation.getPartialwaveGrid();
    ASSERT_EQ(static_cast<std::size_t>(grid.size()), upf.getRadialWeights().size());
    const Eigen::ArrayXd weights =
        Eigen::Map<const Eigen::ArrayXd>(upf.getRadialWeights().data(), grid.size()) * AUTOA;
    for (int j = 0; j < 4; ++j) {
      if (l[j] != l[i]) continue;
      // Unbound partial waves grow far out, where AE and PS agree: subtract point by point.
      const Projector& pj = *augmentation.getProjectorPtr(j);
      const double qij = (weights * grid * grid *
                          (pi.getPartialwaveAE() * pj.getPartialwaveAE() - pi.getPartialwavePS() * pj.getPartialwavePS()))
                             .sum();
      EXPECT_NEAR(qij, q(i, j), 1e-7) << i << " " << j;
    }
    EXPECT_LT((pi.getPartialwaveDifference() - (pi.getPartialwaveAE() - pi.getPartialwavePS())).abs().maxCoeff(), 1e-300);
  }
  EXPECT_EQ(reader.getValConfigs(), (std::map<std::string, std::set<std::string>>{{"si", {"3p", "3s"}}}));
}

TEST(QCProgramQESPRESSOAugmentation, EachElementTakesOnlyItsOwnDataSet) {
  const WorkingFolder folder = WorkingFolder::copyOfCalculation("gaas");
  QCProgramQESPRESSO reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  Augmentation gallium(atomOf("Ga"), nullptr), arsenic(atomOf("As"), nullptr);
  reader.setupAugmentation(&gallium);
  reader.setupAugmentation(&arsenic);
  EXPECT_EQ(gallium.getNumberOfOriginalProjectors(), 6u);
  EXPECT_EQ(gallium.getNumberOfElectrons(), 13.0);
  EXPECT_EQ(arsenic.getNumberOfOriginalProjectors(), 4u);
  EXPECT_EQ(arsenic.getNumberOfElectrons(), 5.0);
  EXPECT_EQ(reader.getValConfigs(),
            (std::map<std::string, std::set<std::string>>{{"ga", {"3d", "4p", "4s"}}, {"as", {"4p", "4s"}}}));
}

// The data sets are read side by side; each element's augmentation must still be its own
// file's, as the file reads alone: the augmentation charges as written and the
// dimensionless integrals sum dr r^2 beta_i^2 of every projector.
TEST(QCProgramQESPRESSOAugmentation, ElementsReadSideBySideTakeTheirFilesAsTheyReadAlone) {
  const WorkingFolder folder = WorkingFolder::copyOfCalculation("gaas");
  struct Case {
    std::string element;
    std::string file;
  };
  const std::vector<Case> cases = {{"Ga", "gaas.save/Ga.pbe-d-paw.UPF"}, {"As", "gaas.save/As.pbe-paw.UPF"}};
  QCProgramQESPRESSO reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  // Set up in the other order than the files lie, so that the second element finds its
  // file read ahead.
  std::vector<Augmentation> augmentations;
  augmentations.reserve(cases.size());
  for (const Case& c : cases) {
    augmentations.emplace_back(atomOf(c.element), nullptr);
    reader.setupAugmentation(&augmentations.back());
  }
  for (std::size_t e = 0; e < cases.size(); ++e) {
    SCOPED_TRACE(cases[e].element);
    UPFDataSet alone(cases[e].file);
    alone.readDataSet();
    const Augmentation& augmentation = augmentations[e];
    EXPECT_EQ(augmentation.getNumberOfElectrons(), alone.getValenceCharge());
    EXPECT_EQ(augmentation.getNonSphericalAugmentationCharges(), alone.getAugmentationChargesOfPwx());
    ASSERT_EQ(augmentation.getNumberOfOriginalProjectors(), static_cast<std::size_t>(alone.getNumberOfProjectors()));
    for (int i = 0; i < alone.getNumberOfProjectors(); ++i) {
      const Projector& projector = *augmentation.getProjectorPtr(i);
      EXPECT_EQ(projector.getL(), alone.getProjectorAngularMomenta()[static_cast<std::size_t>(i)]);
      double bohr = 0.0;
      for (std::size_t k = 0; k < alone.getProjectors()[static_cast<std::size_t>(i)].size(); ++k) {
        bohr += alone.getRadialWeights()[k] * std::pow(alone.getProjectors()[static_cast<std::size_t>(i)][k], 2);
      }
      const Eigen::ArrayXd& r = *projector.getProjectorGridReal();
      const Eigen::ArrayXd& beta = *projector.getProjectorReal();
      EXPECT_NEAR((*projector._projectorDRGridReal * r * r * beta * beta).sum(), bohr, relativeTolerance * bohr);
    }
  }
}

TEST(QCProgramQESPRESSOAugmentation, ValenceConfigurationsBeforeAnyDataSetAreAnError) {
  QCProgramQESPRESSO reader;
  EXPECT_THROW(reader.getValConfigs(), std::runtime_error);
}

// The written calculation of the older layout, with its one data set replaced.
void writeDataSets(const WorkingFolder& folder, const std::vector<std::pair<std::string, std::string>>& files) {
  writeOldLayoutCalculation(folder);
  std::string input = "&control\n prefix='old', outdir='./tmp'\n wf_collect=.true.\n/\n&system\n ntyp=" +
                      std::to_string(files.size()) + "\n/\nATOMIC_SPECIES\n";
  for (const auto& [name, text] : files) {
    input += "X 1.0 " + name + "\n";
    folder.write("tmp/old.save/" + name, text);
  }
  folder.write("old.scf.in", input);
}

TEST(QCProgramQESPRESSOAugmentation, DataSetThatIsNotPAWEndsTheRunEvenForAnotherElement) {
  using ::testing::HasSubstr;
  using ::testing::Not;
  const RunLogCapture log;
  const WorkingFolder folder("not-paw");
  writeDataSets(folder, {{"Fe.UPF", writtenUPF("Fe", 2, 2)}, {"O.UPF", writtenUPF("O", 2, 2, "US")}});
  QCProgramQESPRESSO reader;
  // Before anything of the calculation is read, and naming the data set and what it is.
  EXPECT_THROW(reader.areAllFilesReadable(), ReportedError);
  EXPECT_THAT(log.text(), HasSubstr("\nERROR: ./tmp/old.save/O.UPF: PP_HEADER gives pseudo_type=\"US\": an ultrasoft "
                                    "pseudopotential, not a PAW data set; this program projects PAW calculations only.\n"
                                    "ERROR: Rerun pw.x with a PAW data set of this element in ATOMIC_SPECIES"));
  EXPECT_THAT(log.text(), Not(HasSubstr("Fe.UPF")));
}

TEST(QCProgramQESPRESSOAugmentation, TwoDifferentDataSetsOfOneElementAreRefused) {
  const WorkingFolder folder("two-iron");
  writeDataSets(folder, {{"Fe1.UPF", writtenUPF("Fe", 2, 2)}, {"Fe2.UPF", writtenUPF(" Fe", 2, 2)}});
  QCProgramQESPRESSO reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  Augmentation iron(atomOf("Fe"), nullptr);
  EXPECT_THROW(reader.setupAugmentation(&iron), std::runtime_error);
}

TEST(QCProgramQESPRESSOAugmentation, GridStartingAtTheOriginGivesFiniteFunctions) {
  const WorkingFolder folder("origin");
  writeDataSets(folder, {{"Fe.UPF", writtenUPF("Fe", 2, 2, "PAW", true)}});
  QCProgramQESPRESSO reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  Augmentation iron(atomOf("Fe"), nullptr);
  reader.setupAugmentation(&iron);
  const double scale = std::pow(AUTOA, -1.5);
  // r phi_AE is 1 at the second point: an s wave takes the value of its next point at r = 0, a p wave 0
  EXPECT_NEAR(iron.getProjectorPtr(0)->getPartialwaveAE()(0), 1.0 * scale, 1e-12);
  EXPECT_EQ(iron.getProjectorPtr(1)->getPartialwaveAE()(0), 0.0);
  EXPECT_EQ(iron.getProjectorPtr(0)->getProjectorReal()->coeff(0), 0.0);
  EXPECT_TRUE(iron.getProjectorPtr(1)->getPartialwaveAE().allFinite());
  EXPECT_TRUE(iron.getProjectorPtr(0)->getProjectorReal()->allFinite());
}

TEST(QCProgramQESPRESSOAugmentation, ElementWithBlanksAroundItIsMatched) {
  const WorkingFolder folder("trailing-blank");
  writeDataSets(folder, {{"Fe.UPF", writtenUPF(" Fe ", 2, 2)}});
  QCProgramQESPRESSO reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  Augmentation iron(atomOf("Fe"), nullptr);
  reader.setupAugmentation(&iron);
  EXPECT_EQ(iron.getNumberOfOriginalProjectors(), 2u);
  EXPECT_EQ(reader.getValConfigs().count("fe"), 1u);
}

TEST(QCProgramQESPRESSOAugmentation, ElementWithoutDataSetEndsTheRunByName) {
  const RunLogCapture log;
  const WorkingFolder folder("no-data-set");
  writeDataSets(folder, {{"Fe.UPF", writtenUPF("Fe", 2, 2)}});
  QCProgramQESPRESSO reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  Augmentation oxygen(atomOf("O"), nullptr);
  EXPECT_THROW(reader.setupAugmentation(&oxygen), std::runtime_error);
  // the data sets there are, with their elements, and what to mend
  EXPECT_EQ(log.text(), "ERROR: no PAW data set of the calculation belongs to the element O: the data sets of "
                        "ATOMIC_SPECIES are ./tmp/old.save/Fe.UPF"
                        " (element \"Fe\"), as the element of their PP_HEADER says. Give every species a data set "
                        "of its own element in ATOMIC_SPECIES and rerun pw.x.\n");
}
// Files read side by side report as files read one after another: an element meets the
// failures of the files before and at its own in file order, each with exactly the lines
// the file gives when read alone, and never the failure of a file it does not reach or use.
TEST(QCProgramQESPRESSOAugmentation, FailingDataSetsReportAsWhenReadOneByOne) {
  const WorkingFolder folder("failing-data-sets");
  // In file order: a good iron set, an oxygen set whose projector counts disagree, and a
  // file that is no XML.
  writeDataSets(folder, {{"Fe.UPF", writtenUPF("Fe", 2, 2)}, {"O.UPF", writtenUPF("O", 3, 2)}, {"Zn.UPF", "no XML"}});
  const auto aloneLog = [](const std::string& file, bool wholeDataSet) {
    const RunLogCapture log;
    try {
      UPFDataSet upf("./tmp/old.save/" + file);
      if (wholeDataSet) upf.readDataSet();
    } catch (const std::runtime_error&) {
    }
    return log.text();
  };
  const std::string brokenOxygen = aloneLog("O.UPF", true), noXml = aloneLog("Zn.UPF", false);
  ASSERT_EQ(brokenOxygen.rfind("ERROR: ", 0), 0u);
  ASSERT_EQ(noXml.rfind("ERROR: ", 0), 0u);

  struct Case {
    std::string element;
    std::string log;
  };
  // Iron passes its own file and the oxygen header, then meets the file that is no XML;
  // oxygen meets its own broken data set first.
  const std::vector<Case> cases = {{"Fe", noXml}, {"O", brokenOxygen}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    QCProgramQESPRESSO reader;
    ASSERT_TRUE(reader.areAllFilesReadable());
    const RunLogCapture log;
    Augmentation augmentation(atomOf(c.element), nullptr);
    EXPECT_THROW(reader.setupAugmentation(&augmentation), std::runtime_error);
    EXPECT_EQ(log.text(), c.log);
  }
}
}  // namespace

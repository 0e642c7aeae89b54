#include "IO/QCProgramVASP.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include <Eigen/Dense>
#include <boost/algorithm/string.hpp>
#include <boost/make_shared.hpp>
#include <omp.h>

#include <functional>
#include <limits>
#include <map>

#include "IO/BinaryFile.h"
#include "IO/VASPPotcarDataset.h"
#include "PAW/Augmentation.h"
#include "PAW/pawTestSupport.h"
#include "PAW/Projector.h"
#include "PW/PWCrystal.h"
#include "common/UnitCell.h"
#include "runLogCapture.h"
#include "support/damagedRun.h"
#include "utils/errors.h"
#include "vaspTestSupport.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vasptest::SyntheticCalculation;
using vasptest::WorkingFolder;

// The plane-wave crystal, opened up so that the tests see its k-points.
class ReadCrystal : public PWCrystal {
 public:
  std::vector<PWKpointPtr>& kpoints() { return _kpoints; }
  //! the VASP reader without the selection's file check
  void useVASPReader() { _qcProgram = boost::make_shared<QCProgramVASP>(); }
  //! the run's order: reader, unit cell, k-points and bands, coefficient hooks and energies, G-vectors
  void readAll() {
    determineUsedPAWCode();
    setupUnitCell();
    setupWaveFunctionStructure();
    preparePWCoefficientsReading();
    setupGvectors();
  }
};

// Values that VASP itself wrote into the text files of a calculation.
std::vector<int> planeWaveCountsInOUTCAR() {
  std::vector<int> counts;
  std::ifstream outcar("OUTCAR");
  std::string line;
  while (std::getline(outcar, line)) {
    const std::size_t at = line.find("plane waves:");
    if (at != std::string::npos) counts.push_back(std::stoi(line.substr(at + 12)));
  }
  return counts;
}

// The header record of k-point k in WAVECAR: plane-wave count, k, then
// (eigenvalue, imaginary part, occupation) per band.
std::vector<double> wavecarKpointHeader(std::size_t k, std::size_t numberOfKpoints, std::size_t numberOfBands,
                                        std::uint64_t recordLength, std::size_t spin = 0) {
  BinaryFile file("WAVECAR", BinaryFile::Access::buffered);
  const std::uint64_t record = 2 + (spin * numberOfKpoints + k) * (numberOfBands + 1);
  const std::uint64_t count = 4 + 3 * numberOfBands;
  const BinaryRecord header(file.read(record * recordLength, count * 8), count * 8, ByteOrder::little, "WAVECAR");
  return header.getDoubles(0, count);
}

std::string errorTextOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "no error";
}

// -------------------------------------------------------------------------
// The complete silicon calculation (fcc Si, 286 k-points, tetrahedra).

class SiliconCalculation : public ::testing::Test {
 protected:
  SiliconCalculation() : folder("si-fcc-dos") {}
  void SetUp() override { ASSERT_TRUE(folder.copyFrom("si-fcc-dos", vasptest::completeCalculationFiles())); }
  WorkingFolder folder;
};

// With LREAL = .FALSE. VASP's projectors are the reciprocal tables of POTCAR, as here, and its
// bands are orthonormal with them but for the rounding of WAVECAR's single-precision
// coefficients; with real-space projectors no such bound holds.
TEST_F(SiliconCalculation, BandsAreHeldToTheirNormByWAVECARsRoundingOnlyWithReciprocalProjectors) {
  QCProgramVASP reader;
  EXPECT_EQ(reader.coefficientRoundingOfNormalisedBands(), std::ldexp(1.0, -23));
  EXPECT_EQ(reader.fileOfBands(), "WAVECAR");
  EXPECT_EQ(reader.fileOfDataSets(), "POTCAR");
  // Real-space projectors as OUTCAR gives them once vasprun.xml no longer does, then in both.
  const auto replaceValue = [](const std::string& file, const std::string& key, const std::string& value) {
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const std::size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos) << file;
    const std::size_t start = text.find_first_not_of(' ', at + key.size());
    text.replace(start, text.find_first_of(" <", start) - start, value);
    std::ofstream(file, std::ios::trunc) << text;
  };
  replaceValue("vasprun.xml", "<i type=\"logical\" name=\"LREAL\">", "F");
  for (const char* realSpace : {"T", ".TRUE."}) {
    replaceValue("OUTCAR", "LREAL  =", realSpace);
    QCProgramVASP withoutVasprun;
    std::ifstream xml("vasprun.xml");
    std::string text((std::istreambuf_iterator<char>(xml)), std::istreambuf_iterator<char>());
    xml.close();
    const std::string name = "name=\"LREAL\"";
    const std::size_t at = text.find(name);
    ASSERT_NE(at, std::string::npos);
    std::ofstream("vasprun.xml", std::ios::trunc) << text.substr(0, at) + "name=\"NOLREAL\"" + text.substr(at + name.size());
    EXPECT_EQ(withoutVasprun.coefficientRoundingOfNormalisedBands(), 0.0) << realSpace;
    std::ofstream("vasprun.xml", std::ios::trunc) << text;
  }
  replaceValue("vasprun.xml", "<i type=\"logical\" name=\"LREAL\">", "T");
  QCProgramVASP realSpace;
  EXPECT_EQ(realSpace.coefficientRoundingOfNormalisedBands(), 0.0);
}

TEST_F(SiliconCalculation, IsRecognisedAsACompleteCalculationWithoutMessages) {
  RunLogCapture log;
  QCProgramVASP reader;
  EXPECT_TRUE(reader.areAllFilesReadable());
  EXPECT_EQ(log.text(), "");
}

TEST_F(SiliconCalculation, StructureFromCONTCARAndFromVasprunIsTheFccCellOfTheCalculation) {
  Eigen::Matrix3d fcc;
  fcc << 0.5, 0.0, 0.5, 0.5, 0.5, 0.0, 0.0, 0.5, 0.5;  // columns a1, a2, a3 of POSCAR
  for (const bool fromVasprun : {false, true}) {
    SCOPED_TRACE(fromVasprun ? "vasprun.xml" : "CONTCAR");
    folder.setControlFile(fromVasprun ? "onlyReadVasprun.xml\n" : "");
    QCProgramVASP reader;
    const Eigen::Matrix3d lattice = reader.getLatticeReal();
    EXPECT_LT((lattice - 3.9 * fcc).cwiseAbs().maxCoeff(), 1e-8);
    // a_i . b_j = delta_ij without 2 pi; the volume VASP printed in vasprun.xml and OUTCAR.
    EXPECT_LT((lattice.transpose() * reader.getLatticeRec() - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff(), 1e-7);
    EXPECT_NEAR(reader.getCellVolume(), 14.82975, 1e-5);
    const auto positions = reader.getFractionalIonPositions();
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(positions[0], Eigen::Vector3d::Zero());
    EXPECT_THAT(reader.getElementNames(), ::testing::ElementsAre("Si"));
  }
}

TEST_F(SiliconCalculation, IBZKPTGivesVasprunsKpointsWithWeightsAddingUpToOne) {
  Eigen::Matrix3Xd fromIBZKPT, fromVasprun;
  Eigen::VectorXd weightsIBZKPT, weightsVasprun;
  QCProgramVASP reader;
  ASSERT_EQ(reader.getFractionalKpointsAndWeights(&fromIBZKPT, &weightsIBZKPT), 286);
  folder.setControlFile("onlyReadVasprun.xml\n");
  ASSERT_EQ(reader.getFractionalKpointsAndWeights(&fromVasprun, &weightsVasprun), 286);
  EXPECT_NEAR(weightsIBZKPT.sum(), 1.0, 1e-12);
  EXPECT_LT((fromIBZKPT - fromVasprun).cwiseAbs().maxCoeff(), 1e-7);
  EXPECT_LT((weightsIBZKPT - weightsVasprun).cwiseAbs().maxCoeff(), 1e-7);
  // IBZKPT weighs Gamma 1 and the next point 8 of 21^3 points.
  EXPECT_NEAR(weightsIBZKPT(0), 1.0 / 9261.0, 1e-15);
  EXPECT_NEAR(weightsIBZKPT(1), 8.0 / 9261.0, 1e-15);
}

TEST_F(SiliconCalculation, ScalarsAreTheValuesVASPPrinted) {
  QCProgramVASP reader;
  EXPECT_EQ(reader.getNumberOfSpins(), 1);
  EXPECT_EQ(reader.getNumberOfBands(), 8);
  EXPECT_NEAR(reader.getFermiLevel(), 9.8950, 5e-5);  // OUTCAR: E-fermi :   9.8950
  EXPECT_EQ(reader.getCutOffEnergy(), 240.0);
  EXPECT_EQ(reader.useSymm(), 1);                     // ISYM = 2
  EXPECT_EQ(reader.getEnergyStepsForAnalysis(), 301);
  EXPECT_EQ(reader.getEnergyMinimumForAnalysis(), 10.0);
  EXPECT_EQ(reader.getEnergyMaximumForAnalysis(), -10.0);
  EXPECT_EQ(reader.getSizeOfGvectorGrid(), Eigen::Vector3i(10, 10, 10));
}

TEST_F(SiliconCalculation, EveryKpointHasWAVECARsAndOUTCARsPlaneWavesAllInsideTheCutOff) {
  RunLogCapture log;
  ReadCrystal crystal;
  crystal.readAll();
  EXPECT_THAT(log.text(), Not(HasSubstr("ERROR")));
  const std::vector<int> outcarCounts = planeWaveCountsInOUTCAR();
  ASSERT_EQ(crystal.kpoints().size(), 286u);
  ASSERT_EQ(outcarCounts.size(), 286u);
  auto reader = boost::dynamic_pointer_cast<QCProgramVASP>(crystal.getQcProgram());
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->getSuccessfulRecordlength(), 1104u);
  EXPECT_TRUE(reader->isSinglePrecisionWAVECAR());
  EXPECT_FALSE(reader->isDifferentEndianessInWAVECAR());
  const double maximumKineticEnergy = 240.0 / vasptest::kineticEnergyFactor;
  for (std::size_t k = 0; k < 286; ++k) {
    const PWKpoint& kpoint = *crystal.kpoints()[k];
    const std::vector<double> header = wavecarKpointHeader(k, 286, 8, 1104);
    EXPECT_EQ(kpoint.getNumberOfGvectors(), static_cast<std::size_t>(header[0])) << "k-point " << k + 1;
    EXPECT_EQ(kpoint.getNumberOfGvectors(), static_cast<std::size_t>(outcarCounts[k])) << "k-point " << k + 1;
    EXPECT_LT((kpoint.getCoordinatesFrac() - Eigen::Vector3d(header[1], header[2], header[3])).norm(), 1e-7);
    EXPECT_LT(kpoint.getGPlusKlength().maxCoeff(), std::sqrt(maximumKineticEnergy));
    // Band energies from vasprun.xml (4 decimals) are those WAVECAR holds.
    for (std::size_t b = 0; b < 8; ++b) {
      EXPECT_NEAR(kpoint.getBands()[b].getEigenvalue(0), header[4 + 3 * b], 6e-5);
      EXPECT_NEAR(kpoint.getBands()[b].getOccupationNumber(0), header[6 + 3 * b], 6e-5);
    }
  }
  EXPECT_NEAR(crystal.kpoints()[0]->getBands()[0].getEigenvalue(0), -4.3785, 1e-12);
}

TEST_F(SiliconCalculation, OccupationsWeightedByKpointCountTheFourValenceElectrons) {
  ReadCrystal crystal;
  crystal.readAll();
  double electrons = 0.0;
  for (const auto& kpoint : crystal.kpoints()) {
    for (const auto& band : kpoint->getBands()) electrons += 2.0 * kpoint->getWeight() * band.getOccupationNumber(0);
  }
  EXPECT_NEAR(electrons, 4.0, 2e-3);  // NELECT = 4
}

TEST_F(SiliconCalculation, GammaBandOneIsRealUpToOnePhaseSoItsGvectorOrderIsWAVECARs) {
  ReadCrystal crystal;
  crystal.readAll();
  PWKpoint& gamma = *crystal.kpoints()[0];
  gamma.loadCoefficientsToMemory();
  const Eigen::VectorXcd& c = gamma.getBands()[0].getCoefficients(0);
  ASSERT_EQ(static_cast<std::size_t>(c.size()), gamma.getNumberOfGvectors());
  // The norm the independent inspection script printed for this band.
  EXPECT_NEAR(c.squaredNorm(), 1.077917, 2e-6);
  // A real wavefunction times a phase has c(-G) = e^(2i theta) conj(c(G)) for
  // every G: sum_G c(-G) c(G) then has the modulus of sum_G |c(G)|^2.
  std::map<std::tuple<int, int, int>, Eigen::Index> position;
  const auto& g = gamma.getGvectorsFrac();
  for (std::size_t j = 0; j < g.size(); ++j) {
    position[{int(std::lround(g[j](0))), int(std::lround(g[j](1))), int(std::lround(g[j](2)))}] = static_cast<Eigen::Index>(j);
  }
  std::complex<double> pairSum = 0.0;
  for (std::size_t j = 0; j < g.size(); ++j) {
    const auto minus = position.find({int(-std::lround(g[j](0))), int(-std::lround(g[j](1))), int(-std::lround(g[j](2)))});
    ASSERT_NE(minus, position.end());
    pairSum += c(minus->second) * c(static_cast<Eigen::Index>(j));
  }
  EXPECT_NEAR(std::abs(pairSum), c.squaredNorm(), 1e-5);
  EXPECT_EQ(g[0], Eigen::Vector3d::Zero());
}

TEST_F(SiliconCalculation, CoefficientsAreTheSameMemoryMappedOrBuffered) {
  std::vector<Eigen::VectorXcd> bands[2];
  for (const bool mapped : {true, false}) {
    folder.setControlFile(mapped ? "" : "noMemoryMappedFiles\n");
    ReadCrystal crystal;
    crystal.readAll();
    for (std::size_t k : {285u, 0u, 140u}) {
      crystal.kpoints()[k]->loadCoefficientsToMemory();
      for (const auto& band : crystal.kpoints()[k]->getBands()) bands[mapped].push_back(band.getCoefficients(0));
      crystal.kpoints()[k]->removeCoefficientsFromMemory();
      EXPECT_EQ(crystal.kpoints()[k]->getBands()[0].getCoefficients(0).size(), 0);
    }
  }
  ASSERT_EQ(bands[0].size(), 24u);
  for (std::size_t i = 0; i < bands[0].size(); ++i) EXPECT_EQ(bands[0][i], bands[1][i]);
}

TEST_F(SiliconCalculation, TetrahedronWeightsAddUpToOneAndCornersAreTheGivenKpoints) {
  std::vector<boost::shared_ptr<Kpoint>> kpoints;
  for (int i = 0; i < 286; ++i) kpoints.push_back(boost::make_shared<PWKpoint>(Eigen::Vector3d::Zero(), 0.0, i));
  QCProgramVASP reader;
  const Tetrahedra tetrahedra = reader.getTetrahedraList(&kpoints);
  ASSERT_EQ(tetrahedra.size(), 1276u);
  double sum = 0.0;
  for (const auto& t : tetrahedra) sum += t.weight;
  // volumeweight is printed with 8 decimals (1.800e-5 for 1/55566).
  EXPECT_NEAR(sum, 1.0, 5e-4);
  // First line of the list: 24 1 2 2 12.
  EXPECT_EQ(tetrahedra[0].corner[0], kpoints[0].get());
  EXPECT_EQ(tetrahedra[0].corner[3], kpoints[11].get());
  EXPECT_NEAR(tetrahedra[0].weight, 24 * 1.8e-5, 1e-15);
}

// XML white space is any white space: with tabs for its blanks or CR LF line ends, vasprun.xml
// gives the counts, energies and tetrahedra VASP wrote, and the tetrahedron method stays on.
TEST_F(SiliconCalculation, VasprunWithTabsOrCRLFLineEndsGivesTheValuesVASPWrote) {
  const std::string original = vasptest::readWholeFile("vasprun.xml");
  std::string tabs = original;
  std::replace(tabs.begin(), tabs.end(), ' ', '\t');
  const std::string crlf = boost::algorithm::replace_all_copy(original, "\n", "\r\n");
  for (const auto& variant : {std::make_pair("tabs", tabs), std::make_pair("CR LF", crlf)}) {
    SCOPED_TRACE(variant.first);
    std::ofstream("vasprun.xml", std::ios::binary | std::ios::trunc) << variant.second;
    RunLogCapture log;
    ReadCrystal crystal;
    crystal.readAll();
    EXPECT_THAT(log.text(), Not(HasSubstr("ERROR")));
    QCProgramVASP reader;
    EXPECT_EQ(reader.getNumberOfSpins(), 1);
    EXPECT_EQ(reader.getNumberOfBands(), 8);
    EXPECT_EQ(reader.getCutOffEnergy(), 240.0);
    EXPECT_EQ(reader.getEnergyStepsForAnalysis(), 301);
    EXPECT_EQ(reader.getSizeOfGvectorGrid(), Eigen::Vector3i(10, 10, 10));
    EXPECT_THAT(reader.getElementNames(), ::testing::ElementsAre("Si"));
    ASSERT_EQ(crystal.kpoints().size(), 286u);
    EXPECT_NEAR(crystal.kpoints()[0]->getBands()[0].getEigenvalue(0), -4.3785, 1e-12);
    std::vector<boost::shared_ptr<Kpoint>> kpoints(crystal.kpoints().begin(), crystal.kpoints().end());
    const Tetrahedra tetrahedra = reader.getTetrahedraList(&kpoints);
    ASSERT_EQ(tetrahedra.size(), 1276u);
    EXPECT_NEAR(tetrahedra[0].weight, 24 * 1.8e-5, 1e-15);
    EXPECT_EQ(tetrahedra[0].corner[3], kpoints[11].get());
  }
}

// -------------------------------------------------------------------------
// The file check.

TEST(VASPFileCheck, AnEmptyFileIsAnErrorAndListedAsMissing) {
  WorkingFolder folder("vasp-empty-file");
  ASSERT_TRUE(folder.copyFrom("si-fcc-dos", {"OUTCAR", "CONTCAR", "POTCAR", "vasprun.xml", "KPOINTS"}));
  vasptest::writeFile("WAVECAR", "");
  RunLogCapture log;
  QCProgramVASP reader;
  EXPECT_FALSE(reader.areAllFilesReadable());
  EXPECT_EQ(log.text(),
            "\nERROR: The input file WAVECAR is present, but has a size of 0 bytes.\n"
            "\nWARNING: This looks like a VASP calculation, but not all required files\n"
            "WARNING: are readable. Please check the following list of files:\n"
            "WARNING: missing or empty WAVECAR\n");
}

TEST(VASPFileCheck, MissingFilesAreListedInNameOrderAndNoFilesMeansNoMessage) {
  WorkingFolder folder("vasp-missing-files");
  RunLogCapture log;
  QCProgramVASP reader;
  EXPECT_FALSE(reader.areAllFilesReadable());
  EXPECT_EQ(log.text(), "");
  ASSERT_TRUE(folder.copyFrom("si-fcc-dos", {"OUTCAR", "vasprun.xml"}));
  EXPECT_FALSE(reader.areAllFilesReadable());
  EXPECT_THAT(log.text(), HasSubstr("WARNING: missing or empty CONTCAR\nWARNING: missing or empty KPOINTS\n"
                                    "WARNING: missing or empty POTCAR\nWARNING: missing or empty WAVECAR\n"));
}

// -------------------------------------------------------------------------
// WAVECAR of the gamma-only build.

class GammaOnlyCalculation : public ::testing::Test {
 protected:
  GammaOnlyCalculation() : folder("co2-gamma") {}
  void SetUp() override {
    ASSERT_TRUE(folder.copyFrom("co2-gamma", {"OUTCAR", "POTCAR", "WAVECAR", "KPOINTS"}));
    // co2-gamma has no vasprun.xml and no CONTCAR: both are written from
    // what its OUTCAR and POSCAR say (70^3 grid, 400 eV, 12 bands, 10 A box).
    SyntheticCalculation co2;
    co2.latticeConstant = 10.0;
    co2.cutOff = 400.0;
    co2.gridPoints = 70;
    co2.kpoints = {Eigen::Vector3d::Zero()};
    co2.weights = {1.0};
    co2.generatedGrid = "Gamma 1 1 1";  // what its KPOINTS asks for
    co2.numberOfBands = 12;
    // the species of its POTCAR; one atom, as everywhere in the synthetic calculation
    co2.species = "C O";
    co2.atomCounts = "1 0";
    co2.subversion = "18Apr17-6-g9f103f2a35 (build Jun 26 2021 01:39:37) gamma-only";
    // vasprun.xml lists the band energies and occupations that the header record of the k-point
    // in WAVECAR holds: record 2, after the plane-wave count and the k-vector, (energy, 0,
    // occupation) per band; the record length is the first number of the file.
    {
      std::ifstream wavecar("WAVECAR", std::ios::binary);
      double recordLength = 0.0;
      wavecar.read(reinterpret_cast<char*>(&recordLength), sizeof(double));
      wavecar.seekg(static_cast<std::streamoff>(2 * recordLength + 4 * sizeof(double)));
      for (int b = 0; b < co2.numberOfBands; ++b) {
        double values[3] = {0.0, 0.0, 0.0};
        wavecar.read(reinterpret_cast<char*>(values), sizeof(values));
        co2.listedEnergies.push_back(values[0]);
        co2.listedOccupations.push_back(values[2]);
      }
      ASSERT_TRUE(wavecar.good());
    }
    co2.writeVasprun();
    co2.writeContcar();
  }
  WorkingFolder folder;
};

TEST_F(GammaOnlyCalculation, IsRefusedByTheBuildNamedInVasprun) {
  ReadCrystal crystal;
  RunLogCapture log;
  // At the start, before anything of the calculation is read.
  EXPECT_THROW(crystal.determineUsedPAWCode(), ReportedError);
  EXPECT_THAT(log.text(), HasSubstr("\nERROR: vasprun.xml: the subversion is \"18Apr17-6-g9f103f2a35 (build Jun 26 2021 "
                                    "01:39:37) gamma-only\": a run of VASP's Gamma-point build (vasp_gam), which stores "
                                    "only half of the plane waves; this program reads complete plane-wave sets only.\n"
                                    "ERROR: Rerun VASP with its standard build (vasp_std)"));
  // The plane waves the file holds at its one k-point are half of the sphere of the standard build,
  // which the reader of the files alone still finds.
  QCProgramVASP reader;
  EXPECT_EQ(reader.getNumberOfPlanewavesAtKpoint(), std::vector<int>{9019});
}

TEST_F(GammaOnlyCalculation, IsRefusedByItsHalfPlaneWaveSetWhenTheBuildIsNotNamed) {
  vasptest::replaceInFile("vasprun.xml", "gamma-only", "complex");
  ReadCrystal crystal;
  RunLogCapture log;
  EXPECT_THROW(crystal.readAll(), std::runtime_error);
  // The whole sphere less G = 0 is twice what the file holds: a pair G, -G is stored once.
  EXPECT_THAT(log.text(), HasSubstr(": k-point 1 (0 0 0) has 18037 plane waves below the cut-off 400 eV of vasprun.xml "
                                    "in the cell of CONTCAR, but OUTCAR and WAVECAR hold 9019: one of each pair G and "
                                    "-G, as a run of VASP's Gamma-point build (vasp_gam) stores them"));
}

// The molecule's grid is Gamma alone, made with symmetry on (its OUTCAR says ISYM = 2):
// no reduction can have left anything out, so no symmetry warning is due.
TEST_F(GammaOnlyCalculation, GammaAloneDrawsNoSymmetryWarningThoughSymmetryWasOn) {
  vasptest::replaceInFile("vasprun.xml", "<i type=\"int\" name=\"ISYM\">     0</i>",
                          "<i type=\"int\" name=\"ISYM\">     2</i>");
  auto reader = boost::make_shared<QCProgramVASP>();
  EXPECT_EQ(reader->useSymm(), 1);
  pawtest::CrystalWithReader crystal(reader);
  {
    RunLogCapture quiet;
    crystal.setupUnitCell();
    crystal.setupWaveFunctionStructure();
  }
  ASSERT_EQ(crystal.getNumberOfKpoints(), 1u);
  RunLogCapture log;
  crystal.checkKpointSymmetry();
  EXPECT_EQ(log.text(), "");
}

// -------------------------------------------------------------------------
// Damaged or missing WAVECAR.

TEST_F(SiliconCalculation, ATruncatedWAVECARIsAnErrorNamingTheRecordNotZeros) {
  // Cut inside the coefficients of the last band of the last k-point.
  boost::filesystem::resize_file("WAVECAR", 2843904 - 1104 + 100);
  ReadCrystal crystal;
  crystal.readAll();
  RunLogCapture log;
  crystal.kpoints()[284]->loadCoefficientsToMemory();
  EXPECT_THROW(crystal.kpoints()[285]->loadCoefficientsToMemory(), std::runtime_error);
  EXPECT_THAT(log.text(), HasSubstr("ERROR: WAVECAR: record 2575 ends at byte"));
}

TEST_F(SiliconCalculation, DamagedCountsAndValuesAreRefusedNamingTheFileTheFieldAndTheValue) {
  struct Case {
    const char* file;
    const char* pattern;
    const char* replacement;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"vasprun.xml", "(name=\"ISPIN\">)\\s*1", "$1 -1", "vasprun.xml: ISPIN is -1; it must be 1 or 2"},
      {"vasprun.xml", "(name=\"NBANDS\">)\\s*8", "$1 -8", "vasprun.xml: NBANDS is -8; it must be positive"},
      // the value as written, without the closing tag that follows it with no blank between
      {"vasprun.xml", "(name=\"ENCUT\">)\\s*240", "$1 -240", "vasprun.xml: ENCUT is -240.00000000; it must be positive"},
      // 2843904 bytes of WAVECAR hold 355488 numbers of 8 bytes, far fewer than the records of 2e9 bands.
      {"vasprun.xml", "(name=\"NBANDS\">)\\s*8", "$1 2000000000",
       "NBANDS 2000000000 needs more records than WAVECAR (2843904 bytes) can hold"},
      {"vasprun.xml", "(name=\"NGX\">)\\s*10", "$1 2147483647",
       "vasprun.xml: the FFT grid NGX x NGY x NGZ = 2147483647 x 10 x 10 would not fit into this machine's memory"},
      {"vasprun.xml", "(name=\"efermi\">)\\s*9.89496700", "$1 xyz",
       "vasprun.xml: efermi is \"xyz\", which is not a finite number"},
      {"vasprun.xml", "(name=\"efermi\">)\\s*9.89496700", "$1 nan",
       "vasprun.xml: efermi is \"nan\", which is not a finite number"},
      // a Fermi level of another run beside this one's: 2 eV apart, or just beyond OUTCAR's printed precision
      {"vasprun.xml", "(name=\"efermi\">)\\s*9.89496700", "$1 11.89496700",
       "vasprun.xml: efermi is 11.89496700 eV, but OUTCAR gives E-fermi 9.8950 eV; one run writes both, so one of "
       "them is from another calculation"},
      {"OUTCAR", "(E-fermi :)\\s*9.8950", "$1   9.8952",
       "vasprun.xml: efermi is 9.89496700 eV, but OUTCAR gives E-fermi 9.8952 eV; one run writes both, so one of "
       "them is from another calculation"},
      {"vasprun.xml", "(<r>\\s*-4.3785\\s*)1.0000", "$1 71282",
       // Bloechl's weights (ISMEAR -5) give a state no range of its own; WAVECAR holds the value the run wrote
       "WAVECAR gives band 1 of k-point 1, spin 1 the energy -4.37849 eV and the occupation 1, but vasprun.xml "
       "-4.3785 eV and 71282; both were written by one run, so one of them is damaged or they belong to different runs"},
      {"IBZKPT", "(0.00000000000000\\s+)8\\b", "$1-8000",
       "IBZKPT: k-point 2 has the negative weight 0.04761904761905    0.00000000000000    0.00000000000000             "
       "-8000"},
      // The list is followed by the tetrahedra, which are no k-points.
      {"IBZKPT", "(mesh\\s*\\n)\\s*286", "$1 2000000000",
       "IBZKPT: the line of k-point 287 (x, y, z, weight) should begin with 4 finite numbers, but reads \"Tetrahedra\""},
      {"OUTCAR", "(plane waves:)\\s*137", "$1 2000000000",
       "OUTCAR: k-point 1 has 2000000000 plane waves, which WAVECAR (2843904 bytes) cannot hold"},
      {"CONTCAR", "0.5000000000000000", "NaN",
       "CONTCAR: line 3 (a lattice vector) should begin with 3 finite numbers, but reads \"NaN    0.5000000000000000    "
       "0.0000000000000000\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.replacement);
    ASSERT_TRUE(folder.copyFrom("si-fcc-dos", vasptest::completeCalculationFiles()));
    ASSERT_TRUE(damage::replaceFirst(c.file, c.pattern, c.replacement));
    RunLogCapture log;
    ReadCrystal crystal;
    EXPECT_EQ(errorTextOf([&] {
                crystal.readAll();
                crystal.getFermiLevel();
              }),
              c.reason);
    EXPECT_THAT(log.text(), HasSubstr("\nERROR: " + c.reason + "\n"));
  }
}

TEST_F(SiliconCalculation, TheFermiLevelIsTheLastElectronicStepsOfOUTCAR) {
  // an earlier electronic step of the same run, 2.8 eV away from the converged level
  vasptest::replaceInFile("OUTCAR", " E-fermi :   9.8950", " E-fermi :   7.1234\n E-fermi :   9.8950");
  EXPECT_DOUBLE_EQ(QCProgramVASP().getFermiLevel(), 9.894967);  // vasprun.xml agrees with the last step
  vasptest::replaceInFile("vasprun.xml", "<i name=\"efermi\">", "<i name=\"efermi_removed\">");
  EXPECT_DOUBLE_EQ(QCProgramVASP().getFermiLevel(), 9.8950);
}

TEST(VASPRealRuns, TheTwoFermiLevelsOfEveryRunWithBothFilesAgree) {
  // vasprun.xml prints eight decimals, OUTCAR four
  for (const char* run : {"si-fcc-dos", "ga4-spin", "ga4-ncl"}) {
    SCOPED_TRACE(run);
    WorkingFolder folder(run);
    ASSERT_TRUE(folder.copyFrom(run, {"vasprun.xml", "OUTCAR"}));
    RunLogCapture log;
    EXPECT_NO_THROW(QCProgramVASP().getFermiLevel());
    EXPECT_EQ(log.text(), "");
  }
}

TEST_F(SiliconCalculation, AnEnergyWindowEndThatIsNoFiniteNumberIsTreatedAsMissing) {
  // The caller then takes its default window with a warning; 0 eV must not come out of it.
  for (const char* text : {"nan", "xyz", "1e400"}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(folder.copyFrom("si-fcc-dos", {"vasprun.xml"}));
    ASSERT_TRUE(damage::replaceFirst("vasprun.xml", "(name=\"EMIN\">)\\s*\\S+</i>", std::string("$1 ") + text + "</i>"));
    QCProgramVASP reader;
    EXPECT_EQ(errorTextOf([&] { reader.getEnergyMinimumForAnalysis(); }),
              std::string("vasprun.xml: EMIN is \"") + text + "</i>\", which is not a finite number");
    EXPECT_NO_THROW(reader.getEnergyMaximumForAnalysis());
  }
}

TEST_F(SiliconCalculation, CoefficientsOfADamagedOrForeignOrderedBandAreRefusedWhenRead) {
  // The first band of k-point 1 (record 3 of 1104 bytes) holds 137 pairs of floats.
  struct Case {
    const char* name;
    std::function<void()> damage;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"1e30 in the second coefficient",
       [] { damage::overwriteValue<float>("WAVECAR", 3 * 1104 + 8, 1e30f); },
       "WAVECAR: the coefficients of record 3 have the squared norm 1e+60 (a band of VASP has about 1)"},
      {"NaN in the second coefficient",
       [] { damage::overwriteValue<float>("WAVECAR", 3 * 1104 + 8, std::numeric_limits<float>::quiet_NaN()); },
       "WAVECAR: the coefficients of record 3 have the squared norm nan (a band of VASP has about 1); they hold a "
       "value that is not a finite number"},
      {"all zero", [] { damage::overwriteBytes("WAVECAR", 3 * 1104, std::string(137 * 8, '\0')); },
       "WAVECAR: the coefficients of record 3 have the squared norm 0 (a band of VASP has about 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(folder.copyFrom("si-fcc-dos", {"WAVECAR"}));
    c.damage();
    ReadCrystal crystal;
    crystal.readAll();
    RunLogCapture log;
    EXPECT_EQ(errorTextOf([&] { crystal.kpoints()[0]->loadCoefficientsToMemory(); }), c.reason);
    EXPECT_THAT(log.text(), HasSubstr("\nERROR: " + c.reason + "\n"));
  }
}

TEST_F(SiliconCalculation, AWAVECARThatCannotBeReadIsAnError) {
  for (const bool mapped : {true, false}) {
    folder.setControlFile(mapped ? "" : "noMemoryMappedFiles\n");
    boost::filesystem::remove_all("WAVECAR");
    boost::filesystem::create_directory("WAVECAR");
    ReadCrystal crystal;
    crystal.useVASPReader();
    crystal.setupUnitCell();
    crystal.setupWaveFunctionStructure();
    RunLogCapture log;
    try {
      crystal.preparePWCoefficientsReading();
      FAIL() << "no error";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "WAVECAR not found");
    }
    EXPECT_THAT(log.text(), HasSubstr("ERROR: unable to read WAVECAR. Include LWAVE = .TRUE. in INCAR.\n"));
  }
}

// -------------------------------------------------------------------------
// PAW data sets.

AtomPtr atomOf(const std::string& symbol) {
  return boost::make_shared<Atom>(0, symbol, Eigen::Vector3d::Zero(), boost::make_shared<UnitCell>());
}

TEST_F(SiliconCalculation, POTCARFillsTheAugmentationOfSiliconAndItsValenceEntry) {
  QCProgramVASP reader;
  EXPECT_EQ(errorTextOf([&] { reader.getValConfigs(); }),
            "ERROR: Unable to assign valence configurations, please report this as a bug!");
  AtomPtr silicon = atomOf("Si");
  Augmentation augmentation(silicon, nullptr);
  reader.setupAugmentation(&augmentation);
  EXPECT_EQ(augmentation.getTitle(), " PAW_PBE Si 05Jan2001");
  EXPECT_EQ(augmentation.getNumberOfElectrons(), 4.0);
  ASSERT_EQ(augmentation.getNumberOfOriginalProjectors(), 4u);
  EXPECT_EQ(augmentation.getNonSphericalAugmentationCharges().rows(), 4);
  const std::vector<int> angularMomenta = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) {
    const Projector& projector = *augmentation.getProjectorPtr(i);
    EXPECT_EQ(projector.getOrigIndex(), i);
    EXPECT_EQ(projector.getL(), angularMomenta[static_cast<std::size_t>(i)]);
    EXPECT_EQ(projector.getAtom(), silicon);
    EXPECT_EQ(projector.getAugmentation(), &augmentation);
    EXPECT_EQ(projector.getProjectorMaxGridRec(), 19.8421228800786942);
    EXPECT_DOUBLE_EQ(projector.getARGSC(), 100.0 / 19.8421228800786942);
    EXPECT_EQ(projector.getPartialwaveIntegrationMethod(), &integrateTrapezoidalRule);
    // One grid object for the whole data set.
    EXPECT_EQ(projector.getPartialwaveGrid(), augmentation.getPartialwaveGrid());
    EXPECT_TRUE(projector.getPartialwaveDifference().isApprox(projector.getPartialwaveAE() - projector.getPartialwavePS()));
  }
  EXPECT_EQ(reader.getValConfigs(), (std::map<std::string, std::set<std::string>>{{"si", {}}}));
}

//! the augmentation charges VASP worked with, as its NormalCAR holds them: the second record,
//! lmdim x lmdim doubles by columns, lmdim the count of the first record
Eigen::MatrixXd normalcarCharges(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const auto record = [&file]() {
    std::int32_t bytes = 0;
    file.read(reinterpret_cast<char*>(&bytes), sizeof bytes);
    std::string content(static_cast<std::size_t>(std::max(bytes, 0)), '\0');
    file.read(&content[0], bytes);
    std::int32_t closing = 0;
    file.read(reinterpret_cast<char*>(&closing), sizeof closing);
    return content;
  };
  const std::string counts = record();
  std::int32_t lmdim = 0;
  if (counts.size() >= sizeof lmdim) std::memcpy(&lmdim, counts.data(), sizeof lmdim);
  const std::string values = record();
  if (lmdim <= 0 || values.size() < static_cast<std::size_t>(lmdim) * static_cast<std::size_t>(lmdim) * sizeof(double)) {
    return Eigen::MatrixXd();
  }
  Eigen::MatrixXd charges(lmdim, lmdim);
  std::memcpy(charges.data(), values.data(), static_cast<std::size_t>(charges.size()) * sizeof(double));
  return charges;
}

// The bands of a VASP run are orthonormal with the Q_ij VASP integrates from the partial waves,
// which its NormalCAR holds; the values that POTCAR writes beside the partial waves come from
// the generator and differ from those in the seventh digit.
TEST(VASPPotcar, AugmentationChargesAreThoseVASPWorkedWithAsItsNormalCARHoldsThem) {
  const std::string normalcar = sharedDataPath("vasp-data/mos2-monolayer/NormalCAR");
  if (normalcar.empty()) GTEST_SKIP() << "the shared VASP calculation mos2-monolayer is missing";
  WorkingFolder folder("potcar-normalcar");
  ASSERT_TRUE(folder.copyFrom("mos2-monolayer", {"POTCAR"}));
  QCProgramVASP reader;
  Augmentation molybdenum(atomOf("Mo"), nullptr);
  reader.setupAugmentation(&molybdenum);
  const Eigen::MatrixXd& q = molybdenum.getNonSphericalAugmentationCharges();
  const Eigen::MatrixXd vasp = normalcarCharges(normalcar);
  ASSERT_EQ(vasp.rows(), 18);
  ASSERT_EQ(q.rows(), 6);
  // NormalCAR runs over (l, m): the radial projectors of l 2, 2, 0, 0, 1, 1 begin at these rows.
  const std::vector<int> l = {2, 2, 0, 0, 1, 1};
  const std::vector<Eigen::Index> first = {0, 5, 10, 11, 12, 15};
  VASPPotcarDataset written;
  ASSERT_TRUE(readVASPPotcarDataset("POTCAR", "mo", &written));
  double writtenDeparture = 0.0;
  for (std::size_t i = 0; i < l.size(); ++i) {
    for (std::size_t j = 0; j < l.size(); ++j) {
      const auto a = static_cast<Eigen::Index>(i), b = static_cast<Eigen::Index>(j);
      if (l[i] != l[j]) {
        EXPECT_EQ(q(a, b), 0.0) << i << " " << j;
        continue;
      }
      const double expected = vasp(first[i], first[j]);
      EXPECT_NEAR(q(a, b), expected, 1e-13) << i << " " << j;
      writtenDeparture = std::max(writtenDeparture, std::abs(written.augmentationCharges(a, b) - expected));
    }
  }
  EXPECT_GT(writtenDeparture, 1e-8);
}

TEST(VASPPotcar, AnElementWithoutDataSetInPOTCARIsAnErrorNotAnAtomWithoutProjectors) {
  WorkingFolder folder("potcar-missing-element");
  ASSERT_TRUE(folder.copyFrom("mos2-monolayer", {"POTCAR"}));
  QCProgramVASP reader;
  Augmentation molybdenum(atomOf("Mo"), nullptr);
  reader.setupAugmentation(&molybdenum);
  EXPECT_EQ(molybdenum.getNumberOfOriginalProjectors(), 6u);
  Augmentation tungsten(atomOf("W"), nullptr);
  RunLogCapture log;
  EXPECT_THROW(reader.setupAugmentation(&tungsten), std::runtime_error);
  // on a line of its own after the progress message
  EXPECT_EQ(log.text(), "\nERROR: POTCAR holds no data set for the element W\n");
  EXPECT_EQ(reader.getValConfigs(), (std::map<std::string, std::set<std::string>>{{"mo", {"4d", "5s"}}}));
}

// -------------------------------------------------------------------------
// The spin-polarised gallium calculation (2 k-points, 24 bands, two spin blocks).

TEST(SpinPolarisedCalculation, BothSpinBlocksHaveWAVECARsPlaneWavesEnergiesAndCoefficients) {
  WorkingFolder folder("ga4-spin");
  // The calculation has no POTCAR, so the reader is used without the file check.
  ASSERT_TRUE(folder.copyFrom("ga4-spin", {"OUTCAR", "CONTCAR", "WAVECAR", "vasprun.xml", "KPOINTS"}));
  ReadCrystal crystal;
  crystal.useVASPReader();
  crystal.setupUnitCell();
  crystal.setupWaveFunctionStructure();
  crystal.preparePWCoefficientsReading();
  crystal.setupGvectors();
  ASSERT_EQ(crystal.kpoints().size(), 2u);
  auto reader = boost::dynamic_pointer_cast<QCProgramVASP>(crystal.getQcProgram());
  EXPECT_EQ(reader->getSuccessfulRecordlength(), 7664u);
  for (std::size_t s = 0; s < 2; ++s) {
    for (std::size_t k = 0; k < 2; ++k) {
      PWKpoint& kpoint = *crystal.kpoints()[k];
      const std::vector<double> header = wavecarKpointHeader(k, 2, 24, 7664, s);
      EXPECT_EQ(kpoint.getNumberOfGvectors(), static_cast<std::size_t>(header[0]));
      for (std::size_t b = 0; b < 24; ++b) {
        EXPECT_NEAR(kpoint.getBands()[b].getEigenvalue(static_cast<int>(s)), header[4 + 3 * b], 6e-5);
      }
    }
  }
  PWKpoint& first = *crystal.kpoints()[0];
  first.loadCoefficientsToMemory();
  // The norm the inspection script printed; the moments converged to zero, so
  // spin 2 holds the same band.
  EXPECT_NEAR(first.getBands()[0].getCoefficients(0).squaredNorm(), 1.227367, 2e-6);
  EXPECT_NEAR(first.getBands()[0].getCoefficients(1).squaredNorm(), 1.227367, 1e-3);
  EXPECT_NE(first.getBands()[0].getCoefficients(0), first.getBands()[0].getCoefficients(1));
}

}  // namespace

// -------------------------------------------------------------------------
// CONTCAR in Cartesian coordinates, as a copied POSCAR may be: the same atoms.

namespace {
// The structure of a CONTCAR: lattice vectors as columns (Angstrom, scale applied) and
// fractional positions.
struct ContcarStructure {
  Eigen::Matrix3d lattice;
  std::vector<Eigen::Vector3d> positions;
};

ContcarStructure structureOfReader() {
  QCProgramVASP reader;
  return {reader.getLatticeReal(), reader.getFractionalIonPositions()};
}

// A CONTCAR of the structure with the lattice written divided by latticeDivisor, the scale
// line scaleText, an optional "Selective dynamics" line and Cartesian positions divided
// by the same divisor, as VASP scales both.
std::string cartesianContcar(const ContcarStructure& structure, double latticeDivisor, const std::string& scaleText,
                             bool selectiveDynamics) {
  std::ostringstream text;
  text.precision(17);
  text << "Ga4\n" << scaleText << "\n";
  for (int i = 0; i < 3; ++i) {
    const Eigen::Vector3d a = structure.lattice.col(i) / latticeDivisor;
    text << "  " << a(0) << " " << a(1) << " " << a(2) << "\n";
  }
  text << "   Ga\n     " << structure.positions.size() << "\n";
  if (selectiveDynamics) text << "Selective dynamics\n";
  text << "Cartesian\n";
  for (const Eigen::Vector3d& f : structure.positions) {
    const Eigen::Vector3d r = structure.lattice * f / latticeDivisor;
    text << "  " << r(0) << " " << r(1) << " " << r(2) << (selectiveDynamics ? "   T   T   F" : "") << "\n";
  }
  return text.str();
}
}  // namespace

TEST(VASPContcar, CartesianPositionsAreTheDirectOnesWhateverTheScaleLine) {
  WorkingFolder folder("cartesian-contcar");
  ASSERT_TRUE(folder.copyFrom("ga4-spin", {"CONTCAR", "vasprun.xml"}));
  const ContcarStructure direct = structureOfReader();
  ASSERT_EQ(direct.positions.size(), 4u);
  const double volume = std::abs(direct.lattice.determinant());
  std::ostringstream negativeVolume;
  negativeVolume.precision(17);
  negativeVolume << -volume;
  struct Case {
    std::string name;
    double latticeDivisor;
    std::string scaleText;
    bool selectiveDynamics;
  };
  const std::vector<Case> cases = {
      {"scale 1", 1.0, "1.0", false},
      {"scale 2, lattice and positions halved", 2.0, "2.0", false},
      {"negative scale: the cell volume", 3.0, negativeVolume.str(), false},
      {"selective dynamics before the Cartesian line", 2.0, "2.0", true},
  };
  for (const Case& contcar : cases) {
    SCOPED_TRACE(contcar.name);
    std::ofstream("CONTCAR", std::ios::trunc)
        << cartesianContcar(direct, contcar.latticeDivisor, contcar.scaleText, contcar.selectiveDynamics);
    const ContcarStructure read = structureOfReader();
    EXPECT_LT((read.lattice - direct.lattice).cwiseAbs().maxCoeff(), 1e-12);
    ASSERT_EQ(read.positions.size(), direct.positions.size());
    for (std::size_t i = 0; i < direct.positions.size(); ++i) {
      EXPECT_LT((read.positions[i] - direct.positions[i]).cwiseAbs().maxCoeff(), 1e-12) << "atom " << i + 1;
    }
  }
}

// -------------------------------------------------------------------------
// Files of another run, and a run of another kind, are refused by name.

TEST(VASPOtherRuns, ANonCollinearRunIsRefusedAsSuch) {
  WorkingFolder folder("ncl");
  ASSERT_TRUE(folder.copyFrom("ga4-ncl", {"OUTCAR", "CONTCAR", "WAVECAR", "vasprun.xml"}));
  RunLogCapture log;
  QCProgramVASP reader;
  EXPECT_THROW(reader.getNumberOfSpins(), std::runtime_error);
  EXPECT_THAT(log.text(), HasSubstr("ERROR: vasprun.xml: LNONCOLLINEAR is T: a non-collinear (spinor) calculation"));
  EXPECT_THAT(log.text(), ::testing::Not(HasSubstr("bug")));
}

TEST(VASPOtherRuns, ANonCollinearRunWithoutVasprunIsRecognisedByOUTCAR) {
  WorkingFolder folder("ncl-outcar");
  ASSERT_TRUE(folder.copyFrom("ga4-ncl", {"OUTCAR", "vasprun.xml"}));
  vasptest::replaceInFile("vasprun.xml", "LNONCOLLINEAR", "LNOTHING");
  vasptest::replaceInFile("vasprun.xml", "LNONCOLLINEAR", "LNOTHING");
  RunLogCapture log;
  QCProgramVASP reader;
  EXPECT_THROW(reader.getNumberOfSpins(), std::runtime_error);
  EXPECT_THAT(log.text(), HasSubstr("ERROR: OUTCAR: LNONCOLLINEAR is T: a non-collinear (spinor) calculation"));
}

TEST(VASPOtherRuns, CollinearRunsWithTheFlagWrittenAsFalseAreRead) {
  for (const std::string calculation : {"si-fcc-dos", "ga4-spin"}) {
    SCOPED_TRACE(calculation);
    WorkingFolder folder("collinear");
    ASSERT_TRUE(folder.copyFrom(calculation, {"OUTCAR", "vasprun.xml"}));
    QCProgramVASP reader;
    EXPECT_EQ(reader.getNumberOfSpins(), calculation == "si-fcc-dos" ? 1 : 2);
  }
}

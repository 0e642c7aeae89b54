// The _WFK half of the ABINIT reader on small synthetic files: the layouts no
// real file here has (8-byte markers, the other byte order, older header
// forms), and the files it must refuse.

#include <gtest/gtest.h>

#include <complex>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "IO/QCProgramABINIT.h"
#include "IO/abinitTestSupport.h"
#include "IO/binaryWriter.h"
#include "IO/runLogCapture.h"
#include "common/constants.h"

using namespace abinitTest;

namespace {

//! how a synthetic _WFK file is laid out
struct WfkLayout {
  std::string name;
  unsigned markerBytes = 4;
  ByteOrder order = ByteOrder::native;
  int headform = 80;
  int versionLength = 8;
  int npsp = 1;
  int usepaw = 1;
  int nsppol = 1;
  int fform = 2;
  int nspinor = 1;
  std::vector<int> istwfk = {1, 1};
  //! this record is replaced by an empty one with length marker 0; -1 for none
  int emptyRecord = -1;
};

constexpr int bands = 2;
constexpr int planewaves = 3;
//! the reduced G-vectors of the two k-points
const std::vector<std::vector<Eigen::Vector3i>> gvectors = {{{0, 0, 0}, {1, 0, 0}, {-1, 0, 0}},
                                                            {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
const std::vector<Eigen::Vector3d> kpointCoordinates = {{0.0, 0.0, 0.0}, {0.25, 0.0, 0.0}};

std::complex<double> coefficient(int spin, int k, int band, int p) {
  // small enough for a band of plane-wave norm below 1, as a normalised band has
  return {1e-3 * (100.0 * spin + 10.0 * k + band + 0.1 * p), -1e-3 * (p + 1.0)};
}
double eigenvalueHartree(int spin, int k, int band) { return -0.5 + 0.1 * band + 0.01 * k + 0.3 * spin; }
double abinitOccupation(int nsppol, int band) { return (nsppol == 1 ? 2.0 : 1.0) * (band == 0 ? 1.0 : 0.5); }

//! number of header records of the layout
int headerRecords(const WfkLayout& l) { return 4 + l.npsp + 2 * l.usepaw + (l.headform >= 80 ? 1 : 0); }

void writeWfk(const std::string& path, const WfkLayout& l) {
  const int nkpt = static_cast<int>(kpointCoordinates.size());
  std::vector<BinaryWriter> records;
  BinaryWriter version(l.order);
  const std::string text = std::string("9.6.2   ").substr(0, static_cast<std::size_t>(l.versionLength));
  for (char c : text) version.put(c);
  records.push_back(version.put(std::int32_t(l.headform)).put(std::int32_t(l.fform)));

  BinaryWriter counts(l.order);
  const std::int32_t ints[18] = {nkpt * bands * l.nsppol, 20261212, 0, -1012, 1, 4, 4, 4, nkpt,
                                 l.nsppol, l.nspinor, l.nsppol, 1, l.npsp, 1, 1, 0, l.usepaw};
  for (std::int32_t value : ints) counts.put(value);
  // ecut, Hartree: the G-vectors above reach |k + G|^2 / 2 = 0.2097 Hartree, just below it
  counts.put(0.21);
  // ecutdg, ecutsm, ecut_eff and qptn; rprimd, the 10 Bohr cube of the main output; stmbias,
  // tphysel and tsmear
  for (int i = 0; i < 6; ++i) counts.put(0.0);
  for (int i = 0; i < 9; ++i) counts.put(i % 4 == 0 ? 10.0 : 0.0);
  for (int i = 0; i < 3; ++i) counts.put(0.0);
  records.push_back(counts.put(std::int32_t(0)));

  BinaryWriter arrays(l.order);
  for (int value : l.istwfk) arrays.put(std::int32_t(value));
  for (int i = 0; i < nkpt * l.nsppol; ++i) arrays.put(std::int32_t(bands));
  for (int i = 0; i < nkpt; ++i) arrays.put(std::int32_t(planewaves));
  if (l.headform >= 80) {
    // so_psp of each data set, symafm and symrel of the identity, typat of the one atom; kptns,
    // occ of every band, tnons of the identity and znucltypat
    for (int p = 0; p < l.npsp; ++p) arrays.put(std::int32_t(1));
    arrays.put(std::int32_t(1));
    for (int i = 0; i < 9; ++i) arrays.put(std::int32_t(i % 4 == 0 ? 1 : 0));
    arrays.put(std::int32_t(1));
    for (const Eigen::Vector3d& k : kpointCoordinates) arrays.put(k(0)).put(k(1)).put(k(2));
    for (int s = 0; s < l.nsppol; ++s) {
      for (int k = 0; k < nkpt; ++k) {
        for (int b = 0; b < bands; ++b) arrays.put(abinitOccupation(l.nsppol, b));
      }
    }
    for (int i = 0; i < 3; ++i) arrays.put(0.0);
    arrays.put(14.0);
  }
  // the k-point weights end the record, as in the _EIG file
  for (int i = 0; i < nkpt; ++i) arrays.put(0.5);
  records.push_back(arrays);
  if (l.headform >= 80) {
    // residm, xred of the one atom (at the origin, as in the main output), etotal, fermie and amu
    records.push_back(BinaryWriter(l.order).put(0.0).put(0.0).put(0.0).put(0.0).put(-8.0).put(0.2).put(28.0855));
    records.push_back(BinaryWriter(l.order).put(std::int32_t(records.size())));
    // each data set's title, znuclpsp, zionpsp, pspso, pspdat and pspcod: PAW-XML (17) in a PAW
    // run, a norm-conserving form (8) in another
    for (int p = 0; p < l.npsp; ++p) {
      BinaryWriter dataSet(l.order);
      for (int c = 0; c < 132; ++c) dataSet.put(' ');
      dataSet.put(14.0).put(4.0).put(std::int32_t(0)).put(std::int32_t(20261212));
      records.push_back(dataSet.put(std::int32_t(l.usepaw == 1 ? 17 : 8)));
    }
  }
  while (static_cast<int>(records.size()) < headerRecords(l)) {
    records.push_back(BinaryWriter(l.order).put(std::int32_t(records.size())));
  }

  for (int s = 0; s < l.nsppol; ++s) {
    for (int k = 0; k < nkpt; ++k) {
      records.push_back(
          BinaryWriter(l.order).put(std::int32_t(planewaves)).put(std::int32_t(l.nspinor)).put(std::int32_t(bands)));
      BinaryWriter g(l.order);
      for (const Eigen::Vector3i& v : gvectors[k]) g.put(std::int32_t(v(0))).put(std::int32_t(v(1))).put(std::int32_t(v(2)));
      records.push_back(g);
      BinaryWriter energies(l.order);
      for (int b = 0; b < bands; ++b) energies.put(eigenvalueHartree(s, k, b));
      for (int b = 0; b < bands; ++b) energies.put(abinitOccupation(l.nsppol, b));
      records.push_back(energies);
      for (int b = 0; b < bands; ++b) {
        BinaryWriter band(l.order);
        for (int p = 0; p < planewaves * l.nspinor; ++p) band.putComplexDouble(coefficient(s, k, b, p));
        records.push_back(band);
      }
    }
  }

  BinaryWriter file(l.order);
  for (std::size_t r = 0; r < records.size(); ++r) {
    file.putFortranRecord(static_cast<int>(r) == l.emptyRecord ? BinaryWriter(l.order) : records[r], l.markerBytes);
  }
  file.writeTo(path);
}

//! the _EIG file of the layout's calculation: each spin channel's list of the two k-points,
//! each band energy printed as ABINIT prints it (f10.5)
std::string eigText(const WfkLayout& l) {
  std::string text;
  for (int s = 0; s < l.nsppol; ++s) {
    text += std::string(" Eigenvalues (hartree) for nkpt=   2  k points") +
            (l.nsppol == 1 ? ":" : s == 0 ? ", SPIN UP:" : ", SPIN DOWN:") + "\n";
    for (int k = 0; k < 2; ++k) {
      text += " kpt#   " + std::to_string(k + 1) + ", nband=  2, wtk=  0.50000, kpt=  " +
              (k == 0 ? "0.0000" : "0.2500") + "  0.0000  0.0000 (reduced coord)\n";
      char line[64];
      std::snprintf(line, sizeof line, "%10.5f %10.5f\n", eigenvalueHartree(s, k, 0), eigenvalueHartree(s, k, 1));
      text += line;
    }
  }
  return text;
}

//! a scratch calculation with a 10 Bohr cubic cell, a 4 x 4 x 4 grid, two k-points and the
//! _WFK file of the layout; its folder
std::string writeCalculation(const WfkLayout& l) {
  const std::string folder = makeScratchFolder("abinit-wfk-" + l.name);
  writeText(folder, "calc.files", filesFileText({}));
  writeText(folder, "calc.abo",
            " nsppol =       " + std::to_string(l.nsppol) + "      nsym =       1\n            nband           2\n" +
                outvarsHeaderLine() +
                "            acell      1.0000000000E+01  1.0000000000E+01  1.0000000000E+01 Bohr\n"
                "             ecut      2.10000000E-01 Hartree\n"
                "            ngfft           4       4       4\n" +
                // the header's grid is the density's: ngfftdg in a PAW run, ngfft in another
                std::string(l.usepaw == 1 ? "          ngfftdg           4       4       4\n" : "") +
                "             nkpt           2\n"
                "            typat      1\n"
                "             xred      0.0000000000E+00  0.0000000000E+00  0.0000000000E+00\n"
                "            znucl       14.00000\n");
  writeText(folder, "calc_o_EIG", eigText(l));
  writeWfk(folder + "/calc_o_WFK", l);
  return folder;
}

WfkLayout layout(const std::string& name, unsigned markerBytes, ByteOrder order, int headform, int versionLength,
                 int npsp = 1, int nsppol = 1) {
  WfkLayout l;
  l.name = name;
  l.markerBytes = markerBytes;
  l.order = order;
  l.headform = headform;
  l.versionLength = versionLength;
  l.npsp = npsp;
  // ABINIT records more data sets than atom types (the one type here) only where it mixes
  // alchemical types of norm-conserving ones
  l.usepaw = npsp > 1 ? 0 : 1;
  l.nsppol = nsppol;
  return l;
}

class WfkLayouts : public ::testing::TestWithParam<WfkLayout> {};

TEST_P(WfkLayouts, PlaneWavesEnergiesAndCoefficientsAreReadAsWritten) {
  const WfkLayout& l = GetParam();
  InFolder folder(writeCalculation(l));
  QCProgramABINIT reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  EXPECT_EQ(reader.getNumberOfPlanewavesAtKpoint(), (std::vector<int>{planewaves, planewaves}));
  std::vector<PWKpointPtr> kpoints = setUpKpoints(reader);
  reader.setupGvectorGridForKpoints(&kpoints);
  reader.prepareReadingOfPlaneWaveCoefficients(&kpoints);
  reader.addEigenvaluesAndOccupationsNumbersToKpoints(&kpoints);

  const Eigen::Matrix3d recWithTwoPi = 2.0 * M_PI * Eigen::Matrix3d::Identity() / (10.0 * AUTOA);
  for (int k = 0; k < 2; ++k) {
    const PWKpoint& kpoint = *kpoints[k];
    ASSERT_EQ(kpoint.getNumberOfGvectors(), static_cast<std::size_t>(planewaves));
    for (int p = 0; p < planewaves; ++p) {
      EXPECT_EQ(kpoint.getGvectorsFrac()[p], gvectors[k][p].cast<double>());
      EXPECT_TRUE(kpoint.getGPlusKRec()[p].isApprox(
          recWithTwoPi * (gvectors[k][p].cast<double>() + kpointCoordinates[k]), 1e-12));
    }
    for (int b = 0; b < bands; ++b) {
      const PWBand& band = kpoint.getBands()[b];
      ASSERT_EQ(band.getNumberOfEigenvalues(), static_cast<std::size_t>(l.nsppol));
      for (int s = 0; s < l.nsppol; ++s) {
        EXPECT_DOUBLE_EQ(band.getEigenvalue(s), eigenvalueHartree(s, k, b) * HartreeToElectronVolt);
        // ABINIT's 2 electrons of one spin channel become 1, its 1 of two spin channels stays 1.
        EXPECT_DOUBLE_EQ(band.getOccupationNumber(s), b == 0 ? 1.0 : 0.5);
      }
    }
  }
  for (int k = 1; k >= 0; --k) {  // backwards: offsets of records passed earlier come from the cache
    kpoints[k]->loadCoefficientsToMemory();
    for (int b = 0; b < bands; ++b) {
      for (int s = 0; s < l.nsppol; ++s) {
        const Eigen::VectorXcd& c = kpoints[k]->getBands()[b].getCoefficients(s);
        ASSERT_EQ(c.size(), planewaves);
        for (int p = 0; p < planewaves; ++p) EXPECT_EQ(c(p), coefficient(s, k, b, p));
      }
    }
  }
}

TEST_P(WfkLayouts, BandRecordsFollowTheHeaderAndTheSpinBlock) {
  const WfkLayout& l = GetParam();
  InFolder folder(writeCalculation(l));
  QCProgramABINIT reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  std::vector<PWKpointPtr> kpoints = setUpKpoints(reader);
  reader.prepareReadingOfPlaneWaveCoefficients(&kpoints);
  const std::size_t h = static_cast<std::size_t>(headerRecords(l));
  EXPECT_EQ(kpoints[0]->getBands()[0].getWAVECARoffsetCoeff(), h + 3);
  EXPECT_EQ(kpoints[0]->getBands()[1].getWAVECARoffsetCoeff(), h + 4);
  EXPECT_EQ(kpoints[1]->getBands()[0].getWAVECARoffsetCoeff(), h + 8);
  // a spin block: 3 records per k-point and one per band
  EXPECT_EQ(kpoints[1]->getBands()[1].getWAVECARoffsetSpin(), 3u * 2u + 2u * bands);
}

INSTANTIATE_TEST_SUITE_P(
    AbinitWfk, WfkLayouts,
    ::testing::Values(layout("FourByteMarkersNativeOrderHeadform57", 4, ByteOrder::native, 57, 6),
                      layout("FourByteMarkersOtherOrderHeadform57", 4, foreignByteOrder(), 57, 6),
                      layout("EightByteMarkersNativeOrderHeadform57", 8, ByteOrder::native, 57, 6),
                      layout("EightByteMarkersOtherOrderHeadform80", 8, foreignByteOrder(), 80, 8),
                      layout("TwoDataSetsHeadform57", 4, ByteOrder::native, 57, 6, 2),
                      layout("TwoDataSetsHeadform80", 4, ByteOrder::native, 80, 8, 2),
                      layout("Abinit8VersionTextHeadform80", 4, ByteOrder::native, 80, 6),
                      layout("TwoSpinsOtherOrder", 4, foreignByteOrder(), 80, 8, 1, 2)),
    [](const ::testing::TestParamInfo<WfkLayout>& info) { return info.param.name; });

TEST(AbinitWfkGrid, GvectorsGetTheirPlaceInTheFftGridFirstDirectionFastest) {
  InFolder folder(writeCalculation(layout("grid", 4, ByteOrder::native, 80, 8)));
  QCProgramABINIT reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  std::vector<PWKpointPtr> kpoints = setUpKpoints(reader);
  reader.setupGvectorGridForKpoints(&kpoints);
  // 4 points per direction carry the frequencies 0, 1, 2, -1
  EXPECT_EQ(kpoints[0]->getTotalGridIndex(), (std::vector<std::size_t>{0, 1, 3}));
  EXPECT_EQ(kpoints[1]->getTotalGridIndex(), (std::vector<std::size_t>{0, 4, 16}));
}

TEST(AbinitWfkGrid, GvectorOutsideTheFftGridIsAnErrorNotThePlaceOfTheOrigin) {
  // 2 points per direction carry only the frequencies 0 and 1: (-1, 0, 0) of the first k-point
  // has no place in a 2 x 2 x 2 grid.
  const std::string path = writeCalculation(layout("outsideGrid", 4, ByteOrder::native, 80, 8));
  std::string mainOutput;
  {
    std::ifstream in(path + "/calc.abo");
    mainOutput.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string grid4 = "ngfft           4       4       4";
  mainOutput.replace(mainOutput.find(grid4), grid4.size(), "ngfft           2       2       2");
  writeText(path, "calc.abo", mainOutput);
  InFolder folder(path);
  QCProgramABINIT reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  std::vector<PWKpointPtr> kpoints = setUpKpoints(reader);
  try {
    reader.setupGvectorGridForKpoints(&kpoints);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("G-vector (-1, 0, 0) of k-point 1"), std::string::npos) << error.what();
  }
}

//! the message of the runtime error that reading the first k-point's plane waves ends with
std::string errorOfReading(const WfkLayout& l) {
  InFolder folder(writeCalculation(l));
  QCProgramABINIT reader;
  if (!reader.areAllFilesReadable()) return "not recognised";
  try {
    std::vector<PWKpointPtr> kpoints = setUpKpoints(reader);
    reader.prepareReadingOfPlaneWaveCoefficients(&kpoints);
    kpoints[0]->loadCoefficientsToMemory();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "no error";
}

TEST(AbinitWfkRefused, UnknownHeaderFormOrFformIsNotAWavefunctionFile) {
  const std::string message = " is not a wavefunction file of ABINIT that this program reads";
  EXPECT_NE(errorOfReading(layout("headform58", 4, ByteOrder::native, 58, 6)).find(message), std::string::npos);
  WfkLayout density = layout("fform3", 4, ByteOrder::native, 80, 8);
  density.fform = 3;
  EXPECT_NE(errorOfReading(density).find(message), std::string::npos);
}

// ABINIT numbers the storage of a k-point's plane waves 1 to 9: a mode of half the sphere (2 to
// 9) is named with the input that writes all of it, any other value as the damage it is, with no
// advice to rerun a calculation that never had it.
TEST(AbinitWfkRefused, StorageModeIsNamedByKpointAsHalfStorageOrDamage) {
  struct Row {
    std::string name;
    std::vector<int> istwfk;
    std::string said;
  };
  const std::vector<Row> rows = {
      {"istwfk2", {1, 2},
       "calc_o_WFK: record 2 gives istwfk 2 for k-point 2, the storage of half of its plane waves by time "
       "reversal; only istwfk 1 (all plane waves) can be read: set istwfk to 1 for every k-point (istwfk *1) in the "
       "ABINIT input and repeat the calculation"},
      {"istwfk9", {9, 1}, "calc_o_WFK: record 2 gives istwfk 9 for k-point 1, the storage of half"},
      {"istwfk12", {1, 12},
       "calc_o_WFK: record 2 gives istwfk 12 for k-point 2, where ABINIT writes one of its storage modes 1 to 9: "
       "calc_o_WFK is damaged"},
      {"istwfk0", {0, 1}, "calc_o_WFK: record 2 gives istwfk 0 for k-point 1, where ABINIT writes one of its"},
      {"istwfkNegative", {1, -1}, "calc_o_WFK: record 2 gives istwfk -1 for k-point 2, where ABINIT writes one"},
  };
  for (const Row& row : rows) {
    WfkLayout stored = layout(row.name, 4, ByteOrder::native, 80, 8);
    stored.istwfk = row.istwfk;
    RunLogCapture log;
    errorOfReading(stored);
    EXPECT_NE(log.text().find("ERROR: " + row.said), std::string::npos) << row.name << ": " << log.text();
    EXPECT_EQ(log.text().find("repeat calculation!"), std::string::npos) << row.name;
  }
}

TEST(AbinitWfkRefused, ZeroLengthRecordMarkerStopsTheRun) {
  WfkLayout broken = layout("emptyRecord", 4, ByteOrder::native, 80, 8);
  broken.emptyRecord = headerRecords(broken) + 4;  // first band of the first k-point
  EXPECT_EQ(errorOfReading(broken),
            "a record of the _WFK file is split into pieces (a record marker below 1), which this program does "
            "not read");
}

TEST(AbinitWfkRefused, SpinorWavefunctionsAreNotCutInHalf) {
  WfkLayout spinors = layout("spinors", 4, ByteOrder::native, 80, 8);
  spinors.nspinor = 2;
  RunLogCapture log;
  EXPECT_NE(errorOfReading(spinors).find("nspinor 2"), std::string::npos);
  EXPECT_EQ(log.text().rfind("ERROR: ", 0), 0u) << log.text();
  EXPECT_NE(log.text().find("nspinor 2"), std::string::npos) << log.text();
}

TEST(AbinitWfkRefused, MissingFileCannotBeOpened) {
  InFolder folder(writeCalculation(layout("missing", 4, ByteOrder::native, 80, 8)));
  QCProgramABINIT reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  boost::filesystem::remove("calc_o_WFK");
  try {
    reader.getNumberOfPlanewavesAtKpoint();
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "could not open _WFK files");
  }
}

TEST(AbinitWfkRefused, EigFileWithOtherKpointCountThanTheWfkFileIsAnError) {
  const std::string path = writeCalculation(layout("kpointCount", 4, ByteOrder::native, 80, 8));
  writeText(path, "calc_o_EIG",
            " Eigenvalues (hartree) for nkpt=   1  k points:\n"
            " kpt#   1, nband=  2, wtk=  1.00000, kpt=  0.0000  0.0000  0.0000 (reduced coord)\n");
  InFolder folder(path);
  QCProgramABINIT reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  RunLogCapture log;
  EXPECT_THROW(reader.getNumberOfPlanewavesAtKpoint(), std::runtime_error);
  EXPECT_EQ(log.text().rfind("ERROR: calc_o_WFK holds 2 k-points", 0), 0u) << log.text();
}

TEST(AbinitWfkRefused, KpointWithOtherBandCountThanTheFileIsAnError) {
  InFolder folder(writeCalculation(layout("bandCount", 4, ByteOrder::native, 80, 8)));
  QCProgramABINIT reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  std::vector<PWKpointPtr> kpoints = setUpKpoints(reader);
  kpoints[1]->setupBands(1, planewaves, 1, 1.0);
  EXPECT_THROW(reader.prepareReadingOfPlaneWaveCoefficients(&kpoints), std::runtime_error);
  EXPECT_THROW(reader.addEigenvaluesAndOccupationsNumbersToKpoints(&kpoints), std::runtime_error);
}

}  // namespace

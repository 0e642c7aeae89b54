// G-vectors and plane-wave coefficients of Quantum ESPRESSO calculations: the
// real pw.x 6.7 runs (checked against the cut-off sphere and time reversal),
// and written files of the layout before version 6 and of the other byte order.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <omp.h>

#include <Eigen/Dense>
#include <boost/filesystem.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "IO/BinaryFile.h"
#include "IO/FortranRecordFile.h"
#include "IO/QCProgramQESPRESSO.h"
#include "IO/qespressoTestSupport.h"
#include "IO/readers.h"
#include "IO/runLogCapture.h"
#include "common/constants.h"

namespace {
// Checks the Quantum ESPRESSO reader against stored pw.x calculations copied into a working
// folder, and against files these tests damage or rewrite. Tests that read files first call
// areAllFilesReadable and makeKpoints. They then call setupGvectorGridForKpoints for the G-vectors
// and, before loading bands or opening a coefficient stream,
// prepareReadingOfPlaneWaveCoefficients. Coefficients loaded band by band in file order are the
// reference, and every other path (memory mapping, shuffled or multithreaded loading,
// range-by-range streams) must match them exactly. Damaged files are made by
// writeInOtherByteOrder, damageBand, truncation or removal; the thrown message and the captured
// run log must name them, compared as text.
constexpr double twoPi = 6.283185307179586;
// Plane waves on the cut-off sphere are decided by rounding; none of these grids has one closer.
constexpr double sphereTolerance = 1e-9;
// Coefficients of G and -G at Gamma agree in modulus to the precision of the file.
constexpr double timeReversalTolerance = 1e-10;

// One mapping case: a Miller triple, the grid size per direction, and the expected flat index into
// the full FFT grid, or -1 where the triple has no cell on that grid.
struct GridCase {
  Eigen::Vector3i miller;
  Eigen::Vector3i grid;
  std::int64_t index;
};

TEST(QCProgramQESPRESSOWavefunctions, MillerIndicesMapOntoTheFullFFTGrid) {
  const Eigen::Vector3i four(4, 4, 4), five(5, 5, 5);
  // Negative indices wrap to n + m, and the directions have strides 1, n0 and n0·n1: (0, 0, -1) on
  // 4³ gives 3·16 = 48, and (1, 2, -1) on 4×5×6 gives 1 + 4·2 + 20·5 = 109. On an even grid, +n/2
  // and -n/2 share a cell (2 and -2 on a grid of 4 both give 2), while 3 on a grid of 4 and -3 on
  // a grid of 5 give -1.
  for (const GridCase& c : std::vector<GridCase>{{{-1, 0, 0}, four, 3},
                                                 {{0, -1, 0}, four, 12},
                                                 {{0, 0, -1}, four, 48},
                                                 {{2, 0, 0}, four, 2},
                                                 {{-2, 0, 0}, four, 2},
                                                 {{-2, 0, 0}, five, 3},
                                                 {{2, 0, 0}, five, 2},
                                                 {{1, 2, -1}, Eigen::Vector3i(4, 5, 6), 1 + 4 * 2 + 20 * 5},
                                                 {{3, 0, 0}, four, -1},
                                                 {{-3, 0, 0}, five, -1}}) {
    EXPECT_EQ(QCProgramQESPRESSO::fullGridIndexOfMillerIndices(c.miller, c.grid), c.index) << c.miller.transpose();
  }
}

// Parameterised by the name of a stored pw.x calculation, which each test copies into a working
// folder before reading it.
class RealPlaneWaves : public ::testing::TestWithParam<std::string> {};

TEST_P(RealPlaneWaves, GvectorsFillExactlyTheCutOffSphereOfEveryKpoint) {
  const std::string name = GetParam();
  const WorkingFolder folder = WorkingFolder::copyOfCalculation(name);
  QCProgramQESPRESSO reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  std::vector<PWKpointPtr> kpoints = makeKpoints(reader);
  // Only the G-vector grid is set up here; no coefficients are read.
  reader.setupGvectorGridForKpoints(&kpoints);

  // The cut-off is converted from eV to Hartree, and sqrt(2E) is the wave number whose kinetic
  // energy is E in Hartree. Dividing by AUTOA puts it in the units of getGPlusKlength, which it is
  // compared with below.
  const double maxWaveNumber = std::sqrt(2.0 * reader.getCutOffEnergy() / HartreeToElectronVolt) / AUTOA;
  // The reciprocal lattice is scaled by 2π so that rec applied to a fractional k + G gives the
  // Cartesian vector that getGPlusKRec is compared with.
  const Eigen::Matrix3d rec = reader.getLatticeRec() * twoPi;
  const Eigen::Vector3i grid = reader.getSizeOfGvectorGrid();
  const std::vector<int> planewaves = reader.getNumberOfPlanewavesAtKpoint();
  for (std::size_t k = 0; k < kpoints.size(); ++k) {
    const PWKpoint& kpoint = *kpoints[k];
    // The count of each k-point must equal the number of plane waves the reader reports for it, in
    // the same k-point order.
    ASSERT_EQ(kpoint.getNumberOfGvectors(), static_cast<std::size_t>(planewaves[k])) << k;
    std::set<std::tuple<int, int, int>> read;
    for (std::size_t j = 0; j < kpoint.getNumberOfGvectors(); ++j) {
      const Eigen::Vector3d g = kpoint.getGvectorsFrac()[j];
      // Fractional G-vectors are integer Miller indices held as doubles, so rounding gives exact
      // keys for the set.
      read.insert({int(std::lround(g(0))), int(std::lround(g(1))), int(std::lround(g(2)))});
      // The tolerance is relative, to absorb rounding on vectors lying on the sphere; the
      // brute-force search below uses none.
      EXPECT_LE(kpoint.getGPlusKlength(j), maxWaveNumber * (1 + sphereTolerance)) << k << " " << j;
      // The Cartesian k + G stored by the k-point must be rec applied to its fractional k + G.
      EXPECT_LT((kpoint.getGPlusKRec()[j] - rec * (kpoint.getCoordinatesFrac() + g)).norm(), 1e-12);
    }
    // A set cannot hold a triple twice, so a smaller set means the file repeats a plane wave.
    EXPECT_EQ(read.size(), kpoint.getNumberOfGvectors()) << "repeated plane waves at k-point " << k;
    // Every lattice vector inside the sphere, by brute force over the grid.
    std::set<std::tuple<int, int, int>> inside;
    // The search box runs from -n/2 to n/2 in each direction (for n = 15, from -7 to 7). Because
    // the read set must equal the found set, a read vector outside this box also fails the test.
    for (int h = -grid(0) / 2; h <= grid(0) / 2; ++h) {
      for (int l = -grid(1) / 2; l <= grid(1) / 2; ++l) {
        for (int m = -grid(2) / 2; m <= grid(2) / 2; ++m) {
          const Eigen::Vector3d kg = rec * (kpoint.getCoordinatesFrac() + Eigen::Vector3d(h, l, m));
          // The same criterion as the cut-off sphere, without tolerance: the Cartesian k + G must
          // be no longer than maxWaveNumber.
          if (kg.norm() <= maxWaveNumber) inside.insert({h, l, m});
        }
      }
    }
    // Equal sets mean that nothing inside the sphere was left out and nothing outside it was read.
    EXPECT_EQ(read, inside) << "k-point " << k;
    const std::vector<std::size_t>& indices = kpoints[k]->getTotalGridIndex();
    // Distinct flat indices, all below the product of the grid sizes, mean each plane wave has its
    // own cell on the full FFT grid.
    std::set<std::size_t> gridIndices(indices.begin(), indices.end());
    EXPECT_EQ(gridIndices.size(), kpoint.getNumberOfGvectors());
    EXPECT_LT(*gridIndices.rbegin(), static_cast<std::size_t>(grid.prod()));
  }
}

TEST_P(RealPlaneWaves, CoefficientsAtGammaAreTimeReversalSymmetric) {
  const std::string name = GetParam();
  const WorkingFolder folder = WorkingFolder::copyOfCalculation(name);
  QCProgramQESPRESSO reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  std::vector<PWKpointPtr> kpoints = makeKpoints(reader);
  reader.prepareReadingOfPlaneWaveCoefficients(&kpoints);
  reader.setupGvectorGridForKpoints(&kpoints);
  PWKpoint& gamma = *kpoints[0];
  // The check below needs k = 0 exactly, where the cut-off sphere is symmetric and every G has its
  // -G; so the first k-point must be Gamma.
  ASSERT_LT(gamma.getCoordinatesFrac().norm(), 1e-12);
  // All bands and spins of Gamma are read into memory at once.
  gamma.loadCoefficientsToMemory();

  // Maps each rounded Miller triple to its position in the coefficient vectors, so the coefficient
  // of -G can be looked up.
  std::map<std::tuple<int, int, int>, std::size_t> position;
  for (std::size_t j = 0; j < gamma.getNumberOfGvectors(); ++j) {
    const Eigen::Vector3d g = gamma.getGvectorsFrac()[j];
    position[{int(std::lround(g(0))), int(std::lround(g(1))), int(std::lround(g(2)))}] = j;
  }
  for (std::size_t s = 0; s < gamma.getNumberOfSpins(); ++s) {
    for (std::size_t b = 0; b < gamma.getBands().size(); ++b) {
      const Eigen::VectorXcd& c = gamma.getBands()[b].getCoefficients(static_cast<int>(s));
      ASSERT_EQ(static_cast<std::size_t>(c.size()), gamma.getNumberOfGvectors());
      // PAW coefficients are normalised with the overlap operator S, not to 1.
      EXPECT_GT(c.squaredNorm(), 0.8);
      EXPECT_LT(c.squaredNorm(), 1.3);
      // Largest difference of moduli between G and -G over the band. Only moduli are compared, so
      // a phase common to the whole band does not affect the check.
      double worst = 0.0;
      for (const auto& [miller, j] : position) {
        const auto opposite = position.find({-std::get<0>(miller), -std::get<1>(miller), -std::get<2>(miller)});
        // A missing -G would mean the set read at Gamma is not symmetric.
        ASSERT_NE(opposite, position.end());
        worst = std::max(worst, std::abs(std::abs(c(j)) - std::abs(c(opposite->second))));
      }
      EXPECT_LT(worst, timeReversalTolerance) << "spin " << s << " band " << b;
    }
  }
  // With two spins, band 1 must differ between them; equal spins would come from one record read
  // twice.
  if (gamma.getNumberOfSpins() == 2) {
    const PWBand& band = gamma.getBands()[1];
    EXPECT_GT((band.getCoefficients(0) - band.getCoefficients(1)).norm(), 1e-3) << "both spins read the same record";
  }
  // Bands 0 and 1 must differ too, which fails when every band is read from the same record.
  EXPECT_GT((gamma.getBands()[0].getCoefficients(0) - gamma.getBands()[1].getCoefficients(0)).norm(), 1e-3);
}

// fe, whose files are split into wfcup and wfcdw, is the spin-polarised case that reaches the
// two-spin check.
INSTANTIATE_TEST_SUITE_P(QESPRESSO, RealPlaneWaves, ::testing::Values("si", "si_nosym", "gaas", "fe"));

// Coefficients of the last band of the last k-point, read with or without memory mapping.
Eigen::VectorXcd lastCoefficients(bool mapped) {
  // The reader takes its settings from the global control text. An empty text keeps memory
  // mapping, and the nomemorymappedfiles line turns it off; the previous text is restored for
  // later readers.
  const std::string previous = controlFileAsString;
  controlFileAsString = mapped ? "" : "nomemorymappedfiles\n";
  QCProgramQESPRESSO reader;
  EXPECT_TRUE(reader.areAllFilesReadable());
  std::vector<PWKpointPtr> kpoints = makeKpoints(reader);
  reader.prepareReadingOfPlaneWaveCoefficients(&kpoints);
  // The text is restored before the band is loaded, so the test relies on the mapping choice being
  // fixed once the reader has prepared reading.
  controlFileAsString = previous;
  // Only the last band of the last k-point is loaded, and its spin 0 is returned.
  kpoints.back()->getBands().back().loadCoefficientsToMemory();
  return kpoints.back()->getBands().back().getCoefficients(0);
}

TEST(QCProgramQESPRESSOWavefunctions, MappedAndBufferedReadingGiveTheSameCoefficients) {
  const WorkingFolder folder = WorkingFolder::copyOfCalculation("gaas");
  const Eigen::VectorXcd mapped = lastCoefficients(true);
  const Eigen::VectorXcd buffered = lastCoefficients(false);
  ASSERT_GT(mapped.size(), 0);
  // Equality is exact, bit for bit, because both paths must give the file's own numbers.
  EXPECT_EQ(mapped, buffered);
  // The reader copies the file's bytes straight into the band: they are the (real, imaginary)
  // pairs that a view of the mapped file gives for the last band's record (4 + 12 of 13 bands).
  FortranRecordFile file(std::make_unique<BinaryFile>("gaas.save/wfc8.dat", BinaryFile::Access::memoryMapped), 4,
                         ByteOrder::native);
  // Records 0 to 3 are the header, the counts, a 3×3 matrix and the Miller indices, so band b is
  // record 4 + b; with 13 bands the last one is record 16.
  const BinaryRecord record = file.getRecord(4 + 12);
  // Each coefficient takes 16 bytes, two doubles, and the record must hold at least as many
  // coefficients as were read.
  ASSERT_GE(record.getLength(), 16u * static_cast<std::uint64_t>(mapped.size()));
  for (Eigen::Index j = 0; j < mapped.size(); ++j) {
    // Coefficient j is the real part at byte 16j and the imaginary part at byte 16j + 8 of the
    // mapped view.
    ASSERT_EQ(mapped(j), std::complex<double>(record.getDouble(16 * j), record.getDouble(16 * j + 8))) << j;
  }
}

// Rewrites a wavefunction file of pw.x field by field in the other byte order.
void writeInOtherByteOrder(const std::string& from, const std::string& to) {
  // Each field is rewritten with its own width, because reversing the byte order requires knowing
  // where each int32 and each double starts.
  FortranRecordFile file(std::make_unique<BinaryFile>(from, BinaryFile::Access::buffered), 4, ByteOrder::native);
  // Records are collected in out, each with its own Fortran markers, and written to the file in
  // one go at the end.
  BinaryWriter out(foreignByteOrder());
  {
    const BinaryRecord r = file.getRecord(0);  // ik, xk(3), ispin, gamma_only, scalef
    BinaryWriter w(foreignByteOrder());
    // Byte offsets follow the field widths: an int32 at 0, three doubles at 4, 12 and 20, two
    // int32 at 28 and 32, and a double at 36.
    w.put(r.getInt32(0)).put(r.getDouble(4)).put(r.getDouble(12)).put(r.getDouble(20));
    w.put(r.getInt32(28)).put(r.getInt32(32)).put(r.getDouble(36));
    out.putFortranRecord(w);
  }
  const BinaryRecord counts = file.getRecord(1);
  // Of the four int32 counts, the second is the number of plane waves and the fourth the number of
  // bands; both size the records read below.
  const std::int32_t igwx = counts.getInt32(4), nbnd = counts.getInt32(12);
  {
    BinaryWriter w(foreignByteOrder());
    for (int i = 0; i < 4; ++i) w.put(counts.getInt32(4 * i));
    out.putFortranRecord(w);
  }
  {
    const BinaryRecord r = file.getRecord(2);
    BinaryWriter w(foreignByteOrder());
    // Nine doubles, forming a 3×3 matrix.
    for (int i = 0; i < 9; ++i) w.put(r.getDouble(8 * i));
    out.putFortranRecord(w);
  }
  {
    const BinaryRecord r = file.getRecord(3);
    BinaryWriter w(foreignByteOrder());
    // Three int32 Miller indices per plane wave.
    for (int i = 0; i < 3 * igwx; ++i) w.put(r.getInt32(4 * i));
    out.putFortranRecord(w);
  }
  for (int b = 0; b < nbnd; ++b) {
    const BinaryRecord r = file.getRecord(4 + b);
    BinaryWriter w(foreignByteOrder());
    // Each band record is rewritten as a run of doubles, real and imaginary parts alike, whatever
    // its length.
    for (std::uint64_t i = 0; i < r.getLength() / 8; ++i) w.put(r.getDouble(8 * i));
    out.putFortranRecord(w);
  }
  out.writeTo(to);
}

TEST(QCProgramQESPRESSOWavefunctions, FilesOfTheOtherByteOrderAreRefusedByName) {
  const WorkingFolder folder = WorkingFolder::copyOfCalculation("si");
  QCProgramQESPRESSO reader;
  // Readability is checked before the file is rewritten, so only the later reads meet the damage.
  ASSERT_TRUE(reader.areAllFilesReadable());
  writeInOtherByteOrder("si.save/wfc2.dat", "wfc2.swapped");
  // The rewritten file replaces wfc2.dat, the file of the second k-point.
  boost::filesystem::rename("wfc2.swapped", "si.save/wfc2.dat");
  // The log must hold exactly this one line, while the thrown message is the shorter generic one.
  const std::string expectedLine = "ERROR: ./si.save/wfc2.dat: written in the other byte order, which cannot be read\n";
  {
    const RunLogCapture log;
    std::vector<PWKpointPtr> kpoints = makeKpoints(reader);
    try {
      // Setting up the G-vectors reads the Miller indices of every k-point, so it reaches wfc2.dat
      // and must throw.
      reader.setupGvectorGridForKpoints(&kpoints);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), "ERROR: there is problem to read ./si.save/wfc2.dat");
    }
    EXPECT_EQ(log.text(), expectedLine);
  }
  {
    const RunLogCapture log;
    std::vector<PWKpointPtr> kpoints = makeKpoints(reader);
    reader.prepareReadingOfPlaneWaveCoefficients(&kpoints);
    // The same reader, after the failed setup, still prepares and loads the first k-point from its
    // untouched file; only the second k-point fails.
    EXPECT_NO_THROW(kpoints[0]->loadCoefficientsToMemory());
    EXPECT_THROW(kpoints[1]->loadCoefficientsToMemory(), std::runtime_error);
    EXPECT_EQ(log.text(), expectedLine);
  }
}

// Every band of every k-point and spin as one reader gives it when asked in order, k-point
// after k-point, band after band.
std::vector<Eigen::VectorXcd> coefficientsInOrder(std::vector<PWKpointPtr>& kpoints) {
  std::vector<Eigen::VectorXcd> all;
  for (const PWKpointPtr& kpoint : kpoints) {
    for (PWBand& band : kpoint->getBands()) {
      band.loadCoefficientsToMemory();
      for (std::size_t s = 0; s < band.getNumberOfSpins(); ++s) all.push_back(band.getCoefficients(int(s)));
      band.removeCoefficientsFromMemory();
    }
  }
  return all;
}

TEST(QCProgramQESPRESSOWavefunctions, BandsReadBackwardsInterleavedOrOnManyThreadsMatchTheFileOrder) {
  for (const std::string name : {"gaas", "fe"}) {
    const WorkingFolder folder = WorkingFolder::copyOfCalculation(name);
    QCProgramQESPRESSO reference;
    ASSERT_TRUE(reference.areAllFilesReadable());
    std::vector<PWKpointPtr> referenceKpoints = makeKpoints(reference);
    reference.prepareReadingOfPlaneWaveCoefficients(&referenceKpoints);
    // The reference comes from a separate reader, asked in file order on the calling thread.
    const std::vector<Eigen::VectorXcd> expected = coefficientsInOrder(referenceKpoints);
    ASSERT_FALSE(expected.empty());

    QCProgramQESPRESSO reader;
    ASSERT_TRUE(reader.areAllFilesReadable());
    std::vector<PWKpointPtr> kpoints = makeKpoints(reader);
    reader.prepareReadingOfPlaneWaveCoefficients(&kpoints);
    // Band and spin counts are taken from the first k-point, and the total count is checked
    // against them below.
    const std::size_t bands = kpoints[0]->getBands().size();
    const std::size_t spins = kpoints[0]->getBands()[0].getNumberOfSpins();
    ASSERT_EQ(expected.size(), kpoints.size() * bands * spins);
    // (k, b) in an order that jumps between files and runs backwards inside them.
    std::vector<std::pair<std::size_t, std::size_t>> order;
    // Bands run from the last down to 0. For each band, the k-point index is scrambled as (k·5 +
    // b) mod the k-point count, so with 3 k-points and band 2 the k-points come as 2, 1, 0.
    for (std::size_t b = bands; b-- > 0;)
      for (std::size_t k = 0; k < kpoints.size(); ++k) order.emplace_back((k * 5 + b) % kpoints.size(), b);
    // One flag per iteration: each iteration writes only its own element, so no two threads write
    // the same int.
    std::vector<int> wrong(order.size(), 0);
#pragma omp parallel for schedule(dynamic, 1) num_threads(3)
    for (std::size_t i = 0; i < order.size(); ++i) {
      const auto [k, b] = order[i];
      PWBand& band = kpoints[k]->getBands()[b];
      band.loadCoefficientsToMemory();
      for (std::size_t s = 0; s < spins; ++s) {
        if (band.getCoefficients(int(s)) != expected[(k * bands + b) * spins + s]) wrong[i] = 1;
      }
      band.removeCoefficientsFromMemory();
    }
    EXPECT_EQ(std::count(wrong.begin(), wrong.end(), 1), 0) << name;
  }
}

TEST(QCProgramQESPRESSOWavefunctions, TruncatedWavefunctionFileIsReportedByName) {
  const WorkingFolder folder = WorkingFolder::copyOfCalculation("si");
  // wfc3.dat, the file of the third k-point, is cut to 1000 bytes.
  boost::filesystem::resize_file("si.save/wfc3.dat", 1000);
  QCProgramQESPRESSO reader;
  // The cut file still passes the readability check; the damage shows only when the file is read.
  ASSERT_TRUE(reader.areAllFilesReadable());
  std::vector<PWKpointPtr> kpoints = makeKpoints(reader);
  {
    const RunLogCapture log;
    try {
      reader.setupGvectorGridForKpoints(&kpoints);
      FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), "ERROR: there is problem to read ./si.save/wfc3.dat");
    }
    // rfind at position 0 checks that the log starts with the line naming the file.
    EXPECT_EQ(log.text().rfind("ERROR: ./si.save/wfc3.dat", 0), 0u) << log.text();
  }
  // The same k-points, after the failed setup, are prepared for coefficients, and band 7 of the
  // third k-point must then fail to load and be reported by name.
  reader.prepareReadingOfPlaneWaveCoefficients(&kpoints);
  const RunLogCapture log;
  EXPECT_THROW(kpoints[2]->getBands()[7].loadCoefficientsToMemory(), std::runtime_error);
  EXPECT_EQ(log.text().rfind("ERROR: ./si.save/wfc3.dat", 0), 0u) << log.text();
}

// The k-points' files are checked side by side; with several damaged files the run still
// reports the first in k-point order, with exactly the lines it gives as the only damaged
// file, on any number of threads.
TEST(QCProgramQESPRESSOWavefunctions, OfSeveralDamagedFilesTheFirstIsReportedAlone) {
  // Damages the file of one k-point, either by cutting it to 1000 bytes or by rewriting it in the
  // other byte order.
  const auto damage = [](int number, bool swap) {
    const std::string name = "si.save/wfc" + std::to_string(number) + ".dat";
    if (!swap) {
      boost::filesystem::resize_file(name, 1000);
      return;
    }
    writeInOtherByteOrder(name, "swapped");
    boost::filesystem::rename("swapped", name);
  };
  // Runs setup with the given thread count and returns the captured log; the previous thread count
  // is restored afterwards.
  const auto reportedLog = [](QCProgramQESPRESSO& reader, const std::string& expectedFile, int threads) {
    std::vector<PWKpointPtr> kpoints = makeKpoints(reader);
    const RunLogCapture log;
    const int previousThreads = omp_get_max_threads();
    omp_set_num_threads(threads);
    try {
      reader.setupGvectorGridForKpoints(&kpoints);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), "ERROR: there is problem to read ./si.save/" + expectedFile);
    }
    omp_set_num_threads(previousThreads);
    return log.text();
  };
  struct Case {
    int first;
    bool firstSwapped;
    int later;
    bool laterSwapped;
  };
  // Each case pairs an earlier and a later damaged file in k-point order, with both kinds of
  // damage mixed, so the earlier file must hide the later one.
  const std::vector<Case> cases = {{2, true, 3, false}, {3, false, 7, true}, {5, true, 6, true}};
  for (const Case& c : cases) {
    const std::string firstFile = "wfc" + std::to_string(c.first) + ".dat";
    // The log of the earlier file damaged alone, read on one thread, is the expected report.
    std::string alone;
    {
      const WorkingFolder folder = WorkingFolder::copyOfCalculation("si");
      damage(c.first, c.firstSwapped);
      QCProgramQESPRESSO reader;
      ASSERT_TRUE(reader.areAllFilesReadable());
      alone = reportedLog(reader, firstFile, 1);
    }
    // The lone report must start with the earlier file's name, so the comparison below is made
    // against a real error.
    ASSERT_EQ(alone.rfind("ERROR: ./si.save/" + firstFile, 0), 0u) << alone;
    const WorkingFolder folder = WorkingFolder::copyOfCalculation("si");
    damage(c.first, c.firstSwapped);
    damage(c.later, c.laterSwapped);
    // With both files damaged, one thread and four threads must give the lone report unchanged,
    // with no line from the later file.
    for (int threads : {1, 4}) {
      QCProgramQESPRESSO reader;
      ASSERT_TRUE(reader.areAllFilesReadable());
      EXPECT_EQ(reportedLog(reader, firstFile, threads), alone) << firstFile << " on " << threads << " threads";
    }
  }
}

TEST(QCProgramQESPRESSOWavefunctions, MillerIndicesOutsideTheFFTGridAreReportedByName) {
  const WorkingFolder folder("old-miller-outside");
  writeOldLayoutCalculation(folder);
  // On a grid of 2 points per direction the written index -2 of k-point 2 has no place.
  std::ifstream in("tmp/old.save/data-file.xml");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Both strings are 8 characters long, so only the digit changes.
  text.replace(text.find("nr1s=\"4\""), 8, "nr1s=\"2\"");
  folder.write("tmp/old.save/data-file.xml", text);
  QCProgramQESPRESSO reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  std::vector<PWKpointPtr> kpoints = makeKpoints(reader);
  const RunLogCapture log;
  try {
    reader.setupGvectorGridForKpoints(&kpoints);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    // The thrown message names only the k-point's gkvectors.dat; the log adds which Miller indices
    // fell outside the grid.
    EXPECT_EQ(std::string(error.what()), "ERROR: there is problem to read ./tmp/old.save/K00002/gkvectors.dat");
  }
  EXPECT_NE(log.text().find("./tmp/old.save/K00002/gkvectors.dat"), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("Miller indices (-2, 0, 0) lie outside the FFT grid"), std::string::npos) << log.text();
}

TEST(QCProgramQESPRESSOWavefunctions, MissingWavefunctionFileIsReportedByName) {
  const WorkingFolder folder = WorkingFolder::copyOfCalculation("si");
  // wfc4.dat, the file of the fourth k-point, is removed.
  boost::filesystem::remove("si.save/wfc4.dat");
  QCProgramQESPRESSO reader;
  // The check still passes without a wavefunction file; the missing file shows up only when
  // loading.
  ASSERT_TRUE(reader.areAllFilesReadable());
  std::vector<PWKpointPtr> kpoints = makeKpoints(reader);
  reader.prepareReadingOfPlaneWaveCoefficients(&kpoints);
  try {
    kpoints[3]->loadCoefficientsToMemory();
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    // the file by name, and what to rerun: a file that is not there was never written
    EXPECT_EQ(std::string(error.what()),
              "unable to read ./si.save/wfc4.dat: the file is missing. pw.x writes the wavefunctions of every "
              "k-point into the PREFIX.save folder when a run ends, unless disk_io is 'nowf' or 'none' or the run "
              "stopped early; rerun pw.x in this folder with the default disk_io and let it finish.");
  }
}

// ---------------------------------------------------------------- the layout before version 6

TEST(QCProgramQESPRESSOWavefunctions, OldLayoutGvectorsComeFromGkvectorsInFileOrder) {
  const WorkingFolder folder("old-gvectors");
  // Writes a calculation in the layout before version 6, whose Miller indices writtenMillerIndices
  // returns.
  writeOldLayoutCalculation(folder);
  QCProgramQESPRESSO reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  std::vector<PWKpointPtr> kpoints = makeKpoints(reader);
  reader.setupGvectorGridForKpoints(&kpoints);
  const auto miller = writtenMillerIndices();
  // Two k-points are written.
  for (std::size_t k = 0; k < 2; ++k) {
    ASSERT_EQ(kpoints[k]->getNumberOfGvectors(), miller[k].size());
    for (std::size_t j = 0; j < miller[k].size(); ++j) {
      // Exact equality of doubles works here because integer indices convert to double exactly;
      // the order must be that of the file.
      EXPECT_EQ(kpoints[k]->getGvectorsFrac()[j], miller[k][j].cast<double>());
      // The fractional G + k is the k-point's coordinates plus the Miller indices.
      EXPECT_EQ(kpoints[k]->getGPlusKFrac()[j], kpoints[k]->getCoordinatesFrac() + miller[k][j].cast<double>());
    }
  }
  // (-2, 0, 0) on a grid of 4 is the same grid point as (2, 0, 0), not the origin.
  EXPECT_EQ(kpoints[1]->getTotalGridIndex(), (std::vector<std::size_t>{0, 4, 48, 2}));
}

// Before version 6 wf_collect = .false. leaves the save folder's k-point folders without their
// wavefunction files; the first missing one is named with the setting that kept it out.
TEST(QCProgramQESPRESSOWavefunctions, OldLayoutWithoutCollectedWavefunctionsNamesWfCollect) {
  const WorkingFolder folder("old-wf-collect-false");
  writeOldLayoutCalculation(folder);
  // The log line below quotes the input's wf_collect = .false., and this file supplies it.
  folder.write("old.scf.in",
               "&control\n prefix='old', outdir='./tmp'\n wf_collect=.false.\n/\n&system\n ntyp=1\n/\n"
               "ATOMIC_SPECIES\nFe 55.8 Fe.UPF\n");
  // Both k-points lose their gkvectors.dat and evc.dat; only the first k-point is reported.
  for (const std::string k : {"K00001", "K00002"}) {
    boost::filesystem::remove("tmp/old.save/" + k + "/gkvectors.dat");
    boost::filesystem::remove("tmp/old.save/" + k + "/evc.dat");
  }
  QCProgramQESPRESSO reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  std::vector<PWKpointPtr> kpoints = makeKpoints(reader);
  const RunLogCapture log;
  try {
    reader.setupGvectorGridForKpoints(&kpoints);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "ERROR: there is problem to read ./tmp/old.save/K00001/gkvectors.dat");
  }
  EXPECT_NE(log.text().find(
                "ERROR: unable to read ./tmp/old.save/K00001/gkvectors.dat: the file is missing. pw.x before version 6 "
                "writes the wavefunctions into the PREFIX.save folder only when wf_collect is .true., and the input "
                "sets it to .false.; rerun pw.x in this folder with wf_collect = .true. and let it finish.\n"),
            std::string::npos)
      << log.text();
}

TEST(QCProgramQESPRESSOWavefunctions, OldLayoutCoefficientsOfEveryBandAndSpin) {
  // A calculation without spin and one with two spins are written in turn, each in its own folder.
  for (int spins : {1, 2}) {
    const WorkingFolder folder("old-coefficients");
    writeOldLayoutCalculation(folder, {spins, spins == 1 ? "F" : "T"});
    QCProgramQESPRESSO reader;
    ASSERT_TRUE(reader.areAllFilesReadable());
    std::vector<PWKpointPtr> kpoints = makeKpoints(reader);
    reader.prepareReadingOfPlaneWaveCoefficients(&kpoints);
    for (std::size_t k = 0; k < 2; ++k) {
      // All bands of the k-point are loaded at once; three bands are written.
      kpoints[k]->loadCoefficientsToMemory();
      for (int b = 0; b < 3; ++b) {
        for (int s = 0; s < spins; ++s) {
          const Eigen::VectorXcd& c = kpoints[k]->getBands()[b].getCoefficients(s);
          ASSERT_EQ(static_cast<std::size_t>(c.size()), writtenMillerIndices()[k].size());
          // The written value depends only on spin, band and position, so both k-points expect the
          // same numbers.
          for (int j = 0; j < c.size(); ++j) EXPECT_EQ(c(j), writtenCoefficient(s, b, j)) << k << b << s << j;
        }
      }
    }
  }
}
TEST(QCProgramQESPRESSOWavefunctions, OldLayoutFilesOfTheOtherByteOrderAreRefusedByName) {
  const WorkingFolder folder("old-foreign");
  OldLayoutOptions options;
  // Every file of the calculation is written in the other byte order.
  options.order = foreignByteOrder();
  writeOldLayoutCalculation(folder, options);
  QCProgramQESPRESSO reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  {
    const RunLogCapture log;
    std::vector<PWKpointPtr> kpoints = makeKpoints(reader);
    // Setup reads gkvectors.dat, so that is the file named.
    EXPECT_THROW(reader.setupGvectorGridForKpoints(&kpoints), std::runtime_error);
    EXPECT_THAT(log.text(), ::testing::HasSubstr("K00001/gkvectors.dat: written in the other byte order, which cannot be read\n"));
  }
  {
    const RunLogCapture log;
    std::vector<PWKpointPtr> kpoints = makeKpoints(reader);
    reader.prepareReadingOfPlaneWaveCoefficients(&kpoints);
    // Loading reads evc.dat, which is named in its turn.
    EXPECT_THROW(kpoints[0]->loadCoefficientsToMemory(), std::runtime_error);
    EXPECT_THAT(log.text(), ::testing::HasSubstr("K00001/evc.dat: written in the other byte order, which cannot be read\n"));
  }
}
}  // namespace

// ---------------------------------------------------------------- ranges of bands read for a pass

namespace {

//! the ranges (first, count) of a k-point of planewaves plane waves that the stream tests read
std::vector<std::pair<Eigen::Index, Eigen::Index>> testedRanges(Eigen::Index planewaves) {
  // The whole k-point, a middle stretch, the last coefficient and the first: for 100 plane waves
  // (0, 100), (33, 50), (99, 1), (0, 1). n/3 + n/2 never exceeds n, so every range fits.
  return {{0, planewaves}, {planewaves / 3, planewaves / 2}, {planewaves - 1, 1}, {0, 1}};
}

//! the k-points as the plane-wave crystal sets them up for the projection: bands, spins,
//! plane waves and the reading hooks
std::vector<PWKpointPtr> streamedKpoints(QCProgramQESPRESSO& reader) {
  std::vector<PWKpointPtr> kpoints = makeKpoints(reader);
  // Each k-point gets the reader's spin count before coefficient reading is prepared.
  for (const PWKpointPtr& kpoint : kpoints) kpoint->setNumberOfSpins(reader.getNumberOfSpins());
  reader.prepareReadingOfPlaneWaveCoefficients(&kpoints);
  reader.setupGvectorGridForKpoints(&kpoints);
  return kpoints;
}

}  // namespace

// Every range of every band read through a k-point's stream is the range of the band as
// loading reads it: on real pw.x files without and with spin, and on written files of the
// layout before version 6, whose every coefficient is known.
// A k-point loaded on several threads, each reading a stretch of every band, holds the
// coefficients that loading band by band on one thread gives, bit for bit.
TEST(QCProgramQESPRESSOWavefunctions, KpointsLoadedOnOneOrSeveralThreadsHoldTheSameCoefficients) {
  // The thread count in force is saved and restored after both passes.
  const int threads = omp_get_max_threads();
  for (const std::string name : {"gaas", "fe"}) {
    const WorkingFolder folder = WorkingFolder::copyOfCalculation(name);
    // For each pass, one entry per band across all k-points, each holding that band's spins.
    std::vector<std::vector<Eigen::VectorXcd>> loaded[2];
    for (int pass = 0; pass < 2; ++pass) {
      // Pass 0 is the reference on one thread; pass 1 uses three threads.
      omp_set_num_threads(pass == 0 ? 1 : 3);
      QCProgramQESPRESSO reader;
      ASSERT_TRUE(reader.areAllFilesReadable());
      std::vector<PWKpointPtr> kpoints = streamedKpoints(reader);
      for (const PWKpointPtr& kpoint : kpoints) {
        kpoint->loadCoefficientsToMemory();
        for (const PWBand& band : kpoint->getBands()) {
          loaded[pass].emplace_back();
          for (int s = 0; s < static_cast<int>(kpoint->getNumberOfSpins()); ++s)
            loaded[pass].back().push_back(band.getCoefficients(s));
        }
      }
    }
    omp_set_num_threads(threads);
    ASSERT_EQ(loaded[0].size(), loaded[1].size()) << name;
    for (std::size_t b = 0; b < loaded[0].size(); ++b) {
      ASSERT_EQ(loaded[0][b].size(), loaded[1][b].size()) << name;
      for (std::size_t s = 0; s < loaded[0][b].size(); ++s) {
        EXPECT_GT(loaded[0][b][s].size(), 0) << name;
        // Eigen's == compares every element exactly, so this is a bit-for-bit check.
        EXPECT_TRUE(loaded[0][b][s] == loaded[1][b][s]) << name << " band " << b << " spin " << s;
      }
    }
  }
}

TEST(QCProgramQESPRESSOWavefunctions, StreamedRangesOfEveryBandAreTheLoadedCoefficients) {
  for (const std::string name : {"gaas", "fe"}) {
    const WorkingFolder folder = WorkingFolder::copyOfCalculation(name);
    QCProgramQESPRESSO reader;
    ASSERT_TRUE(reader.areAllFilesReadable());
    std::vector<PWKpointPtr> kpoints = streamedKpoints(reader);
    for (std::size_t k = 0; k < kpoints.size(); ++k) {
      PWKpoint& kpoint = *kpoints[k];
      // The stream is opened before the k-point is loaded, and both read the same file.
      const std::unique_ptr<PlanewaveCoefficientSource> stream = reader.openCoefficientStream(kpoint);
      ASSERT_TRUE(stream) << name << " " << k;
      kpoint.loadCoefficientsToMemory();
      const auto bands = static_cast<Eigen::Index>(kpoint.getBands().size());
      for (int s = 0; s < static_cast<int>(kpoint.getNumberOfSpins()); ++s) {
        for (const auto& [first, count] : testedRanges(static_cast<Eigen::Index>(kpoint.getNumberOfGvectors()))) {
          // Column-major: column b of the count × bands block receives band b's stretch, starting
          // at chunk.data() + b·count.
          Eigen::MatrixXcd chunk(count, bands);
          stream->read(s, first, count, bands, chunk.data());
          for (Eigen::Index b = 0; b < bands; ++b) {
            EXPECT_TRUE(chunk.col(b) == kpoint.getBands()[std::size_t(b)].getCoefficients(s).segment(first, count))
                << name << " k-point " << k << " spin " << s << " band " << b << " from " << first;
            // After a read, the stream must hold every band for this spin.
            EXPECT_TRUE(stream->holds(std::size_t(b), s));
          }
        }
      }
      // Freed before the next k-point.
      kpoint.removeCoefficientsFromMemory();
    }
  }
  for (int spins : {1, 2}) {
    const WorkingFolder folder("old-stream");
    writeOldLayoutCalculation(folder, {spins, spins == 1 ? "F" : "T"});
    QCProgramQESPRESSO reader;
    ASSERT_TRUE(reader.areAllFilesReadable());
    std::vector<PWKpointPtr> kpoints = streamedKpoints(reader);
    for (std::size_t k = 0; k < 2; ++k) {
      const std::unique_ptr<PlanewaveCoefficientSource> stream = reader.openCoefficientStream(*kpoints[k]);
      ASSERT_TRUE(stream) << spins << " " << k;
      const auto planewaves = static_cast<Eigen::Index>(writtenMillerIndices()[k].size());
      for (int s = 0; s < spins; ++s) {
        for (const auto& [first, count] : testedRanges(planewaves)) {
          Eigen::MatrixXcd chunk(count, 3);
          // Three bands are written in the old layout.
          stream->read(s, first, count, 3, chunk.data());
          for (int b = 0; b < 3; ++b) {
            for (Eigen::Index i = 0; i < count; ++i) {
              EXPECT_EQ(chunk(i, b), writtenCoefficient(s, b, int(first + i))) << spins << k << s << b << first << i;
            }
          }
        }
      }
      // Closing the stream after all ranges have been read must not throw.
      EXPECT_NO_THROW(stream->finish());
    }
  }
}

namespace {

//! a change to one band's record of a wavefunction file
struct BandDamage {
  //! the file, relative to the calculation folder
  std::string file;
  //! the band, from 0
  int band;
  //! coefficient (from 0) whose real part becomes value; -1: the record loses its last coefficient
  int coefficient;
  // The real part written at coefficient; ignored when coefficient is -1.
  double value;
};

//! rewrites the wavefunction file of version 6 and later with damage applied to band record 4 + band
void damageBand(const BandDamage& damage) {
  // Reads the file as records framed by 4-byte native-order lengths before and after each payload.
  // It keeps the payloads, changes one, and writes them all back with new markers.
  std::vector<std::string> payloads;
  {
    std::ifstream in(damage.file, std::ios::binary);
    // The loop stops when no further leading length can be read; the trailing length is skipped,
    // not checked.
    for (std::int32_t head; in.read(reinterpret_cast<char*>(&head), 4);) {
      std::string payload(static_cast<std::size_t>(head), '\0');
      in.read(&payload[0], head);
      in.ignore(4);
      payloads.push_back(payload);
    }
  }
  // Band records start at record 4, after the four header records; at() throws if the band has no
  // record.
  std::string& payload = payloads.at(static_cast<std::size_t>(4 + damage.band));
  if (damage.coefficient < 0) {
    // Dropping 16 bytes removes one complex coefficient, so the record no longer holds every plane
    // wave.
    payload.resize(payload.size() - 16);
  } else {
    // Only the real part, the first 8 of the coefficient's 16 bytes, is overwritten; the imaginary
    // part stays.
    std::memcpy(&payload[16 * static_cast<std::size_t>(damage.coefficient)], &damage.value, 8);
  }
  // Markers are written from the new payload length, so a shortened record is still framed
  // consistently.
  std::ofstream out(damage.file, std::ios::binary | std::ios::trunc);
  for (const std::string& record : payloads) {
    const auto length = static_cast<std::int32_t>(record.size());
    out.write(reinterpret_cast<const char*>(&length), 4);
    out.write(record.data(), length);
    out.write(reinterpret_cast<const char*>(&length), 4);
  }
}

//! what reading k-point k of the calculation in the working folder reports: through its
//! stream, read range by range, when stream is set and the reader gives one, else loaded
//! whole; and whether the reader gave a stream
struct ReadingReport {
  // what() of the runtime_error that stopped reading; empty when none was thrown.
  std::string error;
  // The log lines captured while reading, after the k-points were set up.
  std::string log;
  // True only when a stream was asked for and the reader returned one.
  bool streamed = false;
};

ReadingReport readKpoint(std::size_t k, bool stream) {
  QCProgramQESPRESSO reader;
  EXPECT_TRUE(reader.areAllFilesReadable());
  std::vector<PWKpointPtr> kpoints = streamedKpoints(reader);
  ReadingReport report;
  // Capture starts after setup and preparation, so only lines from reading this k-point are kept.
  const RunLogCapture log;
  try {
    std::unique_ptr<PlanewaveCoefficientSource> source;
    if (stream) source = reader.openCoefficientStream(*kpoints[k]);
    report.streamed = static_cast<bool>(source);
    if (source) {
      // The k-point is read range by range through the stream, with an empty second argument.
      kpoints[k]->passOverPlanewaves(*source, {});
    } else {
      // Without a stream, whether none was asked for or none was given, the k-point is loaded
      // whole.
      kpoints[k]->loadCoefficientsToMemory();
    }
  } catch (const std::runtime_error& error) {
    report.error = error.what();
  }
  report.log = log.text();
  return report;
}

// One damaged calculation: the case name, the calculation folder, the k-point to read (from 0),
// and the damages applied in order.
struct DamagedBandsCase {
  const char* name;
  const char* calculation;
  std::size_t kpoint;
  std::vector<BandDamage> damages;
  //! whether the k-point can still be read range by range
  bool streamed;
  //! the start of the line that must be reported
  std::string reported;
};

class DamagedBands : public ::testing::TestWithParam<DamagedBandsCase> {};

// Written as a coefficient's real part, so the value check reports nan.
const double notANumber = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// A damaged band of a k-point read range by range is reported with exactly the lines and
// failure that loading the k-point whole gives: the first damaged band in the order loading
// takes them (band by band, spin 1 before spin 2), the first bad value of a band by its
// position. A record too short for its band leaves the k-point to be loaded whole.
TEST_P(DamagedBands, AreReportedAsLoadingTheKpointWholeReportsThem) {
  const DamagedBandsCase& c = GetParam();
  const WorkingFolder folder = WorkingFolder::copyOfCalculation(c.calculation);
  // The damages are applied to a fresh copy before any reader is made.
  for (const BandDamage& damage : c.damages) damageBand(damage);
  // loading takes the bands one by one on one thread, and stretches of all bands side by
  // side on several: both report the same band and value
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  // Loading whole on one thread is the reference that the four-thread load must equal.
  const ReadingReport loadedOnOne = readKpoint(c.kpoint, false);
  omp_set_num_threads(4);
  const ReadingReport loaded = readKpoint(c.kpoint, false);
  // Streaming also runs with four threads.
  const ReadingReport read = readKpoint(c.kpoint, true);
  omp_set_num_threads(threads);
  EXPECT_EQ(loaded.error, loadedOnOne.error);
  EXPECT_EQ(loaded.log, loadedOnOne.log);
  // A shortened record must make the reader refuse a stream, so this read falls back to loading
  // whole.
  EXPECT_EQ(read.streamed, c.streamed);
  // The log must start with the expected report.
  EXPECT_EQ(loaded.log.rfind("ERROR: " + c.reported, 0), 0u) << loaded.log;
  EXPECT_FALSE(loaded.error.empty());
  // The streamed or fallback read must fail with the same message and log as loading.
  EXPECT_EQ(read.error, loaded.error);
  EXPECT_EQ(read.log, loaded.log);
}

INSTANTIATE_TEST_SUITE_P(
    QuantumEspresso, DamagedBands,
    ::testing::Values(
        DamagedBandsCase{"NotANumber", "si", 2, {{"si.save/wfc3.dat", 3, 7, notANumber}}, true,
                         "./si.save/wfc3.dat: record 7: plane-wave coefficient 8 is (nan, "},
        DamagedBandsCase{"TheEarlierOfTwoBands",
                         "si",
                         2,
                         {{"si.save/wfc3.dat", 5, 0, 1e3}, {"si.save/wfc3.dat", 2, 9, notANumber}},
                         true,
                         "./si.save/wfc3.dat: record 6: plane-wave coefficient 10 is (nan, "},
        DamagedBandsCase{"TooLargeANorm", "si", 1, {{"si.save/wfc2.dat", 0, 4, 4.0}}, true,
                         "./si.save/wfc2.dat: record 4: the plane-wave coefficients have a squared norm of "},
        DamagedBandsCase{"ABadValueBeforeAShortRecord",
                         "si",
                         2,
                         {{"si.save/wfc3.dat", 2, 3, notANumber}, {"si.save/wfc3.dat", 6, -1, 0.0}},
                         false,
                         "./si.save/wfc3.dat: record 6: plane-wave coefficient 4 is (nan, "},
        DamagedBandsCase{"AShortRecordBeforeABadValue",
                         "si",
                         2,
                         {{"si.save/wfc3.dat", 1, -1, 0.0}, {"si.save/wfc3.dat", 4, 3, notANumber}},
                         false,
                         "./si.save/wfc3.dat: record 5 holds fewer than the "},
        DamagedBandsCase{"SpinTwoOfAnEarlierBand",
                         "fe",
                         1,
                         {{"fe.save/wfcup2.dat", 3, 0, notANumber}, {"fe.save/wfcdw2.dat", 1, 2, notANumber}},
                         true,
                         "./fe.save/wfcdw2.dat: record 5: plane-wave coefficient 3 is (nan, "},
        DamagedBandsCase{"SpinOneBeforeSpinTwoOfABand",
                         "fe",
                         1,
                         {{"fe.save/wfcdw2.dat", 4, 0, notANumber}, {"fe.save/wfcup2.dat", 4, 5, notANumber}},
                         true,
                         "./fe.save/wfcup2.dat: record 8: plane-wave coefficient 6 is (nan, "}),
    [](const ::testing::TestParamInfo<DamagedBandsCase>& info) { return std::string(info.param.name); });

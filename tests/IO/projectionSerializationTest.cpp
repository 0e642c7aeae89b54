// The projection archive: what is saved comes back bit for bit with its shared
// objects shared again, the file is exactly what the serialisation library's binary
// archive holds with library version 15, and no damaged or foreign file can make the
// loader read past its end, allocate what the file cannot describe or hand out an
// unsound crystal. Saving never leaves a broken archive behind.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <boost/archive/binary_iarchive.hpp>
#include <boost/crc.hpp>
#include <boost/filesystem.hpp>
#include <boost/iostreams/device/array.hpp>
#include <boost/iostreams/stream_buffer.hpp>
#include <boost/make_shared.hpp>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "IO/ProjectionArchiveReader.h"
#include "IO/projectionSerialization.h"
#include "IO/projectionSerializationMembers.h"
#include "IO/readers.h"
#include "IO/serializationMemberProbe.h"
#include "IO/runLogCapture.h"
#include "LCAO/LCAOCrystal.h"
#include "PAW/pawTestSupport.h"
#include "Projection/Projection.h"
#include "support/sharedData.h"
#include "support/projectedCrystal.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

//! the archive bytes of crystal
std::string archiveBytes(const LCAOCrystal& crystal) {
  std::stringbuf buffer;
  projectionArchive::write(&crystal, buffer);
  return buffer.str();
}

std::unique_ptr<LCAOCrystal> readBytes(const std::string& bytes) {
  return projectionArchive::read(bytes.data(), bytes.size());
}

Tetrahedra& tetrahedraOf(LCAOCrystal& crystal) {
  return membersOf(static_cast<Crystal&>(crystal)).member<Tetrahedra>(0);
}
mapIntIntYlmPtr& harmonicMapOf(LCAOCrystal& crystal) {
  return membersOf(static_cast<Crystal&>(crystal)).member<mapIntIntYlmPtr>(0);
}

//! the Quantum ESPRESSO silicon calculation (two atoms, 8 k-points, 8 bands) projected and
//! post-processed in this process as the driver does it, up to the archive point
class ProjectedSilicon : public ::testing::Test {
 protected:
  // The projection runs once per test program; every check reads the same crystal.
  static void SetUpTestSuite() {
    if (crystal != nullptr) return;
    const std::string folder = pawtest::linkedCalculationFolder({"archive-qe-si", "qe", "si"});
    // A short overlap cut-off keeps the real-space overlaps quick; the archive only carries the result.
    pawtest::InFolder inFolder(folder, "overlapCutOffRadius 5.0\n");
    RunLogCapture quiet;
    std::unique_ptr<PAWCrystal> pawCrystal = pawtest::buildPAWCrystal();
    // What the driver notes while it reads the calculation, for the archives it saves.
    projectionArchive::noteCalculation(projectionArchive::describeCalculation(*pawCrystal->getQcProgram()));
    static std::unique_ptr<LCAOCrystal> crystalOwner(new LCAOCrystal(pawCrystal.get()));
    crystal = crystalOwner.get();
    projectAsTheDriverDoes(*pawCrystal, *crystal);
    pawCrystal.reset();
    static std::string archive = archiveBytes(*crystal);
    bytes = &archive;
  }
  static LCAOCrystal* crystal;
  static std::string* bytes;
};
LCAOCrystal* ProjectedSilicon::crystal = nullptr;
std::string* ProjectedSilicon::bytes = nullptr;

template <class Matrix>
bool bitwiseEqual(const Matrix& a, const Matrix& b) {
  return a.rows() == b.rows() && a.cols() == b.cols() &&
         std::memcmp(a.data(), b.data(), sizeof(typename Matrix::Scalar) * static_cast<std::size_t>(a.size())) == 0;
}

// ---------------------------------------------------------------- the file format

void headerIsTheLibraryHeaderOfVersionFifteen(LCAOCrystal*, const std::string* bytes) {
  const std::string expected = std::string("\x16\0\0\0\0\0\0\0", 8) + "serialization::archive" +
                               std::string("\x0f\0\x04\x08\x04\x08\x01\0\0\0", 10);
  EXPECT_EQ(bytes->substr(0, 40), expected);
  // The root: class id 0, tracked, version 1 (the crystal's layout with the window's ends
  // before the alignment), object id 0.
  EXPECT_EQ(bytes->substr(40, 11), std::string("\0\0\x01\x01\0\0\0\0\0\0\0", 11));
}

void saveLoadSaveGivesTheSameBytes(LCAOCrystal*, const std::string* bytes) {
  std::unique_ptr<LCAOCrystal> loaded = readBytes(*bytes);
  EXPECT_EQ(archiveBytes(*loaded), *bytes);
}

void loadedMatricesAreBitwiseEqualAndSharedObjectsStayShared(LCAOCrystal* crystal, const std::string* bytes) {
  std::unique_ptr<LCAOCrystal> loaded = readBytes(*bytes);
  ASSERT_EQ(loaded->getKpoints().size(), crystal->getKpoints().size());
  EXPECT_EQ(loaded->getNumberOfSpins(), crystal->getNumberOfSpins());
  EXPECT_EQ(loaded->getNumberOfBands(), crystal->getNumberOfBands());
  EXPECT_EQ(loaded->getFermiLevel(), crystal->getFermiLevel());
  EXPECT_EQ(loaded->getEnergyRangeMin(), crystal->getEnergyRangeMin());
  EXPECT_EQ(loaded->getEnergyRangeMax(), crystal->getEnergyRangeMax());
  EXPECT_EQ(loaded->getEnergyRangePoints(), crystal->getEnergyRangePoints());
  EXPECT_TRUE(bitwiseEqual(loaded->getNumberOfElectrons(), crystal->getNumberOfElectrons()));
  EXPECT_TRUE(bitwiseEqual(loaded->getUnitCell()->getLatticeReal(), crystal->getUnitCell()->getLatticeReal()));
  EXPECT_EQ(loaded->getValConfigs(), crystal->getValConfigs());
  for (std::size_t k = 0; k < crystal->getKpoints().size(); ++k) {
    const LCAOKpoint& original = *crystal->getKpoints()[k];
    const LCAOKpoint& copy = *loaded->getKpoints()[k];
    EXPECT_EQ(copy.getLCAOCrystal(), loaded.get());
    EXPECT_EQ(copy.getIndex(), original.getIndex());
    EXPECT_EQ(copy.getWeight(), original.getWeight());
    EXPECT_TRUE(bitwiseEqual(copy.getCoordinatesFrac(), original.getCoordinatesFrac()));
    EXPECT_TRUE(bitwiseEqual(copy.getOverlapMatrix(), original.getOverlapMatrix())) << k;
    EXPECT_TRUE(bitwiseEqual(copy.getSpilling(), original.getSpilling()));
    EXPECT_TRUE(bitwiseEqual(copy.getChargeSpilling(), original.getChargeSpilling()));
    for (int s = 0; s < static_cast<int>(crystal->getNumberOfSpins()); ++s) {
      EXPECT_TRUE(bitwiseEqual(copy.getCoefficientMatrix(s), original.getCoefficientMatrix(s))) << k;
      EXPECT_TRUE(bitwiseEqual(copy.getEigenvalues(s), original.getEigenvalues(s)));
      EXPECT_TRUE(bitwiseEqual(copy.getOccupationNumbers(s), original.getOccupationNumbers(s)));
    }
    // Not archived: the matrices of later steps start empty.
    EXPECT_EQ(copy.getDensityMatrix().size(), 0);
  }
  // One unit cell, one atom object per atom, the atoms' lists made of the crystal's functions,
  // one shared harmonic per (l, m) that the map holds too.
  const mapIntIntYlmPtr& harmonics = harmonicMapOf(*loaded);
  ASSERT_TRUE(harmonics);
  for (const AtomPtr& atom : loaded->getAtoms()) {
    EXPECT_EQ(membersOf(*atom).member<UnitCellPtr>(0), loaded->getUnitCell());
  }
  for (const LCAOKpointPtr& kpoint : loaded->getKpoints()) {
    EXPECT_EQ(membersOf(*kpoint).member<UnitCellPtr>(0), loaded->getUnitCell());
  }
  const std::vector<BungeSTOPtr>& basis = loaded->getBasisFunctions();
  ASSERT_EQ(basis.size(), crystal->getBasisFunctions().size());
  std::size_t listed = 0;
  for (const AtomPtr& atom : loaded->getAtoms()) {
    for (BungeSTO* function : atom->getLocalBasisFunctions()) {
      EXPECT_EQ(function, basis[listed].get());
      EXPECT_EQ(function->getAtom(), atom);
      ++listed;
    }
  }
  EXPECT_EQ(listed, basis.size());
  for (std::size_t mu = 0; mu < basis.size(); ++mu) {
    const BungeSTO& original = *crystal->getBasisFunctions()[mu];
    EXPECT_EQ(basis[mu]->getName(), original.getName());
    EXPECT_EQ(basis[mu]->getAlphas(), original.getAlphas());
    EXPECT_EQ(basis[mu]->getLinearCombinationCoeffs(), original.getLinearCombinationCoeffs());
    EXPECT_EQ(basis[mu]->getQs(), original.getQs());
    EXPECT_EQ(basis[mu]->getBasisSetName(), original.getBasisSetName());
    EXPECT_FALSE(basis[mu]->getOverlapCache());
    EXPECT_FALSE(basis[mu]->getProjOverlapCache());
    // Functions of one (l, m) share one harmonic, as before the save (the map itself is
    // emptied by the projection, so it rarely holds them).
    for (std::size_t nu = 0; nu < mu; ++nu) {
      const bool sameHarmonic =
          crystal->getBasisFunctions()[nu]->getMappedSphericalHarmonic() == original.getMappedSphericalHarmonic();
      EXPECT_EQ(basis[nu]->getMappedSphericalHarmonic() == basis[mu]->getMappedSphericalHarmonic(), sameHarmonic);
    }
    const auto entry = harmonics->find(std::make_pair(basis[mu]->getL(), basis[mu]->getM()));
    if (entry != harmonics->end()) {
      EXPECT_EQ(entry->second, basis[mu]->getMappedSphericalHarmonic());
    }
    // The function's radial part is the same function after the load.
    EXPECT_EQ(basis[mu]->radialValueAt(1.1), original.radialValueAt(1.1));
  }
}

//! the crystal that the serialisation library's own reader builds from bytes
std::unique_ptr<LCAOCrystal> readWithTheLibrary(const std::string& bytes) {
  boost::iostreams::stream_buffer<boost::iostreams::array_source> buffer(bytes.data(), bytes.size());
  boost::archive::binary_iarchive archive(buffer);
  LCAOCrystal* libraryCrystal = nullptr;
  archive >> libraryCrystal;
  return std::unique_ptr<LCAOCrystal>(libraryCrystal);
}

void loadedArchiveReadsAsTheSerialisationLibraryReadsIt(LCAOCrystal*, const std::string* bytes) {
  // The library's own reader, given the same bytes, builds the same crystal.
  EXPECT_EQ(archiveBytes(*readWithTheLibrary(*bytes)), *bytes);
}

void tetrahedronCornersAndRotatedHarmonicsSurviveTheArchive(LCAOCrystal*, const std::string* bytes) {
  std::unique_ptr<LCAOCrystal> loaded = readBytes(*bytes);
  const std::vector<LCAOKpointPtr>& kpoints = loaded->getKpoints();
  Tetrahedra tetrahedra(3);
  for (std::size_t t = 0; t < tetrahedra.size(); ++t) {
    tetrahedra[t].weight = 0.5 + static_cast<double>(t);
    for (int c = 0; c < 4; ++c)
      tetrahedra[t].corner[c] = kpoints[(t + static_cast<std::size_t>(c) * 2) % kpoints.size()].get();
  }
  loaded->setTetrahedra(tetrahedra);
  Eigen::Matrix3d rotation;
  rotation << 0, -1, 0, 1, 0, 0, 0, 0, 1;
  const SphericalHarmonicPtr px = loaded->getBasisFunctions()[1]->getMappedSphericalHarmonic();
  px->setRotation(rotation);
  const std::string modified = archiveBytes(*loaded);
  // The tetrahedra make the file longer: class information, count and four references each.
  EXPECT_GT(modified.size(), bytes->size());

  std::unique_ptr<LCAOCrystal> again = readBytes(modified);
  EXPECT_EQ(archiveBytes(*again), modified);
  EXPECT_EQ(archiveBytes(*readWithTheLibrary(modified)), modified);
  const Tetrahedra& read = tetrahedraOf(*again);
  ASSERT_EQ(read.size(), 3u);
  for (std::size_t t = 0; t < read.size(); ++t) {
    EXPECT_EQ(read[t].weight, tetrahedra[t].weight);
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(read[t].corner[c], again->getKpoints()[(t + static_cast<std::size_t>(c) * 2) % kpoints.size()].get());
    }
  }
  const SphericalHarmonicPtr readPx = again->getBasisFunctions()[1]->getMappedSphericalHarmonic();
  const Eigen::Vector3d direction(0.3, -0.2, 0.9);
  EXPECT_EQ(readPx->value(direction), px->value(direction));
  const BungeSTO& function = *again->getBasisFunctions()[1];
  EXPECT_NE(readPx->value(direction), SphericalHarmonic(function.getL(), function.getM()).value(direction));
}

// ---------------------------------------------------------------- damaged and foreign archives

//! the byte offsets of a few fields at the start of every archive
namespace offsets {
constexpr std::size_t libraryVersion = 30;
constexpr std::size_t longSize = 33;
constexpr std::size_t byteOrder = 36;
constexpr std::size_t rootTracking = 42;
constexpr std::size_t rootVersion = 43;
constexpr std::size_t kpointCount = 56;
constexpr std::size_t firstKpointClassId = 73;
constexpr std::size_t firstVector3dRows = 98;
constexpr std::size_t firstKpointCrystalObjectId = 208;
}  // namespace offsets

template <typename T>
std::string patched(std::string bytes, std::size_t offset, T value) {
  std::memcpy(&bytes[offset], &value, sizeof(T));
  return bytes;
}

//! the offset of the first occurrence of pattern after start
std::size_t find(const std::string& bytes, const std::string& pattern, std::size_t start = 0) {
  const std::size_t found = bytes.find(pattern, start);
  if (found == std::string::npos) throw std::logic_error("pattern not in the archive");
  return found;
}
std::string dimensions(std::int32_t rows, std::int32_t columns) {
  std::string text(8, '\0');
  std::memcpy(&text[0], &rows, 4);
  std::memcpy(&text[4], &columns, 4);
  return text;
}

struct DamageCase {
  const char* name;
  std::function<std::string(const std::string&)> damage;
  //! a part of the reason the reader gives
  const char* reason;
};

const std::vector<DamageCase>& damageCases() {
  static const std::vector<DamageCase> cases = {
      DamageCase{"Empty", [](const std::string&) { return std::string(); }, "ends"},
      DamageCase{"ForeignText", [](const std::string&) { return std::string(80, 'x'); }, "signature"},
      DamageCase{"NewerLibraryVersion",
                 [](const std::string& b) { return patched<std::uint16_t>(b, offsets::libraryVersion, 16); },
                 "version 16 is newer"},
      DamageCase{"OtherSizeOfLong", [](const std::string& b) { return patched<std::uint8_t>(b, offsets::longSize, 4); },
                 "sizes"},
      DamageCase{"OtherByteOrder",
                 [](const std::string& b) { return patched<std::int32_t>(b, offsets::byteOrder, 0x01000000); },
                 "byte order"},
      DamageCase{"UntrackedRoot",
                 [](const std::string& b) { return patched<std::int8_t>(b, offsets::rootTracking, 0); }, "tracking"},
      DamageCase{"NewerClassVersion",
                 [](const std::string& b) { return patched<std::uint32_t>(b, offsets::rootVersion, 2); },
                 "version 2 of class"},
      DamageCase{
          "CountOfTwoToTheSixtyThree",
          [](const std::string& b) { return patched<std::uint64_t>(b, offsets::kpointCount, std::uint64_t(1) << 63); },
          "claims 9223372036854775808 elements"},
      DamageCase{"MatrixDimensionMinusOne",
                 [](const std::string& b) { return patched<std::int32_t>(b, offsets::firstVector3dRows, -1); },
                 "a matrix of -1 x 1"},
      DamageCase{"ThreeByThreeClaimingThousandByThousand",
                 [](const std::string& b) {
                   std::string d = b;
                   d.replace(find(b, dimensions(3, 3)), 8, dimensions(1000, 1000));
                   return d;
                 },
                 "a matrix of 1000 x 1000 where the type holds 3 x 3"},
      DamageCase{"DynamicMatrixClaimingMoreThanTheFileHolds",
                 [](const std::string& b) {
                   // The first overlap matrix (8 x 8 complex) claims 100000 x 100000.
                   std::string d = b;
                   d.replace(find(b, dimensions(8, 8)), 8, dimensions(100000, 100000));
                   return d;
                 },
                 "needs 10000000000 values"},
      DamageCase{"PointerToAnObjectOfTheWrongClass",
                 [](const std::string& b) { return patched<std::int16_t>(b, offsets::firstKpointClassId, 0); },
                 "where a"},
      DamageCase{"ObjectIdOfAnotherClass",
                 [](const std::string& b) { return patched<std::uint32_t>(b, offsets::firstKpointCrystalObjectId, 1); },
                 "object id 1 refers to a"},
      DamageCase{"ObjectIdBeyondTheObjectsRead",
                 [](const std::string& b) {
                   return patched<std::uint32_t>(b, offsets::firstKpointCrystalObjectId, 4000000000u);
                 },
                 "object id 4000000000"},
      DamageCase{"TrailingBytes", [](const std::string& b) { return b + std::string(3, '\0'); }, "bytes follow"}};
  return cases;
}

void damagedArchivesAreRefusedWithTheirReason(LCAOCrystal*, const std::string* bytes) {
  for (const DamageCase& c : damageCases()) {
    SCOPED_TRACE(c.name);
    const std::string damaged = c.damage(*bytes);
    try {
      readBytes(damaged);
      ADD_FAILURE() << "the damaged archive was accepted";
    } catch (const std::runtime_error& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.reason));
    }
  }
}

void everyTruncationIsRefused(LCAOCrystal*, const std::string* bytes) {
  for (std::size_t length = 0; length < bytes->size(); ++length) {
    EXPECT_THROW(projectionArchive::read(bytes->data(), length), std::runtime_error) << length;
  }
}

void randomByteFlipsGiveARefusalOrASoundCrystal(LCAOCrystal*, const std::string* bytes) {
  std::mt19937 generator(20261212);
  std::uniform_int_distribution<std::size_t> position(0, bytes->size() - 1);
  std::uniform_int_distribution<int> flipCount(1, 4);
  std::uniform_int_distribution<int> mask(1, 255);
  int refused = 0;
  const int trials = 3000;
  for (int trial = 0; trial < trials; ++trial) {
    std::string damaged = *bytes;
    for (int flip = flipCount(generator); flip > 0; --flip) {
      damaged[position(generator)] ^= static_cast<char>(mask(generator));
    }
    try {
      std::unique_ptr<LCAOCrystal> loaded = readBytes(damaged);
      // What loads has passed the check; it must also save and read again.
      EXPECT_NO_THROW(readBytes(archiveBytes(*loaded)));
    } catch (const std::runtime_error&) {
      ++refused;
    }
  }
  // Most flips land in the values of the matrices, which no archive can tell from sound ones.
  EXPECT_GT(refused, 0);
  EXPECT_LT(refused, trials);
}

struct InconsistencyCase {
  const char* name;
  //! spoils the crystal through its public operations
  std::function<void(LCAOCrystal&)> spoil;
  const char* reason;
};

const std::vector<InconsistencyCase>& inconsistencyCases() {
  static const std::vector<InconsistencyCase> cases = {
      InconsistencyCase{"KpointMissing",
                        [](LCAOCrystal& c) {
                          std::vector<LCAOKpointPtr> kpoints = c.getKpoints();
                          kpoints.pop_back();
                          c.setKpoints(kpoints);
                        },
                        "k-points where 8 are counted"},
      InconsistencyCase{"ElectronCountsOfTooFewAtoms",
                        [](LCAOCrystal& c) { c.setNumberOfElectrons(Eigen::VectorXd::Constant(1, 4.0)); },
                        "valence electron counts"},
      InconsistencyCase{"AtomListsAFunctionTwice",
                        [](LCAOCrystal& c) { c.getAtom(0)->addBasisFunction(c.getBasisFunctions()[0].get()); },
                        "atom 0 lists other functions"},
      InconsistencyCase{"KpointOfWrongSize",
                        [](LCAOCrystal& c) { c.getKpoints()[3]->setOverlapMatrix(Eigen::MatrixXcd::Identity(3, 3)); },
                        "k-point 3 holds an overlap matrix of another size"},
      InconsistencyCase{"BasisFunctionsOnAtomsOutsideTheCrystalNestedDeeply",
                        [](LCAOCrystal& c) {
                          // Each function sits on a new atom whose own function sits on the next.
                          static std::vector<BungeSTOPtr> chain;
                          AtomPtr next = boost::make_shared<Atom>(0, "si", Eigen::Vector3d::Zero(), c.getUnitCell());
                          for (int level = 0; level < 100; ++level) {
                            chain.push_back(boost::make_shared<BungeSTO>(next, 3, 0, 0, "Bunge"));
                            AtomPtr atom = boost::make_shared<Atom>(0, "si", Eigen::Vector3d::Zero(), c.getUnitCell());
                            atom->addBasisFunction(chain.back().get());
                            next = atom;
                          }
                          c.getAtom(0)->addBasisFunction(chain.back().get());
                        },
                        "nested more than 32 levels"},
      InconsistencyCase{"CornerOutsideTheCrystal",
                        [](LCAOCrystal& c) {
                          static LCAOKpoint stranger;
                          Tetrahedra tetrahedra(1);
                          for (Kpoint*& corner : tetrahedra[0].corner) corner = c.getKpoints()[0].get();
                          tetrahedra[0].corner[2] = &stranger;
                          c.setTetrahedra(tetrahedra);
                        },
                        "a new object through a pointer to its base class"}};
  return cases;
}

void inconsistentCrystalsAreRefusedAfterReading(LCAOCrystal*, const std::string* bytes) {
  for (const InconsistencyCase& c : inconsistencyCases()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<LCAOCrystal> loaded = readBytes(*bytes);
    c.spoil(*loaded);
    try {
      readBytes(archiveBytes(*loaded));
      ADD_FAILURE() << "the inconsistent archive was accepted";
    } catch (const std::runtime_error& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.reason));
    }
  }
}

// ---------------------------------------------------------------- helpers of the checks below

//! runs body in a fresh folder with control text, restoring the folder and the text after it
void inFolder(const std::string& folder, const std::string& control, const std::function<void()>& body) {
  const boost::filesystem::path previous = boost::filesystem::current_path();
  boost::filesystem::current_path(folder);
  controlFileAsString = control;
  try {
    body();
  } catch (...) {
    controlFileAsString.clear();
    boost::filesystem::current_path(previous);
    throw;
  }
  controlFileAsString.clear();
  boost::filesystem::current_path(previous);
}

void inScratchFolder(const std::string& name, const std::string& control, const std::function<void()>& body) {
  inFolder(makeScratchFolder(name), control, body);
}

//! as inScratchFolder, in a folder that holds the projected calculation: an archive is
//! loaded only beside the calculation it was made from
void inCalculationFolder(const std::string& name, const std::string& control, const std::function<void()>& body) {
  inFolder(pawtest::linkedCalculationFolder({name, "qe", "si"}), control, body);
}

//! the archive file of bytes: the crystal, then the identity, then the check of all before it
::testing::AssertionResult isArchiveFileOf(const std::string& file, const std::string& bytes) {
  if (file.compare(0, bytes.size(), bytes) != 0) return ::testing::AssertionFailure() << "the crystal part differs";
  const std::size_t end = projectionArchive::contentCheckSize + projectionArchive::checkedTag.size();
  if (file.size() < bytes.size() + end ||
      file.compare(file.size() - projectionArchive::checkedTag.size(), std::string::npos,
                   projectionArchive::checkedTag) != 0)
    return ::testing::AssertionFailure() << "no identity and check follow the crystal";
  if (file.substr(file.size() - end) !=
      projectionArchive::contentCheckTrailer(projectionArchive::contentCheckOf(file.data(), file.size() - end)))
    return ::testing::AssertionFailure() << "the check is not the CRC-32 of the bytes before it";
  return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------- the energy window

//! the window's ends before the alignment, as the crystal archives them
std::pair<double, double> requestedWindowOf(LCAOCrystal& crystal) {
  MemberProbe members = membersOf(crystal);
  return {members.member<double>(2), members.member<double>(3)};
}

//! the archive bytes of the window: both ends, the point count, the ends before the alignment
std::string windowBytes(LCAOCrystal& crystal) {
  const double min = crystal.getEnergyRangeMin(), max = crystal.getEnergyRangeMax();
  const std::int32_t points = crystal.getEnergyRangePoints();
  const std::pair<double, double> requested = requestedWindowOf(crystal);
  std::string text(36, '\0');
  std::memcpy(&text[0], &min, 8);
  std::memcpy(&text[8], &max, 8);
  std::memcpy(&text[16], &points, 4);
  std::memcpy(&text[20], &requested.first, 8);
  std::memcpy(&text[28], &requested.second, 8);
  return text;
}

void loadedCrystalDeterminesTheSavingRunsWindowAgain(LCAOCrystal* crystal, const std::string* bytes) {
  // The projection took its window from the calculation, without any window keyword, and
  // aligned it on the Fermi level; the loaded crystal, given the same control text, must
  // arrive at the same grid instead of aligning the aligned window again.
  std::unique_ptr<LCAOCrystal> loaded = readBytes(*bytes);
  EXPECT_EQ(requestedWindowOf(*loaded), requestedWindowOf(*crystal));
  const double step = (crystal->getEnergyRangeMax() - crystal->getEnergyRangeMin()) /
                      (crystal->getEnergyRangePoints() - 1);
  const double fermiIndex = (crystal->getFermiLevel() - crystal->getEnergyRangeMin()) / step;
  EXPECT_NEAR(fermiIndex, std::round(fermiIndex), 1e-8);
  inScratchFolder("archive-window", "overlapCutOffRadius 5.0\n", [&] {
    RunLogCapture quiet;
    loaded->determineEnergyRange();
    EXPECT_EQ(loaded->getEnergyRangeMin(), crystal->getEnergyRangeMin());
    EXPECT_EQ(loaded->getEnergyRangeMax(), crystal->getEnergyRangeMax());
    EXPECT_EQ(loaded->getEnergyRangePoints(), crystal->getEnergyRangePoints());
    // Once more, as a loading run that saves again and is loaded in turn does it.
    loaded->determineEnergyRange();
    EXPECT_EQ(loaded->getEnergyRangeMin(), crystal->getEnergyRangeMin());
    EXPECT_EQ(loaded->getEnergyRangePoints(), crystal->getEnergyRangePoints());
  });
  // A keyword still overrides its end, and the other end stays the saving run's.
  inScratchFolder("archive-window-keyword", "cohpstartenergy -5\n", [&] {
    RunLogCapture quiet;
    loaded->determineEnergyRange();
    EXPECT_EQ(requestedWindowOf(*loaded), std::make_pair(-5.0, requestedWindowOf(*crystal).second));
    EXPECT_LE(loaded->getEnergyRangeMin(), loaded->getFermiLevel() - 5.0);
  });
}

void archiveOfTheEarlierLayoutIsRefusedThoughTheLibraryReadsIt(LCAOCrystal* crystal, const std::string* bytes) {
  // The earlier layout: version 0 of the crystal, without the window's ends before the
  // alignment. It cannot give the saving run's grid back, so the loader refuses it and the
  // run projects again.
  const std::string window = windowBytes(*crystal);
  const std::size_t at = find(*bytes, window);
  EXPECT_EQ(bytes->find(window, at + 1), std::string::npos);
  std::string earlier = patched<std::uint32_t>(*bytes, offsets::rootVersion, 0);
  earlier.erase(at + 20, 16);
  try {
    readBytes(earlier);
    ADD_FAILURE() << "the archive of the earlier layout was accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), HasSubstr("version 0 of class"));
  }
  // It is a sound archive all the same: the library reads it, with the window as stored.
  std::unique_ptr<LCAOCrystal> library = readWithTheLibrary(earlier);
  EXPECT_EQ(library->getEnergyRangeMin(), crystal->getEnergyRangeMin());
  EXPECT_EQ(library->getEnergyRangePoints(), crystal->getEnergyRangePoints());
  EXPECT_EQ(library->getNumberOfElectrons(), crystal->getNumberOfElectrons());
}

// ---------------------------------------------------------------- the keyword operations

void keywordAloneSavesAndLoadsTheDefaultFile(LCAOCrystal* crystal, const std::string* bytes) {
  inCalculationFolder("archive-default", "saveProjectionToFile\nloadProjectionFromFile\n", [&] {
    RunLogCapture log;
    saveLCAOSystemToSerialization(crystal);
    EXPECT_TRUE(isArchiveFileOf(pawtest::readFile("projectionData.tervane"), *bytes));
    LCAOCrystal* loaded = nullptr;
    ASSERT_TRUE(loadLCAOSystemFromSerialization(loaded));
    std::unique_ptr<LCAOCrystal> owned(loaded);
    EXPECT_EQ(archiveBytes(*loaded), *bytes);
    EXPECT_EQ(log.text(),
              "\nsaving projection to projectionData.tervane...loading projection from projectionData.tervane...");
  });
}

void nameAfterTheKeywordIsTrimmedAndMatchesInAnyCase(LCAOCrystal* crystal, const std::string*) {
  // the blank after the keyword (and one the text ends with) is no part of the name
  inCalculationFolder("archive-named", "SAVEPROJECTIONTOFILE si.archive\nloadprojectionfromfile si.archive \n", [&] {
    RunLogCapture log;
    saveLCAOSystemToSerialization(crystal);
    EXPECT_TRUE(boost::filesystem::exists("si.archive"));
    EXPECT_FALSE(boost::filesystem::exists(" si.archive"));
    LCAOCrystal* loaded = nullptr;
    ASSERT_TRUE(loadLCAOSystemFromSerialization(loaded));
    delete loaded;
    EXPECT_THAT(log.text(), HasSubstr("loading projection from si.archive..."));
  });
}

void failedLoadLeavesThePointerAndReportsFailedOnTheLoadingLine(LCAOCrystal* crystal, const std::string* bytes) {
  struct Case {
    const char* name;
    std::string content;  // "" for no file at all
  };
  for (const Case& c : {Case{"missing", ""}, Case{"truncated", bytes->substr(0, bytes->size() / 2)},
                        Case{"foreign", "not an archive\n"}, Case{"earlier-layout", *bytes}}) {
    inScratchFolder(std::string("archive-failed-") + c.name, "loadProjectionFromFile\n", [&] {
      if (!c.content.empty()) std::ofstream("projectionData.tervane", std::ios::binary) << c.content;
      RunLogCapture log;
      LCAOCrystal* const untouched = crystal;
      LCAOCrystal* target = untouched;
      EXPECT_FALSE(loadLCAOSystemFromSerialization(target));
      EXPECT_EQ(target, untouched);
      // Every failure says why: a missing file, a file cut short, a file that is no archive, or
      // a whole archive of the layout before archives recorded their origin.
      const std::map<std::string, std::string> why = {
          {"missing",
           "WARNING: the projection cannot be loaded from projectionData.tervane (projection archive "
           "projectionData.tervane: no such file); this run projects the calculation instead.\n"},
          {"truncated",
           "WARNING: the projection cannot be loaded from projectionData.tervane (it is damaged, cut short or "
           "changed: projection archive, byte "},
          {"foreign",
           "WARNING: the projection cannot be loaded from projectionData.tervane (it holds no projection archive); "
           "this run projects the calculation instead.\n"},
          {"earlier-layout",
           "WARNING: the archive projectionData.tervane is not of this calculation and basis: it does not record "
           "what it was made from (written before archives did).\n"}};
      EXPECT_THAT(log.text(), StartsWith("loading projection from projectionData.tervane... FAILED! Proceeding to "
                                         "project\n" +
                                         why.at(c.name)))
          << c.name;
    });
  }
}

//! the run log of a load of the archive file content in the working folder; loaded tells
//! whether it loaded
std::string logOfLoading(const std::string& content, bool& loaded) {
  std::ofstream("projectionData.tervane", std::ios::binary | std::ios::trunc) << content;
  RunLogCapture log;
  LCAOCrystal* target = nullptr;
  loaded = loadLCAOSystemFromSerialization(target);
  delete target;
  return log.text();
}

void aChangedByteAnywhereInTheFileIsRefusedAsDamage(LCAOCrystal* crystal, const std::string* bytes) {
  inCalculationFolder("archive-changed-byte", "saveProjectionToFile\nloadProjectionFromFile\n", [&] {
    {
      RunLogCapture quiet;
      saveLCAOSystemToSerialization(crystal);
    }
    const std::string file = pawtest::readFile("projectionData.tervane");
    bool loaded = false;
    logOfLoading(file, loaded);
    ASSERT_TRUE(loaded) << "the sound archive does not load";
    // Every byte after the crystal (identity, its length, the check, the tag), the first and
    // last of the crystal, and bytes anywhere in it; each changed by a random non-zero mask.
    std::vector<std::size_t> positions = {0, bytes->size() / 2, bytes->size() - 1};
    for (std::size_t at = bytes->size(); at < file.size(); ++at) positions.push_back(at);
    std::mt19937 generator(20261214);
    std::uniform_int_distribution<std::size_t> anywhere(0, bytes->size() - 1);
    for (int i = 0; i < 200; ++i) positions.push_back(anywhere(generator));
    std::uniform_int_distribution<int> mask(1, 255);
    for (const std::size_t at : positions) {
      std::string damaged = file;
      damaged[at] ^= static_cast<char>(mask(generator));
      const std::string log = logOfLoading(damaged, loaded);
      EXPECT_FALSE(loaded) << "a changed byte " << at << " of " << file.size() << " was loaded";
      EXPECT_THAT(log, HasSubstr("(it is damaged")) << at;
      EXPECT_THAT(log, HasSubstr("); this run projects the calculation instead.\n")) << at;
      // Before the tag, the check finds it; a changed tag leaves a file that is no sound archive.
      if (at < file.size() - projectionArchive::checkedTag.size()) {
        EXPECT_THAT(log, HasSubstr("its content does not match the check saved with it")) << at;
      }
    }
  });
}

void archiveSavedBeforeTheCheckLoadsWithAWarning(LCAOCrystal* crystal, const std::string*) {
  // An archive saved in this process without a projecting run records no settings either.
  inCalculationFolder("archive-unchecked", "saveProjectionToFile\nloadProjectionFromFile\noverlapCutOffRadius 5\n", [&] {
    {
      RunLogCapture quiet;
      saveLCAOSystemToSerialization(crystal);
    }
    const std::string file = pawtest::readFile("projectionData.tervane");
    // the layout of the archives saved before: the identity and its length, then its tag
    const std::string unchecked =
        file.substr(0, file.size() - projectionArchive::contentCheckSize - projectionArchive::checkedTag.size()) +
        projectionArchive::identityTag;
    bool loaded = false;
    const std::string log = logOfLoading(unchecked, loaded);
    EXPECT_TRUE(loaded);
    EXPECT_THAT(log, HasSubstr("\nWARNING: the archive projectionData.tervane carries no check of its content (saved "
                               "before archives did), so damage to it cannot be found; a run that loads it and "
                               "saves it again adds the check.\n"));
    EXPECT_THAT(log, HasSubstr("\nWARNING: overlapCutOffRadius is not applied: this run takes the projection from "
                               "projectionData.tervane as it was saved; give overlapCutOffRadius to the run that "
                               "projects and saves it.\n"));
  });
}

// Every output of a run has a name of its own: an archive that took a result file's name
// would be replaced by it (or replace it), and the next loading run would find no archive.
void archiveNameOfAnotherOutputIsRefusedNamingBoth(LCAOCrystal*, const std::string*) {
  struct Case {
    std::string name;   // after saveProjectionToFile
    std::string other;  // the output named in the refusal; empty where the name is free
  };
  const std::string folder = makeScratchFolder("archive-names");
  const std::vector<Case> cases = {
      {"DOSCAR.tervane", "the file of the projected DOS"},
      {"ICOHPLIST.tervane", "the file of the list of integrated pCOHPs"},
      {"bandwiseSpilling.tervane", "the file of the spillings per band (bandwiseSpilling)"},
      {"./COHPCAR.tervane", "the file of the pCOHP curves"},
      {folder + "/MadelungEnergies.tervane", "the file of the Madelung energies"},
      {"tervaneout", "the file of the run log"},
      {"hamiltonMatrices.tervane", "the file of the Hamilton matrices (writeMatricesToFile)"},
      {"RealSpaceOverlaps.tervane", "the file of the real-space overlap matrices (RealSpaceOverlap)"},
      {"FATBAND_Si1_3s.tervane", "the file of the fat bands (createFatband)"},
      {"KspaceCOHPBand3.tervane", "the file of the k-space COHP of a band (kspaceCOHP)"},
      {"PAWWaveFunctionPlotOfSpin1Kpoint1band1", "the file of a plot of the PAW wavefunctions"},
      {"projectionData.tervane.ab12-cd34.part",
       "the form of a run's temporary files, which the next run in the folder removes"},
      {"projectionData.tervane", ""},
      {"DOSCAR.tervane.archive", ""},
      {"other/DOSCAR.tervane", ""}};
  inFolder(folder, "", [&] {
    boost::filesystem::create_directory("other");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      controlFileAsString = "saveProjectionToFile " + c.name + "\n";
      RunLogCapture log;
      if (c.other.empty()) {
        EXPECT_NO_THROW(refuseArchiveTargetThatIsNoArchive());
        EXPECT_EQ(log.text(), "");
        continue;
      }
      EXPECT_THROW(refuseArchiveTargetThatIsNoArchive(), std::runtime_error);
      const std::string filename = boost::filesystem::path(c.name).filename().string();
      EXPECT_THAT(log.text(), HasSubstr("ERROR: saveProjectionToFile names \"" + c.name +
                                        "\" for the projection archive; " + filename + " is also " + c.other +
                                        ". The outputs of a run never share a file name: name the archive "
                                        "otherwise.\n"));
    }
  });
}

// The archive is written only after the whole projection: a name that no file can take
// there is refused at the start, not when the work is done and lost.
void archiveNameNoFileCanTakeIsRefusedBeforeAnyWork(LCAOCrystal*, const std::string*) {
  struct Case {
    std::string name;     // after saveProjectionToFile
    std::string refusal;  // what the "ERROR: " line says after the quoted name; empty where the name is sound
  };
  const std::vector<Case> cases = {
      {"no/such/folder/archive", ", but \"no/such/folder\" is no existing folder"},
      {"missing/projectionData.tervane", ", but \"missing\" is no existing folder"},
      {"input.txt/archive", ", but \"input.txt\" is no existing folder"},
      {"newfolder/", ", a folder rather than a file"},
      {"other/", ", a folder rather than a file"},
      {"other/..", ", a folder rather than a file"},
      {"other/archive", ""},
      {"./archive", ""},
      {"archive", ""}};
  const std::string folder = makeScratchFolder("archive-folders");
  inFolder(folder, "", [&] {
    boost::filesystem::create_directory("other");
    std::ofstream("input.txt") << "a file of the calculation\n";
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      controlFileAsString = "saveProjectionToFile " + c.name + "\n";
      RunLogCapture log;
      if (c.refusal.empty()) {
        EXPECT_NO_THROW(refuseArchiveTargetThatIsNoArchive());
        EXPECT_EQ(log.text(), "");
        continue;
      }
      EXPECT_THROW(refuseArchiveTargetThatIsNoArchive(), std::runtime_error);
      EXPECT_THAT(log.text(), HasSubstr("ERROR: saveProjectionToFile names \"" + c.name + "\"" + c.refusal));
    }
    // nothing was created on the way
    EXPECT_EQ(pawtest::readFile("input.txt"), "a file of the calculation\n");
    EXPECT_FALSE(boost::filesystem::exists("newfolder"));
    EXPECT_TRUE(boost::filesystem::is_empty("other"));
  });
}

void withoutKeywordsNothingIsSavedOrLoaded(LCAOCrystal* crystal, const std::string*) {
  inScratchFolder("archive-none", "", [&] {
    RunLogCapture log;
    saveLCAOSystemToSerialization(crystal);
    LCAOCrystal* target = nullptr;
    EXPECT_FALSE(loadLCAOSystemFromSerialization(target));
    EXPECT_EQ(target, nullptr);
    EXPECT_EQ(log.text(), "");
    EXPECT_TRUE(boost::filesystem::is_empty("."));
  });
}

//! the names of the entries of the working folder
std::set<std::string> folderEntries() {
  std::set<std::string> names;
  for (const auto& entry : boost::filesystem::directory_iterator(".")) names.insert(entry.path().filename().string());
  return names;
}

void failedSaveKeepsTheOldArchiveAndReportsAnError(LCAOCrystal* crystal, const std::string* bytes) {
  inScratchFolder("archive-save-fails", "saveProjectionToFile\n", [&] {
    // an archive of an earlier run (a file that is no archive is never overwritten)
    const std::string onlyCopy = *bytes + "the only copy";
    std::ofstream("projectionData.tervane", std::ios::binary) << onlyCopy;
    // A file-size limit below the archive's size stands in for a full disk.
    struct rlimit previous;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    struct rlimit limited = previous;
    limited.rlim_cur = 4096;
    void (*previousHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    RunLogCapture log;
    EXPECT_THROW(saveLCAOSystemToSerialization(crystal), std::runtime_error);
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, previousHandler);
    EXPECT_TRUE(pawtest::readFile("projectionData.tervane") == onlyCopy);
    EXPECT_THAT(log.text(),
                HasSubstr("\nERROR: cannot save the projection to \"projectionData.tervane\": File too large\n"));
    // No temporary file is left behind.
    EXPECT_EQ(folderEntries(), std::set<std::string>({"projectionData.tervane"}));
  });
}

void saveIntoAMissingFolderReportsAnError(LCAOCrystal* crystal, const std::string*) {
  inScratchFolder("archive-no-folder", "saveProjectionToFile no/such/folder/archive\n", [&] {
    RunLogCapture log;
    EXPECT_THROW(saveLCAOSystemToSerialization(crystal), std::runtime_error);
    EXPECT_THAT(log.text(), HasSubstr("ERROR: cannot save the projection to \"no/such/folder/archive\""));
  });
}

// ---------------------------------------------------------------- all checks on one projection

// The projection is what every check costs, and each test runs in a process of its own: the
// checks share one projected crystal and its archive, each reporting under its own name.
TEST_F(ProjectedSilicon, ArchiveRoundTripsBitForBitRefusesEveryDamageAndItsKeywordsReportFailures) {
  const std::vector<std::pair<const char*, void (*)(LCAOCrystal*, const std::string*)>> checks = {
      {"HeaderIsTheLibraryHeaderOfVersionFifteen", headerIsTheLibraryHeaderOfVersionFifteen},
      {"SaveLoadSaveGivesTheSameBytes", saveLoadSaveGivesTheSameBytes},
      {"LoadedMatricesAreBitwiseEqualAndSharedObjectsStayShared",
       loadedMatricesAreBitwiseEqualAndSharedObjectsStayShared},
      {"LoadedArchiveReadsAsTheSerialisationLibraryReadsIt", loadedArchiveReadsAsTheSerialisationLibraryReadsIt},
      {"TetrahedronCornersAndRotatedHarmonicsSurviveTheArchive",
       tetrahedronCornersAndRotatedHarmonicsSurviveTheArchive},
      {"DamagedArchivesAreRefusedWithTheirReason", damagedArchivesAreRefusedWithTheirReason},
      {"EveryTruncationIsRefused", everyTruncationIsRefused},
      {"RandomByteFlipsGiveARefusalOrASoundCrystal", randomByteFlipsGiveARefusalOrASoundCrystal},
      {"InconsistentCrystalsAreRefusedAfterReading", inconsistentCrystalsAreRefusedAfterReading},
      {"KeywordAloneSavesAndLoadsTheDefaultFile", keywordAloneSavesAndLoadsTheDefaultFile},
      {"NameAfterTheKeywordKeepsItsLeadingBlankAndMatchesInAnyCase",
       nameAfterTheKeywordIsTrimmedAndMatchesInAnyCase},
      {"FailedLoadLeavesThePointerAndReportsFailedOnTheLoadingLine",
       failedLoadLeavesThePointerAndReportsFailedOnTheLoadingLine},
      {"WithoutKeywordsNothingIsSavedOrLoaded", withoutKeywordsNothingIsSavedOrLoaded},
      {"FailedSaveKeepsTheOldArchiveAndReportsAnError", failedSaveKeepsTheOldArchiveAndReportsAnError},
      {"SaveIntoAMissingFolderReportsAnError", saveIntoAMissingFolderReportsAnError},
      {"LoadedCrystalDeterminesTheSavingRunsWindowAgain", loadedCrystalDeterminesTheSavingRunsWindowAgain},
      {"ArchiveOfTheEarlierLayoutIsRefusedThoughTheLibraryReadsIt",
       archiveOfTheEarlierLayoutIsRefusedThoughTheLibraryReadsIt},
      {"AChangedByteAnywhereInTheFileIsRefusedAsDamage", aChangedByteAnywhereInTheFileIsRefusedAsDamage},
      {"ArchiveSavedBeforeTheCheckLoadsWithAWarning", archiveSavedBeforeTheCheckLoadsWithAWarning},
      {"ArchiveNameOfAnotherOutputIsRefusedNamingBoth", archiveNameOfAnotherOutputIsRefusedNamingBoth},
      {"ArchiveNameNoFileCanTakeIsRefusedBeforeAnyWork", archiveNameNoFileCanTakeIsRefusedBeforeAnyWork},
  };
  for (const auto& check : checks) {
    SCOPED_TRACE(check.first);
    check.second(crystal, bytes);
  }
}

// The check is the CRC-32 of the standard: its value for the nine digits is the published
// check value, and it follows the file's bytes in little-endian order before the tag.
TEST(ArchiveContentCheck, IsTheStandardCrc32StoredLittleEndianBeforeTheTag) {
  const std::string digits = "123456789";
  EXPECT_EQ(projectionArchive::contentCheckOf(digits.data(), digits.size()), 0xCBF43926u);
  EXPECT_EQ(projectionArchive::contentCheckOf(digits.data(), 0), 0u);
  EXPECT_EQ(projectionArchive::contentCheckTrailer(0xCBF43926u),
            std::string("\x26\x39\xF4\xCB", 4) + projectionArchive::checkedTag);
  // Any split of the bytes gives the check of the whole, which is that of the serialisation
  // library's own byte-wise CRC-32 for every length and alignment.
  std::mt19937 generator(7);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string data(1000, '\0');
  for (char& c : data) c = static_cast<char>(byte(generator));
  for (std::size_t start : {0, 1, 3, 7}) {
    for (std::size_t length : {0, 1, 7, 8, 9, 63, 64, 65, 990}) {
      boost::crc_32_type reference;
      reference.process_bytes(data.data() + start, length);
      EXPECT_EQ(projectionArchive::contentCheckOf(data.data() + start, length), reference.checksum())
          << start << " " << length;
      projectionArchive::ContentCheck inTurn;
      inTurn.add(data.data() + start, length / 3);
      inTurn.add(data.data() + start + length / 3, length - length / 3);
      EXPECT_EQ(inTurn.value(), reference.checksum()) << start << " " << length;
    }
  }
  // The two tags differ in more than one byte, so that no changed byte turns one into the other.
  int differing = 0;
  for (std::size_t i = 0; i < projectionArchive::identityTag.size(); ++i)
    differing += projectionArchive::identityTag[i] != projectionArchive::checkedTag[i];
  EXPECT_GT(differing, 1);
  EXPECT_EQ(projectionArchive::checkedTag.size(), projectionArchive::identityTag.size());
}

}  // namespace

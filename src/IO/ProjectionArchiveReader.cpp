/*
 * Rebuilds an LCAOCrystal from a byte buffer in the binary archive layout the writer produces.
 * readCrystal checks the header, then reads the root crystal, whose serialize members call back
 * into the overloaded read methods. Each class gets an id in the order it is first met, and its
 * preamble (tracking flag and version) is read only at that first meeting. Tracked objects are
 * numbered in the order they appear, so a pointer either announces the next number, with its body
 * following, or names an earlier object. Counts are bounded by the bytes left before anything is
 * allocated, and checkCrystal then tests the cross-references the archive itself cannot guarantee.
 */
#include "IO/ProjectionArchiveReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <typeinfo>

#include "IO/projectionSerialization.h"
#include "IO/projectionSerializationMembers.h"
#include "IO/serializationMemberProbe.h"
#include "common/elements.h"

namespace {

//! the harmonic map of a crystal
typedef std::map<std::pair<int, int>, SphericalHarmonicPtr> HarmonicMap;

//! whether the writer tracks the objects of T (it does for every class that some archived
//! pointer points to), so that an object id precedes each of them
template <class T>
constexpr bool isTracked() {
  // A tracked class carries a 4-byte object id before each body; readPointer's static_assert
  // refuses, at compile time, a pointer to any class not listed here.
  return std::is_same<T, LCAOCrystal>::value || std::is_same<T, LCAOKpoint>::value || std::is_same<T, Kpoint>::value ||
         std::is_same<T, Atom>::value || std::is_same<T, UnitCell>::value || std::is_same<T, BungeSTO>::value ||
         std::is_same<T, SphericalHarmonic>::value || std::is_same<T, HarmonicMap>::value;
}

//! the version the writer records for T: the class's declared version (1 for the crystal,
//! whose window ends before the alignment came with it), 1 for the shared-pointer
//! wrapper, 0 for every other class; an archive of another version is refused
template <class T>
struct classVersion {
  // boost::serialization::version yields the version a class declares, or 0 when it declares none.
  static constexpr unsigned value = boost::serialization::version<T>::value;
};
template <class T>
struct classVersion<boost::shared_ptr<T>> {
  static constexpr unsigned value = 1;
};

//! the fewest bytes the encoding of one T can take, which bounds a count by the bytes left
template <class T>
struct minimumEncodedSize {
  // Only a lower bound is needed: one byte is no larger than any element's encoding, so a sound
  // count is never refused, only a looser limit applies.
  static constexpr std::size_t value = 1;
};
template <class T>
struct minimumEncodedSize<boost::shared_ptr<T>> {
  static constexpr std::size_t value = 2;  // a null pointer: its class id
};
template <class T>
struct minimumEncodedSize<T*> {
  // A null raw pointer is written as a 2-byte class id of -1 with nothing after it.
  static constexpr std::size_t value = 2;
};
template <typename Scalar, int Rows, int Columns, int Options, int MaxRows, int MaxColumns>
struct minimumEncodedSize<Eigen::Matrix<Scalar, Rows, Columns, Options, MaxRows, MaxColumns>> {
  // Two int32 dimensions, even for an empty matrix.
  static constexpr std::size_t value = 8;  // its two dimensions
};
template <>
struct minimumEncodedSize<tetrahedron> {
  static constexpr std::size_t value = 8 + 8 + 4 * 2;  // weight, corner count, four null corners
};
template <>
struct minimumEncodedSize<std::string> {
  static constexpr std::size_t value = 8;  // its length
};

//! the name of a class as the compiler records it, for the failure messages
std::string className(const std::type_index& type) { return type.name(); }

//! the most elements a list reserves before they are read; a longer list grows as its
//! elements arrive, so that a forged count never reserves memory by itself
constexpr std::uint64_t largestReservation = 1 << 16;

}  // namespace

// Only the pointer is kept: the buffer is read in place, so it must stay alive and unchanged for
// as long as reading goes on.
ProjectionArchiveReader::ProjectionArchiveReader(const char* data, std::size_t size) : _data(data), _size(size) {}

void ProjectionArchiveReader::fail(const std::string& what) const {
  // The position is where reading stood when the check failed, which for a value checked after
  // reading is just past that value.
  throw std::runtime_error("projection archive, byte " + std::to_string(_position) + ": " + what);
}

void ProjectionArchiveReader::readBytes(void* destination, std::size_t count) {
  // The position advances only when the bytes are there, because fail throws before the copy.
  if (count > remaining()) {
    fail("the archive ends after " + std::to_string(remaining()) + " more bytes, " + std::to_string(count) +
         " are needed");
  }
  // A zero count skips memcpy, so the null data() of an empty vector is never passed to it.
  if (count > 0) std::memcpy(destination, _data + _position, count);
  _position += count;
}

template <typename T>
T ProjectionArchiveReader::readRaw() {
  // Filling a T byte by byte is only valid for trivially copyable types.
  static_assert(std::is_trivially_copyable<T>::value, "raw values only");
  T value;
  readBytes(&value, sizeof(T));
  return value;
}

std::uint64_t ProjectionArchiveReader::readCount(std::size_t minimumBytes, const char* what) {
  const std::uint64_t count = readRaw<std::uint64_t>();
  // Dividing the bytes left rather than multiplying the count cannot overflow. Example: 100 bytes
  // left and 8 bytes per element allow at most 12, so a count of 13 fails.
  if (count > remaining() / minimumBytes) {
    fail(std::string(what) + " claims " + std::to_string(count) + " elements, the " + std::to_string(remaining()) +
         " bytes left hold at most " + std::to_string(remaining() / minimumBytes));
  }
  return count;
}

void ProjectionArchiveReader::readHeader() {
  // Layout: uint64 signature length, the signature, uint16 library version, four size bytes, then
  // an int32 of value 1.
  const std::uint64_t signatureLength = readRaw<std::uint64_t>();
  // The length is compared first, so only a signature of the expected length is ever read.
  if (signatureLength != projectionArchive::signature.size()) fail("no archive signature");
  std::string signature(projectionArchive::signature.size(), '\0');
  readBytes(&signature[0], signature.size());
  if (signature != projectionArchive::signature) fail("no archive signature");
  const std::uint16_t version = readRaw<std::uint16_t>();
  // Versions from oldestReadableLibraryVersion to libraryVersion are accepted.
  if (version > projectionArchive::libraryVersion) {
    fail("archive library version " + std::to_string(version) + " is newer than " +
         std::to_string(projectionArchive::libraryVersion));
  }
  if (version < projectionArchive::oldestReadableLibraryVersion) {
    fail("archive library version " + std::to_string(version) + " is older than " +
         std::to_string(projectionArchive::oldestReadableLibraryVersion));
  }
  // Braced initialization evaluates its elements left to right, so the bytes land in the order
  // int, long, float, double.
  const unsigned char sizes[4] = {readRaw<unsigned char>(), readRaw<unsigned char>(), readRaw<unsigned char>(),
                                  readRaw<unsigned char>()};
  if (sizes[0] != sizeof(int) || sizes[1] != sizeof(long) || sizes[2] != sizeof(float) || sizes[3] != sizeof(double)) {
    fail("the archive was written with other sizes of int, long, float or double");
  }
  // A 1 written in the other byte order reads back as 16777216.
  if (readRaw<std::int32_t>() != 1) fail("the archive was written with another byte order");
}

// Ids follow the order of first request, so they match the writer's only when classes are met in
// the same order it met them; a known type keeps its id.
std::size_t ProjectionArchiveReader::classId(const std::type_index& type) {
  const auto known = _classIds.find(type);
  if (known != _classIds.end()) return known->second;
  _classIds.emplace(type, _classes.size());
  _classes.push_back(ClassEntry{type, false});
  return _classes.size() - 1;
}

void ProjectionArchiveReader::readClassPreamble(const char* name, bool tracked, unsigned expectedVersion) {
  // An int8 tracking flag, then a uint32 version, both of which must match exactly.
  const std::int8_t tracking = readRaw<std::int8_t>();
  if (tracking != (tracked ? 1 : 0)) {
    fail(std::string("tracking flag ") + std::to_string(tracking) + " of class " + name + ", expected " +
         (tracked ? "1" : "0"));
  }
  const std::uint32_t version = readRaw<std::uint32_t>();
  if (version != expectedVersion) {
    fail("version " + std::to_string(version) + " of class " + name + ", this program reads version " +
         std::to_string(expectedVersion));
  }
}

template <class T>
void ProjectionArchiveReader::classInformation() {
  ClassEntry& entry = _classes[classId(typeid(T))];
  // The writer emits the preamble only before the first object of each class.
  if (entry.initialized) return;
  readClassPreamble(typeid(T).name(), isTracked<T>(), classVersion<T>::value);
  entry.initialized = true;
}

void ProjectionArchiveReader::read(int& value) { value = readRaw<std::int32_t>(); }

void ProjectionArchiveReader::read(unsigned long& value) { value = readRaw<std::uint64_t>(); }

void ProjectionArchiveReader::read(double& value) { value = readRaw<double>(); }

// Any byte other than 0 or 1 is refused rather than read as true.
void ProjectionArchiveReader::read(bool& value) {
  const unsigned char byte = readRaw<unsigned char>();
  if (byte > 1) fail("a flag holds " + std::to_string(byte) + ", not 0 or 1");
  value = byte == 1;
}

void ProjectionArchiveReader::read(std::string& value) {
  // readCount with one byte per character ensures the whole text lies in the buffer, which is what
  // keeps the assign below, which bypasses readBytes, inside it.
  const std::uint64_t length = readCount(1, "a text");
  value.assign(_data + _position, static_cast<std::size_t>(length));
  _position += static_cast<std::size_t>(length);
}

// The raw-valued lists carry no class information, but the writer gives them a class
// id all the same, which shifts the ids of every class met after them.
void ProjectionArchiveReader::read(std::vector<double>& values) {
  _classes[classId(typeid(std::vector<double>))].initialized = true;
  const std::uint64_t count = readCount(sizeof(double), "a list of reals");
  values.resize(static_cast<std::size_t>(count));
  // readCount bounds count by the bytes left divided by 8, so count times 8 cannot overflow and
  // readBytes finds the bytes there.
  readBytes(values.data(), values.size() * sizeof(double));
}

void ProjectionArchiveReader::read(std::vector<int>& values) {
  _classes[classId(typeid(std::vector<int>))].initialized = true;
  const std::uint64_t count = readCount(sizeof(std::int32_t), "a list of integers");
  values.resize(static_cast<std::size_t>(count));
  readBytes(values.data(), values.size() * sizeof(int));
}

template <typename Scalar, int Rows, int Columns, int Options, int MaxRows, int MaxColumns>
void ProjectionArchiveReader::read(Eigen::Matrix<Scalar, Rows, Columns, Options, MaxRows, MaxColumns>& matrix) {
  typedef Eigen::Matrix<Scalar, Rows, Columns, Options, MaxRows, MaxColumns> MatrixType;
  // Class information, then two int32 dimensions, then the values in Eigen's storage order.
  classInformation<MatrixType>();
  const std::int32_t rows = readRaw<std::int32_t>();
  const std::int32_t columns = readRaw<std::int32_t>();
  if (!eigenSerialize::dimensionsFit<MatrixType>(rows, columns)) {
    fail("a matrix of " + std::to_string(rows) + " x " + std::to_string(columns) + " where the type holds " +
         (Rows == Eigen::Dynamic ? std::string("any") : std::to_string(Rows)) + " x " +
         (Columns == Eigen::Dynamic ? std::string("any") : std::to_string(Columns)));
  }
  // The product is taken in 64 bits, so a 65536 x 65536 claim does not wrap around.
  const std::uint64_t values = static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(columns);
  // Compared by division, as in readCount. Example: a 3 x 4 complex matrix needs 12 values of 16
  // bytes, 192 bytes.
  if (values > remaining() / sizeof(Scalar)) {
    fail("a matrix of " + std::to_string(rows) + " x " + std::to_string(columns) + " needs " + std::to_string(values) +
         " values, the " + std::to_string(remaining()) + " bytes left hold fewer");
  }
  matrix.resize(rows, columns);
  readBytes(matrix.data(), static_cast<std::size_t>(values) * sizeof(Scalar));
}

template <class T>
void ProjectionArchiveReader::read(std::vector<T>& values) {
  // Class information, the count, a uint32 item version, then each element through the read
  // overload of its type.
  classInformation<std::vector<T>>();
  const std::uint64_t count = readCount(minimumEncodedSize<T>::value, "a list");
  readRaw<std::uint32_t>();  // the item version, which selects nothing for these types
  values.clear();
  // A count of a million reserves 65536 elements; the rest arrive through emplace_back.
  values.reserve(static_cast<std::size_t>(std::min(count, largestReservation)));
  for (std::uint64_t i = 0; i < count; ++i) {
    // Each element is default-constructed in the list and read in place.
    values.emplace_back();
    read(values.back());
  }
}

template <class T>
void ProjectionArchiveReader::read(std::deque<T>& values) {
  classInformation<std::deque<T>>();
  // std::deque has no reserve; it grows block by block as the elements arrive.
  const std::uint64_t count = readCount(minimumEncodedSize<T>::value, "a list");
  readRaw<std::uint32_t>();
  values.clear();
  for (std::uint64_t i = 0; i < count; ++i) {
    values.emplace_back();
    read(values.back());
  }
}

template <class K, class V>
void ProjectionArchiveReader::readMapElements(std::map<K, V>& values) {
  // One byte per entry bounds the count loosely; the entries themselves then fail readBytes if the
  // archive is shorter.
  const std::uint64_t count = readCount(1, "a map");
  readRaw<std::uint32_t>();
  values.clear();
  for (std::uint64_t i = 0; i < count; ++i) {
    // The writer sends every entry as a pair with a constant key, a class of its own.
    classInformation<std::pair<const K, V>>();
    // A pair with a non-constant key, so that first can be read into before insertion.
    std::pair<K, V> entry;
    read(entry.first);
    read(entry.second);
    // Example: two entries with key (1, 0) make the second insert fail.
    if (!values.insert(std::move(entry)).second) fail("a map holds one key twice");
  }
}

template <class K, class V>
void ProjectionArchiveReader::read(std::map<K, V>& values) {
  // Used when a map is held by value; one reached through a pointer gets its preamble from
  // readPointer and goes through readBody instead.
  classInformation<std::map<K, V>>();
  readMapElements(values);
}

template <class T>
void ProjectionArchiveReader::read(std::set<T>& values) {
  classInformation<std::set<T>>();
  const std::uint64_t count = readCount(minimumEncodedSize<T>::value, "a set");
  readRaw<std::uint32_t>();
  values.clear();
  for (std::uint64_t i = 0; i < count; ++i) {
    T value;
    read(value);
    // A repeated element fails here rather than being dropped silently.
    if (!values.insert(std::move(value)).second) fail("a set holds one element twice");
  }
}

template <class A, class B>
void ProjectionArchiveReader::read(std::pair<A, B>& value) {
  classInformation<std::pair<A, B>>();
  read(value.first);
  read(value.second);
}

template <class T>
void ProjectionArchiveReader::read(boost::shared_ptr<T>& pointer) {
  // The shared-pointer wrapper has a class of its own (version 1), whose preamble comes before the
  // first pointer it wraps.
  classInformation<boost::shared_ptr<T>>();
  ObjectEntry* entry = readPointer<T>(false);
  if (entry == nullptr) {
    pointer.reset();
    return;
  }
  // Objects held by value, and the root crystal, are registered without an owner, so no shared
  // pointer may point to them.
  if (!entry->owner)
    fail("a shared pointer refers to an object that is not shared (object of " + className(entry->type) + ")");
  // Every shared pointer read to one object shares its owner, and so one reference count.
  pointer = boost::static_pointer_cast<T>(entry->owner);
}

template <class T>
void ProjectionArchiveReader::read(T*& pointer) {
  // A raw pointer has no wrapper class and owns nothing; the object is kept alive by its entry's
  // owner or the object holding it.
  ObjectEntry* entry = readPointer<T>(false);
  pointer = entry == nullptr ? nullptr : static_cast<T*>(entry->address);
}

void ProjectionArchiveReader::read(Kpoint* (&corners)[4]) {
  // The four corners are written as a uint64 count followed by four pointers, with no class
  // information for the array.
  const std::uint64_t count = readRaw<std::uint64_t>();
  if (count != 4) fail("a tetrahedron with " + std::to_string(count) + " corners");
  for (Kpoint*& corner : corners) {
    // derivedAllowed lets an LCAOKpoint stand where a Kpoint is expected.
    ObjectEntry* entry = readPointer<Kpoint>(true);
    if (entry == nullptr) {
      corner = nullptr;
    } else if (entry->type == typeid(LCAOKpoint)) {
      // The stored address is that of the LCAOKpoint itself; converting through LCAOKpoint* lets
      // the compiler apply any base-class offset of Kpoint.
      corner = static_cast<LCAOKpoint*>(entry->address);
    } else {
      corner = static_cast<Kpoint*>(entry->address);
    }
  }
}

template <class T>
void ProjectionArchiveReader::read(T& object) {
  static_assert(std::is_class<T>::value, "an archived class");
  classInformation<T>();
  if (isTracked<T>()) {
    const std::uint32_t id = readRaw<std::uint32_t>();
    // An object held by value is always new where it stands.
    if (id != _objects.size()) {
      fail("object id " + std::to_string(id) + " of a " + className(typeid(T)) + " held by value, expected " +
           std::to_string(_objects.size()));
    }
    // Registered before its body, so pointers within the body back to this object resolve to it.
    _objects.push_back(ObjectEntry{typeid(T), &object, nullptr});
  }
  readBody(object);
}

template <class T>
void ProjectionArchiveReader::readBody(T& object) {
  // Calls the class's own serialize with this reader as the archive and the version fixed by
  // classVersion, so every member returns through a read overload.
  boost::serialization::access::serialize(*this, object, classVersion<T>::value);
}

template <class K, class V>
void ProjectionArchiveReader::readBody(std::map<K, V>& values) {
  // A map's body is only its elements; its class information is read by the caller.
  readMapElements(values);
}

template <class T>
ProjectionArchiveReader::ObjectEntry* ProjectionArchiveReader::readPointer(bool derivedAllowed) {
  static_assert(isTracked<T>(), "every archived pointer points to a tracked class");
  // An int16 class id, -1 for a null pointer; an id equal to the number of known classes
  // introduces a new one.
  const std::int16_t id = readRaw<std::int16_t>();
  if (id == -1) return nullptr;
  if (id < 0 || static_cast<std::size_t>(id) > _classes.size()) {
    fail("class id " + std::to_string(id) + " where " + std::to_string(_classes.size()) + " classes are known");
  }
  std::type_index type = typeid(T);
  if (static_cast<std::size_t>(id) == _classes.size()) {
    // A class met for the first time through a pointer is the pointer's own class.
    if (_classIds.count(typeid(T)) != 0) {
      fail("class id " + std::to_string(id) + " announces a new class where the known " + className(typeid(T)) +
           " is expected");
    }
    classId(typeid(T));
  } else {
    type = _classes[id].type;
    // Only LCAOKpoint may stand for another class, and only where the caller allows it.
    const bool derived = derivedAllowed && type == typeid(LCAOKpoint);
    if (type != typeid(T) && !derived) {
      fail("class id " + std::to_string(id) + " names a " + className(type) + " where a " + className(typeid(T)) +
           " is expected");
    }
  }
  ClassEntry& entry = _classes[_classIds.at(type)];
  // The class may be known already through a list or a value without any object of it having been
  // met yet.
  if (!entry.initialized) {
    readClassPreamble(type.name(), true, classVersion<T>::value);
    entry.initialized = true;
  }
  const std::uint32_t objectId = readRaw<std::uint32_t>();
  // The next unused number means a new object whose body follows; a smaller one refers back to an
  // object already read.
  if (objectId == _objects.size()) {
    // createObject<T> can only construct T itself, not the derived class the id names.
    if (type != typeid(T)) fail("a new object through a pointer to its base class");
    return createObject<T>();
  }
  if (objectId > _objects.size()) {
    fail("object id " + std::to_string(objectId) + " where " + std::to_string(_objects.size()) + " objects are known");
  }
  ObjectEntry& known = _objects[objectId];
  if (known.type != type) {
    fail("object id " + std::to_string(objectId) + " refers to a " + className(known.type) + " where a " +
         className(type) + " is expected");
  }
  return &known;
}

template <class T>
ProjectionArchiveReader::ObjectEntry* ProjectionArchiveReader::createObject() {
  // The crystal is registered as the root before any body is read, so a second one cannot occur in
  // a sound archive.
  if (std::is_same<T, LCAOCrystal>::value) fail("a second crystal besides the root");
  // Atoms and basis functions may refer to new ones of each other; a sound archive nests a
  // few levels, a forged one could nest until the stack ends.
  if (_depth >= largestNesting) fail("objects nested more than " + std::to_string(largestNesting) + " levels deep");
  // Default-constructed and owned from the start, so its entry can hand out shared pointers even
  // while its body is still being read.
  boost::shared_ptr<T> object(new T());
  // Registered before its body, so that references inside the body to this object resolve to its
  // entry.
  _objects.push_back(ObjectEntry{typeid(T), object.get(), object});
  ObjectEntry* entry = &_objects.back();
  ++_depth;
  readBody(*object);
  --_depth;
  return entry;
}

std::unique_ptr<LCAOCrystal> ProjectionArchiveReader::readCrystal() {
  readHeader();
  // The root is written as a pointer: class id 0, the crystal's preamble, then object id 0.
  const std::int16_t id = readRaw<std::int16_t>();
  if (id != 0) fail("the root is not the crystal (class id " + std::to_string(id) + ")");
  classId(typeid(LCAOCrystal));
  readClassPreamble("LCAOCrystal", true, classVersion<LCAOCrystal>::value);
  _classes[0].initialized = true;
  if (readRaw<std::uint32_t>() != 0) fail("the root crystal is not the first object");
  std::unique_ptr<LCAOCrystal> crystal(new LCAOCrystal());
  // No owner: the caller receives the crystal through the unique_ptr, and a shared pointer to it
  // fails in read.
  _objects.push_back(ObjectEntry{typeid(LCAOCrystal), crystal.get(), nullptr});
  readBody(*crystal);
  // Trailing bytes are refused, so the whole buffer must be exactly one crystal.
  if (remaining() != 0) fail(std::to_string(remaining()) + " bytes follow the crystal");
  // Runs only after every object is read, when all pointers can be followed.
  checkCrystal(*crystal);
  return crystal;
}

void ProjectionArchiveReader::checkCrystal(LCAOCrystal& crystal) const {
  auto inconsistent = [](const std::string& what) {
    throw std::runtime_error("projection archive: inconsistent crystal: " + what);
  };
  // member<T>(i) picks the i-th member of type T, counted from 0.
  MemberProbe crystalPart = membersOf(static_cast<Crystal&>(crystal));
  const size_t spins = crystal.getNumberOfSpins();
  const size_t bands = crystal.getNumberOfBands();
  const std::vector<LCAOKpointPtr>& kpoints = crystal.getKpoints();
  const std::vector<AtomPtr> atoms = crystal.getAtoms();
  const std::vector<BungeSTOPtr>& basis = crystal.getBasisFunctions();
  const UnitCellPtr unitCell = crystal.getUnitCell();
  // One spin channel or two; every per-spin list below is checked against this count.
  if (spins != 1 && spins != 2) inconsistent(std::to_string(spins) + " spin channels");
  if (kpoints.empty() || kpoints.size() != crystal.getNumberOfKpoints()) {
    inconsistent(std::to_string(kpoints.size()) + " k-points where " + std::to_string(crystal.getNumberOfKpoints()) +
                 " are counted");
  }
  if (!unitCell) inconsistent("no unit cell");
  if (atoms.empty() || basis.empty()) inconsistent("no atoms or no basis functions");
  // The crystal's third and fourth real members: the window's ends before the alignment.
  MemberProbe crystalMembers = membersOf(crystal);
  if (!std::isfinite(crystal.getFermiLevel()) || !std::isfinite(crystal.getEnergyRangeMin()) ||
      !std::isfinite(crystal.getEnergyRangeMax()) || crystal.getEnergyRangePoints() < 0 ||
      !std::isfinite(crystalMembers.member<double>(2)) || !std::isfinite(crystalMembers.member<double>(3))) {
    inconsistent("Fermi level or energy window not finite");
  }
  // One valence electron count is expected per atom.
  if (static_cast<size_t>(crystal.getNumberOfElectrons().size()) != atoms.size()) {
    inconsistent("valence electron counts for " + std::to_string(crystal.getNumberOfElectrons().size()) + " of " +
                 std::to_string(atoms.size()) + " atoms");
  }

  // Atoms: in their own order, in the crystal's cell, each a known element.
  for (size_t a = 0; a < atoms.size(); ++a) {
    const AtomPtr& atom = atoms[a];
    // Each atom's index must equal its position, which later lets a basis function's atom be found
    // by index.
    if (!atom || atom->getIndex() != static_cast<int>(a)) inconsistent("atom " + std::to_string(a) + " misplaced");
    // The atom's first UnitCellPtr must be the crystal's own cell object, not just an equal one.
    if (membersOf(*atom).member<UnitCellPtr>(0) != unitCell)
      inconsistent("atom " + std::to_string(a) + " in another cell");
    const auto element = elementSymbols.right.find(atom->getElementSymbol());
    if (element == elementSymbols.right.end() || element->second != atom->getAtomicNumber() ||
        atom->getAtomicNumber() == 0) {
      inconsistent("atom " + std::to_string(a) + " is no element");
    }
  }

  // Basis functions: atom by atom, each atom's list the consecutive run of its functions.
  const size_t functions = basis.size();
  // Example: atoms listing 3 and 2 functions must list basis[0..2] and basis[3..4], and start ends
  // at 5, the number of functions.
  size_t start = 0;
  for (size_t a = 0; a < atoms.size(); ++a) {
    const std::vector<BungeSTO*> own = atoms[a]->getLocalBasisFunctions();
    if (start + own.size() > functions) inconsistent("atom " + std::to_string(a) + " lists more functions than exist");
    for (size_t i = 0; i < own.size(); ++i) {
      if (own[i] != basis[start + i].get()) inconsistent("atom " + std::to_string(a) + " lists other functions");
    }
    start += own.size();
  }
  if (start != functions) inconsistent("basis functions that no atom lists");
  // Each harmonic in the map must carry the (l, m) it is filed under.
  HarmonicMap* harmonics = crystalPart.member<mapIntIntYlmPtr>(0).get();
  if (harmonics == nullptr) inconsistent("no harmonic map");
  for (const auto& entry : *harmonics) {
    if (!entry.second) inconsistent("an empty harmonic");
    MemberProbe harmonic = membersOf(*entry.second);
    if (harmonic.member<int>(0) != entry.first.first || harmonic.member<int>(1) != entry.first.second) {
      inconsistent("a harmonic filed under another (l, m)");
    }
  }
  for (size_t mu = 0; mu < functions; ++mu) {
    const BungeSTOPtr& function = basis[mu];
    const std::string label = "basis function " + std::to_string(mu);
    // The index must equal the position, which also makes an object listed twice fail.
    if (!function || function->getIndex() != static_cast<int>(mu)) inconsistent(label + " misplaced");
    const AtomPtr& atom = function->getAtom();
    if (!atom || atom->getIndex() < 0 || static_cast<size_t>(atom->getIndex()) >= atoms.size() ||
        atoms[atom->getIndex()] != atom) {
      inconsistent(label + " sits on no atom of the crystal");
    }
    const std::vector<BungeSTO*> own = atom->getLocalBasisFunctions();
    if (std::find(own.begin(), own.end(), function.get()) == own.end()) inconsistent(label + " not listed by its atom");
    const int l = function->getL();
    const int m = function->getM();
    // l from 0 to 3 and m from -l to l; example: l = 2 allows m from -2 to 2.
    if (l < 0 || l > 3 || m < -l || m > l)
      inconsistent(label + " has l = " + std::to_string(l) + ", m = " + std::to_string(m));
    const size_t primitives = function->getNumberOfCombinations();
    if (function->getQs().size() != primitives || function->getAlphas().size() != primitives ||
        function->getLinearCombinationCoeffs().size() != primitives) {
      inconsistent(label + " has primitive lists of different lengths");
    }
    for (int q : function->getQs()) {
      if (q < 1 || q > BungeSTO::largestPrimitiveQ)
        inconsistent(label + " has a primitive of n = " + std::to_string(q));
    }
    // The function's harmonic must be a shared one with its own l and m.
    const SphericalHarmonicPtr harmonic = function->getMappedSphericalHarmonic();
    if (!harmonic) inconsistent(label + " has no shared harmonic");
    MemberProbe harmonicMembers = membersOf(*harmonic);
    if (harmonicMembers.member<int>(0) != l || harmonicMembers.member<int>(1) != m) {
      inconsistent(label + " shares the harmonic of another (l, m)");
    }
  }

  // k-points: in their own order, of this crystal, with matrices of the crystal's sizes.
  const Eigen::Index n = static_cast<Eigen::Index>(functions);
  const Eigen::Index m = static_cast<Eigen::Index>(bands);
  // The set of k-point addresses, used to test the tetrahedron corners below.
  std::set<const Kpoint*> kpointSet;
  for (size_t k = 0; k < kpoints.size(); ++k) {
    const std::string label = "k-point " + std::to_string(k);
    LCAOKpoint* kpoint = kpoints[k].get();
    if (kpoint == nullptr || kpoint->getIndex() != static_cast<int>(k)) inconsistent(label + " misplaced");
    kpointSet.insert(kpoint);
    // The back pointer must be this very crystal.
    if (kpoint->getLCAOCrystal() != &crystal) inconsistent(label + " belongs to another crystal");
    MemberProbe members = membersOf(*kpoint);
    if (members.member<UnitCellPtr>(0) != unitCell) inconsistent(label + " in another cell");
    if (kpoint->getNumberOfBands() != bands) inconsistent(label + " keeps another number of bands");
    if (static_cast<size_t>(kpoint->getSpilling().size()) != spins ||
        static_cast<size_t>(kpoint->getChargeSpilling().size()) != spins) {
      inconsistent(label + " has spillings of another spin count");
    }
    // The first deque of complex matrices holds the coefficients; the first and second vector
    // lists hold eigenvalues and occupations.
    const auto& coefficients = members.member<std::deque<Eigen::MatrixXcd>>(0);
    const auto& eigenvalues = members.member<std::vector<Eigen::VectorXd>>(0);
    const auto& occupations = members.member<std::vector<Eigen::VectorXd>>(1);
    if (coefficients.size() != spins || eigenvalues.size() != spins || occupations.size() != spins) {
      inconsistent(label + " holds bands of another spin count");
    }
    for (size_t s = 0; s < spins; ++s) {
      if (coefficients[s].rows() != n || coefficients[s].cols() != m || eigenvalues[s].size() != m ||
          occupations[s].size() != m) {
        inconsistent(label + " holds matrices of other sizes");
      }
    }
    const Eigen::MatrixXcd& overlap = kpoint->getOverlapMatrix();
    if (overlap.rows() != n || overlap.cols() != n) inconsistent(label + " holds an overlap matrix of another size");
  }
  if (kpointSet.size() != kpoints.size()) inconsistent("one k-point listed twice");

  // A null corner is not in the set either, so it is refused as well.
  for (const tetrahedron& corners : crystalPart.member<Tetrahedra>(0)) {
    for (const Kpoint* corner : corners.corner) {
      if (kpointSet.count(corner) == 0) inconsistent("a tetrahedron corner that is no k-point of the crystal");
    }
  }
}

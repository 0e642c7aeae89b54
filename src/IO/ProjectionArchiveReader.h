#pragma once
// The reader of the projection archive. It reads the bytes that the serialisation
// library's binary archive writes for the archived classes, through the same
// serialize members, but trusts nothing: every read is bounded by the bytes left,
// every count, length and dimension is checked against them before anything is
// allocated, fixed-size matrices must carry their own dimensions, class and object
// ids must name objects of the expected class, and the crystal it delivers has
// passed a check of its counts, sizes, indices and shared objects.
//
// The serialize members see it as an archive: `archive & member` reads the member.

#include <Eigen/Core>
#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

class LCAOCrystal;
class Kpoint;

class ProjectionArchiveReader {
 public:
  //! a reader over the size bytes at data, which must outlive it
  ProjectionArchiveReader(const char* data, std::size_t size);
  ProjectionArchiveReader(const ProjectionArchiveReader&) = delete;
  ProjectionArchiveReader& operator=(const ProjectionArchiveReader&) = delete;

  //! the crystal of the whole archive (header, root, nothing after it), checked for
  //! consistency; throws std::runtime_error naming the byte offset and what was wrong
  std::unique_ptr<LCAOCrystal> readCrystal();

  //! reads one member of the object being read (the archive interface of the serialize members)
  template <class T>
  ProjectionArchiveReader& operator&(T& member) {
    read(member);
    return *this;
  }

  //! bytes not yet read
  std::size_t remaining() const { return _size - _position; }

 private:
  //! one class met in the archive, in the order of its class id
  struct ClassEntry {
    std::type_index type;  //!< the class
    bool initialized;      //!< its tracking byte and version have been read
  };
  //! one tracked object, in the order of its object id
  struct ObjectEntry {
    std::type_index type;           //!< its class
    void* address;                  //!< the object, as its own class
    boost::shared_ptr<void> owner;  //!< the shared owner; null for the root and for objects held by value
  };

  [[noreturn]] void fail(const std::string& what) const;
  void readBytes(void* destination, std::size_t count);
  template <typename T>
  T readRaw();
  //! an element count, checked against the bytes left at minimumBytes per element
  std::uint64_t readCount(std::size_t minimumBytes, const char* what);
  void readHeader();

  //! the class id of type, registering it as the next id when it is new
  std::size_t classId(const std::type_index& type);
  //! checks the tracking byte and version that precede the first object of a class
  void readClassPreamble(const char* name, bool tracked, unsigned expectedVersion);
  //! reads the class information of T before an object of T when T's first object is met
  template <class T>
  void classInformation();

  // primitives, strings and the raw-valued vectors carry no class information
  void read(int& value);
  void read(unsigned long& value);
  void read(double& value);
  void read(bool& value);
  void read(std::string& value);
  void read(std::vector<double>& values);
  void read(std::vector<int>& values);

  template <typename Scalar, int Rows, int Columns, int Options, int MaxRows, int MaxColumns>
  void read(Eigen::Matrix<Scalar, Rows, Columns, Options, MaxRows, MaxColumns>& matrix);
  template <class T>
  void read(std::vector<T>& values);
  template <class T>
  void read(std::deque<T>& values);
  template <class K, class V>
  void read(std::map<K, V>& values);
  template <class T>
  void read(std::set<T>& values);
  template <class A, class B>
  void read(std::pair<A, B>& value);
  template <class T>
  void read(boost::shared_ptr<T>& pointer);
  template <class T>
  void read(T*& pointer);
  void read(Kpoint* (&corners)[4]);
  //! an object of an archived class held by value (a member or a base part)
  template <class T>
  void read(T& object);

  template <class K, class V>
  void readMapElements(std::map<K, V>& values);
  //! the members of a new object
  template <class T>
  void readBody(T& object);
  template <class K, class V>
  void readBody(std::map<K, V>& values);

  //! the object a pointer of static class T refers to (null for a null pointer); an
  //! object met for the first time is created and read; derivedAllowed admits an
  //! LCAOKpoint already read where T is Kpoint
  template <class T>
  ObjectEntry* readPointer(bool derivedAllowed);
  template <class T>
  ObjectEntry* createObject();

  //! the consistency check of a crystal that has been read completely
  void checkCrystal(LCAOCrystal& crystal) const;

  const char* _data;
  std::size_t _size;
  std::size_t _position = 0;
  std::vector<ClassEntry> _classes;
  std::map<std::type_index, std::size_t> _classIds;
  //! a deque, so that entries stay where they are while the objects they describe are read
  std::deque<ObjectEntry> _objects;
  //! objects being read inside one another through pointers
  int _depth = 0;
  //! the deepest nesting of objects read through pointers; a sound archive needs 4
  static constexpr int largestNesting = 32;
};

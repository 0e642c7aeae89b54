#pragma once
// The members of one archived object as its serialize member lists them, without reading
// or writing anything: checks of a loaded projection reach the archived state through the
// same lists that the archive itself uses.

#include <boost/serialization/access.hpp>
#include <boost/serialization/version.hpp>

#include <cstddef>
#include <stdexcept>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

class MemberProbe {
 public:
  template <class T>
  MemberProbe& operator&(T& member) {
    _members.emplace_back(typeid(T), &member);
    return *this;
  }
  //! the nth member (from 0) of type T
  template <class T>
  T& member(std::size_t nth) const {
    for (const auto& entry : _members) {
      if (entry.first == typeid(T) && nth-- == 0) return *static_cast<T*>(entry.second);
    }
    throw std::logic_error("projection archive: no such member");
  }

 private:
  //! type and address of every member, in the order of the serialize member
  std::vector<std::pair<std::type_index, void*>> _members;
};

//! the members of object
template <class T>
MemberProbe membersOf(T& object) {
  MemberProbe probe;
  boost::serialization::access::serialize(probe, object, boost::serialization::version<T>::value);
  return probe;
}

#pragma once
// Disjoint sets of indices 0 .. count - 1, joined pairwise; each set is named by its smallest
// member, so the sets come out alike whatever order the pairs were joined in.

#include <algorithm>
#include <cstddef>
#include <vector>

class IndexSets {
 public:
  explicit IndexSets(std::size_t count) : _parent(count) {
    for (std::size_t i = 0; i < count; ++i) _parent[i] = i;
  }
  //! the smallest member of i's set
  std::size_t root(std::size_t i) {
    while (_parent[i] != i) i = _parent[i] = _parent[_parent[i]];
    return i;
  }
  void join(std::size_t a, std::size_t b) {
    a = root(a);
    b = root(b);
    if (a != b) _parent[std::max(a, b)] = std::min(a, b);
  }

 private:
  std::vector<std::size_t> _parent;
};

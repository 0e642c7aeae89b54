#pragma once
// The chemical elements as the readers and the basis choice name them.
// Symbols are always lower case; callers trim and lower-case a symbol before
// they look it up, and a miss is an out-of-range error, never a default.

#include <boost/bimap.hpp>
#include <map>
#include <string>

//! atomic number (left, 0 to 115) <-> lower-case symbol (right); 0 is the placeholder "x";
//! a strict lookup that misses throws std::out_of_range "bimap<>: invalid key"
extern const boost::bimap<int, std::string> elementSymbols;

//! lower-case symbol -> ground-state configuration, e.g. "[xe] 4f14 5d10 6s2 6p1":
//! an optional noble-gas core token in brackets, then subshell tokens ordered by n and l;
//! one entry per element of elementSymbols except "x"
extern const std::map<std::string, std::string> electronConfigs;

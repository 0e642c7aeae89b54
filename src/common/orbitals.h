#pragma once
// Names of angular momenta and of the real orbitals, as every file that titles
// rows or columns by basis function prints them.

#include <boost/bimap.hpp>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

//! angular momentum l (left, 0 to 4) <-> its letter (right: 's', 'p', 'd', 'f', 'g');
//! a strict lookup that misses throws std::out_of_range "bimap<>: invalid key"
extern const boost::bimap<int, char> lNames;

//! decimal l directly followed by decimal m ("00", "1-1", "22") -> real-orbital name
//! ("s", "p_y", "d_x^2-y^2"); l from 0 to 3, m from -l to l; a miss throws
//! std::out_of_range "map::at"
extern const std::map<std::string, std::string> lmNames;

//! per atom in atom order: the file name of the PAW data set the calculation gave it and the
//! valence shells ("4s", "3d") that data set holds
typedef std::vector<std::pair<std::string, std::set<std::string>>> DataSetValencesOfAtoms;

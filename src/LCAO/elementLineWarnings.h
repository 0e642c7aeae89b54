#pragma once
// What the lines that choose something per element ("basisfunctions <element>
// <shells>", "createFatband <element> <orbitals>") tell the user when they cannot
// do what they say: a line that a later one for the same element replaces (stored
// control files rely on the later line winning), and a line whose element is no
// element, or none of the crystal. Each is a summed-up warning.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/Atom.h"

//! The selection of the keyword's lines of the control file (lower-case element to
//! its lower-case words; a later line of an element replaces an earlier one), with a
//! summed-up warning for every line that is replaced, that names no element (the
//! keyword standing alone), or whose element is no element symbol or none of atoms;
//! with wordsNeeded also for a line that names no word. wordName says what a word
//! names ("shell", "orbital").
std::map<std::string, std::set<std::string>> checkedElementSelection(const std::string& keyword,
                                                                    const std::vector<AtomPtr>& atoms,
                                                                    const std::string& wordName, bool wordsNeeded);

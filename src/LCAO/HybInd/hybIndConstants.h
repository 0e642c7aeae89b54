#pragma once
// Control-file keywords and hybrid names of the orbital-mixing and fat-band
// output. Each translation unit holds its own copy of the strings.

#include <string>
#include <vector>

//! control-file keyword that asks for the orbital-mixing indicator
static const std::string hybIndKeyword = "useOrbitalMixingIndicator";
//! control-file keyword whose lines request fat-band files
static const std::string fatBandKeyword = "createFatband";
//! orbital names the fat-band writer treats as hybrid kinds (exact, case-sensitive match)
static const std::vector<std::string> spHybridKinds = {"sp3", "sp2", "d2sp3", "sp"};

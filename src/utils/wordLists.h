#pragma once
// Lists of names in the messages of a run, written as prose.

#include <string>
#include <vector>

//! "a", "a and b", "a, b and c"; "" for none
std::string listedInWords(const std::vector<std::string>& words);

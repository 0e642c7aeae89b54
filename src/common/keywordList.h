#pragma once
// Every keyword of the control file in one list: what a line of "tervanein" may
// hold for the program to read it. The user guide's keyword reference is checked
// against it, and the start of a run warns of every line that holds none of them.

#include <string>
#include <vector>

//! every control-file keyword, each as a line holds it (letter case as the guide
//! writes it; the lines match without regard to case), in the order of
//! common/keywords.h; parts that only form longer keywords are not listed
const std::vector<std::string>& controlFileKeywords();

//! whether line holds one of the control-file keywords, letters compared without
//! regard to case
bool holdsControlFileKeyword(const std::string& line);

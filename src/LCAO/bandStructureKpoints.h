#pragma once
// The band-structure k-points: those of weight 0, which a calculation may hold beside
// its self-consistent grid, and at which the fat bands and the k-space COHP are drawn.

#include <string>

//! the warning text that `keyword` needs k-points of weight 0, which the calculation
//! lacks; `consequence` says what the run does instead
std::string noBandStructureKpointsWarning(const std::string& keyword, const std::string& consequence);

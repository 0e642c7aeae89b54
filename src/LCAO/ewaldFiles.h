#pragma once
// The two result files of the Ewald sums: "SitePotentials.tervane" with one
// block of site potentials per splitting parameter, and
// "MadelungEnergies.tervane" with one row of Madelung energies per parameter.
// Both show the Mulliken and the Loewdin charge model side by side, converted
// to V and eV. The first parameter is always the program's default one.
//
// The arrays are those that calcEwaldSumsForParameters fills: site potentials
// [charge model][atom][parameter] in e/Angstrom and Madelung energies
// [charge model][parameter] in e^2/Angstrom, charge model 0 Mulliken, 1 Loewdin.

#include <boost/multi_array.hpp>

#include <string>
#include <vector>

//! decimal places of both files unless "useDecimalPlaces" sets them
constexpr int ewaldFilesDefaultDecimalPlaces = 2;

//! creates the site-potential file: per splitting parameter a block with one row
//! per atom (number from 1, symbol for printing, both potentials in V, decimalPlaces
//! decimals) and the two Madelung energies in eV; a number that fills its column gets
//! a blank before it, so that it never runs into the text on its left. Writes "ERROR: " and throws
//! std::runtime_error when the file cannot be created or the arrays do not match
//! the atoms and parameters.
void writeSitePotentialsFile(const std::string& filename, const std::vector<std::string>& atomSymbolsForPrinting,
                             const std::vector<double>& splittingParameters,
                             const boost::multi_array<double, 3>& sitePotentials,
                             const boost::multi_array<double, 2>& madelungEnergies, int decimalPlaces);

//! creates the Madelung file: one row per splitting parameter with the parameter
//! (1/Angstrom^2) and both Madelung energies in eV, decimalPlaces decimals each.
//! Writes "ERROR: " and throws std::runtime_error when the file cannot be created
//! or the array does not match the parameters.
void writeMadelungEnergiesFile(const std::string& filename, const std::vector<double>& splittingParameters,
                               const boost::multi_array<double, 2>& madelungEnergies, int decimalPlaces);

#pragma once
// The exchange-correlation functional as a calculation and its PAW data sets name it.
// Each program spells it its own way (ABINIT's ixc numbers, native or from libxc; the
// name and type of a PAW-XML data set; Quantum ESPRESSO's short names and the four words
// of a UPF header), so names are compared by family: "LDA" (every local density
// approximation, whatever its correlation fit), "PBE", "PBEsol", "revPBE" and "RPBE".
// A name outside these families gives "", and "" matches anything: only a clear
// mismatch, such as an LDA data set in a PBE calculation, is refused.

#include <string>

//! family of ABINIT's ixc (native, or -(1000 X + C) for libxc's exchange X and correlation C);
//! "" when unknown
std::string xcFamilyOfAbinitIxc(long ixc);

//! family of a PAW-XML data set's xc_functional, given its type ("LDA", "GGA") and name
//! ("PW", "PBE", or libxc names joined by '+'); "" when unknown
std::string xcFamilyOfPawXml(const std::string& type, const std::string& name);

//! family of a Quantum ESPRESSO functional: a short name ("PBE", "PZ") or the words of a UPF
//! header (" SLA  PW   PBX  PBC"), any case; "" when unknown
std::string xcFamilyOfQuantumEspresso(const std::string& text);

//! throws with an "ERROR: " line naming both when the calculation's functional and a data
//! set's are of two known families: calculationWhere and dataSetWhere name the file and how
//! it writes the functional ("si.abo: ixc -1012")
void requireSameXcFamily(const std::string& calculationFamily, const std::string& calculationWhere,
                         const std::string& dataSetFamily, const std::string& dataSetWhere);

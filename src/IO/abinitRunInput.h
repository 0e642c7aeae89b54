#pragma once
// The input file an ABINIT files file names (its line 1) against the main output of the run:
// ABINIT echoes every variable of its input, as preprocessed, in the outvars block before the
// computation, one line per dataset where the datasets differ. A folder may hold the input of
// another run beside the output of this one; the first variable in which the two differ is
// named. (The data sets the files file lists are held by their content, wherever they lie and
// whatever their names: a run may be moved with them.)
//
// Each function returns the text of an "ERROR: " line (without the prefix), or "" when the files
// agree or one of them says nothing of what is compared.

#include <string>
#include <vector>

namespace abinitRunInput {

//! the variables of the input file input that decide what this program reads (structure,
//! species, cut-off, bands, occupations, charge, spin, k-points) against their echo in the main
//! output mainOutput, dataset by dataset, the k-point grid as the set of its points; "" when
//! input does not exist. A value set per dataset by a series or a wildcard is resolved as ABINIT
//! resolves it; one that cannot be is not compared, and a line saying which and why is added to
//! warnings (when given).
std::string inputProblem(const std::string& input, const std::string& mainOutput,
                         std::vector<std::string>* warnings = nullptr);

}  // namespace abinitRunInput

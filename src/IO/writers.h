#pragma once
// Text writers for matrices whose rows are the basis functions of the crystal
// and for real-space wave-function plots.
//
// A matrix block is: the description line, a title row and one row per basis
// function labelled like "Ga1_4s" (element symbol for printing, atom index + 1,
// "_", the function's name). The matrix writers append; a complex matrix gives
// a block of real parts followed by a block of imaginary parts.

#include <Eigen/Dense>

#include <string>
#include <vector>

#include "common/localFunction.h"

//! the matrix as a stream of default format prints it: every value with six significant
//! digits ("%g"), right-aligned to the width of the widest, a space between the values of
//! a row and a line end between rows (none after the last); empty for an empty matrix
std::string alignedMatrixText(const Eigen::MatrixXd& matrix);

//! the row title of a basis function: symbol for printing, atom index + 1, "_",
//! the function's name, e.g. "As2_4p_y"
std::string basisFunctionLabel(const localFunction& function);

//! row titles of a list of (pointers to) basis functions, in list order
template <typename FunctionPtr>
std::vector<std::string> basisFunctionLabels(const std::vector<FunctionPtr>& functions) {
  std::vector<std::string> labels;
  labels.reserve(functions.size());
  for (const FunctionPtr& function : functions) labels.push_back(basisFunctionLabel(*function));
  return labels;
}

//! the text of one bands block (as writeFormattedBasisFunctionsTimesBandsMatrix appends
//! it), for a caller that writes it later; filename names the file in the error about a
//! matrix whose rows do not match the labels
std::string basisFunctionsTimesBandsMatrixText(const std::string& filename,
                                               const std::vector<std::string>& basisFunctionLabels,
                                               const std::string& description, const Eigen::MatrixXd& matrix);
//! the text of one basis-by-basis block, as basisFunctionsTimesBandsMatrixText
std::string basisFunctionsTimesBasisFunctionsMatrixText(const std::string& filename,
                                                        const std::vector<std::string>& basisFunctionLabels,
                                                        const std::string& description,
                                                        const Eigen::MatrixXd& matrix);
//! the text writeFormattedBasisFunctionsTimesBandsMatrixSplitted appends
std::string basisFunctionsTimesBandsMatrixSplittedText(const std::string& filename,
                                                       const std::vector<std::string>& basisFunctionLabels,
                                                       const Eigen::MatrixXcd& matrix,
                                                       const std::string& description);
//! the text writeFormattedBasisFunctionsTimesBasisFunctionsMatrixSplitted appends
std::string basisFunctionsTimesBasisFunctionsMatrixSplittedText(const std::string& filename,
                                                                const std::vector<std::string>& basisFunctionLabels,
                                                                const Eigen::MatrixXcd& matrix,
                                                                const std::string& description);

//! appends one block: description, "basisfunction" and "band 1".."band N" as
//! titles, each row a label and its elements as " %12.8f"; matrix is basis
//! functions (one per label) by bands
void writeFormattedBasisFunctionsTimesBandsMatrix(const std::string& filename,
                                                  const std::vector<std::string>& basisFunctionLabels,
                                                  const std::string& description, Eigen::MatrixXd matrix);

//! appends one block: description, "basisfunction" and the labels as titles
//! (" %20s"), each row a label and its elements as " %20.8f"; matrix is basis
//! functions by basis functions (one row and one column per label)
void writeFormattedBasisFunctionsTimesBasisFunctionsMatrix(const std::string& filename,
                                                           const std::vector<std::string>& basisFunctionLabels,
                                                           const std::string& description,
                                                           Eigen::MatrixXd matrix);

//! appends the real parts with description + " \n Real parts", then the
//! imaginary parts with description + " \n Imag parts", both as bands blocks,
//! holding the program-wide critical section so both blocks stay together
void writeFormattedBasisFunctionsTimesBandsMatrixSplitted(const std::string& filename,
                                                          const std::vector<std::string>& basisFunctionLabels,
                                                          const Eigen::MatrixXcd& matrix,
                                                          const std::string& description);
//! writeRealspaceWavefunctionFile under the process-wide lock, for callers inside parallel
//! regions (a failing writer reports to the run log); its error is raised outside the lock
void writeRealspaceWavefunctionFileLocked(const std::string& filename, const Eigen::MatrixXd& plotCoordinatesReal,
                                          const Eigen::VectorXcd& realspaceWavefunction,
                                          const std::string& description);

//! as the bands form, with basis-by-basis blocks
void writeFormattedBasisFunctionsTimesBasisFunctionsMatrixSplitted(
    const std::string& filename, const std::vector<std::string>& basisFunctionLabels,
    const Eigen::MatrixXcd& matrix, const std::string& description);

//! creates (or truncates) a plot file: the description line, then per point
//! x, y, z (Å), its distance from the first point (Å) and the real and
//! imaginary part of the wavefunction there; plotCoordinatesReal is M x 3 (Å),
//! realspaceWavefunction holds M values
void writeRealspaceWavefunctionFile(const std::string& filename, const Eigen::MatrixXd& plotCoordinatesReal,
                                    const Eigen::VectorXcd& realspaceWavefunction,
                                    const std::string& description);

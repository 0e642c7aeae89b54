#pragma once
// Dense complex products of the size a large cell's k-point brings (hundreds to thousands
// of rows and columns) on the threads that are free. The columns of the result are cut
// into groups of a fixed width and each group is one product on one thread, so the sums
// are the same on any number of threads.

#include <Eigen/Core>

//! the width of the groups of columns
constexpr Eigen::Index productColumnGroupWidth = 64;

//! result += left * right (rows x inner times inner x columns)
void addProductInColumnGroups(Eigen::Ref<Eigen::MatrixXcd> result, const Eigen::Ref<const Eigen::MatrixXcd>& left,
                              const Eigen::Ref<const Eigen::MatrixXcd>& right);

//! left^H * right (inner x n both) when it is Hermitian: its lower triangle is computed
//! and the upper one mirrored from it, half the work of the full product
Eigen::MatrixXcd hermitianAdjointProduct(const Eigen::Ref<const Eigen::MatrixXcd>& left,
                                         const Eigen::Ref<const Eigen::MatrixXcd>& right);

#pragma once
// Dense matrices and vectors in the projection archive: the number of rows and of
// columns as 4-byte signed ints, then every value as one raw block in storage
// (column-major) order. One raw block per matrix keeps saving and loading at the
// speed of the disk even for the large coefficient and overlap matrices.
//
// These are the library's free serialisation functions; the bounded reader of the
// archive (IO/ProjectionArchiveReader) reads the same layout on its own.

#include <Eigen/Core>
#include <boost/serialization/split_free.hpp>
#include <climits>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace eigenSerialize {

//! true when a matrix of rows x columns may take these dimensions: both at least 0, and
//! equal to the compile-time size of every fixed dimension
template <typename MatrixType>
bool dimensionsFit(long long rows, long long columns) {
  if (rows < 0 || columns < 0) return false;
  if (MatrixType::RowsAtCompileTime != Eigen::Dynamic && rows != MatrixType::RowsAtCompileTime) return false;
  if (MatrixType::ColsAtCompileTime != Eigen::Dynamic && columns != MatrixType::ColsAtCompileTime) return false;
  return true;
}

}  // namespace eigenSerialize

namespace boost {
namespace serialization {

template <class Archive, typename Scalar, int Rows, int Columns, int Options, int MaxRows, int MaxColumns>
void save(Archive& archive, const Eigen::Matrix<Scalar, Rows, Columns, Options, MaxRows, MaxColumns>& matrix,
          const unsigned int /*version*/) {
  if (matrix.rows() > INT_MAX || matrix.cols() > INT_MAX) {
    throw std::length_error("projection archive: a matrix dimension exceeds the 4-byte range");
  }
  const int rows = static_cast<int>(matrix.rows());
  const int columns = static_cast<int>(matrix.cols());
  archive << rows;
  archive << columns;
  archive.save_binary(matrix.data(), sizeof(Scalar) * static_cast<std::size_t>(matrix.size()));
}

template <class Archive, typename Scalar, int Rows, int Columns, int Options, int MaxRows, int MaxColumns>
void load(Archive& archive, Eigen::Matrix<Scalar, Rows, Columns, Options, MaxRows, MaxColumns>& matrix,
          const unsigned int /*version*/) {
  typedef Eigen::Matrix<Scalar, Rows, Columns, Options, MaxRows, MaxColumns> MatrixType;
  int rows = 0;
  int columns = 0;
  archive >> rows;
  archive >> columns;
  if (!eigenSerialize::dimensionsFit<MatrixType>(rows, columns)) {
    throw std::runtime_error("projection archive: a matrix of " + std::to_string(rows) + " x " +
                             std::to_string(columns) + " does not fit its type");
  }
  matrix.resize(rows, columns);
  archive.load_binary(matrix.data(), sizeof(Scalar) * static_cast<std::size_t>(matrix.size()));
}

template <class Archive, typename Scalar, int Rows, int Columns, int Options, int MaxRows, int MaxColumns>
void serialize(Archive& archive, Eigen::Matrix<Scalar, Rows, Columns, Options, MaxRows, MaxColumns>& matrix,
               const unsigned int version) {
  split_free(archive, matrix, version);
}

}  // namespace serialization
}  // namespace boost

// Writing the text of a curve table the size of the orbital-wise GaAs perf case
// (801 energies; 224 bonds, plain and orbital-wise with 81 pairs each: 36739
// columns, 235 MB of curves): the curve table as the bond-curve writer uses it
// (columns beyond 16 MiB spooled to a scratch file), the same table held whole
// in memory, and the earlier writer that formatted a column-major matrix entry by
// entry in two passes. The text goes to a stream that discards it, so the times
// are formatting and spooling only.
//
// Counter "peak_rss_growth_MiB": how far the process's peak resident size rose
// during the benchmark. The peak never falls, so the benchmarks run from the
// smallest footprint up (registration order) and each shows what it adds.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "IO/CurveTable.h"

namespace {

constexpr Eigen::Index energies = 801;
constexpr Eigen::Index bonds = 224;
constexpr Eigen::Index pairsPerBond = 81;
constexpr Eigen::Index curves = bonds * (1 + pairsPerBond);
constexpr Eigen::Index columns = 1 + 2 * curves + 2;

//! a stream that counts and drops what it is given
class CountingBuffer : public std::streambuf {
 public:
  size_t count = 0;

 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override {
    count += static_cast<size_t>(n);
    return n;
  }
  int_type overflow(int_type c) override {
    ++count;
    return c;
  }
};

double peakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

//! one bond's curves: smooth values over five orders of magnitude, both signs
Eigen::ArrayXXd bondCurves(Eigen::Index bond, Eigen::Index width) {
  Eigen::ArrayXXd block(energies, width);
  for (Eigen::Index j = 0; j < width; ++j) {
    const double scale = std::pow(10.0, static_cast<double>((bond + j) % 5) - 3.0);
    for (Eigen::Index i = 0; i < energies; ++i) {
      block(i, j) = scale * std::sin(0.013 * static_cast<double>(i * (j + 1)) + static_cast<double>(bond));
    }
  }
  return block;
}

//! the energy column, the average pair and every bond, in the bond-curve writer's order
//! (making the curves is not timed)
template <typename SetColumns>
void fillTable(benchmark::State& state, SetColumns&& set) {
  set(0, Eigen::ArrayXXd(Eigen::ArrayXd::LinSpaced(energies, -13.0, 27.0)));
  Eigen::Index column = 3;
  for (Eigen::Index bond = 0; bond < bonds; ++bond) {
    for (const Eigen::Index width : {Eigen::Index(2), 2 * pairsPerBond}) {
      state.PauseTiming();
      const Eigen::ArrayXXd block = bondCurves(bond, width);
      state.ResumeTiming();
      set(column, block);
      column += width;
    }
  }
  set(1, Eigen::ArrayXXd::Constant(energies, 2, 0.125));
}

void runCurveTable(benchmark::State& state, size_t heldBytes) {
  const boost::filesystem::path folder =
      boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("tervane-bench-%%%%");
  boost::filesystem::create_directories(folder);
  const double before = peakResidentMiB();
  size_t bytes = 0;
  for (auto _ : state) {
    CurveTable table((folder / "COOPCAR.tervane").string(), energies, columns, heldBytes);
    fillTable(state, [&](Eigen::Index first, const Eigen::ArrayXXd& block) { table.setColumns(first, block); });
    CountingBuffer sink;
    std::ostream out(&sink);
    table.write(out, 5);
    bytes = sink.count;
  }
  state.counters["peak_rss_growth_MiB"] = peakResidentMiB() - before;
  state.counters["text_MB"] = static_cast<double>(bytes) / 1e6;
  boost::system::error_code ignored;
  boost::filesystem::remove_all(folder, ignored);
}

void BM_CurveTableSpooled(benchmark::State& state) { runCurveTable(state, CurveTable::defaultHeldBytes); }
BENCHMARK(BM_CurveTableSpooled)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CurveTableHeldWhole(benchmark::State& state) {
  runCurveTable(state, std::numeric_limits<size_t>::max());
}
BENCHMARK(BM_CurveTableHeldWhole)->Unit(benchmark::kMillisecond)->Iterations(1);

//! the earlier writer: the whole column-major table, each entry formatted for the width
//! and again for the text, row by row
void wholeColumnMajorTable(std::ostream& out, const Eigen::MatrixXd& table, int decimals) {
  std::vector<char> buffer(static_cast<size_t>(decimals) + 320);
  auto text = [&](double value) {
    return static_cast<size_t>(
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals).ptr -
        buffer.data());
  };
  size_t width = 0;
  for (Eigen::Index i = 0; i < table.rows(); ++i)
    for (Eigen::Index j = 0; j < table.cols(); ++j) width = std::max(width, text(table(i, j)));
  std::string line;
  for (Eigen::Index i = 0; i < table.rows(); ++i) {
    line.clear();
    if (i > 0) line += '\n';
    for (Eigen::Index j = 0; j < table.cols(); ++j) {
      const size_t length = text(table(i, j));
      if (j > 0) line += ' ';
      line.append(width - length, ' ');
      line.append(buffer.data(), length);
    }
    out << line;
  }
}

void BM_EarlierWholeColumnMajorTable(benchmark::State& state) {
  const double before = peakResidentMiB();
  size_t bytes = 0;
  for (auto _ : state) {
    Eigen::MatrixXd table = Eigen::MatrixXd::Zero(energies, columns);
    fillTable(state, [&](Eigen::Index first, const Eigen::ArrayXXd& block) {
      table.middleCols(first, block.cols()) = block.matrix();
    });
    CountingBuffer sink;
    std::ostream out(&sink);
    wholeColumnMajorTable(out, table, 5);
    bytes = sink.count;
  }
  state.counters["peak_rss_growth_MiB"] = peakResidentMiB() - before;
  state.counters["text_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_EarlierWholeColumnMajorTable)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

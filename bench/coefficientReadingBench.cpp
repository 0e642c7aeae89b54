// Reading and checking the band records of Quantum ESPRESSO wavefunction files,
// one file per thread as the k-point loop reads them: a view of the mapped file
// widened into the band's vector, one positioned read straight into the vector,
// and positioned reads through a buffer that the thread reuses, where the sum of
// squares of the check is taken while the bytes are in cache. The files are
// those of the GaAs perf case when it has been built (TERVANE_PERF_CASE, default
// /tmp/tervane-perf-case), else the small gaas_nosym fixture.

#include <benchmark/benchmark.h>
#include <omp.h>

#include <Eigen/Dense>
#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "IO/BinaryFile.h"
#include "IO/FortranRecordFile.h"
#include "IO/readerValueChecks.h"

namespace {

// Records 0-3 of a file of version 6 and later are its header and Miller indices.
constexpr std::uint64_t firstBandRecord = 4;

std::vector<std::string> wavefunctionFiles() {
  const char* perfCase = std::getenv("TERVANE_PERF_CASE");
  boost::filesystem::path folder =
      boost::filesystem::path(perfCase != nullptr ? perfCase : "/tmp/tervane-perf-case") / "gaas16/gaas16.save";
  if (!boost::filesystem::is_directory(folder)) {
    folder = boost::filesystem::path(TERVANE_SOURCE_DIR) / "tests/data/qe/gaas_nosym/gaas_nosym.save";
  }
  std::vector<std::string> files;
  for (const auto& entry : boost::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("wfc", 0) == 0 && entry.path().extension() == ".dat") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

enum class Way { mapped = 1, direct = 0, staged = 2 };

// Every band of the file into vectors of its own, as a k-point holds them; the bytes read. Each
// thread keeps its vectors from file to file, as the memory of a thread's k-points is reused, so
// that the first touch of fresh memory is not what is measured.
std::uint64_t readBands(const std::string& name, Way way) {
  const BinaryFile::Access access = way == Way::mapped ? BinaryFile::Access::memoryMapped : BinaryFile::Access::buffered;
  FortranRecordFile file(std::make_unique<BinaryFile>(name, access), 4, ByteOrder::native);
  const std::uint64_t records = [&] {
    std::uint64_t count = firstBandRecord;
    while (file.getFile().contains(file.getPayloadOffset(count - 1) + file.getPayloadLength(count - 1) + 4, 4)) {
      ++count;
    }
    return count;
  }();
  static thread_local std::vector<Eigen::VectorXcd> bands;
  bands.resize(records - firstBandRecord);
  std::uint64_t bytes = 0;
  for (std::uint64_t r = firstBandRecord; r < records; ++r) {
    const std::uint64_t length = file.getPayloadLength(r);
    Eigen::VectorXcd& band = bands[r - firstBandRecord];
    band.resize(static_cast<Eigen::Index>(length / 16));
    const std::size_t count = length / 16;
    double squares = 0.0;
    if (way == Way::staged) {
      thread_local std::vector<std::complex<double>> staging(8192);
      for (std::size_t first = 0; first < count; first += staging.size()) {
        const std::size_t part = std::min(staging.size(), count - first);
        file.readPayload(r, 16 * first, 16 * part, reinterpret_cast<char*>(staging.data()));
        squares += readerValueChecks::sumOfSquaresInAnyOrder(reinterpret_cast<const double*>(staging.data()), 2 * part);
        std::copy(staging.begin(), staging.begin() + static_cast<std::ptrdiff_t>(part), band.data() + first);
      }
    } else {
      if (way == Way::mapped) {
        file.getRecord(r).getComplexFromDoublePairs(0, count, band.data());
      } else {
        file.readPayload(r, 0, length, reinterpret_cast<char*>(band.data()));
      }
      squares = readerValueChecks::sumOfSquaresInAnyOrder(reinterpret_cast<const double*>(band.data()), 2 * count);
    }
    benchmark::DoNotOptimize(squares);
    bytes += length;
  }
  benchmark::DoNotOptimize(bands.back().data());
  return bytes;
}

void BM_ReadBandRecordsFilePerThread(benchmark::State& state) {
  const Way way = static_cast<Way>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  const std::vector<std::string> files = wavefunctionFiles();
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    std::uint64_t sum = 0;
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads) reduction(+ : sum)
    for (long f = 0; f < static_cast<long>(files.size()); ++f) sum += readBands(files[static_cast<std::size_t>(f)], way);
    bytes += sum;
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  const char* names[] = {"positioned reads into the vector", "memory-mapped", "positioned reads through a buffer"};
  state.SetLabel(std::string(names[state.range(0)]) + ", " +
                 std::to_string(files.size()) + " files");
}
BENCHMARK(BM_ReadBandRecordsFilePerThread)
    ->ArgsProduct({{1, 0, 2}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

// Building ABINIT's table of a re-smearing (occopt 7, tsmear 0.01 Ha), once per run that reads
// one: at tphysel ten times tsmear every one of the 12001 points sums all 12001 terms of the
// convolution, at a tenth of it some 6000, at 3e-5 of it a handful. Each iteration builds a new
// table (tsmear moved by one unit in the last place, so the tables kept are not reused).

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "IO/ABINITSmearingTable.h"

namespace {

void reSmearingTable(benchmark::State& state) {
  const double ratio = static_cast<double>(state.range(0)) * 1e-5;
  double tsmear = 0.01;
  for (auto _ : state) {
    tsmear = std::nextafter(tsmear, 1.0);
    const auto table = ABINITSmearingTable::reSmearing(7, tsmear, ratio * tsmear);
    benchmark::DoNotOptimize(table->occupation(0.0));
  }
  state.SetLabel("tphysel / tsmear = " + std::to_string(ratio));
}

}  // namespace

// tphysel / tsmear of 10, 0.1 and 3e-5
BENCHMARK(reSmearingTable)->Arg(1000000)->Arg(10000)->Arg(3)->Unit(benchmark::kMillisecond);

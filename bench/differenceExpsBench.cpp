// The exps of a re-smeared smearing table's terms alone, as its side-by-side sums ask for them:
// eight points per vector, a window of 64 nodes at a time, at the arguments of si_metal_tphysel
// (points within 30.4 widths of Fermi-Dirac, nodes t_k tsmear / tphysel, t_k = k / 600, |k| <=
// 6000, tphysel 15 tsmear). This is most of the table's time, measured apart from its sums, where
// a change to it shows more clearly on a busy machine than in the whole table. The items are
// nodes of eight terms; "left" is the share of the terms left to the library's exp.
// On the shared, busy machine, one thread: 6.7 ns of processor time per node with the exps
// alone, 9 ns with each term's Fermi-Dirac delta as the table takes it; 2.34% of the terms left
// to the library. The same loop with every term decided by the split product (a deciding band
// of 0.49999 units, for the measurement only: it would not give the library's double) took about
// 2.5 ns per node less: the one term in 43 left to the library takes about a quarter of the
// time. With a product in place of the division (values unlike the table's, for the
// measurement only) it took as long as with it. With fewer operations per decided term and the
// terms left to the library listed without a branch per mask: 5.3-5.6 ns per node with the
// exps alone against 8.2-8.3 before, 7.6-8.0 against 10.4-10.5 with each term's delta (the same
// machine, load about 10 on 8 cores, runs alternated).

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "math/differenceExps.h"

namespace {

void differenceExpsOfTable(benchmark::State& state) {
  const bool withTerms = state.range(0) != 0;
  constexpr std::size_t lanes = DifferenceExps::lanes;
  constexpr int halfNodes = 6000;
  constexpr std::size_t window = 64;
  const double scale = 1.0 / 15.0;
  std::vector<double> p(2 * halfNodes + 1);
  for (int k = -halfNodes; k <= halfNodes; ++k) p[static_cast<std::size_t>(k + halfNodes)] = k / 600.0 * scale;
  const DifferenceExps exps(p);
  // eight neighbouring points of the table (0.00507 apart) per group, the groups spread over it
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> where(-30.4, 30.4);
  constexpr std::size_t groups = 16;
  std::vector<std::array<double, lanes>> xs(groups);
  std::vector<std::array<SplitExp, lanes>> splits(groups);
  for (std::size_t g = 0; g < groups; ++g) {
    const double first = where(random);
    for (std::size_t j = 0; j < lanes; ++j) {
      xs[g][j] = first + static_cast<double>(j) * (30.4 / 6000.0);
      splits[g][j] = splitExp(xs[g][j]);
    }
  }
  std::vector<double> out(p.size() * lanes), value(p.size() * lanes), smearing(p.size(), 0.25);
  std::size_t left = 0, nodes = 0;
  for (auto _ : state) {
    for (std::size_t g = 0; g < groups; ++g) {
      for (std::size_t begin = 0; begin + window <= p.size(); begin += window) {
        if (withTerms) {
          double* v = value.data();
          const double* s = smearing.data();
          left += exps.evaluateLanes(xs[g].data(), splits[g].data(), begin, begin + window, out.data(),
                                     [=](std::size_t k, std::size_t j, double e) {
                                       v[k * lanes + j] = e / ((1.0 + e) * (1.0 + e)) * s[k];
                                     });
        } else {
          left += exps.evaluateLanes(xs[g].data(), splits[g].data(), begin, begin + window, out.data(),
                                     [](std::size_t, std::size_t, double) {});
        }
        nodes += window;
      }
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(value.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(nodes));
  state.counters["left"] = static_cast<double>(left) / static_cast<double>(nodes * lanes);
  state.SetLabel(withTerms ? "with Fermi-Dirac's delta" : "exps alone");
}

}  // namespace

BENCHMARK(differenceExpsOfTable)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Building ABINIT's table of a re-smearing (occopt 7), once per run that reads one. Each of the
// 12001 points sums up to 12001 terms of the convolution, of which it evaluates only those that
// can change its doubles: at tphysel 15 times tsmear (the run si_metal_tphysel) and ten times
// it, about 7200 of them, where the Gaussian is not below the doubles' reach; at a tenth of it
// about 4700, within some 40 widths of Fermi-Dirac; at 3e-5 of it a handful. Each iteration
// builds a new table (tsmear or tphysel moved by one unit in the last place, so the tables kept
// are not reused).
// Before the sum left out the terms below a double's reach, a table at tphysel 15 times tsmear
// took 1011 ms of processor time on one thread, after it 665 ms (10.7e9 instructions before,
// 7.1e9 after); the exps of the terms it must evaluate were most of what was left. With each exp
// taken from one split exp per point and per node, the library called for one term in 32 only,
// it took 95 ms (least of several runs on one thread, where the earlier code took 508 ms on the
// same, shared, machine; 10 and 0.1 times tsmear: 108 and 97 ms against 496 and 321 ms; 3e-5
// times: 4.4 against 3.6 ms). What is left is mostly each sum's additions one after the other,
// which no reordering may speed up. The run's table: 98, 67 and 44 ms on 1, 2 and 8 threads.
// Summing eight neighbouring points side by side (one per vector lane, each in its own order),
// with each term's Fermi-Dirac delta taken in the loop that finds its exp, took the run's table
// from 227-277 ms to 138-178 ms on one thread and from 114-123 ms to 80-84 ms on two (taskset to
// two cores, the same busy machine, runs alternated). The division per term, e / (1 + e)^2, is
// not what is left: with a reciprocal estimate times e in its place (values within 2^-14 of the
// table's, so that each point sums as many terms) the table takes as long; a product in place of
// the whole quotient made it faster only by changing the terms, and with them how many a point
// sums. A quotient without the division, correctly rounded from Newton steps on the reciprocal
// and checked by its exact remainder, was slower than the division on this processor. What is
// left is the exps (differenceExpsBench.cpp): the split product decides all but one term in 43,
// and those, about 2.05 million per table, left to the library, take about a quarter of its time
// (with every term decided, for the measurement only, 96-117 ms against 128-151 on one thread);
// gathering them into one list per 64 nodes instead of a mask per 8 nodes changed nothing. The
// rest is each point's 7200 or so terms, which its doubles need. Building the table on a thread
// of its own beside the reading gains nothing either: the reader asks for it 4-7 ms after the
// _WFK header gives tsmear and tphysel (and at two threads it then took 116-122 ms instead of
// about 80). The run's table on the same machine, busier than before (other builds and tests
// beside it): 128-141 ms at best and 150-195 ms typically on one thread, 78-87 ms at best and
// 118-138 ms typically on two.
// Three changes then took the table's time down by a fifth without changing a bit of it: the
// terms above each point's peak, added as soon as they are found, are kept for 64 nodes at a
// time only (the terms below the peak, which wait for the sum to start below them, are kept
// whole), so that a group's scratch stays in the caches instead of streaming some 1.4 MiB per
// group; a node whose 1 + e rounds to 1 in every lane, far below the peak, takes Fermi-Dirac's
// delta e / (1 + e)^2 as e itself, without the division; and the split exps of the nodes and of
// each group's points are made eight at a time in vector lanes (25 ns a split instead of 160).
// On the same machine, busier than ever (load 5 to 7.7 on 8 cores, runs alternated, least of 12
// runs on one thread, medians of 4 on two): one thread 132 ms before against 108 after at load 5,
// 144 against 131 at load 7.7; two threads 75-80 against 58-67 at load 5, 106 against 80 at 7.7.
// What is left is the exps (each term's decision and the one in 43 left to the library, about a
// seventh of the table now) and the division where 1 + e is not 1. The run (tervane in
// si_metal_tphysel) starts the table on a thread of its own once the _WFK header gives tsmear
// and tphysel, 3-5 ms before the occupation checks ask for it, and those finish it on the
// run's threads but one: from the header to the finished table, median 97 ms before and 87
// after, in ten runs of each alternated at load 7.5 (least 92 and 79).
// Each node's Fermi-Dirac delta is then kept in place of its two terms, which are multiplied
// where they are added (the same doubles, half the scratch and half its stores): the run's table
// from 120-136 ms to 100-102 on one thread and from 62-69 ms to 51-54 on two (medians of five,
// runs alternated, load about 3). A thread started ahead now makes every summing thread's scratch
// on its own heap, where the sums' fresh memory took about a millisecond and the run's heap some
// six. Deciding the exps left to the library (one in 43) from their two candidate doubles
// instead, where both would add to the same sums, was slower: the library's exps fell from a
// seventh of the table's time to under a hundredth, but the table took 250 ms instead of 100 on
// one thread (each candidate's delta, its division and the bookkeeping cost more than the exp).
// Three changes then took the table's processor time down by some 30% on one thread, every
// double of it as before: each decided exp takes fewer operations (its products fused, the
// rounding of x - p found in three additions where |x| >= |p|, the test of |x - p| made once
// per group where it holds for every term); the terms left to the library are listed from their
// masks without a branch per mask (positions packed in a vector where the processor has
// AVX-512 VBMI2), so that a branch the processor cannot foresee ends each list of 64 nodes
// instead of each mask of 8, and their exps run one after another; and the terms above each
// point's peak are divided in the loop that adds them, the magnitudes met below it added in
// the loop that divides, so that the divisions overlap with the additions' waits (every node is
// divided now, also where 1 + e is 1 and the quotient is e itself, which spares those loops a
// test per node). The run's
// table (medians of three, three runs of each alternated, a test suite running on four other
// cores): 102 ms before against 71.5-71.8 after on one thread, 51.6-53.1 against 36.5-36.9 on
// two. The exps alone (differenceExpsBench): 8.2 ns per node before, 5.3-5.6 after (a portable
// build, without fused multiply-adds: 9.4-9.8 against 8.1-8.6). The splits of the exps scaled
// by their powers of two, which spare the scaling of each term, and unrolling the nodes' loop
// by two gained nothing measurable; nor did taking each node's division in the loop that finds
// its exp (the division unit then holds up that loop's arithmetic).

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <memory>

#include "IO/ABINITSmearingTable.h"

namespace {

void reSmearingTable(benchmark::State& state) {
  const double ratio = static_cast<double>(state.range(0)) * 1e-5;
  // carried over from one run of the benchmark to the next, so that a repetition does not meet
  // the tables kept from the one before
  static double tsmear = 0.01;
  for (auto _ : state) {
    tsmear = std::nextafter(tsmear, 1.0);
    const auto table = ABINITSmearingTable::reSmearing(7, tsmear, ratio * tsmear);
    benchmark::DoNotOptimize(table->occupation(0.0));
  }
  state.SetLabel("tphysel / tsmear = " + std::to_string(ratio));
}

}  // namespace

// tphysel / tsmear of 15, 10, 0.1 and 3e-5
BENCHMARK(reSmearingTable)->Arg(1500000)->Arg(1000000)->Arg(10000)->Arg(3)->Unit(benchmark::kMillisecond);

namespace {
// The table of si_metal_tphysel (tsmear 0.002 Ha, tphysel 0.03 Ha, as its _WFK holds them) on
// the given number of threads, tphysel moved by a unit in the last place per iteration.
void reSmearingTableOfRun(benchmark::State& state) {
  const int threads = omp_get_max_threads();
  omp_set_num_threads(static_cast<int>(state.range(0)));
  static double tphysel = 0.03;
  for (auto _ : state) {
    tphysel = std::nextafter(tphysel, 1.0);
    const auto table = ABINITSmearingTable::reSmearing(7, 0.002, tphysel);
    benchmark::DoNotOptimize(table->occupation(0.0));
  }
  omp_set_num_threads(threads);
}
}  // namespace

BENCHMARK(reSmearingTableOfRun)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

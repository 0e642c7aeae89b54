#include "utils/startingProcessors.h"

#include <gtest/gtest.h>

#include <sched.h>

namespace {

//! the processors the calling thread may run on
cpu_set_t ownSet() {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
  return set;
}

// As OpenMP binds the first thread to its first place (OMP_PROC_BIND, OMP_PLACES): the
// count stays that of the set the process started with, and binding back restores it.
TEST(ProcessorsAtStart, StayTheStartingSetWhenTheThreadIsBoundToOneProcessorAndAreBoundBackTo) {
  cpu_set_t starting = ownSet();
  ASSERT_EQ(processorsAtStart(), CPU_COUNT(&starting));

  int first = 0;
  while (!CPU_ISSET(first, &starting)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  cpu_set_t bound = ownSet();
  EXPECT_EQ(CPU_COUNT(&bound), 1);
  EXPECT_EQ(processorsAtStart(), CPU_COUNT(&starting));

  EXPECT_TRUE(bindToProcessorsAtStart());
  cpu_set_t restored = ownSet();
  EXPECT_TRUE(CPU_EQUAL(&restored, &starting));
  // whatever happened above, the test program goes on as it started
  sched_setaffinity(0, sizeof(starting), &starting);
}

}  // namespace

// Blocks of shared result files handed over by work items that finish in any order
// come out in item order, as soon as every earlier item is in, with a bounded amount
// of text waiting in between.

#include "IO/orderedResultBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "IO/runLogCapture.h"
#include "support/runTervane.h"

namespace {

const std::string first = "ordered-first.tervane";
const std::string second = "ordered-second.tervane";

//! item's blocks: a line for each of the two files
std::vector<ResultFileBlock> blocksOf(std::size_t item) {
  const std::string line = "item " + std::to_string(item) + "\n";
  return {ResultFileBlock{first, "first " + line, "could not open " + first, "could not write to " + first},
          ResultFileBlock{second, "second " + line, "could not open " + second, "could not write to " + second}};
}

//! what a file holds after items 0 .. items - 1 were written in order
std::string inOrder(const std::string& prefix, std::size_t items) {
  std::string text;
  for (std::size_t item = 0; item < items; ++item) text += prefix + " item " + std::to_string(item) + "\n";
  return text;
}

class OrderedResultBlocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::remove(first.c_str());
    std::remove(second.c_str());
  }
};

struct HandOverOrder {
  std::string name;
  std::vector<std::size_t> items;
};

class OrderedHandOver : public OrderedResultBlocksTest, public ::testing::WithParamInterface<HandOverOrder> {};

// After every hand-over exactly the items before the first one missing are in the files.
TEST_P(OrderedHandOver, WritesEachItemOnceEveryEarlierItemIsIn) {
  const std::vector<std::size_t>& order = GetParam().items;
  OrderedResultBlocks blocks(order.size());
  std::vector<bool> in(order.size(), false);
  for (std::size_t item : order) {
    blocks.handOver(item, blocksOf(item));
    in[item] = true;
    const auto written = static_cast<std::size_t>(std::find(in.begin(), in.end(), false) - in.begin());
    EXPECT_EQ(blocks.nextItem(), written) << "after item " << item;
    EXPECT_EQ(readWholeFile(first), inOrder("first", written)) << "after item " << item;
    EXPECT_EQ(readWholeFile(second), inOrder("second", written)) << "after item " << item;
  }
  EXPECT_EQ(blocks.bytesWaiting(), 0u);
  EXPECT_NO_THROW(blocks.rethrowWriteFailure());
}

INSTANTIATE_TEST_SUITE_P(Orders, OrderedHandOver,
                         ::testing::Values(HandOverOrder{"InOrder", {0, 1, 2, 3, 4}},
                                           HandOverOrder{"Reversed", {4, 3, 2, 1, 0}},
                                           HandOverOrder{"Shuffled", {2, 0, 4, 1, 3}},
                                           HandOverOrder{"OneItem", {0}}),
                         [](const ::testing::TestParamInfo<HandOverOrder>& info) { return info.param.name; });

// Threads take items in order, as a dynamic schedule does; item 0 is slow, so the others
// finish ahead of it. With room for three items' text they wait instead of piling up,
// and nothing is lost or reordered.
TEST_F(OrderedResultBlocksTest, ThreadsFinishingAheadWaitWhileTheWaitingTextIsFull) {
  const std::size_t items = 60;
  const std::size_t itemBytes = blocksOf(10).front().text.size() + blocksOf(10).back().text.size();
  const std::size_t room = 3 * itemBytes;
  OrderedResultBlocks blocks(items, room);
  std::atomic<std::size_t> nextToStart(0);
  std::atomic<std::size_t> mostWaiting(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (std::size_t item = nextToStart++; item < items; item = nextToStart++) {
        if (item == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        blocks.handOver(item, blocksOf(item));
        std::size_t seen = blocks.bytesWaiting();
        std::size_t most = mostWaiting.load();
        while (seen > most && !mostWaiting.compare_exchange_weak(most, seen)) {
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(readWholeFile(first), inOrder("first", items));
  EXPECT_EQ(readWholeFile(second), inOrder("second", items));
  EXPECT_LE(mostWaiting.load(), room);
  EXPECT_EQ(blocks.nextItem(), items);
}

// An item that failed ends the writing: the run fails with it, and the items after it
// neither reach the files nor wait in memory.
TEST_F(OrderedResultBlocksTest, FailedItemStopsTheWritingAndDropsWhatWaits) {
  OrderedResultBlocks blocks(4);
  blocks.handOver(0, blocksOf(0));
  blocks.handOver(2, blocksOf(2));
  blocks.handOver(1, blocksOf(1), true);
  blocks.handOver(3, blocksOf(3));
  EXPECT_EQ(readWholeFile(first), inOrder("first", 1));
  EXPECT_EQ(blocks.bytesWaiting(), 0u);
  EXPECT_NO_THROW(blocks.rethrowWriteFailure());
}

// A block that cannot be written gets its "ERROR: " line at once; the hand-over does not
// throw inside the threads, the caller raises the failure afterwards.
TEST_F(OrderedResultBlocksTest, UnwritableBlockIsReportedAfterTheLoop) {
  RunLogCapture log;
  OrderedResultBlocks blocks(3);
  blocks.handOver(0, blocksOf(0));
  EXPECT_NO_THROW(blocks.handOver(
      1, {ResultFileBlock{"no-such-folder/m.tervane", "text\n", "could not open no-such-folder/m.tervane",
                          "could not write to no-such-folder/m.tervane"}}));
  blocks.handOver(2, blocksOf(2));
  try {
    blocks.rethrowWriteFailure();
    ADD_FAILURE() << "expected an error";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "could not open no-such-folder/m.tervane");
  }
  EXPECT_NE(log.text().find("ERROR: could not open no-such-folder/m.tervane\n"), std::string::npos) << log.text();
  EXPECT_EQ(readWholeFile(first), inOrder("first", 1));
}

TEST_F(OrderedResultBlocksTest, ItemHandedOverTwiceIsAProgrammingError) {
  OrderedResultBlocks blocks(2);
  blocks.handOver(0, blocksOf(0));
  blocks.handOver(0, blocksOf(0));
  EXPECT_THROW(blocks.rethrowWriteFailure(), std::logic_error);
  EXPECT_EQ(readWholeFile(first), inOrder("first", 1));
}

}  // namespace

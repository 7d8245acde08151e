// The fork-join pool: each run calls the task once per worker index, on distinct threads,
// and returns only after every call has finished.
#include "foundation/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(ThreadPool, EveryRunCallsEachWorkerOnceAndWaitsForAll) {
  for (int size : {1, 2, 3, 8}) {
    SCOPED_TRACE(size);
    ThreadPool pool(size);
    EXPECT_EQ(pool.size(), size);
    std::vector<int> calls(static_cast<std::size_t>(size), 0);
    std::vector<std::thread::id> ids(static_cast<std::size_t>(size));
    // Many short runs in a row: a worker that missed a start or finished late would leave a
    // count behind.
    for (int run = 0; run < 2000; ++run) {
      auto task = [&](int w) {
        ++calls[w];
        ids[w] = std::this_thread::get_id();
      };
      pool.run(task);
      for (int w = 0; w < size; ++w) ASSERT_EQ(calls[w], run + 1) << "worker " << w;
    }
    EXPECT_EQ(ids[0], std::this_thread::get_id());
    EXPECT_EQ(std::set<std::thread::id>(ids.begin(), ids.end()).size(),
              static_cast<std::size_t>(size));
  }
}

TEST(ThreadPool, WorkersRunAtTheSameTime) {
  // Every worker waits until all have arrived: this only ends if they run concurrently.
  ThreadPool pool(4);
  std::atomic<int> arrived{0};
  auto task = [&](int) {
    arrived.fetch_add(1);
    while (arrived.load() < 4) std::this_thread::yield();
  };
  pool.run(task);
  EXPECT_EQ(arrived.load(), 4);
}

TEST(ThreadPool, RunHereMakesTheSameCallsInOrderOnTheCallingThread) {
  std::vector<int> order;
  const std::thread::id caller = std::this_thread::get_id();
  auto task = [&](int w) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    order.push_back(w);
  };
  ThreadPool::runHere(task, 5);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(ThreadPool, SizeBelowOneMeansOneAndCoresAreCounted) {
  ThreadPool pool(0);
  EXPECT_EQ(pool.size(), 1);
  EXPECT_GE(availableCores(), 1);
}

}  // namespace

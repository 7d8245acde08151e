// A small persistent pool of threads with a fork-join step: every call of run() hands one task
// to each thread, with a fixed worker index, and returns when all of them have finished.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class ThreadPool {
 public:
  // `threads` >= 1 workers in all: the calling thread is worker 0, and threads - 1 others are
  // started here and wait for work until the pool is destroyed. Waiting threads spin for a
  // short while before they sleep, unless there are more threads than available cores. A thread
  // that cannot be started throws std::system_error, after the others have ended.
  explicit ThreadPool(int threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  int size() const { return size_; }

  // Calls task(w) once for every worker index w = 0 .. size() - 1, w = 0 on the calling thread,
  // and returns when every call has returned. Which work a worker does is for the task to fix
  // from w; nothing here depends on the order in which the threads happen to run. The task must
  // not throw and must not end the process. Only one thread may call run() at a time.
  template <class Task>
  void run(Task& task) {
    runRaw(&invoke<Task>, &task);
  }

  // The same calls, all on the calling thread in increasing w: the division of the work, and
  // so every result, is the one run() gives; for work too small to be worth waking the pool.
  template <class Task>
  static void runHere(Task& task, int size) {
    for (int w = 0; w < size; ++w) task(w);
  }

 private:
  using Function = void (*)(void* context, int worker);
  template <class Task>
  static void invoke(void* context, int worker) {
    (*static_cast<Task*>(context))(worker);
  }
  void runRaw(Function function, void* context);
  void workerLoop(int worker);
  void stopAll();

  int size_;
  int spins_;  // checks of a flag before a waiting thread sleeps
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  // Counts the run() calls; a change tells the workers to start. Changed under mutex_.
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<int> pending_{0};  // workers other than 0 still busy with the current task
  bool stop_ = false;            // under mutex_
  Function function_ = nullptr;  // published by the change of generation_
  void* context_ = nullptr;
};

// The number of processors this process may run on (its CPU affinity mask), at least 1.
int availableCores();

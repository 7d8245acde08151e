// A small persistent pool of threads with a fork-join step: every call of run() hands one task
// to each thread, with a fixed worker index, and returns when all of them have finished.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class ThreadPool {
 public:
  // `threads` >= 1 workers in all: the calling thread is worker 0, and threads - 1 others are
  // started here and wait for work until the pool is destroyed.
  explicit ThreadPool(int threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  int size() const { return size_; }

  // Calls task(w) once for every worker index w = 0 .. size() - 1, w = 0 on the calling thread,
  // and returns when every call has returned. Which work a worker does is for the task to fix
  // from w; nothing here depends on the order in which the threads happen to run. The task must
  // not throw and must not end the process.
  template <class Task>
  void run(Task& task) {
    runRaw(&invoke<Task>, &task);
  }

 private:
  using Function = void (*)(void* context, int worker);
  template <class Task>
  static void invoke(void* context, int worker) {
    (*static_cast<Task*>(context))(worker);
  }
  void runRaw(Function function, void* context);
  void workerLoop(int worker);

  int size_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  std::uint64_t generation_ = 0;  // counts the run() calls; a change tells the workers to start
  int pending_ = 0;               // workers other than 0 still busy with the current task
  bool stop_ = false;
  Function function_ = nullptr;
  void* context_ = nullptr;
};

// The number of processors this process may run on (its CPU affinity mask), at least 1.
int availableCores();

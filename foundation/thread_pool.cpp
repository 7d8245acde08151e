// The fork-join pool: a generation counter starts the workers, a count of the busy ones tells
// the caller when they are done. Both are atomics that a waiting thread checks for a while
// before it sleeps on a condition variable; every change that a sleeper waits for is made or
// followed under the mutex, so no wake-up is lost.
#include "foundation/thread_pool.h"

#include <sched.h>

namespace {

constexpr int kSpins = 10000;

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

}  // namespace

ThreadPool::ThreadPool(int threads) : size_(threads < 1 ? 1 : threads) {
  spins_ = size_ > availableCores() ? 0 : kSpins;
  threads_.reserve(static_cast<std::size_t>(size_ - 1));
  try {
    for (int w = 1; w < size_; ++w) threads_.emplace_back(&ThreadPool::workerLoop, this, w);
  } catch (...) {
    stopAll();  // the threads that did start end before the failure goes on
    throw;
  }
}

ThreadPool::~ThreadPool() { stopAll(); }

void ThreadPool::stopAll() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  start_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void ThreadPool::runRaw(Function function, void* context) {
  if (size_ == 1) {
    function(context, 0);
    return;
  }
  function_ = function;
  context_ = context;
  pending_.store(size_ - 1, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    generation_.fetch_add(1, std::memory_order_release);
  }
  start_.notify_all();
  function(context, 0);
  for (int s = 0; s < spins_; ++s) {
    if (pending_.load(std::memory_order_acquire) == 0) return;
    relax();
  }
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return pending_.load(std::memory_order_acquire) == 0; });
}

void ThreadPool::workerLoop(int worker) {
  std::uint64_t seen = 0;
  for (;;) {
    bool started = false;
    for (int s = 0; s < spins_ && !started; ++s) {
      started = generation_.load(std::memory_order_acquire) != seen;
      if (!started) relax();
    }
    if (!started) {
      std::unique_lock<std::mutex> lock(mutex_);
      start_.wait(lock,
                  [&] { return stop_ || generation_.load(std::memory_order_acquire) != seen; });
      if (stop_) return;
    }
    seen = generation_.load(std::memory_order_acquire);
    function_(context_, worker);
    if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      // The caller may be asleep: wake it under the lock it checks the count with.
      std::lock_guard<std::mutex> lock(mutex_);
      done_.notify_one();
    }
  }
}

int availableCores() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof(mask), &mask) == 0) {
    const int count = CPU_COUNT(&mask);
    if (count > 0) return count;
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? static_cast<int>(hardware) : 1;
}

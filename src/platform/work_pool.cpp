/*
 * Runs the pieces of a parallel_for on the calling thread together with a fixed set of detached
 * workers. The caller publishes a Job under the pool's mutex, wakes the workers, claims pieces
 * itself and waits until the completed count reaches the total. One call at a time has the
 * workers; a call that finds them taken loops over its pieces alone.
 */
#include "norle/platform/work_pool.h"

#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "norle/platform/named_thread.h"

namespace norle::platform {
namespace {

// Segmenting recurses along the syntax tree: the default stack's size.
constexpr std::size_t kWorkerStackBytes = std::size_t{8} << 20;

// One parallel_for call: pieces are claimed one at a time.
struct Job {
  const std::function<void(std::size_t)>* work;
  std::size_t count;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> completed{0};
  std::mutex mutex;
  std::condition_variable all_done;

  void run_pieces() {
    // Each index goes to one thread. A worker that comes late gets an index of count or more and
    // never touches work, which may be gone by then.
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
      (*work)(i);
      if (completed.fetch_add(1) + 1 == count) {
        // Without the mutex the notification could fall between the waiter's check and its sleep,
        // and be lost.
        std::lock_guard lock(mutex);
        all_done.notify_all();
      }
    }
  }
};

class Pool {
 public:
  // The caller works too, hence one worker less: 4 usable CPUs give 3 workers.
  static Pool& get() {
    // Never destroyed: its workers outlive every caller.
    static Pool* pool = new Pool(pool_threads() - 1);
    return *pool;
  }

  void run(std::size_t count, const std::function<void(std::size_t)>& work) {
    std::unique_lock running(running_, std::try_to_lock);
    if (!running || workers_ == 0 || count < 2) {
      for (std::size_t i = 0; i < count; ++i) work(i);
      return;
    }
    // Shared, as a worker may still hold the job after this call returns.
    auto job = std::make_shared<Job>();
    job->work = &work;
    job->count = count;
    {
      std::lock_guard lock(mutex_);
      job_ = job;
      ++generation_;
    }
    wake_.notify_all();
    job->run_pieces();
    {
      std::unique_lock lock(job->mutex);
      job->all_done.wait(lock, [&] { return job->completed.load() == count; });
    }
    std::lock_guard lock(mutex_);
    job_.reset();
  }

 private:
  explicit Pool(std::size_t workers) {
    for (std::size_t i = 0; i < workers; ++i) {
      if (start_detached_thread("norle-pool", kWorkerStackBytes, [this] { serve(); }).ok()) {
        ++workers_;
      }
    }
  }

  void serve() {
    std::uint64_t seen = 0;
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock lock(mutex_);
        // The generation keeps a worker from taking up a job again while job_ is still set for its
        // last pieces.
        wake_.wait(lock, [&] { return job_ && generation_ != seen; });
        seen = generation_;
        job = job_;
      }
      job->run_pieces();
    }
  }

  std::size_t workers_ = 0;
  std::mutex running_;  // held by the call the workers serve
  std::mutex mutex_;
  std::condition_variable wake_;
  std::shared_ptr<Job> job_;
  std::uint64_t generation_ = 0;
};

}  // namespace

std::size_t pool_threads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<std::size_t>(count) : 1;
}

void parallel_for(std::size_t count, const std::function<void(std::size_t)>& work) {
  Pool::get().run(count, work);
}

}  // namespace norle::platform

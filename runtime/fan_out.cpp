#include "runtime/fan_out.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include "runtime/context.h"
#include "support/arena.h"

#if defined(__SANITIZE_THREAD__)
#define ORV_FAN_OUT_ON_THREADS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORV_FAN_OUT_ON_THREADS 1
#endif
#endif

namespace orv::runtime {
namespace {

std::atomic<uint64_t> tasks_started{0};

// The threads that run a fan-out's entries, the calling one included.
size_t Workers(size_t count) {
  size_t concurrency = static_cast<size_t>(std::max(tbb::this_task_arena::max_concurrency(), 1));
  return std::min(count, concurrency);
}

// The context of a task: ctx with a child arena of its own. The arena
// belongs to the calling thread, so children are made there, before the
// task that uses one starts.
Context TaskContext(const Context& ctx) {
  Context task_ctx = ctx;
  if (ctx.arena != nullptr) task_ctx.arena = ctx.arena->NewChild();
  return task_ctx;
}

}  // namespace

uint64_t TasksStarted() {
  return tasks_started.load(std::memory_order_relaxed);
}

void FanOutOnTasks(const Context& ctx, size_t count,
                   FunctionRef<void(size_t, const Context&)> step) {
  size_t workers = Workers(count);
  if (workers == 1) {
    for (size_t i = 0; i < count; ++i) step(i, ctx);
    return;
  }
  tasks_started.fetch_add(workers - 1, std::memory_order_relaxed);
  // Each worker takes the next entry until none is left; the results reach
  // the caller through the end of the wait below.
  std::atomic<size_t> next{0};
  auto drain = [&](const Context& worker_ctx) {
    for (size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
         i = next.fetch_add(1, std::memory_order_relaxed)) {
      step(i, worker_ctx);
    }
  };
#ifdef ORV_FAN_OUT_ON_THREADS
  // Under ThreadSanitizer the tasks run on plain threads: libtbb is not
  // instrumented, so the sanitizer cannot see the synchronisation inside it
  // and reports TBB's own task objects (and everything a task reads of what
  // its parent wrote) as races. With threads every hand-over is visible, and
  // what the sanitizer checks is the code above the fan-out: contexts,
  // arenas, slots and the error list.
  std::vector<std::exception_ptr> failures(workers);
  std::vector<std::thread> threads;
  threads.reserve(workers - 1);
  for (size_t w = 1; w < workers; ++w) {
    threads.emplace_back([&, w, task_ctx = TaskContext(ctx)] {
      try {
        drain(task_ctx);
      } catch (...) {
        failures[w] = std::current_exception();
      }
    });
  }
  try {
    drain(ctx);
  } catch (...) {
    failures[0] = std::current_exception();
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
#else
  tbb::task_group group;
  for (size_t w = 1; w < workers; ++w) {
    group.run([&drain, task_ctx = TaskContext(ctx)] { drain(task_ctx); });
  }
  try {
    drain(ctx);
  } catch (...) {
    group.wait();
    throw;
  }
  group.wait();
#endif
}

}  // namespace orv::runtime

#include "runtime/fan_out.h"

#include <atomic>
#include <exception>
#include <thread>
#include <vector>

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

#ifdef ORV_FAN_OUT_ON_THREADS
// Under ThreadSanitizer the tasks run on plain threads: libtbb is not
// instrumented, so the sanitizer cannot see the synchronisation inside it and
// reports TBB's own task objects (and everything a task reads of what its
// parent wrote) as races. With threads every hand-over is visible, and what
// the sanitizer checks is the code above the fan-out: contexts, arenas,
// slots and the error list.
void RunTasks(size_t first_task, size_t count, const std::vector<Context>& contexts,
              FunctionRef<void(size_t, const Context&)> step, const Context& ctx) {
  std::vector<std::exception_ptr> failures(count);
  std::vector<std::thread> threads;
  threads.reserve(count - first_task);
  for (size_t i = first_task; i < count; ++i) {
    threads.emplace_back([&, i] {
      try {
        step(i, contexts[i]);
      } catch (...) {
        failures[i] = std::current_exception();
      }
    });
  }
  if (first_task == 1) {
    try {
      step(0, ctx);
    } catch (...) {
      failures[0] = std::current_exception();
    }
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}
#endif

}  // namespace

uint64_t TasksStarted() {
  return tasks_started.load(std::memory_order_relaxed);
}

void FanOut(const Context& ctx, size_t count, FirstEntry first,
            FunctionRef<void(size_t, const Context&)> step) {
  if (count == 0) return;
  if (count == 1) {
    step(0, ctx);
    return;
  }
  size_t first_task = first == FirstEntry::kOnCallingThread ? 1 : 0;
  tasks_started.fetch_add(count - first_task, std::memory_order_relaxed);
  auto task_context = [&ctx] {
    Context task_ctx = ctx;
    // The arena belongs to the calling thread; children are made here, before
    // the task that uses one starts.
    if (ctx.arena != nullptr) task_ctx.arena = ctx.arena->NewChild();
    return task_ctx;
  };
#ifdef ORV_FAN_OUT_ON_THREADS
  std::vector<Context> contexts(count);
  for (size_t i = first_task; i < count; ++i) contexts[i] = task_context();
  RunTasks(first_task, count, contexts, step, ctx);
#else
  tbb::task_group group;
  for (size_t i = first_task; i < count; ++i) {
    group.run([step, i, task_ctx = task_context()] { step(i, task_ctx); });
  }
  if (first_task == 1) {
    try {
      step(0, ctx);
    } catch (...) {
      group.wait();
      throw;
    }
  }
  group.wait();
#endif
}

}  // namespace orv::runtime

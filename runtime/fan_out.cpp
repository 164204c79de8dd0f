#include "runtime/fan_out.h"

#include <atomic>

#include <oneapi/tbb/task_group.h>

#include "runtime/arena.h"
#include "runtime/context.h"

namespace orv::runtime {
namespace {

std::atomic<uint64_t> tasks_started{0};

}  // namespace

uint64_t TasksStarted() { return tasks_started.load(std::memory_order_relaxed); }

void FanOut(const Context& ctx, size_t count, FirstEntry first,
            FunctionRef<void(size_t, const Context&)> step) {
  if (count == 0) return;
  if (count == 1) {
    step(0, ctx);
    return;
  }
  tbb::task_group group;
  size_t first_task = first == FirstEntry::kOnCallingThread ? 1 : 0;
  tasks_started.fetch_add(count - first_task, std::memory_order_relaxed);
  for (size_t i = first_task; i < count; ++i) {
    Context task_ctx = ctx;
    // The arena belongs to the calling thread; children are made here, before
    // the task that uses one starts.
    if (ctx.arena != nullptr) task_ctx.arena = ctx.arena->NewChild();
    group.run([step, i, task_ctx] { step(i, task_ctx); });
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
}

}  // namespace orv::runtime

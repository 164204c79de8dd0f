#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/context.h"
#include "runtime/function_ref.h"

namespace orv::runtime {

// What the entries of a fan-out do, which decides whether other threads are
// worth their cost.
enum class Work {
  // Only this layer's own code: marshaling values already at hand
  // (introspection records, fields read off a model object). Nothing waits,
  // so another thread would only add the cost of a task.
  kSmall,
  // A resolver, which may block on I/O: the entries run concurrently.
  kMayBlock,
};

// FanOut's entries when they may go to other threads: inline all the same
// when the oneTBB concurrency is one.
void FanOutOnTasks(const Context& ctx, size_t count,
                   FunctionRef<void(size_t, const Context&)> step);

// Runs step(i, ctx_i), a void(size_t, const Context&), for every i below
// count and returns when all have finished.
//
// Inline, in index order on the calling thread with ctx itself, when there
// is nothing to gain from another thread: fewer than two entries, small work
// (unless the operation has field middleware, which is user code that may
// block like a resolver), or a process whose oneTBB concurrency is one (its
// tasks would all run on the waiting thread anyway).
//
// Otherwise the calling thread and up to concurrency - 1 oneTBB tasks (plain
// threads under ThreadSanitizer, which cannot see into the uninstrumented
// libtbb) each take the next entry not yet taken until none is left: a
// blocking entry holds up only its own worker, and a fan-out of any size
// costs a task, a child arena and a context copy per worker, not per entry.
// The calling thread runs its entries with ctx; every task gets a copy of
// ctx whose arena is a child arena of its own. Which entries share a thread
// and in what order they start is not fixed, so steps write their results
// into slots of their own.
//
// Steps should catch their own failures: on tasks, the first one that
// escapes is rethrown here once all workers have ended.
//
// The inline case is decided here, so that a list's loop calls its step
// directly.
template <class Step>
void FanOut(const Context& ctx, size_t count, Work work, Step&& step) {
  bool middleware = ctx.operation != nullptr && ctx.operation->field_middleware;
  if (count < 2 || (work == Work::kSmall && !middleware)) {
    for (size_t i = 0; i < count; ++i) step(i, ctx);
    return;
  }
  FanOutOnTasks(ctx, count, step);
}

// How many tasks FanOut has started since the process began (diagnostics).
uint64_t TasksStarted();

}  // namespace orv::runtime

#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/function_ref.h"

namespace orv::runtime {

struct Context;

// Whether the first entry of a fan-out runs on the calling thread (the
// delayed root fields) or gets a task of its own like the others (list
// elements).
enum class FirstEntry { kOnCallingThread, kAsTask };

// Runs step(i, ctx_i) for every i below count and returns when all have
// finished. No entries: nothing. One entry: on the calling thread, with ctx
// itself. Two or more: concurrent oneTBB tasks in one task_group, each with
// a copy of ctx whose arena is a child arena of its own (the calling thread
// keeps ctx's arena for an entry it runs itself); the waiting thread helps
// run the tasks (plain threads under ThreadSanitizer, which cannot see into
// the uninstrumented libtbb). Steps should catch their own failures: the first one that
// escapes is rethrown here once all tasks have ended.
void FanOut(const Context& ctx, size_t count, FirstEntry first,
            FunctionRef<void(size_t, const Context&)> step);

// How many tasks FanOut has started since the process began (diagnostics).
uint64_t TasksStarted();

}  // namespace orv::runtime

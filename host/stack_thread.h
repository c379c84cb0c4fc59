#pragma once
// Running one piece of work on a thread of its own with a chosen stack size, and waiting.

#include <cstddef>
#include <functional>
#include <string>

#include "result.h"

namespace flipledger {

// Runs `work` on a new thread named `name` (at most 15 characters) with a stack of
// `stack_bytes`, and waits for it. Fails when the thread cannot be created:
// "unable to create thread with NMiB stack: REASON (os error N)".
Result<void> run_on_own_thread(const std::string& name, std::size_t stack_bytes,
                               std::function<void()> work);

}  // namespace flipledger

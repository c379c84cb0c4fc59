#pragma once
// Running a call's work on a worker thread so that it always answers.

#include <functional>

#include <asio/any_io_executor.hpp>

#include "bridge/invocation.h"

namespace flipledger::bridge {

// A call's work; it answers through the Respond it is given.
using CallTask = std::function<void(const Respond& respond)>;

// Runs `task` here and now. Whatever the task throws stops there: it is logged, and the call is
// answered with the exception's text unless the task had answered it already. No exception
// leaves a task to end the program, and no call is left without an answer by one.
void run_call_task(const Respond& respond, const CallTask& task);

// Runs `task` as run_call_task does, on a thread of `executor`.
void post_call_task(const asio::any_io_executor& executor, Respond respond, CallTask task);

}  // namespace flipledger::bridge

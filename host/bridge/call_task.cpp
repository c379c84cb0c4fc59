#include "bridge/call_task.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "bridge/call_trace.h"

// After a standard header: asio picks its aligned allocator from macros the standard library
// defines, and a translation unit that saw asio first would free with a different function.
#include <asio/post.hpp>

namespace flipledger::bridge {

namespace {

// `respond` answers only when the task has not.
void answer_failure(const Respond& respond, const std::string& text) {
  std::fprintf(stderr, "flipledger: a call's task failed: %s\n", text.c_str());
  respond(Reply::error(text));
}

}  // namespace

void run_call_task(const Respond& respond, const CallTask& task) {
  call_trace::stamp(call_trace::Step::started);
  auto answered = std::make_shared<std::atomic<bool>>(false);
  const Respond once = [answered, respond](Reply reply) {
    if (answered->exchange(true)) return;
    call_trace::stamp(call_trace::Step::answered);
    respond(std::move(reply));
  };
  try {
    task(once);
  } catch (const std::exception& e) {
    answer_failure(once, e.what());
  } catch (...) {
    answer_failure(once, "the task ended with an unknown exception");
  }
}

void post_call_task(const asio::any_io_executor& executor, Respond respond, CallTask task) {
  asio::post(executor, [respond = std::move(respond), task = std::move(task)] { run_call_task(respond, task); });
}

}  // namespace flipledger::bridge

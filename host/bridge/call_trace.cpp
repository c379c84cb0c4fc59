#include "bridge/call_trace.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace flipledger::bridge::call_trace {

namespace {

constexpr unsigned kSteps = static_cast<unsigned>(Step::out) + 1;

// Written on the thread that takes a step, read on the main thread after `out`: the hops
// between them (posting to a worker, posting back) order the writes before the reads.
std::array<std::atomic<std::int64_t>, kSteps>& stamps() {
  static std::array<std::atomic<std::int64_t>, kSteps> all{};
  return all;
}

}  // namespace

bool enabled() {
  static const bool on = std::getenv("FLIPLEDGER_CALL_TRACE") != nullptr;
  return on;
}

void stamp(Step step) {
  if (!enabled()) return;
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  stamps()[static_cast<unsigned>(step)].store(std::chrono::nanoseconds(now).count(),
                                              std::memory_order_relaxed);
}

void report() {
  if (!enabled()) return;
  auto& all = stamps();
  const std::int64_t arrived = all[0].load(std::memory_order_relaxed);
  char line[256];
  int length = std::snprintf(line, sizeof line, "CALL-TRACE");
  for (unsigned step = 1; step < kSteps; ++step) {
    const std::int64_t at = all[step].load(std::memory_order_relaxed);
    if (at < arrived) return;  // a page load, a preflight or a refused call: not a whole call
    length += std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length), " %lld",
                            static_cast<long long>(at - arrived));
  }
  std::puts(line);
}

}  // namespace flipledger::bridge::call_trace

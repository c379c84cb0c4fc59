#include "stack_thread.h"

#include <pthread.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

namespace flipledger {

namespace {

struct ThreadStart {
  std::string name;
  std::function<void()> work;
};

void* thread_main(void* arg) {
  auto* start = static_cast<ThreadStart*>(arg);
  pthread_setname_np(pthread_self(), start->name.c_str());  // a name is only a debugging aid
  start->work();
  return nullptr;
}

Error creation_error(std::size_t stack_bytes, int code) {
  return Error{"unable to create thread with " + std::to_string(stack_bytes / (1024 * 1024)) +
               "MiB stack: " + std::strerror(code) + " (os error " + std::to_string(code) + ")"};
}

}  // namespace

Result<void> run_on_own_thread(const std::string& name, std::size_t stack_bytes,
                               std::function<void()> work) {
  // Windows takes a thread's stack size in 32 bits (winpthreads hands it to _beginthreadex), so
  // a larger one would quietly become the default; none is asked for that large on purpose.
  if (stack_bytes > std::numeric_limits<std::uint32_t>::max()) return creation_error(stack_bytes, EINVAL);
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return creation_error(stack_bytes, rc);
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  ThreadStart start{name.substr(0, 15), std::move(work)};
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, &start);
  pthread_attr_destroy(&attr);
  if (rc != 0) return creation_error(stack_bytes, rc);
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace flipledger

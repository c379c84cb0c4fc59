#include "folder_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <mutex>
#include <vector>

#include <asio/buffer.hpp>
#include <asio/posix/stream_descriptor.hpp>

namespace flipledger::platform {
namespace {

constexpr std::uint32_t kEvents =
    IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

// Shared with the pending read, which may complete after the watch is gone.
struct WatchState {
  WatchState(asio::any_io_executor executor, FolderWatch::Changed on_change)
      : descriptor(std::move(executor)), changed(std::move(on_change)) {}

  std::mutex mutex;  // the descriptor is used by the reader and by the destructor
  asio::posix::stream_descriptor descriptor;
  FolderWatch::Changed changed;
  bool stopped = false;
  alignas(inotify_event) std::array<char, 16 * 1024> buffer{};
};

// The names the events in `bytes` tell of; an empty name when events were lost.
std::vector<std::string> names_in(const char* bytes, std::size_t size) {
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at + sizeof(inotify_event) <= size) {
    inotify_event event;
    std::memcpy(&event, bytes + at, sizeof event);
    const std::size_t end = at + sizeof event + event.len;
    if (end > size) break;
    if (event.mask & IN_Q_OVERFLOW)
      names.emplace_back();
    else if (event.len > 0)
      names.emplace_back(bytes + at + sizeof event, ::strnlen(bytes + at + sizeof event, event.len));
    at = end;
  }
  return names;
}

void read_next(const std::shared_ptr<WatchState>& state) {
  state->descriptor.async_read_some(
      asio::buffer(state->buffer), [state](const std::error_code& error, std::size_t size) {
        std::vector<std::string> names;
        {
          std::lock_guard lock(state->mutex);
          if (state->stopped || error) return;
          names = names_in(state->buffer.data(), size);
        }
        // Told without the lock: the listener may end the watch.
        for (const std::string& name : names) state->changed(name);
        std::lock_guard lock(state->mutex);
        if (!state->stopped) read_next(state);
      });
}

class InotifyWatch final : public FolderWatch {
 public:
  explicit InotifyWatch(std::shared_ptr<WatchState> state) : state_(std::move(state)) {}
  ~InotifyWatch() override {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
    std::error_code ignored;
    state_->descriptor.close(ignored);  // ends the pending read with an error
  }

 private:
  std::shared_ptr<WatchState> state_;
};

}  // namespace

std::unique_ptr<FolderWatch> FolderWatch::start(const std::filesystem::path& folder,
                                                asio::any_io_executor executor, Changed changed) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return nullptr;
  if (::inotify_add_watch(fd, folder.c_str(), kEvents | IN_ONLYDIR) < 0) {
    ::close(fd);
    return nullptr;
  }
  auto state = std::make_shared<WatchState>(std::move(executor), std::move(changed));
  std::error_code error;
  state->descriptor.assign(fd, error);
  if (error) {
    ::close(fd);
    return nullptr;
  }
  {
    std::lock_guard lock(state->mutex);
    read_next(state);
  }
  return std::make_unique<InotifyWatch>(std::move(state));
}

}  // namespace flipledger::platform

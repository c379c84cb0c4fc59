#include "folder_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <asio/post.hpp>

namespace flipledger::platform {
namespace {

constexpr std::uint32_t kEvents =
    IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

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

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The watch reads on a thread of its own rather than on the executor: a read that waits for
// the next change would otherwise count as work the executor's pool never finishes, and the
// pool could not be drained at exit while a store is open. Only the telling runs there.
class InotifyWatch final : public FolderWatch {
 public:
  InotifyWatch(FileDescriptor inotify, FileDescriptor wake, asio::any_io_executor executor,
               Changed changed)
      : inotify_(std::move(inotify)), wake_(std::move(wake)) {
    thread_ = std::thread([this, executor = std::move(executor), changed = std::move(changed)] {
      read_until_stopped(executor, changed);
    });
  }

  ~InotifyWatch() override {
    const std::uint64_t one = 1;
    // An eventfd write of 1 cannot fail short of a counter at its maximum, which one stop never reaches.
    (void)!::write(wake_.get(), &one, sizeof one);
    thread_.join();
  }

 private:
  void read_until_stopped(const asio::any_io_executor& executor, const Changed& changed) {
    alignas(inotify_event) std::array<char, 16 * 1024> buffer{};
    std::array<pollfd, 2> watched{pollfd{inotify_.get(), POLLIN, 0}, pollfd{wake_.get(), POLLIN, 0}};
    for (;;) {
      if (::poll(watched.data(), watched.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (watched[1].revents != 0) return;
      if (watched[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
      if (!(watched[0].revents & POLLIN)) continue;
      const ssize_t size = ::read(inotify_.get(), buffer.data(), buffer.size());
      if (size < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return;
      }
      std::vector<std::string> names = names_in(buffer.data(), static_cast<std::size_t>(size));
      if (!names.empty())
        asio::post(executor, [changed, names = std::move(names)] {
          for (const std::string& name : names) changed(name);
        });
    }
  }

  FileDescriptor inotify_;
  FileDescriptor wake_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<FolderWatch> FolderWatch::start(const std::filesystem::path& folder,
                                                asio::any_io_executor executor, Changed changed) {
  FileDescriptor inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (inotify.get() < 0) return nullptr;
  if (::inotify_add_watch(inotify.get(), folder.c_str(), kEvents | IN_ONLYDIR) < 0) return nullptr;
  FileDescriptor wake(::eventfd(0, EFD_CLOEXEC));
  if (wake.get() < 0) return nullptr;
  try {
    return std::make_unique<InotifyWatch>(std::move(inotify), std::move(wake), std::move(executor),
                                          std::move(changed));
  } catch (const std::system_error&) {
    return nullptr;  // no thread to spare
  }
}

}  // namespace flipledger::platform

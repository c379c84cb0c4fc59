#include "folder_watch.h"

#include "file_descriptor.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <asio/post.hpp>

namespace flipledger::platform {
namespace {

constexpr std::uint32_t kEvents =
    IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

struct InotifyEvent {
  int wd;
  std::uint32_t mask;
  std::string name;
};

std::vector<InotifyEvent> events_in(const char* bytes, std::size_t size) {
  std::vector<InotifyEvent> events;
  std::size_t at = 0;
  while (at + sizeof(inotify_event) <= size) {
    inotify_event event;
    std::memcpy(&event, bytes + at, sizeof event);
    const std::size_t end = at + sizeof event + event.len;
    if (end > size) break;
    const char* name = bytes + at + sizeof event;
    events.push_back({event.wd, event.mask, std::string(name, ::strnlen(name, event.len))});
    at = end;
  }
  return events;
}

// Where one watch's tellings run and what they call.
struct Listener {
  asio::any_io_executor executor;
  FolderWatch::Changed changed;
};

// The one inotify instance of the process and the one thread that reads it, shared by every
// watch. An instance per watch would cost a thread each, a user's instances are few (128 by
// default), and closing one waits for the kernel's grace period, milliseconds a close.
// The kernel gives an instance one watch descriptor per folder, so watches of one folder share
// it: its events go to each of them, and it is given back when the last of them stops.
// The reader runs on a thread of its own rather than on an executor: a read that waits for the
// next change would otherwise count as work an executor's pool never finishes, and the pool
// could not be drained at exit while a store is open. Only the telling runs there.
class SharedInotify {
 public:
  // Nothing when the system has no instance or thread to spare.
  static std::shared_ptr<SharedInotify> get() {
    // Kept from the first watch to the exit rather than while watches are open: stores opened
    // and closed one after another would otherwise close the instance at every store's close.
    // Each watch holds it too, so a watch outliving this at exit keeps it until it stops.
    static std::mutex made_mutex;
    static std::shared_ptr<SharedInotify> made;
    std::lock_guard lock(made_mutex);
    if (made) return made;
    FileDescriptor inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (inotify.get() < 0) return nullptr;
    FileDescriptor wake(::eventfd(0, EFD_CLOEXEC));
    if (wake.get() < 0) return nullptr;
    try {
      made = std::make_shared<SharedInotify>(std::move(inotify), std::move(wake));
    } catch (const std::system_error&) {
      return nullptr;  // no thread to spare
    }
    return made;
  }

  SharedInotify(FileDescriptor inotify, FileDescriptor wake)
      : inotify_(std::move(inotify)), wake_(std::move(wake)), thread_([this] { read_until_stopped(); }) {}

  ~SharedInotify() {
    const std::uint64_t one = 1;
    // An eventfd write of 1 cannot fail short of a counter at its maximum, which one stop never reaches.
    (void)!::write(wake_.get(), &one, sizeof one);
    thread_.join();
  }

  SharedInotify(const SharedInotify&) = delete;
  SharedInotify& operator=(const SharedInotify&) = delete;

  // The watch descriptor `listener` now hears through; -1 when the folder cannot be watched.
  int add(const std::filesystem::path& folder, const Listener* listener) {
    // Under the lock, so that the last listener of the same folder cannot give the descriptor
    // back between the kernel's answer and this listener's joining it.
    std::lock_guard lock(mutex_);
    const int wd = ::inotify_add_watch(inotify_.get(), folder.c_str(), kEvents | IN_ONLYDIR);
    if (wd >= 0) listeners_[wd].push_back(listener);
    return wd;
  }

  // Once this returns, nothing more is handed to the listener's executor.
  void remove(int wd, const Listener* listener) {
    std::lock_guard lock(mutex_);
    const auto found = listeners_.find(wd);
    if (found == listeners_.end()) return;  // the folder went, and the kernel dropped its descriptor
    std::vector<const Listener*>& sharing = found->second;
    const auto it = std::find(sharing.begin(), sharing.end(), listener);
    if (it == sharing.end()) return;  // the number went, and came back for another folder
    sharing.erase(it);
    if (!sharing.empty()) return;
    // Fails only when the kernel dropped the descriptor itself (the folder went) and has not
    // said so yet; its word of that finds no listeners.
    (void)::inotify_rm_watch(inotify_.get(), wd);
    listeners_.erase(found);
  }

 private:
  void read_until_stopped() {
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
      tell(events_in(buffer.data(), static_cast<std::size_t>(size)));
    }
  }

  // Hands each listener the names of one read that concern it, in one telling; an empty name
  // when the queue overflowed, which every listener lost events to.
  void tell(const std::vector<InotifyEvent>& events) {
    std::unordered_map<const Listener*, std::vector<std::string>> names;
    // Held while handing over too, so that a listener's removal waits for a telling under way.
    std::lock_guard lock(mutex_);
    for (const InotifyEvent& event : events) {
      if (event.mask & IN_Q_OVERFLOW) {
        for (const auto& [wd, sharing] : listeners_)
          for (const Listener* listener : sharing) names[listener].emplace_back();
        continue;
      }
      const auto found = listeners_.find(event.wd);
      if (found == listeners_.end()) continue;
      if (event.mask & IN_IGNORED) {
        // The folder went; its listeners hear nothing more, and the number may come back for another.
        listeners_.erase(found);
        continue;
      }
      if (event.name.empty()) continue;
      for (const Listener* listener : found->second) names[listener].push_back(event.name);
    }
    for (auto& [listener, told] : names)
      asio::post(listener->executor, [changed = listener->changed, told = std::move(told)] {
        for (const std::string& name : told) changed(name);
      });
  }

  FileDescriptor inotify_;
  FileDescriptor wake_;
  std::mutex mutex_;
  std::unordered_map<int, std::vector<const Listener*>> listeners_;  // by watch descriptor
  std::thread thread_;  // last: it reads the members above from its start
};

class InotifyWatch final : public FolderWatch {
 public:
  InotifyWatch(std::shared_ptr<SharedInotify> inotify, Listener listener)
      : inotify_(std::move(inotify)), listener_(std::move(listener)) {}

  bool watch(const std::filesystem::path& folder) {
    wd_ = inotify_->add(folder, &listener_);
    return wd_ >= 0;
  }

  ~InotifyWatch() override {
    if (wd_ >= 0) inotify_->remove(wd_, &listener_);
  }

 private:
  std::shared_ptr<SharedInotify> inotify_;
  Listener listener_;
  int wd_ = -1;
};

}  // namespace

std::unique_ptr<FolderWatch> FolderWatch::start(const std::filesystem::path& folder,
                                                asio::any_io_executor executor, Changed changed) {
  std::shared_ptr<SharedInotify> inotify = SharedInotify::get();
  if (!inotify) return nullptr;
  auto watch = std::make_unique<InotifyWatch>(std::move(inotify), Listener{std::move(executor), std::move(changed)});
  if (!watch->watch(folder)) return nullptr;
  return watch;
}

}  // namespace flipledger::platform

#include "platform/folder_watch.h"

#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <asio/post.hpp>

#include "platform/owned_handle_win.h"
#include "platform/wide_text_win.h"

namespace flipledger::platform {
namespace {

constexpr DWORD kChanges =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_CREATION;

// What the system keeps of one folder's changes between two reads; more than fits is told as
// lost track (the empty name). A store's folder sees a few files change at a time, and every
// watch has a buffer of its own.
constexpr std::size_t kBufferBytes = 16 * 1024;

// The names of the records in `bytes`, as UTF-8; a record reaching past what was read ends them.
std::vector<std::string> names_in(const unsigned char* bytes, std::size_t size) {
  std::vector<std::string> names;
  constexpr std::size_t kHeader = offsetof(FILE_NOTIFY_INFORMATION, FileName);
  for (std::size_t at = 0; at + kHeader <= size;) {
    FILE_NOTIFY_INFORMATION record;
    std::memcpy(&record, bytes + at, kHeader);
    if (record.FileNameLength > size - at - kHeader) break;
    std::wstring name(record.FileNameLength / sizeof(wchar_t), L'\0');
    std::memcpy(name.data(), bytes + at + kHeader, name.size() * sizeof(wchar_t));
    if (!name.empty()) names.push_back(utf8_text(name));
    if (record.NextEntryOffset == 0) break;
    at += record.NextEntryOffset;
  }
  return names;
}

// Where one watch's tellings run and what they call.
struct Listener {
  asio::any_io_executor executor;
  FolderWatch::Changed changed;
};

// One watched folder: its handle, the read under way and the buffer the system writes into
// until that read's completion arrives.
struct Watched {
  OwnedHandle folder;
  std::optional<Listener> listener;  // none once the watch stopped
  bool reading = false;
  OVERLAPPED overlapped{};
  alignas(DWORD) unsigned char buffer[kBufferBytes];
};

// The one completion port of the process and the one thread that takes its completions, shared
// by every watch: a thread per watch would cost a thread for each store open. The reader runs on
// a thread of its own rather than on an executor: a wait for the next change would otherwise
// count as work an executor's pool never finishes. Only the telling runs there.
class SharedPort {
 public:
  // Nothing when the system has no port or thread to spare.
  static std::shared_ptr<SharedPort> get() {
    // Kept from the first watch to the exit, as stores are opened and closed one after another.
    // Each watch holds it too, so a watch outliving this at exit keeps it until it stops.
    static std::mutex made_mutex;
    static std::shared_ptr<SharedPort> made;
    std::lock_guard lock(made_mutex);
    if (made) return made;
    OwnedHandle port = owned(::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
    if (!port) return nullptr;
    try {
      made = std::make_shared<SharedPort>(std::move(port));
    } catch (const std::system_error&) {
      return nullptr;  // no thread to spare
    }
    return made;
  }

  explicit SharedPort(OwnedHandle port) : port_(std::move(port)), thread_([this] { read_until_stopped(); }) {}

  ~SharedPort() {
    // A completion without an OVERLAPPED is the stop; posting one fails only without memory,
    // and then the thread cannot be told at all.
    if (::PostQueuedCompletionStatus(port_.get(), 0, 0, nullptr)) thread_.join();
    else thread_.detach();
  }

  SharedPort(const SharedPort&) = delete;
  SharedPort& operator=(const SharedPort&) = delete;

  // Nothing when `folder` cannot be watched (missing, not a folder).
  std::unique_ptr<Watched> add(const std::filesystem::path& folder, Listener listener) {
    auto watched = std::make_unique<Watched>();
    // Shared for deleting too, so that a watched folder can still be renamed or removed.
    watched->folder = owned(::CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
    if (!watched->folder) return nullptr;
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(watched->folder.get(), &information) ||
        !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      return nullptr;
    if (!::CreateIoCompletionPort(watched->folder.get(), port_.get(), reinterpret_cast<ULONG_PTR>(watched.get()), 0))
      return nullptr;
    watched->listener = std::move(listener);
    std::lock_guard lock(mutex_);
    if (!read_next(*watched)) return nullptr;  // a read that failed to start leaves no completion
    return watched;
  }

  // Once this returns, nothing more is handed to the watch's executor and the system no longer
  // writes into its buffer.
  void remove(Watched& watched) {
    std::optional<Listener> gone;
    std::unique_lock lock(mutex_);
    gone = std::move(watched.listener);
    watched.listener.reset();
    if (!watched.reading) return;
    // Fails when the read completed already; its completion is on its way all the same.
    ::CancelIoEx(watched.folder.get(), &watched.overlapped);
    read_ended_.wait(lock, [&] { return !watched.reading; });
  }

 private:
  void read_until_stopped() {
    for (;;) {
      DWORD bytes = 0;
      ULONG_PTR key = 0;
      OVERLAPPED* overlapped = nullptr;
      const BOOL ok = ::GetQueuedCompletionStatus(port_.get(), &bytes, &key, &overlapped, INFINITE);
      if (!overlapped) return;  // the stop, or the port is gone
      completed(*reinterpret_cast<Watched*>(key), bytes, ok ? ERROR_SUCCESS : ::GetLastError());
    }
  }

  // Must be called under the lock.
  bool read_next(Watched& watched) {
    watched.overlapped = OVERLAPPED{};
    watched.reading = ::ReadDirectoryChangesW(watched.folder.get(), watched.buffer, sizeof watched.buffer, FALSE,
                                              kChanges, nullptr, &watched.overlapped, nullptr);
    return watched.reading;
  }

  // Hands the watch the names of one read, in one telling: the empty name when the system lost
  // track (its buffer overflowed). A folder that went, or can no longer be read, tells nothing more.
  void completed(Watched& watched, DWORD bytes, DWORD error) {
    // Held while handing over too, so that a watch's stop waits for a telling under way.
    std::lock_guard lock(mutex_);
    watched.reading = false;
    if (!watched.listener) {
      read_ended_.notify_all();
      return;
    }
    std::vector<std::string> names;
    if (error == ERROR_SUCCESS && bytes > 0) names = names_in(watched.buffer, std::min<std::size_t>(bytes, kBufferBytes));
    else if (error == ERROR_SUCCESS || error == ERROR_NOTIFY_ENUM_DIR) names.emplace_back();
    else return;
    if (!names.empty())
      asio::post(watched.listener->executor, [changed = watched.listener->changed, names = std::move(names)] {
        for (const std::string& name : names) changed(name);
      });
    read_next(watched);
  }

  OwnedHandle port_;
  std::mutex mutex_;
  std::condition_variable read_ended_;
  std::thread thread_;  // last: it reads the members above from its start
};

class DirectoryChangesWatch final : public FolderWatch {
 public:
  DirectoryChangesWatch(std::shared_ptr<SharedPort> port, std::unique_ptr<Watched> watched)
      : port_(std::move(port)), watched_(std::move(watched)) {}

  ~DirectoryChangesWatch() override { port_->remove(*watched_); }

 private:
  std::shared_ptr<SharedPort> port_;
  std::unique_ptr<Watched> watched_;
};

}  // namespace

std::unique_ptr<FolderWatch> FolderWatch::start(const std::filesystem::path& folder,
                                                asio::any_io_executor executor, Changed changed) {
  std::shared_ptr<SharedPort> port = SharedPort::get();
  if (!port) return nullptr;
  auto watched = port->add(folder, Listener{std::move(executor), std::move(changed)});
  if (!watched) return nullptr;
  return std::make_unique<DirectoryChangesWatch>(std::move(port), std::move(watched));
}

}  // namespace flipledger::platform

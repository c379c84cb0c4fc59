#pragma once
// Being told, without polling, when files in one folder change: written, created, removed, or
// renamed into or out of it (a sync tool's new copy renamed over the old one included).

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <asio/any_io_executor.hpp>

namespace flipledger::platform {

class FolderWatch {
 public:
  // Runs on `executor` with the name of a file in the folder that changed; one change may be
  // told several times. An empty name: the system lost track, anything may have changed.
  // A telling already handed to the executor may run after the watch is gone, so it must hold
  // what it uses. The executor must outlive the watch; waiting for changes is no work of its.
  using Changed = std::function<void(const std::string& name)>;

  // Nothing when the folder cannot be watched (missing, not a folder, the system's watches
  // used up).
  static std::unique_ptr<FolderWatch> start(const std::filesystem::path& folder,
                                            asio::any_io_executor executor, Changed changed);

  virtual ~FolderWatch() = default;
};

}  // namespace flipledger::platform

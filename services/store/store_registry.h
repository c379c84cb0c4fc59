#pragma once
// The stores open in this run, by the normalised absolute path of their file: at most one store
// per file, however its name was written ("inventory.json", "./inventory.json" and
// "x/../inventory.json" name one file). The registry holds its stores weakly, and a store leaves
// it as soon as its last holder (normally the host's handle table) lets go of it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "bridge/resource_table.h"
#include "store.h"

namespace flipledger::store {

class StoreRegistry {
 public:
  using Maker = std::function<std::shared_ptr<Store>(const std::filesystem::path& normalised)>;

  StoreRegistry();

  // The form of `path` the registry and its store use: absolute and lexically normal.
  static std::filesystem::path normalise(const std::filesystem::path& path);

  // The handle of the store open on `path`; when there is none, makes one with `make` (given
  // the normalised path) and hands it out through `table`. The registry lock is held
  // exclusively throughout, so two openings of one path end with one store and one handle.
  std::uint32_t open(const std::filesystem::path& path, bridge::ResourceTable& table,
                     const Maker& make);

  // The handle of the store open on `path`, if any; never opens one.
  std::optional<std::uint32_t> find(const std::filesystem::path& path,
                                    const bridge::ResourceTable& table) const;

  // The handle by which `store` is open, if it still is.
  std::optional<std::uint32_t> handle_of(const Store& store,
                                         const bridge::ResourceTable& table) const;

  // Every store still alive.
  std::vector<std::shared_ptr<Store>> open_stores() const;

  // How many files the registry holds a store for.
  std::size_t size() const;

 private:
  struct Entry {
    std::weak_ptr<Store> store;
    std::uint32_t handle = 0;
  };
  // Shared with the release hooks of the stores, which may outlive the registry.
  struct Entries {
    mutable std::shared_mutex mutex;
    std::map<std::filesystem::path, Entry> by_path;
  };

  std::shared_ptr<Entries> entries_;
};

}  // namespace flipledger::store

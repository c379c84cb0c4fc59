#pragma once
// The stores open in this run, by the resolved path of their file: at most one store per path.
// The registry holds its stores weakly, so a store is gone from it as soon as its last holder
// (normally the host's handle table) lets go of it.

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
  using Maker = std::function<std::shared_ptr<Store>()>;

  // The handle of the store open on `path`; when there is none, makes one with `make` and hands
  // it out through `table`. The registry lock is held exclusively throughout, so two openings
  // of one path end with one store and one handle.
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

 private:
  struct Entry {
    std::weak_ptr<Store> store;
    std::uint32_t handle = 0;
  };

  mutable std::shared_mutex mutex_;
  std::map<std::filesystem::path, Entry> entries_;
};

}  // namespace flipledger::store

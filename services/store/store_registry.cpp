#include "store_registry.h"

#include <mutex>

namespace flipledger::store {
namespace {

// Whether `handle` still names `store` in the table.
bool names(const bridge::ResourceTable& table, std::uint32_t handle, const Store& store,
           std::shared_ptr<bridge::Resource>& held) {
  held = table.get(handle);
  return held.get() == static_cast<const bridge::Resource*>(&store);
}

}  // namespace

// Shared pointers taken under the lock are declared before it: if one of them turns out to be
// the last holder, the store's release (a file write) runs after the lock is gone.

std::uint32_t StoreRegistry::open(const std::filesystem::path& path, bridge::ResourceTable& table,
                                  const Maker& make) {
  std::shared_ptr<Store> store;
  std::shared_ptr<bridge::Resource> held;
  std::unique_lock lock(mutex_);
  Entry& entry = entries_[path];
  store = entry.store.lock();
  if (store && names(table, entry.handle, *store, held)) return entry.handle;
  if (!store) {
    store = make();
    entry.store = store;
  }
  // A store whose handle was closed while a call still held it is handed out again rather
  // than opened twice: two stores on one file would overwrite each other's writes.
  entry.handle = table.add(store);
  return entry.handle;
}

std::optional<std::uint32_t> StoreRegistry::find(const std::filesystem::path& path,
                                                 const bridge::ResourceTable& table) const {
  std::shared_ptr<Store> store;
  std::shared_ptr<bridge::Resource> held;
  std::shared_lock lock(mutex_);
  auto it = entries_.find(path);
  if (it == entries_.end()) return std::nullopt;
  store = it->second.store.lock();
  if (!store || !names(table, it->second.handle, *store, held)) return std::nullopt;
  return it->second.handle;
}

std::optional<std::uint32_t> StoreRegistry::handle_of(const Store& store,
                                                      const bridge::ResourceTable& table) const {
  std::shared_ptr<bridge::Resource> held;
  std::shared_lock lock(mutex_);
  auto it = entries_.find(store.path());
  if (it == entries_.end()) return std::nullopt;
  if (!names(table, it->second.handle, store, held)) return std::nullopt;
  return it->second.handle;
}

std::vector<std::shared_ptr<Store>> StoreRegistry::open_stores() const {
  std::vector<std::shared_ptr<Store>> stores;
  std::shared_lock lock(mutex_);
  for (const auto& [path, entry] : entries_)
    if (auto store = entry.store.lock()) stores.push_back(std::move(store));
  return stores;
}

}  // namespace flipledger::store

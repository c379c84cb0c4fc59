#include "store_registry.h"

#include <mutex>
#include <system_error>

namespace flipledger::store {
namespace {

namespace fs = std::filesystem;

// Whether `handle` still names `store` in the table.
bool names(const bridge::ResourceTable& table, std::uint32_t handle, const Store& store,
           std::shared_ptr<bridge::Resource>& held) {
  held = table.get(handle);
  return held.get() == static_cast<const bridge::Resource*>(&store);
}

}  // namespace

// Shared pointers taken under the lock are declared before it: if one of them turns out to be
// the last holder, the store's release (a file write) runs after the lock is gone.

StoreRegistry::StoreRegistry() : entries_(std::make_shared<Entries>()) {}

fs::path StoreRegistry::normalise(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  return (error ? path : absolute).lexically_normal();
}

std::uint32_t StoreRegistry::open(const fs::path& requested, bridge::ResourceTable& table,
                                  const Maker& make) {
  const fs::path path = normalise(requested);
  std::shared_ptr<Store> store;
  std::shared_ptr<bridge::Resource> held;
  std::unique_lock lock(entries_->mutex);
  Entry& entry = entries_->by_path[path];
  store = entry.store.lock();
  if (store && names(table, entry.handle, *store, held)) return entry.handle;
  if (!store) {
    store = make(path);
    // The entry goes with its store; a newer store on the same path keeps its own.
    store->set_release_hook([weak_entries = std::weak_ptr<Entries>(entries_), path] {
      const auto entries = weak_entries.lock();
      if (!entries) return;
      std::unique_lock lock(entries->mutex);
      auto it = entries->by_path.find(path);
      if (it != entries->by_path.end() && it->second.store.expired()) entries->by_path.erase(it);
    });
    entry.store = store;
  }
  // A store whose handle was closed while a call still held it is handed out again rather
  // than opened twice: two stores on one file would overwrite each other's writes.
  entry.handle = table.add(store);
  return entry.handle;
}

std::optional<std::uint32_t> StoreRegistry::find(const fs::path& requested,
                                                 const bridge::ResourceTable& table) const {
  const fs::path path = normalise(requested);
  std::shared_ptr<Store> store;
  std::shared_ptr<bridge::Resource> held;
  std::shared_lock lock(entries_->mutex);
  auto it = entries_->by_path.find(path);
  if (it == entries_->by_path.end()) return std::nullopt;
  store = it->second.store.lock();
  if (!store || !names(table, it->second.handle, *store, held)) return std::nullopt;
  return it->second.handle;
}

std::optional<std::uint32_t> StoreRegistry::handle_of(const Store& store,
                                                      const bridge::ResourceTable& table) const {
  std::shared_ptr<bridge::Resource> held;
  std::shared_lock lock(entries_->mutex);
  auto it = entries_->by_path.find(store.path());
  if (it == entries_->by_path.end()) return std::nullopt;
  if (!names(table, it->second.handle, store, held)) return std::nullopt;
  return it->second.handle;
}

std::vector<std::shared_ptr<Store>> StoreRegistry::open_stores() const {
  std::vector<std::shared_ptr<Store>> stores;
  std::shared_lock lock(entries_->mutex);
  for (const auto& [path, entry] : entries_->by_path)
    if (auto store = entry.store.lock()) stores.push_back(std::move(store));
  return stores;
}

std::size_t StoreRegistry::size() const {
  std::shared_lock lock(entries_->mutex);
  return entries_->by_path.size();
}

}  // namespace flipledger::store

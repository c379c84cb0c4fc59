/*
 * Maps numbers to shared objects under one mutex. Releasing an entry drops only the table's
 * reference, so a caller still holding a pointer from get() keeps the object alive.
 */
#include "bridge/resource_table.h"

#include <vector>

namespace flipledger::bridge {

std::uint32_t ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  const std::uint32_t id = next_id_++;
  objects_.emplace(id, std::move(resource));
  return id;
}

std::shared_ptr<Resource> ResourceTable::get(std::uint32_t id) const {
  std::lock_guard lock(mutex_);
  auto it = objects_.find(id);
  return it == objects_.end() ? nullptr : it->second;
}

bool ResourceTable::close(std::uint32_t id) {
  std::shared_ptr<Resource> released;
  {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(id);
    if (it == objects_.end()) return false;
    released = std::move(it->second);
    objects_.erase(it);
  }
  return true;  // `released` goes here, outside the lock: a store writes its file now
}

void ResourceTable::clear() {
  // Swapped out under the lock and destroyed after it is released, so a destructor that calls back
  // into the table does not deadlock.
  std::map<std::uint32_t, std::shared_ptr<Resource>> released;
  {
    std::lock_guard lock(mutex_);
    released.swap(objects_);
  }
}

std::string ResourceTable::invalid_id_text(std::uint32_t id) {
  return "The resource id " + std::to_string(id) + " is invalid.";
}

}  // namespace flipledger::bridge

#pragma once
// The table of objects the host hands to the page by number (open stores, pending updates).

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace flipledger::bridge {

class Resource {
 public:
  virtual ~Resource() = default;
};

class ResourceTable {
 public:
  // Keeps the object and returns its number (never 0, never reused during a run).
  std::uint32_t add(std::shared_ptr<Resource> resource);
  std::shared_ptr<Resource> get(std::uint32_t id) const;
  template <class T>
  std::shared_ptr<T> get_as(std::uint32_t id) const {
    return std::dynamic_pointer_cast<T>(get(id));
  }
  // Releases one object; false when the number names none. The object is destroyed outside
  // the table's lock once its last holder lets go.
  bool close(std::uint32_t id);
  // Releases every object: the pre-exit clean-up.
  void clear();

  // "The resource id N is invalid."
  static std::string invalid_id_text(std::uint32_t id);

 private:
  mutable std::mutex mutex_;
  std::map<std::uint32_t, std::shared_ptr<Resource>> objects_;
  std::uint32_t next_id_ = 1;
};

}  // namespace flipledger::bridge

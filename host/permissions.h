#pragma once
// Which operations the page may call, from which window and which kind of page. Fixed at
// build time; read-only afterwards, so lookups need no lock.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace flipledger {

struct PermissionEntry {
  std::string operation;       // "store.load"
  std::string window = "main"; // window label pattern; "*" matches any run of characters
  bool local_only = true;      // only the application's own page origin
};

// Every allowed operation of the application's facilities and the general groups' grants.
std::vector<PermissionEntry> resolved_permissions();

class PermissionList {
 public:
  explicit PermissionList(const std::vector<PermissionEntry>& entries);

  // `from_page_origin`: the call came from the application's own page.
  bool allows(std::string_view operation, std::string_view window, bool from_page_origin) const;

 private:
  struct Grant {
    std::string window;
    bool local_only;
  };
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::vector<Grant>, NameHash, std::equal_to<>> grants_;
};

// "Command OPERATION not allowed by ACL"
std::string not_allowed_text(std::string_view operation);

}  // namespace flipledger

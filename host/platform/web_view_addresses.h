#pragma once
// Which addresses a web view shows and which it hands to the system: the same rule for every
// web view the host runs.

#include <string_view>

namespace flipledger::platform {

// `uri` is `origin` itself or an address under it (a path, query or fragment follows).
inline bool has_origin(std::string_view uri, std::string_view origin) {
  return uri == origin || (uri.starts_with(origin) && uri.size() > origin.size() &&
                           (uri[origin.size()] == '/' || uri[origin.size()] == '?' || uri[origin.size()] == '#'));
}

// The view shows only the page's own origin (and the empty page a view starts with).
inline bool shows_in_view(std::string_view uri, std::string_view page_origin) {
  return has_origin(uri, page_origin) || uri == "about:blank";
}

// Addresses a user may follow out of the application, into the system's browser or mail program.
inline bool opens_outside(std::string_view uri) {
  return uri.starts_with("https://") || uri.starts_with("http://") || uri.starts_with("mailto:");
}

}  // namespace flipledger::platform

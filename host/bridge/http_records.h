#pragma once
// A request from the web view and the host's answer, as plain records: the platform layer
// turns its scheme requests into these and back, so everything between is tested without a
// window.

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bridge/payload.h"

namespace flipledger::bridge {

struct HttpRequest {
  std::string method;                          // "GET", "POST", "OPTIONS", …
  std::string url;                             // the whole address, scheme included
  std::map<std::string, std::string> headers;  // names lower-case
  Bytes body;

  // The header's value, or nullptr. `name` must be lower-case.
  const std::string* header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? nullptr : &it->second;
  }
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order they are sent
  Bytes body;

  // The first header of that name (compared as written), or nullptr.
  const std::string* header(const std::string& name) const {
    for (const auto& [n, v] : headers)
      if (n == name) return &v;
    return nullptr;
  }
};

// Finishes one request. Called at most once, from any thread; the platform layer moves the
// answer to the thread that owns the web view.
using ResponseSink = std::function<void(HttpResponse)>;

}  // namespace flipledger::bridge

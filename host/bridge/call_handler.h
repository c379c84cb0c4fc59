#pragma once
// Turns a call from the page into a service invocation and its reply back into an answer:
// the request's form, the call key, the permission list, then the service. Runs the first
// steps on the calling thread; the reply may come later from any thread.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "bridge/handle_service.h"
#include "bridge/host_runtime.h"
#include "bridge/http_records.h"
#include "bridge/page_link.h"
#include "bridge/service_registry.h"
#include "permissions.h"

namespace flipledger::bridge {

// One call, whichever way it arrived.
struct Call {
  std::string operation;  // "store.load"
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  std::string key;     // the call key the page sent
  std::string origin;  // the page's origin
  std::string window;  // the calling window's label
  Payload args;
  std::map<std::string, std::string> headers;  // names lower-case
};

class CallHandler {
 public:
  CallHandler(std::string call_key, const PermissionList& permissions, ServiceRegistry& services,
              HostRuntime& runtime, PageLink& page);

  // A request to the call origin from the web view of `window`. `sink` receives the answer at
  // once or later from a worker, and never when the call key is wrong.
  void handle_request(const HttpRequest& request, const std::string& window, ResponseSink sink);

  // One message of the web view's native message channel (the fallback when requests to the
  // call origin fail). The answer reaches the page as a runCallback script.
  void handle_message(std::string_view message, const std::string& window,
                      const std::string& origin);

  // The checks and the service; `done` receives the reply, never when the key is wrong.
  void dispatch(Call call, std::function<void(Reply)> done);

 private:
  Reply fetch_channel_message(const Call& call);
  // Whether `key` is the call key; a line on the standard error stream when it is not.
  bool key_matches(const std::string& operation, const std::string& key) const;

  std::string call_key_;
  const PermissionList& permissions_;
  ServiceRegistry& services_;
  HostRuntime& runtime_;
  PageLink& page_;
  HandleService handles_;
};

// The answer to a call: status 200, Bridge-Response "ok" or "error", the CORS headers and
// the body as JSON or raw bytes.
HttpResponse reply_response(Reply reply);

}  // namespace flipledger::bridge

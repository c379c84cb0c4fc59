#pragma once
// One call from the page as a service sees it, after the key and permission checks.

#include <functional>
#include <map>
#include <string>

#include "bridge/payload.h"

namespace flipledger::bridge {

struct Invocation {
  std::string command;                         // "store.load"
  std::string operation;                       // the name after the service's: "load"
  Payload args;                                // usually a JSON object; raw bytes for fs.writeText
  std::map<std::string, std::string> headers;  // the call's extra request headers, names lower-case
  std::string window = "main";                 // label of the calling window
};

// Answers the call. Call it exactly once, from any thread; the host delivers the reply to the
// page on the main thread. A call that is never answered leaves the page's promise pending.
using Respond = std::function<void(Reply)>;

}  // namespace flipledger::bridge

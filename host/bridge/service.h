#pragma once
// The contract between the host and its services (store, dialog, fs, updater, process).
// A service never touches the window or the web view: it gets a HostContext, answers calls
// through Respond, and hands long work to the worker pool.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <asio/any_io_executor.hpp>

#include "bridge/invocation.h"
#include "bridge/payload.h"
#include "result.h"

namespace flipledger::bridge {

class ResourceTable;

// The page side of a progress stream ("__CHANNEL__:N" in the call's arguments). Messages are
// numbered from 0 in the order send() is called; finish() sends the end marker. Thread-safe.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual void send(Payload message) = 0;
  // As send(), for a JSON message whose members must reach the page in the order they hold.
  virtual void send_ordered(const nlohmann::ordered_json& message) = 0;
  virtual void finish() = 0;
};

// What the host lends every service. All members are safe to use from any thread.
class HostContext {
 public:
  virtual ~HostContext() = default;
  // Objects handed to the page by number (open stores, pending updates).
  virtual ResourceTable& resources() = 0;
  // The asynchronous run-time's worker pool for store, dialog and fs work; started on first use.
  virtual asio::any_io_executor executor() = 0;
  // Threads of their own for work that waits on the network (update checks and downloads), so
  // that a server that never answers cannot hold up the other calls; started on first use.
  virtual asio::any_io_executor network_executor() = 0;
  // Runs a task on the main thread (the only thread that may show a dialog).
  virtual void post_to_main(std::function<void()> task) = 0;
  // Sends an event to every web view of the application.
  virtual void emit(const std::string& event, const Json& payload) = 0;
  // Opens the channel named by a call argument such as "__CHANNEL__:123".
  virtual Result<std::shared_ptr<Channel>> channel(const Json& argument) = 0;
  // Releases every object in the resource table (before a restart or an installer launch).
  virtual void pre_exit_cleanup() = 0;
};

class Service {
 public:
  virtual ~Service() = default;
  // The facility name: "store", "dialog", "fs", "updater" or "process".
  virtual std::string name() const = 0;
  // Script run in the page before the page's own (empty for none).
  virtual std::string page_script() const { return {}; }
  // Called once, in registration order, before the window is created.
  virtual void setup(HostContext& host) { (void)host; }
  // Handles one permitted call. Returns false when the service has no such operation
  // (the host then answers "Command … not found"); otherwise respond is called exactly once.
  virtual bool handle(Invocation call, Respond respond) = 0;
  // The exit notification after a normal close, in registration order.
  virtual void on_exit() {}
};

}  // namespace flipledger::bridge

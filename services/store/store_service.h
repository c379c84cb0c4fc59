#pragma once
// The bridge service "store": named key-value stores backed by JSON files in the
// application-data folder. Calls run as tasks on the host's worker pool, one after another in
// the order they came; a read (get, has, keys, length) with no call queued ahead of it is
// answered at once from the entries in memory.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/service.h"
#include "store.h"

namespace flipledger::store {

class StoreService : public bridge::Service {
 public:
  // Gives the folder that holds stores named by a relative file name, or nothing when the
  // system names no application-data folder (then `load` fails with "unknown path").
  using FolderResolver = std::function<std::optional<std::filesystem::path>()>;

  // `before_write` runs before every write of every store this service opens.
  explicit StoreService(FolderResolver folder, Store::BeforeWrite before_write = {});
  ~StoreService() override;

  std::string name() const override { return "store"; }
  void setup(bridge::HostContext& host) override;
  bool handle(bridge::Invocation call, bridge::Respond respond) override;
  // Writes the file of every open store; failures reach no one.
  void on_exit() override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The folder IDENTIFIER under the user's application-data folder, looked up at each call.
StoreService::FolderResolver app_data_folder(std::string identifier);

}  // namespace flipledger::store

#pragma once
// The bridge service "backup": the copies of the inventory file. `list` describes every copy,
// `restore` gives the inventory a copy holds (the page loads it and saves it through the store),
// `keep` keeps the inventory the page holds (or the file as it is now) as a copy of its own.
// Copies are named by their date only. Every operation runs
// as a task on the host's worker pool.

#include <memory>
#include <string>

#include "bridge/service.h"
#include "daily_backup.h"

namespace flipledger::backup {

class BackupService : public bridge::Service {
 public:
  // `inventory` gives the store file; `key` is the member that holds the inventory in it.
  BackupService(DailyBackup::FileResolver inventory, std::string key,
                DailyBackup::Clock clock = std::chrono::system_clock::now);

  std::string name() const override { return "backup"; }
  void setup(bridge::HostContext& host) override { host_ = &host; }
  bool handle(bridge::Invocation call, bridge::Respond respond) override;

  struct Settings;

 private:
  std::shared_ptr<const Settings> settings_;
  bridge::HostContext* host_ = nullptr;
};

}  // namespace flipledger::backup

#pragma once
// The bridge service "backup": the copies of the inventory file. `list` describes every copy,
// `restore` gives the inventory a copy holds (the page loads it and saves it through the store),
// `keep` keeps the inventory the page holds (or the file as it is now) as a copy of its own,
// noting why ("import", "restore") when told.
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
  void setup(bridge::HostContext& host) override;
  bool handle(bridge::Invocation call, bridge::Respond respond) override;

  // Tells the page, as the event "backup://failed" with the text as `error`, that the day's
  // copy could not be made. Safe to call from any thread, before setup (nothing is told) and
  // after the service is gone.
  DailyBackup::Failed failure_teller() const;

  struct Settings;
  struct Teller;

 private:
  std::shared_ptr<const Settings> settings_;
  std::shared_ptr<Teller> teller_;
  bridge::HostContext* host_ = nullptr;
};

}  // namespace flipledger::backup

#include "app_services.h"

#include "app_settings.h"
#include "backup_service.h"
#include "daily_backup.h"
#include "dialog/dialog_service.h"
#include "fs/fs_service.h"
#include "fs/picked_paths.h"
#include "process_service.h"
#include "store_service.h"
#include "updater_config.h"
#include "updater_service.h"

namespace flipledger {

void register_app_services(bridge::ServiceRegistry& registry, const std::vector<std::string>& process_args,
                           std::shared_ptr<platform::DialogPresenter> dialogs, update::InstallerPlatform installer) {
  // The paths the user picks in the Save As dialog are the only ones the fs service writes,
  // those picked in the Open dialog the only ones it reads.
  auto picked = std::make_shared<fs::PickedFiles>();
  // The page keeps its inventory in one store file; a copy of it is taken before each day's
  // first write.
  const auto data_folder = store::app_data_folder("com.quorvex.flipledger");
  const backup::DailyBackup::FileResolver inventory =
      [data_folder]() -> std::optional<std::filesystem::path> {
    auto folder = data_folder();
    if (!folder) return std::nullopt;
    return *folder / "inventory.json";
  };
  const std::string inventory_key = "inventory-data";  // the page's member in that file
  auto backups = std::make_unique<backup::BackupService>(inventory, inventory_key);
  auto daily = std::make_shared<backup::DailyBackup>(inventory, inventory_key, std::chrono::system_clock::now,
                                                     backups->failure_teller());
  registry.add(std::make_unique<store::StoreService>(
      data_folder, [daily](const std::filesystem::path& file) { daily->before_write(file); }));
  registry.add(std::make_unique<dialog::DialogService>(picked, std::move(dialogs)));
  registry.add(std::make_unique<fs::FsService>(picked));
  // Settings the updater rejects also fail the configuration, which ends the start-up.
  if (auto updater = update::UpdaterConfig::from_json(compiled_updater_settings()); updater) {
    registry.add(std::make_unique<update::UpdaterService>(std::move(updater.value()), process_args,
                                                          update::build_identity(), update::running_version(),
                                                          std::move(installer)));
  }
  registry.add(std::make_unique<update::ProcessService>(process_args));
  registry.add(std::move(backups));
}

}  // namespace flipledger

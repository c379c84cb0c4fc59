// Flipledger: one window around the embedded inventory page.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app_services.h"
#include "app_settings.h"
#include "command_line.h"
#include "package_install_mode.h"
#include "platform/gtk_dialogs.h"
#include "platform/process_arguments.h"
#include "platform/web_shell.h"
#include "startup.h"
#include "updater_config.h"
#include "window_icon.h"

int main(int argc, char** argv) {
  using namespace flipledger;
  const std::vector<std::string> process_args = platform::process_arguments(argc, argv);
  // --help and --version are answered without a display.
  const std::vector<std::string> arguments(process_args.begin() + (process_args.empty() ? 0 : 1), process_args.end());
  // Run by the administrator prompt to install an update: no window, the compiled key only.
  if (auto updater = update::UpdaterConfig::from_json(compiled_updater_settings()); updater) {
    if (auto installed = update::run_install_mode(arguments, updater->pubkey, compiled_package_install_paths()))
      return *installed;
  }
  if (auto status = print_command_line_answer(arguments, app_identity())) return *status;
  platform::WebShell shell;
  shell.set_window_icon(std::span<const std::uint8_t>(kWindowIconRgba), kWindowIconSize);
  auto dialogs = std::make_shared<platform::GtkDialogPresenter>(
      [&shell] { return static_cast<GtkWindow*>(shell.dialog_owner()); });
  return run_application(shell, [&](bridge::ServiceRegistry& registry) {
    register_app_services(registry, process_args, dialogs, debian_installer());
  }, build_app_config);
}

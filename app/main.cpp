// Flipledger: one window around the embedded inventory page.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app_services.h"
#include "app_settings.h"
#include "platform/gtk_dialogs.h"
#include "platform/gtk_shell.h"
#include "startup.h"
#include "window_icon.h"

int main(int argc, char** argv) {
  using namespace flipledger;
  const std::vector<std::string> process_args(argv, argv + argc);
  platform::GtkShell shell;
  shell.set_window_icon(std::span<const std::uint8_t>(kWindowIconRgba), kWindowIconSize);
  auto dialogs = std::make_shared<platform::GtkDialogPresenter>([&shell] { return shell.dialog_owner(); });
  return run_application(shell, [&](bridge::ServiceRegistry& registry) {
    register_app_services(registry, process_args, dialogs);
  }, build_app_config);
}

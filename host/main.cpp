// Flipledger: one window around the embedded inventory page.

#include <memory>
#include <string>
#include <vector>

#include "app_services.h"
#include "platform/gtk_dialogs.h"
#include "platform/gtk_shell.h"
#include "startup.h"

int main(int argc, char** argv) {
  using namespace flipledger;
  const std::vector<std::string> process_args(argv, argv + argc);
  platform::GtkShell shell;
  // The callback asks the shell for the owner whenever it is called, so shell must outlive every
  // use of dialogs.
  auto dialogs = std::make_shared<platform::GtkDialogPresenter>([&shell] { return shell.dialog_owner(); });
  // The lambda borrows these locals by reference; they live until run_application returns.
  return run_application(shell, [&](bridge::ServiceRegistry& registry) {
    register_app_services(registry, process_args, dialogs);
  });
}

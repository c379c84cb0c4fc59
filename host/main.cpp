// Flipledger: one window around the embedded inventory page.

#include <string>
#include <vector>

#include "app_services.h"
#include "platform/gtk_shell.h"
#include "startup.h"

int main(int argc, char** argv) {
  const std::vector<std::string> process_args(argv, argv + argc);
  flipledger::platform::GtkShell shell;
  return flipledger::run_application(shell, [&](flipledger::bridge::ServiceRegistry& registry) {
    flipledger::register_app_services(registry, process_args);
  });
}

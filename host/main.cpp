// Flipledger: one window around the embedded inventory page.

#include "app_services.h"
#include "platform/gtk_shell.h"
#include "startup.h"

int main() {
  flipledger::platform::GtkShell shell;
  return flipledger::run_application(shell, flipledger::register_app_services);
}

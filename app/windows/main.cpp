// Flipledger on Windows: one window around the embedded inventory page, on WebView2.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app_services.h"
#include "app_settings.h"
#include "command_line.h"
#include "platform/process_arguments.h"
#include "platform/web_shell.h"
#include "platform/webview2_runtime.h"
#include "platform/win_dialogs.h"
#include "startup.h"

namespace {

// Without the runtime the window would stay blank; the user is told what is missing and where
// it comes from, then start-up fails as any other.
flipledger::platform::MessageRequest missing_runtime_message(const std::string& product_name) {
  flipledger::platform::MessageRequest request;
  request.title = product_name;
  request.kind = flipledger::platform::MessageKind::Error;
  request.text = product_name + " needs the Microsoft Edge WebView2 Runtime, which is not installed on this "
                 "computer.\n\nGet the Evergreen Runtime from Microsoft at "
                 "https://developer.microsoft.com/microsoft-edge/webview2/ and start " + product_name + " again.";
  request.buttons = {{"OK", "Ok", false}};
  return request;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace flipledger;
  const std::vector<std::string> process_args = platform::process_arguments(argc, argv);
  // --help and --version are answered without a window, to whoever reads the program's output.
  const std::vector<std::string> arguments(process_args.begin() + (process_args.empty() ? 0 : 1), process_args.end());
  if (auto status = print_command_line_answer(arguments, app_identity())) return *status;
  if (!platform::webview2_runtime_installed()) {
    std::fputs("flipledger: the Microsoft Edge WebView2 Runtime is not installed\n", stderr);
    platform::show_task_dialog(nullptr, missing_runtime_message(app_identity().product_name));
    return kExitStartupFailed;
  }
  platform::WebShell shell;
  auto dialogs = std::make_shared<platform::WinDialogPresenter>([&shell] { return shell.dialog_owner(); });
  return run_application(shell, [&](bridge::ServiceRegistry& registry) {
    register_app_services(registry, process_args, dialogs);
  }, build_app_config);
}

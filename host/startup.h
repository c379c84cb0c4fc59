#pragma once
// Start-up, run and exit: the whole life of the application around the desktop shell.
//
//   int main() {
//     flipledger::platform::WebShell shell;
//     return flipledger::run_application(shell, [](flipledger::bridge::ServiceRegistry& r) {
//       r.add(...store...); r.add(...dialog...); r.add(...fs...); r.add(...updater...);
//       r.add(...process...);
//     }, build_config);
//   }

#include <cstddef>
#include <functional>

#include "app_config.h"
#include "bridge/service_registry.h"
#include "desktop_shell.h"

namespace flipledger {

inline constexpr int kExitOk = 0;
inline constexpr int kExitStartupFailed = 101;
// The configuration is built in one large step on a thread with this stack.
inline constexpr std::size_t kConfigStackBytes = 8 * 1024 * 1024;

using RegisterServices = std::function<void(bridge::ServiceRegistry&)>;
using ConfigBuilder = std::function<Result<AppConfig>()>;

// Builds the configuration on the thread "gen-config" with an 8 MiB stack. Fails with the
// thread's creation error or with "failed to create the generated configuration: REASON".
Result<AppConfig> build_config_on_own_thread(const ConfigBuilder& build);

// Draws the call key, registers the services, builds the configuration, sets the services up,
// creates the start-up windows and runs the event loop. After the last window closes, every
// service gets the exit notification and the handle table is released. Returns the exit
// status: 0, or 101 when start-up fails (the reason goes to standard error).
int run_application(DesktopShell& shell, const RegisterServices& register_services,
                    const ConfigBuilder& build_config);

}  // namespace flipledger

/*
 * Carries the application from drawing the call key to its exit status. The key, the configuration
 * and the windows can each fail the start-up, which prints the reason and returns the failure
 * status. While the event loop runs, page requests go to the page server, and calls and messages
 * to the call handler, through one endpoints object handed to the shell with each window.
 */
#include "startup.h"

#include <cstdio>
#include <optional>

#include "bridge/call_handler.h"
#include "bridge/host_runtime.h"
#include "bridge/origins.h"
#include "call_key.h"
#include "page_server.h"
#include "stack_thread.h"

namespace flipledger {

namespace {

// Holds references only, so the page server and the call handler must outlive it: run_application
// declares both before it, which destroys them after it.
class HostEndpoints final : public PageRequests {
 public:
  HostEndpoints(const PageServer& pages, bridge::CallHandler& calls)
      : pages_(pages), calls_(calls) {}

  bridge::HttpResponse serve_page(const bridge::HttpRequest& request) override {
    return pages_.serve(request.url);
  }
  void handle_call(const bridge::HttpRequest& request, const std::string& window,
                   bridge::ResponseSink sink) override {
    calls_.handle_request(request, window, std::move(sink));
  }
  void handle_message(std::string_view message, const std::string& window,
                      const std::string& origin) override {
    calls_.handle_message(message, window, origin);
  }

 private:
  const PageServer& pages_;
  bridge::CallHandler& calls_;
};

int fail_startup(const std::string& text) {
  std::fprintf(stderr, "flipledger: %s\n", text.c_str());
  return kExitStartupFailed;
}

}  // namespace

Result<AppConfig> build_config_on_own_thread(const ConfigBuilder& build) {
  std::optional<Result<AppConfig>> built;
  // The lambda fills a local by reference, which works because run_on_own_thread joins the thread
  // before returning. Once the run has succeeded, `built` holds a result, so it can be
  // dereferenced below.
  auto ran = run_on_own_thread("gen-config", kConfigStackBytes, [&] { built.emplace(build()); });
  if (!ran) return ran.error();
  if (!*built) return Error{"failed to create the generated configuration: " + built->error().text};
  return std::move(built->value());
}

int run_application(DesktopShell& shell, const RegisterServices& register_services,
                    const ConfigBuilder& build_config) {
  auto key = draw_call_key();
  if (!key) return fail_startup("unable to draw the call key: " + key.error().text);

  bridge::ServiceRegistry services;
  register_services(services);

  auto config = build_config_on_own_thread(build_config);
  if (!config) return fail_startup(config.error().text);

  bridge::HostRuntime runtime(shell.page_link());
  // Comes after the configuration is built, so a failure there returns before any service is set
  // up.
  services.setup_all(runtime);
  const PermissionList permissions(config->permissions);
  const PageServer pages(config->pages);
  bridge::CallHandler calls(*key, permissions, services, runtime, shell.page_link());
  HostEndpoints endpoints(pages, calls);
  // Carries the same key that the call handler was given.
  const PageSetup page_setup{
      .call_key = *key,
      .service_scripts = services.page_scripts(),
      .bridge_global = config->bridge_global,
      .channel_fetch_operation = std::string(bridge::kChannelFetchOperation),
  };
  for (const auto& window : config->windows) {
    if (!window.create_at_startup) continue;
    if (auto created = shell.create_window(*config, window, page_setup, endpoints); !created)
      return fail_startup("error while running the application: " + created.error().text);
  }

  shell.run();
  // The store's last write comes after every call the page made before the window closed.
  runtime.finish_worker_tasks();
  // Services hear of the exit before the runtime is cleaned up and its workers are stopped.
  services.notify_exit();
  runtime.pre_exit_cleanup();
  runtime.stop_workers();
  return kExitOk;
}

}  // namespace flipledger

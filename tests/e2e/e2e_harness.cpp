// The program's own start-up, services and shell, with a test page in place of the embedded
// one (or, for PAGE "-", the embedded page itself). The page reports through
// window.webkit.messageHandlers.flipledgerTest.postMessage(text), printed here as "TEST text".
// Once the page has drawn its inventory the harness prints "DRAWN <CLOCK_MONOTONIC ns>".
// The page may also ask the harness, through the same handler:
//   "channel:N:SIZE"  send on the page's channel N one JSON message of about SIZE bytes, then a
//                     small one, then the end marker (the host's own channel code paths).
//
//   flipledger_e2e_harness PAGE.html|- [--refuse-calls]
// --refuse-calls answers every request to the call origin without the cross-origin headers,
// so the web view refuses the answer and the page's fetch fails.

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app_services.h"
#include "app_settings.h"
#include "bridge/origins.h"
#include "platform/gtk_dialogs.h"
#include "platform/process_arguments.h"
#include "platform/web_shell.h"
#include "startup.h"

namespace {

using namespace flipledger;

// Lends the harness the host's context, as every service gets it.
class Probe final : public bridge::Service {
 public:
  std::string name() const override { return "e2eprobe"; }
  void setup(bridge::HostContext& host) override { host_ = &host; }
  bool handle(bridge::Invocation, bridge::Respond) override { return false; }

  void send_on_channel(std::uint32_t id, std::size_t size) {
    auto channel = host_->channel("__CHANNEL__:" + std::to_string(id));
    if (!channel) {
      std::printf("TEST probe-error %s\n", channel.error().text.c_str());
      std::fflush(stdout);
      return;
    }
    (*channel)->send(bridge::Json{{"big", std::string(size, 'x')}});
    (*channel)->send(bridge::Json{{"small", true}});
    (*channel)->finish();
  }

 private:
  bridge::HostContext* host_ = nullptr;
};

// After the load, waits until the page's list has been rendered (its next-number note is
// filled in, or the test page has none), then for two frames: the first full drawing.
constexpr const char* kReportDrawn = R"js(
addEventListener("load", () => {
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  (async () => {
    for (;;) {
      const note = document.getElementById("nextNum");
      if (!note || note.textContent !== "\u2014") break;
      await frame();
    }
    await frame();
    await frame();
    window.webkit.messageHandlers.flipledgerTest.postMessage("__drawn__");
  })();
});
)js";

long long monotonic_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PAGE.html [--refuse-calls]\n", argv[0]);
    return 2;
  }
  const bool embedded_page = std::string(argv[1]) == "-";
  const std::string page = embedded_page ? std::string() : read_file(argv[1]);
  const bool refuse_calls = argc > 2 && std::string(argv[2]) == "--refuse-calls";
  Probe* probe = nullptr;

  platform::ShellHooks hooks;
  hooks.extra_scripts.push_back(kReportDrawn);
  hooks.message_handlers["flipledgerTest"] = [&probe](std::string text) {
    if (text == "__drawn__") {
      std::printf("DRAWN %lld\n", monotonic_ns());
      std::fflush(stdout);
      return;
    }
    unsigned id = 0;
    std::size_t size = 0;
    if (std::sscanf(text.c_str(), "channel:%u:%zu", &id, &size) == 2) return probe->send_on_channel(id, size);
    std::printf("TEST %s\n", text.c_str());
    std::fflush(stdout);
  };
  hooks.intercept = [&page, embedded_page, refuse_calls](const bridge::HttpRequest& request,
                                                         bridge::ResponseSink& sink) {
    bridge::HttpResponse response;
    if (!embedded_page && request.url.starts_with(bridge::kPageOrigin)) {
      response.headers.emplace_back("Content-Type", "text/html");
      response.body.assign(page.begin(), page.end());
    } else if (refuse_calls && request.url.starts_with(bridge::kCallOrigin)) {
      std::printf("REFUSED %s %s\n", request.method.c_str(), request.url.c_str());
      std::fflush(stdout);
    } else {
      return false;
    }
    sink(std::move(response));
    return true;
  };

  const std::vector<std::string> process_args = platform::process_arguments(argc, argv);
  platform::WebShell shell(std::move(hooks));
  auto dialogs = std::make_shared<platform::GtkDialogPresenter>([&shell] { return static_cast<GtkWindow*>(shell.dialog_owner()); });
  return run_application(shell, [&](bridge::ServiceRegistry& registry) {
    register_app_services(registry, process_args, dialogs, debian_installer());
    auto owned = std::make_unique<Probe>();
    probe = owned.get();
    registry.add(std::move(owned));
  }, build_app_config);
}

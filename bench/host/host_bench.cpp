// Host-side costs of one page load and one small call, without a window.
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DFLIPLEDGER_BENCH=ON
//         -DFLIPLEDGER_TESTS=OFF
//   cmake --build build/bench --target host_bench && build/bench/bench/host/host_bench

#include <benchmark/benchmark.h>

#include "bridge/call_handler.h"
#include "bridge/host_runtime.h"
#include "page_server.h"

namespace flipledger::bridge {
namespace {

// Takes the place of a window: scripts are dropped, and a posted task runs at once on the calling
// thread, before post_to_main returns, so no event loop is needed.
class NoPage final : public PageLink {
 public:
  void run_script(std::string) override {}
  void post_to_main(std::function<void()> task) override { task(); }
};

// Answers at once with its arguments.
class Echo final : public Service {
 public:
  // Must equal the part before the dot in "store.get", the command SmallCall requests.
  std::string name() const override { return "store"; }
  bool handle(Invocation call, Respond respond) override {
    // The arguments are moved into the reply, so Echo adds no copy of the payload to the measured
    // time.
    respond(Reply{true, std::move(call.args)});
    return true;
  }
};

void SmallCall(benchmark::State& state) {
  NoPage page;
  HostRuntime runtime(page);
  const PermissionList permissions(resolved_permissions());
  ServiceRegistry services;
  services.add(std::make_unique<Echo>());
  // One variable feeds both the handler and the request's bridge-invoke-key header, so the two
  // cannot differ.
  const std::string key = "0123456789abcdefghij";
  CallHandler handler(key, permissions, services, runtime, page);
  HttpRequest request{"POST", "flipledger://ipc.localhost/store.get", {}, {}};
  request.headers = {{"bridge-callback", "3141592653"}, {"bridge-error", "2718281828"},
                     {"bridge-invoke-key", key}, {"origin", "flipledger://localhost"},
                     {"content-type", "application/json"}};
  const std::string body = R"({"handle":1,"key":"inventory-data"})";
  request.body.assign(body.begin(), body.end());
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The same request is reused in every iteration, so building it stays outside the measurement.
    handler.handle_request(request, "main", [&](HttpResponse r) { bytes += r.body.size(); });
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SmallCall);

// The server is built before the loop, so only serving the start page is timed, not the setup.
void ServePage(benchmark::State& state) {
  const PageServer server(embedded_pages());
  std::size_t bytes = 0;
  for (auto _ : state) bytes += server.serve("flipledger://localhost/").body.size();
  benchmark::DoNotOptimize(bytes);
  // The sum already covers all iterations, so it is not multiplied by their count.
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(ServePage)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace flipledger::bridge

BENCHMARK_MAIN();

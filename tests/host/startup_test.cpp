/*
 * Runs the application's startup against a fake desktop, with no real window or event loop.
 * run_application gets a shell, a function that registers services and one that builds the
 * configuration; FakeShell keeps what create_window hands it, and its run calls on_run, where a
 * test acts as the page while the application is up. When on_run returns the application shuts
 * down, so logs and files are checked after run_application. Other tests cover the helper that
 * runs work on a thread with a chosen stack, which is where the configuration is built.
 */
#ifdef _WIN32
#include <windows.h>
#endif
#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio/post.hpp>
#include <gtest/gtest.h>

#include "bridge/origins.h"
#include <nlohmann/json.hpp>

#include "bridge/resource_table.h"
#include "stack_thread.h"
#include "app_settings.h"
#include "startup.h"
#include "store_service.h"
#include "temp_folder.h"

namespace flipledger {
namespace {

// The origins of the build under test: they differ between the systems.
const std::string kPage(bridge::kPageOrigin);
const std::string kCall(bridge::kCallOrigin);

using bridge::Json;

// The lambda only records; the checks come after run_on_own_thread returns, which it does once the
// work is done, so the captured locals need no lock.
TEST(OwnThread, RunsTheWorkOnANamedThreadWithTheRequestedStack) {
  std::size_t stack = 0;
  // Linux limits a thread name to 16 bytes with the closing zero; `gen-config` takes 11.
  char name[16] = {};
  bool other_thread = false;
  const pthread_t caller = pthread_self();
  auto ran = run_on_own_thread("gen-config", kConfigStackBytes, [&] {
#ifdef _WIN32
    // The stack the system reserved for the thread, from its lowest to its highest address.
    ULONG_PTR low = 0, high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    stack = high - low;
#else
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
#endif
    pthread_getname_np(pthread_self(), name, sizeof name);
    other_thread = !pthread_equal(caller, pthread_self());
  });
  ASSERT_TRUE(ran);
  EXPECT_TRUE(other_thread);
  EXPECT_EQ(stack, 8u * 1024 * 1024);
  EXPECT_STREQ(name, "gen-config");
}

TEST(OwnThread, ReportsAThreadThatCannotBeCreated) {
  bool ran_work = false;
  // No system can map a stack of half the address space.
  const std::size_t huge = std::size_t{1} << 62;
  auto ran = run_on_own_thread("gen-config", huge, [&] { ran_work = true; });
  ASSERT_FALSE(ran);
  EXPECT_FALSE(ran_work);
  // 2^62 bytes shifted down by 20 is 2^42, so the text names 4398046511104MiB.
  EXPECT_TRUE(ran.error().text.starts_with("unable to create thread with " +
                                           std::to_string(huge >> 20) + "MiB stack: "))
      << ran.error().text;
  EXPECT_NE(ran.error().text.find("(os error "), std::string::npos);
}

// Records what the application asks of its desktop, and closes at once when run.
class FakeShell final : public DesktopShell, public bridge::PageLink {
 public:
  // When set, create_window fails with this text before it records anything, and requests stays
  // null.
  std::string fail_with;
  std::vector<std::string> events;
  std::vector<std::string> scripts;
  // Borrowed from the application in create_window; the tests use it only inside on_run.
  PageRequests* requests = nullptr;
  PageSetup setup;

  bridge::PageLink& page_link() override { return *this; }
  // Workers deliver answers and events too.
  void run_script(std::string script) override {
    std::lock_guard lock(scripts_mutex);
    scripts.push_back(std::move(script));
  }
  std::mutex scripts_mutex;
  // Runs the task at once on the calling thread, so nothing waits for an event loop that this
  // shell does not have.
  void post_to_main(std::function<void()> task) override { task(); }

  Result<void> create_window(const AppConfig&, const WindowDescription& window,
                             const PageSetup& page, PageRequests& r) override {
    if (!fail_with.empty()) return Error{fail_with};
    events.push_back("window " + window.label);
    setup = page;
    requests = &r;
    return {};
  }
  // Returning from here is what the application sees as the window having closed.
  void run() override {
    events.push_back("run");
    if (on_run) on_run(*this);
  }
  std::function<void(FakeShell&)> on_run;
};

// Logs its own destruction, which shows when the resource table lets go of it. The log must
// outlive it.
struct Held : bridge::Resource {
  explicit Held(std::vector<std::string>& log) : log_(log) {}
  ~Held() override { log_.push_back("handle released"); }
  std::vector<std::string>& log_;
};

class RecordingService final : public bridge::Service {
 public:
  RecordingService(std::string name, std::vector<std::string>& log, std::string script = {})
      : name_(std::move(name)), log_(log), script_(std::move(script)) {}
  std::string name() const override { return name_; }
  std::string page_script() const override { return script_; }
  void setup(bridge::HostContext& host) override {
    log_.push_back("setup " + name_);
    if (name_ == "store") host.resources().add(std::make_shared<Held>(log_));
  }
  bool handle(bridge::Invocation call, bridge::Respond respond) override {
    respond(bridge::Reply::value(call.command));
    return true;
  }
  void on_exit() override { log_.push_back("exit " + name_); }

 private:
  std::string name_;
  std::vector<std::string>& log_;
  std::string script_;
};

// The returned function holds log by reference and passes it on to the services, so log must
// outlive the run. Only dialog has a page script; the others give an empty one.
RegisterServices five_services(std::vector<std::string>& log) {
  return [&log](bridge::ServiceRegistry& r) {
    for (const char* name : {"store", "dialog", "fs", "updater", "process"})
      r.add(std::make_unique<RecordingService>(
          name, log, std::string(name) == "dialog" ? "/* alert and confirm */" : ""));
  };
}

TEST(Startup, SetsUpRunsAndExitsInRegistrationOrder) {
  std::vector<std::string> log;
  FakeShell shell;
  shell.on_run = [&](FakeShell& s) {
    log.push_back("running");
    // A call made through the installed endpoints reaches its service.
    bridge::HttpRequest request{"POST", kCall + "/store.get", {}, {'{', '}'}};
    request.headers = {{"bridge-callback", "1"}, {"bridge-error", "2"},
                       {"bridge-invoke-key", s.setup.call_key}, {"origin", kPage},
                       {"content-type", "application/json"}};
    s.requests->handle_call(request, "main", [&](bridge::HttpResponse r) {
      log.push_back("answer " + std::string(r.body.begin(), r.body.end()));
    });
    EXPECT_EQ(s.requests->serve_page({"GET", kPage + "/", {}, {}}).status, 200);
  };
  EXPECT_EQ(run_application(shell, five_services(log), build_app_config), 0);
  // Services exit in the order they were set up, not in reverse, and the handle is released after
  // the last of them, so a service can still reach its handles in on_exit. The answer is JSON,
  // hence the quotes around store.get.
  EXPECT_EQ(log, (std::vector<std::string>{
                     "setup store", "setup dialog", "setup fs", "setup updater", "setup process",
                     "running", "answer \"store.get\"", "exit store", "exit dialog", "exit fs",
                     "exit updater", "exit process", "handle released"}));
  EXPECT_EQ(shell.events, (std::vector<std::string>{"window main", "run"}));
  EXPECT_EQ(shell.setup.call_key.size(), 20u);
  // Empty page scripts are left out: five services are registered, one script arrives.
  EXPECT_EQ(shell.setup.service_scripts, std::vector<std::string>{"/* alert and confirm */"});
  EXPECT_EQ(shell.setup.bridge_global, "hostBridge");
  EXPECT_EQ(shell.setup.channel_fetch_operation, "__channel_fetch");
}

// A call as the page's bridge makes it through the installed endpoints.
void call(FakeShell& shell, const std::string& operation, const Json& payload,
          std::function<void(bridge::HttpResponse)> answer) {
  const std::string body = payload.dump();
  bridge::HttpRequest request{"POST", kCall + "/" + operation, {},
                              bridge::Bytes(body.begin(), body.end())};
  request.headers = {{"bridge-callback", "1"}, {"bridge-error", "2"},
                     {"bridge-invoke-key", shell.setup.call_key}, {"origin", kPage},
                     {"content-type", "application/json"}};
  shell.requests->handle_call(request, "main", std::move(answer));
}

// Keeps every worker busy until released, so that calls queue up behind.
class HoldingService final : public bridge::Service {
 public:
  std::string name() const override { return "holding"; }
  void setup(bridge::HostContext& host) override { host_ = &host; }
  bool handle(bridge::Invocation, bridge::Respond) override { return false; }

  // One waiting task for each hardware thread, and at least two, as hardware_concurrency may
  // return 0. setup must have run, because host_ is null before it.
  void hold_workers() {
    for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
      asio::post(host_->executor(), [this] {
        std::unique_lock lock(mutex_);
        // The predicate lets a task that starts after release() go straight through, and it
        // ignores spurious wakeups.
        released_changed_.wait(lock, [this] { return released_; });
      });
  }
  void release() {
    // Set under the mutex, so a worker cannot miss the notification between testing released_ and
    // going to sleep.
    std::lock_guard lock(mutex_);
    released_ = true;
    released_changed_.notify_all();
  }

 private:
  bridge::HostContext* host_ = nullptr;
  std::mutex mutex_;
  std::condition_variable released_changed_;
  bool released_ = false;
};

// Calls still queued when the window closes must run: shutdown has to work through them and save
// the store before run_application returns.
TEST(Startup, EveryStoreCallMadeBeforeTheWindowClosedIsInTheFileAfterExit) {
  store::testing::TempFolder folder;
  FakeShell shell;
  constexpr int kSets = 5000;
  HoldingService* holding = nullptr;
  shell.on_run = [&](FakeShell& s) {
    std::promise<bridge::HttpResponse> loaded;
    call(s, "store.load", {{"fileName", "inventory.json"}},
         [&loaded](bridge::HttpResponse r) { loaded.set_value(std::move(r)); });
    // Waits for the answer, because the set calls need the handle it carries, and the workers are
    // still free to give it.
    const auto load = loaded.get_future().get();
    ASSERT_EQ(*load.header("Bridge-Response"), "ok") << std::string(load.body.begin(), load.body.end());
    const Json handle = Json::parse(load.body);
    // The window closes while these are still queued for the workers.
    holding->hold_workers();
    for (int i = 0; i < kSets; ++i)
      call(s, "store.set", {{"handle", handle}, {"key", "k" + std::to_string(i)}, {"value", i}},
           [](bridge::HttpResponse) {});
    // Released only after every set call has been handed in; the workers would otherwise stay in
    // their wait.
    holding->release();
  };
  const RegisterServices services = [&](bridge::ServiceRegistry& r) {
    r.add(std::make_unique<store::StoreService>([&folder] { return std::optional(folder.path()); }));
    auto held = std::make_unique<HoldingService>();
    // The raw pointer is taken before the registry becomes the owner, and is good only while the
    // registry keeps the service.
    holding = held.get();
    r.add(std::move(held));
  };
  ASSERT_EQ(run_application(shell, services, build_app_config), 0);

  const Json saved = Json::parse(store::testing::read_file(folder / "inventory.json"));
  // A lost call shows in the count, a wrong value in the loop: k0 must hold 0 and k4999 must hold
  // 4999.
  ASSERT_EQ(saved.size(), static_cast<std::size_t>(kSets)) << saved.dump();
  for (int i = 0; i < kSets; ++i) EXPECT_EQ(saved.at("k" + std::to_string(i)), i);
}

// The configuration is checked before anything else starts, so a refused one leaves no window
// event and no service in the log.
TEST(Startup, EndsWith101WhenTheConfigurationIsRejected) {
  std::vector<std::string> log;
  FakeShell shell;
  testing::internal::CaptureStderr();
  const int status = run_application(shell, five_services(log), [] {
    return make_app_config({{"endpoints", {"http://updates.test/latest.json"}}, {"pubkey", "k"}});
  });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 101);
  EXPECT_NE(err.find("failed to create the generated configuration: The configured updater "
                     "endpoint must use a secure protocol like `https`."),
            std::string::npos)
      << err;
  EXPECT_TRUE(shell.events.empty());
  EXPECT_TRUE(log.empty());  // no service was set up
}

TEST(Startup, EndsWith101WhenTheWindowCannotBeCreated) {
  std::vector<std::string> log;
  FakeShell shell;
  shell.fail_with = "cannot open display";
  testing::internal::CaptureStderr();
  const int status = run_application(shell, five_services(log), build_app_config);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 101);
  EXPECT_NE(err.find("error while running the application: cannot open display"),
            std::string::npos)
      << err;
  // The event loop must not be entered without a window.
  EXPECT_EQ(std::count(shell.events.begin(), shell.events.end(), "run"), 0);
}

TEST(Startup, BuildsTheConfigurationOnItsOwnThread) {
  char name[16] = {};
  // The name is read inside the builder, which runs on the new thread; the finished configuration,
  // or its error, is passed back to the caller.
  auto config = build_config_on_own_thread([&] {
    pthread_getname_np(pthread_self(), name, sizeof name);
    return build_app_config();
  });
  ASSERT_TRUE(config) << config.error().text;
  EXPECT_STREQ(name, "gen-config");
  EXPECT_EQ(config->identity.version_text, FLIPLEDGER_TEST_VERSION);
}

}  // namespace
}  // namespace flipledger

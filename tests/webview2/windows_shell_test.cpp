// The Windows program's whole start, run and exit, with only the WebView2 runtime stood in
// (webview2_double.h): the real window, the shell, the host and the store. The "page" here is the
// test, raising the requests the page's bridge would make.

#include <windows.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app_settings.h"
#include "bridge/origins.h"
#include "platform/web_shell.h"
#include "platform/wide_text_win.h"
#include "startup.h"
#include "store_service.h"
#include "temp_folder.h"
#include "webview2_double.h"
#include "wine.h"

namespace flipledger::platform {
namespace {

using namespace webview2_double;
using nlohmann::json;

const std::string kPage(bridge::kPageOrigin);
const std::wstring kCallWide = wide_text(bridge::kCallOrigin);

// The call key as the host wrote it into the call transport among the page scripts.
std::string call_key_of(const View& page) {
  const std::wstring marker = L"const CALL_KEY = ";
  for (const std::wstring& script : page.scripts_added) {
    const auto at = script.find(marker);
    if (at == std::wstring::npos) continue;
    const auto end = script.find(L';', at);
    return json::parse(utf8_text(script.substr(at + marker.size(), end - at - marker.size()))).get<std::string>();
  }
  return {};
}

class WindowsShell : public ::testing::Test {
 protected:
  // Raises a call as the bridge sends it; the answer comes later.
  RequestArgs& call(const std::string& operation, const json& args) {
    requests_.push_back(request(L"POST", kCallWide + L"/" + wide_text(operation),
                                {{L"Content-Type", L"application/json"},
                                 {L"Bridge-Callback", L"1"},
                                 {L"Bridge-Error", L"2"},
                                 {L"Bridge-Invoke-Key", wide_text(key_)},
                                 {L"Origin", wide_text(kPage)}},
                                args.dump()));
    page().web_resource_requested.raise(&page(), requests_.back().get());
    return *requests_.back();
  }

  // Raises a call and runs the main thread until its answer is in.
  json answer_of(const std::string& operation, const json& args) {
    RequestArgs& sent = call(operation, args);
    run_until([&] { return sent.response != nullptr; });
    EXPECT_NE(sent.response->headers.find(L"Bridge-Response: ok"), std::wstring::npos)
        << operation << ": " << sent.response->body;
    return json::parse(sent.response->body);
  }

  View& page() { return runtime_.environment.controller.view; }

  Runtime runtime_;
  std::string key_;
  std::vector<std::unique_ptr<RequestArgs>> requests_;
};

TEST_F(WindowsShell, ClosingTheWindowWhileASaveIsAnsweredEndsWith0WithTheSaveInTheFile) {
  flipledger::testing::unmanaged_windows_under_wine();
  store::testing::TempFolder folder;
  const json state = {{"items", json::array({{{"id", "a"}, {"number", 1}, {"name", "Lamp"}}})}, {"nextNumber", 2}};
  RequestArgs* save = nullptr;
  int status = -1;
  {
    ShellHooks hooks;
    hooks.make_view = [this](WebViewOptions options) {
      return create_webview2_view(std::move(options), runtime_.system());
    };
    WebShell shell(std::move(hooks));
    // The page's part, once the window holds its view (the view's creation runs the thread's
    // messages, so this may come round before it is done).
    const auto act = [&] {
      EXPECT_EQ(page().navigated, (std::vector<std::wstring>{wide_text(kPage + "/")}));
      key_ = call_key_of(page());
      ASSERT_EQ(key_.size(), 20u);
      const json handle = answer_of("store.load", {{"fileName", "inventory.json"}});
      answer_of("store.set", {{"handle", handle}, {"key", "inventory-data"}, {"value", state}});
      save = &call("store.save", {{"handle", handle}});
      EXPECT_EQ(save->response, nullptr);
    };
    std::function<void()> page_side = [&] {
      if (!shell.dialog_owner()) return post_to_main(page_side);
      act();
      // The user closes the window, before the save's answer is back from the worker.
      PostMessageW(static_cast<HWND>(shell.dialog_owner()), WM_CLOSE, 0, 0);
    };
    post_to_main(page_side);
    status = run_application(shell, [&](bridge::ServiceRegistry& registry) {
      registry.add(std::make_unique<store::StoreService>([&folder] { return std::optional(folder.path()); }));
    }, build_app_config);
  }
  run_posted();
  EXPECT_EQ(status, 0);
  ASSERT_NE(save, nullptr);
  const json saved = json::parse(store::testing::read_file(folder / "inventory.json"));
  EXPECT_EQ(saved.at("inventory-data"), state);
  // The runtime's objects, and the calls' own, are all let go.
  EXPECT_EQ(runtime_.held(), (std::map<std::string, long>{}));
  EXPECT_EQ(page().handlers(), 0u);
  for (const auto& sent : requests_) EXPECT_EQ(held(*sent), (std::map<std::string, long>{}));
}

}  // namespace
}  // namespace flipledger::platform

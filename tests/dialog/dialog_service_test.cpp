/*
 * Drives DialogService with calls as the page sends them, using a fake host for the main thread
 * and a fake presenter for the dialogs. A valid call leaves a main-thread task with host_; running
 * it makes the presenter record the request and keep a callback, and the test calls that callback
 * to answer as the user. The reply then arrives in a ReplySlot. picked_ is shared with the
 * service, so the tests see which paths a choice made readable or writable. The page script is
 * checked separately by running it in Node.js.
 */
#include "dialog/dialog_service.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "dialog/fake_presenter.h"
#include "fs/fake_host.h"

namespace flipledger::dialog {
namespace {

namespace stdfs = std::filesystem;
using bridge::Json;

class DialogServiceTest : public ::testing::Test {
 protected:
  DialogServiceTest() { service_.setup(host_); }

  // Sends a call and plays the main thread until the presenter was asked to show something.
  testing::ReplySlot send(const char* op, Json args) {
    // This only hands the call over. The test must run the main-thread tasks itself before it uses
    // one of the presenter's callbacks, which are not set until then.
    testing::ReplySlot slot;
    EXPECT_TRUE(service_.handle({std::string("dialog.") + op, op, std::move(args), {}, "main"},
                                slot.respond()));
    return slot;
  }

  // Unwraps a reply that must have succeeded. A missing reply is reported and gives the text "no
  // reply" instead of reading an empty optional, so the caller's comparison fails as well.
  static Json value_of(const std::optional<bridge::Reply>& reply) {
    EXPECT_TRUE(reply);
    if (!reply) return "no reply";
    EXPECT_TRUE(reply->ok) << std::get<Json>(reply->body).dump();
    return std::get<Json>(reply->body);
  }

  std::shared_ptr<fs::PickedFiles> picked_ = std::make_shared<fs::PickedFiles>();
  std::shared_ptr<testing::FakePresenter> presenter_ = std::make_shared<testing::FakePresenter>();
  testing::FakeHost host_;
  // Declared after picked_ and presenter_ because its initializer uses them and members are built
  // in declaration order. It is also destroyed first, while host_, which it was set up with, still
  // exists.
  DialogService service_{picked_, presenter_};
};

TEST_F(DialogServiceTest, SaveFileShowsTheDialogOnTheMainThreadAndEntersTheChoiceBeforeAnswering) {
  const stdfs::path chosen = stdfs::temp_directory_path() / "fl-dialog-test-export.csv";
  bool writable_when_answered = false;
  testing::ReplySlot slot;
  service_.handle({"dialog.saveFile", "saveFile",
                   Json{{"options",
                         {{"suggestedPath", "inventory-2026-01-31.csv"},
                          {"filters", {{{"name", "CSV"}, {"extensions", {"csv"}}}}}}}},
                   {}, "main"},
                  [&, respond = slot.respond()](bridge::Reply r) {
                    // Looks at the moment the reply comes, before passing it on. A check after
                    // wait() could not tell whether the path was entered before or after the
                    // answer.
                    writable_when_answered = picked_->writable.contains(chosen);
                    respond(std::move(r));
                  });

  ASSERT_EQ(host_.run_main_tasks_when_posted(), 1);
  ASSERT_EQ(presenter_->saves.size(), 1u);
  EXPECT_EQ(presenter_->shown_on.front(), std::this_thread::get_id());
  EXPECT_EQ(presenter_->saves.front(),
            (platform::SaveRequest{std::nullopt, "inventory-2026-01-31.csv", {{"CSV", {"*.csv"}}}, "csv",
                         std::nullopt}));
  // Showing the dialog is not an answer: the reply has to wait for save_done.
  EXPECT_FALSE(slot.ready());

  presenter_->save_done(chosen);
  EXPECT_EQ(value_of(slot.wait()), chosen.string());
  EXPECT_TRUE(writable_when_answered);
  EXPECT_FALSE(picked_->readable.contains(chosen));  // saving to a file does not make it readable
}

TEST_F(DialogServiceTest, SaveFileCancelledAnswersNullAndAllowsNothing) {
  auto slot = send("saveFile", {{"options", {{"suggestedPath", "/tmp/x.csv"}}}});
  ASSERT_EQ(host_.run_main_tasks_when_posted(), 1);
  presenter_->save_done(std::nullopt);
  // Cancelling is a successful reply holding null, not an error; value_of checks both.
  EXPECT_EQ(value_of(slot.wait()), nullptr);
  EXPECT_FALSE(picked_->writable.contains("/tmp/x.csv"));
}

TEST_F(DialogServiceTest, MalformedCallsFailWithoutShowingADialog) {
  struct Case {
    const char* op;
    Json args;
    const char* error;
  };
  const Case cases[] = {
      {"saveFile", {{"options", {{"title", 1}}}},
       "invalid args `options` for command `dialog.saveFile`: title: invalid type: integer `1`, "
       "expected a string"},
      {"message", Json::object(),
       "invalid args `message` for command `dialog.message`: command dialog.message missing "
       "required key message"},
      {"open", {{"options", {{"multiple", "yes"}}}},
       "invalid args `options` for command `dialog.open`: multiple: invalid type: string \"yes\", "
       "expected a boolean"},
  };
  for (const auto& c : cases) {
    auto reply = send(c.op, c.args).wait();
    ASSERT_TRUE(reply) << c.op;
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(std::get<Json>(reply->body), c.error);
  }
  // No task was left for the main thread, so the arguments are refused before anything is posted.
  EXPECT_EQ(host_.run_main_tasks(), 0);
  EXPECT_TRUE(presenter_->shown_on.empty());
}

TEST_F(DialogServiceTest, MessageAnswersWithTheButtonPressed) {
  // "Keep" is not a button of the OkCancel set, yet it must come back unchanged: the service
  // passes on the presenter's text without matching it to the buttons asked for.
  for (const char* answer : {"Ok", "Cancel", "Yes", "No", "Keep"}) {
    auto slot = send("message", {{"message", "Delete ITM-0002 — Lamp?"}, {"buttons", "OkCancel"}});
    EXPECT_TRUE(presenter_->messages.empty()) << "shown before reaching the main thread";
    ASSERT_EQ(host_.run_main_tasks(), 1);
    ASSERT_EQ(presenter_->messages.size(), 1u);
    EXPECT_EQ(presenter_->messages.front().text, "Delete ITM-0002 — Lamp?");
    EXPECT_EQ(presenter_->messages.front().title, "Flipledger");
    EXPECT_FALSE(slot.ready());
    presenter_->message_done(answer);
    EXPECT_EQ(value_of(slot.wait()), answer);
    // Emptied so that the next round's check that nothing is shown too early starts from an empty
    // list.
    presenter_->messages.clear();
  }
}

TEST_F(DialogServiceTest, OpenAnswersAPathAListOrNullAndEntersTheChoiceAsReadableBeforeAnswering) {
  struct Case {
    Json options;
    std::vector<stdfs::path> chosen;
    Json expected;
  };
  // The shape of the answer follows the options and the choice: one path without "multiple" gives
  // a plain string, "multiple" gives a list, and an empty choice gives null.
  const Case cases[] = {
      {Json::object(), {"/a.csv"}, "/a.csv"},
      {{{"multiple", true}}, {"/b.csv", "/c.csv"}, {"/b.csv", "/c.csv"}},
      {{{"directory", true}}, {}, nullptr},
  };
  for (const auto& c : cases) {
    std::vector<bool> readable_when_answered;
    testing::ReplySlot slot;
    ASSERT_TRUE(service_.handle({"dialog.open", "open", Json{{"options", c.options}}, {}, "main"},
                                [&, respond = slot.respond()](bridge::Reply r) {
                                  for (const auto& p : c.chosen)
                                    readable_when_answered.push_back(picked_->readable.contains(p));
                                  respond(std::move(r));
                                }));
    ASSERT_EQ(host_.run_main_tasks(), 1);
    presenter_->open_done(c.chosen);
    EXPECT_EQ(value_of(slot.wait()), c.expected);
    // One true is expected for each chosen path; for the cancelled case both lists are empty.
    EXPECT_EQ(readable_when_answered, std::vector<bool>(c.chosen.size(), true));
  }
  for (const char* p : {"/a.csv", "/b.csv", "/c.csv"})
    EXPECT_FALSE(picked_->writable.contains(p)) << p;  // opening a file does not make it writable
  EXPECT_FALSE(picked_->readable.contains("/d.csv"));
}

TEST_F(DialogServiceTest, KnowsOnlyItsOperations) {
  // For an operation it does not know, handle returns false and must leave the reply callback
  // uncalled.
  EXPECT_EQ(service_.name(), "dialog");
  EXPECT_FALSE(service_.handle({"dialog.ask", "ask", Json::object(), {}, "main"},
                               [](bridge::Reply) { ADD_FAILURE() << "answered"; }));
}

// The page script in a real JavaScript engine, with a stand-in hostBridge.
TEST_F(DialogServiceTest, PageScriptReplacesAlertAndConfirm) {
#ifdef _WIN32
  GTEST_SKIP() << "the script runs in Node.js, which the Linux build has; the script is the same";
#endif
  const stdfs::path script = stdfs::temp_directory_path() / "fl-dialog-page-script.js";
  // The order of the pieces matters. The browser's alert and confirm are stubbed before the page
  // script, so a call that still reached them would show up in calls. hostBridge is set only after
  // it, so the script has to look the bridge up when alert or confirm is called. The promise from
  // message never settles, so alert must return without waiting for it. The temporary stream
  // closes at the end of this statement, which puts the whole file on disk before node reads it.
  std::ofstream(script) << R"JS(
globalThis.window = globalThis;
const calls = [];
window.alert = () => calls.push("browser alert");
window.confirm = () => calls.push("browser confirm");
)JS" << service_.page_script() << R"JS(
window.hostBridge = { dialog: {
  message: (text) => { calls.push(["message", text]); return new Promise(() => {}); },
  confirm: (text) => { calls.push(["confirm", text]); return Promise.resolve(false); },
} };
const alerted = alert(42);
const answer = confirm({ toString: () => "Delete ITM-0002 — Lamp?" });
answer.then((v) => console.log(JSON.stringify({ alerted: alerted === undefined, calls, v })));
)JS";
  std::FILE* out = ::popen(("node " + script.string()).c_str(), "r");
  ASSERT_NE(out, nullptr);
  char buf[512] = {};
  const size_t n = std::fread(buf, 1, sizeof buf - 1, out);
  // pclose waits for node to end and returns its status, so an uncaught script error fails here.
  // The script file can be removed only after that.
  EXPECT_EQ(::pclose(out), 0);
  stdfs::remove(script);
  // Comparing parsed JSON ignores spacing and key order. The number 42 must arrive as the text
  // "42" and the object as its toString() result, so both arguments are turned into strings before
  // the bridge sees them.
  EXPECT_EQ(Json::parse(std::string(buf, n)),
            Json::parse(R"({"alerted": true, "v": false,
                            "calls": [["message", "42"], ["confirm", "Delete ITM-0002 — Lamp?"]]})"));
}

}  // namespace
}  // namespace flipledger::dialog

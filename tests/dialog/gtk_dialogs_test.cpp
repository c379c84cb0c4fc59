// The GTK dialogs for real, under Xvfb, answered with keys as a user would.

#include "platform/gtk_dialogs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace flipledger::platform {
namespace {

namespace stdfs = std::filesystem;

std::string run(const std::string& cmd) {
  std::string out;
  if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[256];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

std::set<std::string> visible_windows(const std::string& title) {
  std::istringstream ids(run("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null"));
  return {std::istream_iterator<std::string>(ids), {}};
}

// What the user did, for the checks once its thread has ended: how many windows got a key, and
// each press (time, window, keys) to show when a check fails.
struct UserLog {
  size_t windows = 0;
  std::string presses;
};

// Plays the user, one key press per window: stage N presses keys[N] in the Nth window titled
// `title` to appear, again every few seconds while that window stays open (a window may show before
// it listens), until `answered`. At most 40 seconds.
std::thread press_in(const std::string& title, std::vector<std::string> keys,
                     const std::atomic<bool>& answered, UserLog& log) {
  return std::thread([=, &answered, &log] {
    const auto start = std::chrono::steady_clock::now();
    std::set<std::string> seen;
    std::string current;
    size_t stage = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (!answered && stage < keys.size() && std::chrono::steady_clock::now() < deadline) {
      const auto shown = visible_windows(title);
      if (!current.empty() && !shown.count(current)) {
        current.clear();  // that window closed: the next key is for the next window
        ++stage;
        continue;
      }
      if (current.empty()) {
        for (const auto& id : shown)
          if (!seen.count(id)) current = id;
        if (current.empty()) {
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          continue;
        }
        seen.insert(current);
        log.windows = seen.size();
      }
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start);
      log.presses += std::to_string(ms.count()) + " ms: " + keys[stage] + " in window " + current + "\n";
      // `key` without a window goes through XTEST, as a real keyboard would.
      run("xdotool windowfocus --sync " + current + " 2>/dev/null && xdotool key " +
          keys[stage]);
      // A press that did land closes the window, or brings up the next one while this one is
      // still on its way out, well within this time; pressing again after that would hit the
      // next window out of turn.
      for (int i = 0; i < 80 && !answered; ++i) {
        const auto now_shown = visible_windows(title);
        if (!now_shown.count(current)) break;
        if (std::any_of(now_shown.begin(), now_shown.end(),
                        [&](const std::string& id) { return !seen.count(id); })) {
          current.clear();
          ++stage;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
  });
}

// Runs the main loop until `answered`, for at most 45 seconds.
void run_until(const std::atomic<bool>& answered) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(45);
  while (!answered && std::chrono::steady_clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

class GtkDialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }

  GtkDialogs() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), "Owner");
    gtk_widget_show(window_);
    std::string tmpl = (stdfs::temp_directory_path() / "fl-gtk-dialogs-XXXXXX").string();
    root_ = stdfs::canonical(::mkdtemp(tmpl.data()));
  }
  ~GtkDialogs() override {
    if (window_) gtk_widget_destroy(window_);
    stdfs::remove_all(root_);
  }

  GtkWidget* window_;
  stdfs::path root_;
  GtkDialogPresenter presenter_{[this] { return GTK_WINDOW(window_); }};
};

TEST_F(GtkDialogs, MessageBoxAnswersWithTheButtonPressedAndCancelWhenClosed) {
  const MessageButton ok{"OK", "Ok"}, cancel{"Cancel", "Cancel"}, yes{"Yes", "Yes"}, no{"No", "No"};
  struct Case {
    std::vector<MessageButton> buttons;
    std::string keys;
    const char* answer;
  };
  const Case cases[] = {
      {{ok, cancel}, "Escape", "Cancel"},
      {{ok, cancel}, "Return", "Ok"},
      {{ok}, "Escape", "Cancel"},
      {{yes, no}, "Return", "Yes"},
      {{yes, no, cancel}, "Tab Return", "No"},
      {{{"Save", "Save", true}, {"Don't save", "Don't save", true}, {"Back", "Back", true}},
       "Tab Tab Return",
       "Back"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string title = "Box " + std::to_string(++n);
    auto answered = std::make_shared<std::atomic<bool>>(false);
    auto answer = std::make_shared<std::string>();
    presenter_.show_message({"Delete ITM-0002 — Lamp?", title, MessageKind::Warning, c.buttons},
                            [=](std::string a) {
                              *answer = std::move(a);
                              *answered = true;
                            });
    UserLog log;
    auto user = press_in(title, {c.keys}, *answered, log);
    run_until(*answered);
    user.join();
    EXPECT_EQ(*answer, c.answer) << title << " with " << c.keys << "\n" << log.presses;
    EXPECT_EQ(log.windows, 1u) << title << "\n" << log.presses;
  }
}

TEST_F(GtkDialogs, BoxGoneWithItsWindowAnswersCancel) {
  std::optional<std::string> answer;
  presenter_.show_message({"m", "Orphan", MessageKind::Info, {{"OK", "Ok"}}},
                          [&](std::string a) { answer = std::move(a); });
  gtk_widget_destroy(std::exchange(window_, nullptr));
  EXPECT_EQ(answer, "Cancel");
}

// Shows the Save As dialog, lets `keys` be pressed in it until it answers, and returns the
// answer (or "no answer"). Each key must have gone to a window of its own: an answer reached with
// fewer windows came by another way (the chooser's own question, untitled, taking a key pressed
// again) than the one the keys describe.
std::string save_with(GtkDialogPresenter& presenter, const SaveRequest& request,
                      const std::vector<std::string>& keys) {
  auto answered = std::make_shared<std::atomic<bool>>(false);
  auto answer = std::make_shared<std::string>("no answer");
  presenter.show_save(request, [=](std::optional<stdfs::path> p) {
    *answer = p ? p->string() : "null";
    *answered = true;
  });
  UserLog log;
  auto user = press_in(*request.title, keys, *answered, log);
  run_until(*answered);
  user.join();
  std::string sequence;
  for (const auto& k : keys) sequence += k + " ";
  EXPECT_EQ(log.windows, keys.size()) << "windows answered with " << sequence << "\n" << log.presses;
  return *answer;
}

TEST_F(GtkDialogs, SaveAppendsTheDefaultExtensionAndAsksBeforeReplacing) {
  const SaveRequest request{root_, "report", {{"CSV", {"*.csv"}}}, "csv", "Export test"};
  const std::string report_csv = (root_ / "report.csv").string();

  EXPECT_EQ(save_with(presenter_, request, {"Return"}), report_csv);

  // "report" does not exist but "report.csv" does: the completed name is asked about (the
  // question carries the dialog's title); Return agrees to replace it.
  std::ofstream(root_ / "report.csv") << "old";
  // Once its folder has loaded, a chooser whose name field has the focus completes the name
  // inline to the one shown file it prefixes, turning "report" into "report.csv" and bringing up
  // its own question instead of ours. A second file that the CSV filter shows, with the same
  // stem, leaves nothing to complete.
  std::ofstream(root_ / "report-old.csv") << "";
  EXPECT_EQ(save_with(presenter_, request, {"Return", "Return"}), report_csv);

  // Declining the question goes back to the chooser, which Escape then closes: nothing chosen.
  EXPECT_EQ(save_with(presenter_, request, {"Return", "Escape", "Escape"}), "null");

  // Without a question in between, Escape closes the chooser at once.
  EXPECT_EQ(save_with(presenter_, request, {"Escape"}), "null");
}

}  // namespace
}  // namespace flipledger::platform

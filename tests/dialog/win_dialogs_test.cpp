// The Windows dialogs for real under Wine: the presenter shows them beside a real owner window
// and the real main loop, and a second thread plays the user, reading the dialog's window and
// pressing its buttons and keys through its messages.

#include "platform/win_dialogs.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <variant>

#include "dialog/dialog_service.h"
#include "fs/fake_host.h"
#include "fs/fs_service.h"
#include "fs/path_texts.h"
#include "fs/uri_component.h"
#include "platform/main_loop.h"
#include "platform/path_text.h"
#include "platform/wide_text_win.h"
#include "temp_folder.h"
#include "wine.h"

namespace flipledger::platform {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// How long a window may take to appear or change: far beyond what it takes, so that only a
// window that never comes fails.
constexpr auto kBound = 60s;

template <class Ready>
bool wait_until(Ready ready) {
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::string text_of(HWND window) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return utf8_text(text);
}

std::string class_of(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return utf8_text(name);
}

// The visible dialog window ("#32770") of this process with the title, other than `not_this`.
HWND find_dialog(const std::string& title, HWND not_this = nullptr) {
  struct Search {
    std::string title;
    HWND not_this;
    HWND found = nullptr;
  } search{title, not_this};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (window == s.not_this || process != GetCurrentProcessId() || !IsWindowVisible(window) ||
            class_of(window) != "#32770" || text_of(window) != s.title)
          return TRUE;
        s.found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND wait_for_dialog(const std::string& title, HWND not_this = nullptr) {
  HWND found = nullptr;
  wait_until([&] { return (found = find_dialog(title, not_this)) != nullptr; });
  return found;
}

std::vector<HWND> children(HWND dialog, const std::string& class_name) {
  struct Search {
    std::string class_name;
    std::vector<HWND> found;
  } search{class_name, {}};
  EnumChildWindows(
      dialog,
      [](HWND window, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        if (IsWindowVisible(window) && class_of(window) == s.class_name) s.found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The dialog's visible buttons as the user sees them, left to right.
std::vector<HWND> buttons(HWND dialog) {
  auto found = children(dialog, "Button");
  auto left = [](HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return r.left;
  };
  std::stable_sort(found.begin(), found.end(), [&](HWND a, HWND b) { return left(a) < left(b); });
  return found;
}

std::vector<std::string> texts(const std::vector<HWND>& windows) {
  std::vector<std::string> out;
  for (HWND w : windows) out.push_back(text_of(w));
  return out;
}

// What the dialog says: the texts of its visible static controls that have one.
std::vector<std::string> static_texts(HWND dialog) {
  std::vector<std::string> out;
  for (const auto& t : texts(children(dialog, "Static")))
    if (!t.empty()) out.push_back(t);
  return out;
}

std::vector<std::string> combo_items(HWND combo) {
  std::vector<std::string> out;
  const auto count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    std::wstring item(static_cast<size_t>(SendMessageW(combo, CB_GETLBTEXTLEN, i, 0)) + 1, L'\0');
    item.resize(static_cast<size_t>(SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()))));
    out.push_back(utf8_text(item));
  }
  return out;
}

// A click as the button sends it to its dialog.
void press(HWND dialog, int id) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void press(HWND button) { press(GetParent(button), GetDlgCtrlID(button)); }

// A key as the keyboard delivers it: to the window with the focus in the dialog's thread.
void key(HWND dialog, UINT message, WPARAM key_code, LPARAM flags = 0) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info);
  HWND target = info.hwndFocus ? info.hwndFocus : dialog;
  PostMessageW(target, message, key_code, flags | 1);
  PostMessageW(target, message == WM_KEYDOWN ? WM_KEYUP : WM_SYSKEYUP, key_code, flags | 0xC0000001);
}

// Runs the main loop until a task quits it, or for at most twice the bound: a dialog that never
// answers fails its test rather than hanging the suite.
void run_main_loop_bounded() {
  const UINT_PTR timer = SetTimer(nullptr, 0, static_cast<UINT>(std::chrono::milliseconds(2 * kBound).count()),
                                  [](HWND, UINT, UINT_PTR, DWORD) { quit_main_loop(); });
  run_main_loop();
  KillTimer(nullptr, timer);
}

// The owner window, counting how often it paints.
std::atomic<int> owner_paints{0};

LRESULT CALLBACK owner_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    EndPaint(window, &paint);
    ++owner_paints;
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HWND create_owner() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = owner_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"flipledger.dialogs-test-owner";
  RegisterClassExW(&window_class);
  HWND window = CreateWindowExW(0, window_class.lpszClassName, L"Owner", WS_OVERLAPPEDWINDOW, 40, 40, 700, 500,
                                nullptr, nullptr, window_class.hInstance, nullptr);
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  return window;
}

class WinDialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::unmanaged_windows_under_wine();
    ASSERT_TRUE(init_desktop("com.quorvex.flipledger.dialogs-test", "Flipledger"));
  }

  WinDialogs() : root_(stdfs::canonical(temp_.path())) {}
  ~WinDialogs() override { DestroyWindow(owner_); }

  // Shows a dialog with `show`, plays the user with `user` (given the dialog's window once it
  // is up), runs the main loop until the answer arrives, and returns it. The answer must come
  // on the main thread, and the owner must be usable again once it has.
  template <class Answer>
  std::optional<Answer> answer_of(const std::string& title,
                                  const std::function<void(std::function<void(Answer)>)>& show,
                                  const std::function<void(HWND)>& user) {
    struct Outcome {
      std::optional<Answer> answer;
      DWORD thread = 0;
    };
    auto outcome = std::make_shared<Outcome>();
    show([outcome](Answer answer) {
      outcome->answer = std::move(answer);
      outcome->thread = GetCurrentThreadId();
      quit_main_loop();
    });
    std::thread player([&] {
      HWND dialog = wait_for_dialog(title);
      EXPECT_NE(dialog, nullptr) << "no dialog titled " << title;
      if (dialog) {
        user(dialog);
        if (wait_until([&] { return !IsWindow(dialog); })) return;
        ADD_FAILURE() << "the dialog titled " << title << " stayed open";
        // Cancelled another way, so that the next case finds no dialog left over.
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        if (wait_until([&] { return !IsWindow(dialog); })) return;
      }
      post_to_main(quit_main_loop);
    });
    run_main_loop_bounded();
    player.join();
    if (outcome->answer) {
      EXPECT_EQ(outcome->thread, GetCurrentThreadId()) << "answered on another thread";
      EXPECT_TRUE(IsWindowEnabled(owner_)) << "the owner stays disabled";
    }
    return outcome->answer;
  }

  // Modal to the owner, on a thread of its own, while the owner's thread keeps painting it.
  void expect_modal_and_painting(HWND dialog) {
    EXPECT_NE(GetWindowThreadProcessId(dialog, nullptr), GetWindowThreadProcessId(owner_, nullptr));
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), owner_);
    EXPECT_FALSE(IsWindowEnabled(owner_));
    const int before = owner_paints;
    RedrawWindow(owner_, nullptr, nullptr, RDW_INVALIDATE);
    EXPECT_TRUE(wait_until([&] { return owner_paints > before; })) << "the owner did not paint";
  }

  std::optional<stdfs::path> save(const SaveRequest& request, const std::function<void(HWND)>& user) {
    using Chosen = std::optional<stdfs::path>;
    auto answer = answer_of<Chosen>(
        *request.title, [&](std::function<void(Chosen)> done) { presenter_.show_save(request, std::move(done)); },
        user);
    EXPECT_TRUE(answer) << "no answer";
    return answer.value_or(stdfs::path("no answer"));
  }

  std::vector<stdfs::path> open(const OpenRequest& request, const std::function<void(HWND)>& user) {
    using Chosen = std::vector<stdfs::path>;
    auto answer = answer_of<Chosen>(
        *request.title, [&](std::function<void(Chosen)> done) { presenter_.show_open(request, std::move(done)); },
        user);
    EXPECT_TRUE(answer) << "no answer";
    return answer.value_or(Chosen{"no answer"});
  }

  std::string message(const MessageRequest& request, const std::function<void(HWND)>& user) {
    auto answer = answer_of<std::string>(
        request.title,
        [&](std::function<void(std::string)> done) { presenter_.show_message(request, std::move(done)); }, user);
    return answer.value_or("no answer");
  }

  store::testing::TempFolder temp_;
  stdfs::path root_;
  HWND owner_ = create_owner();
  WinDialogPresenter presenter_{[this] { return owner_; }};
};

// The dialog's controls: the name box, the type list and its buttons carry the ids of the
// common dialogs' templates.
constexpr int kNameBox = 1152;   // edt1
constexpr int kTypeList = 1136;  // cmb1

void type_name(HWND dialog, const std::wstring& name) {
  SendMessageW(GetDlgItem(dialog, kNameBox), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
}

bool windows_path(const stdfs::path& path) {
  return path.is_absolute() && path.native().find(L'/') == std::wstring::npos &&
         path.native().find(L'\\') != std::wstring::npos;
}

const SaveRequest kExport{std::nullopt, "inventory-2026-12-19.csv", {{"CSV", {"*.csv"}}}, "csv", "Export test"};

TEST_F(WinDialogs, SaveOffersTheNameAndTypesAndAppendsTheDefaultExtension) {
  SaveRequest request = kExport;
  request.folder = root_;
  const auto chosen = save(request, [&](HWND dialog) {
    expect_modal_and_painting(dialog);
    EXPECT_EQ(text_of(GetDlgItem(dialog, kNameBox)), "inventory-2026-12-19.csv");
    EXPECT_EQ(combo_items(GetDlgItem(dialog, kTypeList)), std::vector<std::string>{"CSV"});
    type_name(dialog, L"typed-name");
    press(dialog, IDOK);
  });
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->filename(), "typed-name.csv");
  std::error_code ec;
  EXPECT_TRUE(stdfs::equivalent(chosen->parent_path(), root_, ec)) << chosen->string();
  EXPECT_TRUE(windows_path(*chosen)) << chosen->string();
}

// The default extension is the dialog's own to append, also where no type gives one. (Wine's
// dialog takes a type's "*.*" as an extension of its own; Windows appends the default there too.)
TEST_F(WinDialogs, SaveAppendsTheDefaultExtensionWhereNoTypeGivesOne) {
  const SaveRequest request{root_, std::nullopt, {}, "csv", "Any type test"};
  const auto chosen = save(request, [&](HWND dialog) {
    type_name(dialog, L"typed-name");
    press(dialog, IDOK);
  });
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->filename(), "typed-name.csv");
}

TEST_F(WinDialogs, SaveCancelledChoosesNothing) {
  EXPECT_EQ(save(kExport, [](HWND dialog) { press(dialog, IDCANCEL); }), std::nullopt);
}

TEST_F(WinDialogs, SaveStartsAnywayWhereTheFolderCannotBeAShellItem) {
  SaveRequest request = kExport;
  request.folder = root_ / "gone" / "deeper";
  const auto chosen = save(request, [](HWND dialog) {
    EXPECT_EQ(text_of(GetDlgItem(dialog, kNameBox)), "inventory-2026-12-19.csv");
    press(dialog, IDCANCEL);
  });
  EXPECT_EQ(chosen, std::nullopt);
}

// The dialog's own defaults ask before an existing file is replaced.
TEST_F(WinDialogs, SaveAsksBeforeReplacingAnExistingFile) {
  store::testing::write_file(root_ / "old.csv", "old");
  SaveRequest request = kExport;
  request.folder = root_;
  request.file_name = "old.csv";
  const auto chosen = save(request, [&](HWND dialog) {
    press(dialog, IDOK);
    HWND question = wait_for_dialog(*request.title, dialog);
    ASSERT_NE(question, nullptr) << "no question before replacing";
    EXPECT_EQ(texts(buttons(question)), (std::vector<std::string>{"&Yes", "&No"}));
    press(question, IDYES);
  });
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->filename(), "old.csv");
  EXPECT_EQ(store::testing::read_file(root_ / "old.csv"), "old") << "the dialog itself writes nothing";
}

const OpenRequest kImport{"Import test", {{"CSV", {"*.csv"}}, {"All Files", {"*.*"}}}, false, false};

TEST_F(WinDialogs, OpenGivesThePickedFile) {
  store::testing::write_file(root_ / "stock.csv", "a,b\n");
  const auto chosen = open(kImport, [&](HWND dialog) {
    expect_modal_and_painting(dialog);
    EXPECT_EQ(combo_items(GetDlgItem(dialog, kTypeList)), (std::vector<std::string>{"CSV", "All Files"}));
    type_name(dialog, (root_ / "stock.csv").native());
    press(dialog, IDOK);
  });
  ASSERT_EQ(chosen.size(), 1u);
  std::error_code ec;
  EXPECT_TRUE(stdfs::equivalent(chosen.front(), root_ / "stock.csv", ec)) << chosen.front().string();
  EXPECT_TRUE(windows_path(chosen.front())) << chosen.front().string();
}

TEST_F(WinDialogs, OpenCancelledPicksNothing) {
  EXPECT_EQ(open(kImport, [](HWND dialog) { press(dialog, IDCANCEL); }), std::vector<stdfs::path>{});
}

TEST_F(WinDialogs, OpenPicksSeveralFilesOrAFolderWhenAsked) {
  store::testing::write_file(root_ / "a.csv", "");
  store::testing::write_file(root_ / "b.csv", "");
  OpenRequest several = kImport;
  several.multiple = true;
  auto chosen = open(several, [&](HWND dialog) {
    // Into the folder first: several names are given as the folder's, each in quotes.
    type_name(dialog, root_.native());
    press(dialog, IDOK);
    EXPECT_TRUE(wait_until([&] {
      const auto lists = children(dialog, "SysListView32");
      return lists.size() == 1 && SendMessageW(lists.front(), LVM_GETITEMCOUNT, 0, 0) == 2;
    })) << "the folder's two files not shown";
    type_name(dialog, L"\"a.csv\" \"b.csv\"");
    press(dialog, IDOK);
  });
  ASSERT_EQ(chosen.size(), 2u);
  std::error_code ec;
  EXPECT_TRUE(stdfs::equivalent(chosen[0], root_ / "a.csv", ec)) << chosen[0].string();
  EXPECT_TRUE(stdfs::equivalent(chosen[1], root_ / "b.csv", ec)) << chosen[1].string();

  OpenRequest folder = kImport;
  folder.directory = true;
  chosen = open(folder, [&](HWND dialog) {
    type_name(dialog, root_.native());
    press(dialog, IDOK);
  });
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_TRUE(stdfs::equivalent(chosen.front(), root_, ec)) << chosen.front().string();
}

const MessageButton kOk{"OK", "Ok"}, kCancel{"Cancel", "Cancel"}, kYes{"Yes", "Yes"}, kNo{"No", "No"};

MessageButton custom(const std::string& label) { return {label, label, true}; }

// What the user does to a box: presses the button at an index (left to right), or closes it.
enum class Action { Escape, Enter, AltF4, CloseButton };
using Act = std::variant<size_t, Action>;

void act_on(HWND dialog, const Act& act) {
  if (const auto* index = std::get_if<size_t>(&act)) {
    const auto shown = buttons(dialog);
    if (*index < shown.size()) press(shown[*index]);
    else ADD_FAILURE() << "no button " << *index;
    return;
  }
  switch (std::get<Action>(act)) {
    case Action::Escape:
      return key(dialog, WM_KEYDOWN, VK_ESCAPE);
    case Action::Enter:
      return key(dialog, WM_KEYDOWN, VK_RETURN);
    case Action::AltF4:
      return key(dialog, WM_SYSKEYDOWN, VK_F4, KF_ALTDOWN << 16);
    case Action::CloseButton:
      PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
      return;
  }
}

TEST_F(WinDialogs, MessageBoxShowsTheRequestAndAnswersWithTheButtonPressed) {
  struct Case {
    std::vector<MessageButton> buttons;
    std::vector<std::string> labels;  // as the buttons' texts hold them
    Act act;
    const char* answer;
  };
  const std::vector<std::string> ok_cancel{"OK", "Cancel"}, yes_no{"&Yes", "&No"},
      yes_no_cancel{"&Yes", "&No", "Cancel"}, three{"Save", "Don't save", "Back"};
  const std::vector<MessageButton> custom_three{custom("Save"), custom("Don't save"), custom("Back")};
  const Case cases[] = {
      {{kOk}, {"OK"}, size_t{0}, "Ok"},
      {{kOk}, {"OK"}, Action::Enter, "Ok"},
      {{kOk, kCancel}, ok_cancel, size_t{0}, "Ok"},
      {{kOk, kCancel}, ok_cancel, size_t{1}, "Cancel"},
      {{kOk, kCancel}, ok_cancel, Action::Enter, "Ok"},
      {{kOk, kCancel}, ok_cancel, Action::Escape, "Cancel"},
      {{kOk, kCancel}, ok_cancel, Action::AltF4, "Cancel"},
      {{kOk, kCancel}, ok_cancel, Action::CloseButton, "Cancel"},
      {{kYes, kNo}, yes_no, size_t{0}, "Yes"},
      {{kYes, kNo}, yes_no, size_t{1}, "No"},
      {{kYes, kNo}, yes_no, Action::Enter, "Yes"},
      {{kYes, kNo}, yes_no, Action::CloseButton, "Cancel"},
      {{kYes, kNo, kCancel}, yes_no_cancel, size_t{1}, "No"},
      {{kYes, kNo, kCancel}, yes_no_cancel, size_t{2}, "Cancel"},
      {{kYes, kNo, kCancel}, yes_no_cancel, Action::Enter, "Yes"},
      {{custom("Export")}, {"Export"}, size_t{0}, "Export"},
      {{custom("Keep"), custom("Discard")}, {"Keep", "Discard"}, size_t{1}, "Discard"},
      {{custom("Keep"), custom("Discard")}, {"Keep", "Discard"}, Action::Enter, "Keep"},
      {custom_three, three, size_t{0}, "Save"},
      {custom_three, three, size_t{2}, "Back"},
      {custom_three, three, Action::Enter, "Save"},
      {custom_three, three, Action::AltF4, "Cancel"},
      // "&" marks a button's access key; doubled, it shows as itself.
      {{custom("Save & close")}, {"Save && close"}, size_t{0}, "Save & close"},
      // A custom button that reads "Cancel" answers with its label like any other.
      {{custom("Cancel"), custom("OK")}, {"Cancel", "OK"}, Action::Enter, "Cancel"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string title = "Box " + std::to_string(++n);
    SCOPED_TRACE(title);
    const std::string answer =
        message({"Delete ITM-0002 — Lamp?", title, MessageKind::Warning, c.buttons}, [&](HWND dialog) {
          if (n == 1) expect_modal_and_painting(dialog);
          EXPECT_EQ(static_texts(dialog), std::vector<std::string>{"Delete ITM-0002 — Lamp?"});
          EXPECT_EQ(texts(buttons(dialog)), c.labels);
          act_on(dialog, c.act);
        });
    EXPECT_EQ(answer, c.answer);
  }
}

// Esc closes a box that allows cancelling whether or not it has a Cancel button.
TEST_F(WinDialogs, EscapeClosesABoxWithoutACancelButton) {
  if (testing::running_under_wine())
    GTEST_SKIP() << "Wine's task dialog takes Esc only when a Cancel button is shown (its close "
                    "button and Alt+F4 it takes always); Windows takes it on every box that allows "
                    "cancelling";
  const std::vector<MessageButton> sets[] = {{kOk}, {kYes, kNo}, {custom("Export")}};
  for (const auto& set : sets)
    EXPECT_EQ(message({"Exported.", "Escape test", MessageKind::Info, set},
                      [](HWND dialog) { key(dialog, WM_KEYDOWN, VK_ESCAPE); }),
              "Cancel");
}

HICON icon_shown(HWND dialog) {
  for (HWND s : children(dialog, "Static"))
    if (auto icon = reinterpret_cast<HICON>(SendMessageW(s, STM_GETICON, 0, 0))) return icon;
  return nullptr;
}

TEST_F(WinDialogs, MessageBoxIconFollowsTheKind) {
  const std::pair<MessageKind, LPCWSTR> cases[] = {
      {MessageKind::Info, IDI_INFORMATION}, {MessageKind::Warning, IDI_WARNING}, {MessageKind::Error, IDI_ERROR}};
  for (const auto& [kind, icon] : cases) {
    const HICON expected = LoadIconW(nullptr, icon);
    message({"Export failed", "Icon test", kind, {kOk}}, [&](HWND dialog) {
      EXPECT_EQ(icon_shown(dialog), expected) << static_cast<int>(kind);
      press(dialog, IDOK);
    });
  }
}

// A box that cannot be shown (its owner is gone) answers as one closed without a button.
TEST_F(WinDialogs, MessageBoxThatCannotBeShownAnswersCancel) {
  HWND gone = create_owner();
  DestroyWindow(gone);
  WinDialogPresenter presenter([gone] { return gone; });
  auto answer = std::make_shared<std::optional<std::string>>();
  presenter.show_message({"Delete ITM-0002 — Lamp?", "Ownerless test", MessageKind::Info, {kOk, kCancel}},
                         [answer](std::string a) {
                           *answer = std::move(a);
                           quit_main_loop();
                         });
  run_main_loop_bounded();
  EXPECT_EQ(*answer, "Cancel");
  EXPECT_EQ(find_dialog("Ownerless test"), nullptr);
}

// At start-up there is no event loop yet and no window: the box runs on the calling thread.
TEST_F(WinDialogs, TaskDialogShownOnTheCallingThreadReturnsItsAnswer) {
  const DWORD caller = GetCurrentThreadId();
  std::thread player([caller] {
    HWND dialog = wait_for_dialog("Start-up test");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(GetWindowThreadProcessId(dialog, nullptr), caller);
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), nullptr);
    EXPECT_EQ(static_texts(dialog), std::vector<std::string>{"Flipledger needs the runtime."});
    press(dialog, IDOK);
  });
  EXPECT_EQ(show_task_dialog(nullptr, {"Flipledger needs the runtime.", "Start-up test", MessageKind::Error, {kOk}}),
            "Ok");
  player.join();
}

// The page's export end to end: dialog.saveFile through the dialog service with this presenter
// answers the Windows path the dialog chose, which fs.writeText may then write.
TEST_F(WinDialogs, PathSavedThroughTheServiceIsAWindowsPathThatMayBeWritten) {
  // The host's main thread is the real one, with its real loop.
  struct Host : flipledger::testing::FakeHost {
    void post_to_main(std::function<void()> task) override { platform::post_to_main(std::move(task)); }
  } host;
  auto picked = std::make_shared<fs::PickedFiles>();
  dialog::DialogService dialogs(picked, std::make_shared<WinDialogPresenter>([this] { return owner_; }));
  fs::FsService files(picked);
  dialogs.setup(host);
  files.setup(host);

  const stdfs::path suggested = root_ / "inventory-2026-12-19.csv";
  auto reply = std::make_shared<std::optional<bridge::Reply>>();
  const bridge::Json options = {{"suggestedPath", flipledger::testing::text_of(suggested)},
                                {"filters", {{{"name", "CSV"}, {"extensions", {"csv"}}}}},
                                {"title", "Service test"}};
  ASSERT_TRUE(dialogs.handle({"dialog.saveFile", "saveFile", bridge::Json{{"options", options}}, {}, "main"},
                             [reply](bridge::Reply r) {
                               post_to_main([reply, r = std::move(r)] {
                                 *reply = r;
                                 quit_main_loop();
                               });
                             }));
  std::thread player([] {
    HWND dialog = wait_for_dialog("Service test");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(text_of(GetDlgItem(dialog, kNameBox)), "inventory-2026-12-19.csv");
    press(dialog, IDOK);
  });
  run_main_loop_bounded();
  player.join();
  ASSERT_TRUE(*reply) << "no answer";
  ASSERT_TRUE((*reply)->ok) << std::get<bridge::Json>((*reply)->body).dump();
  const auto& answered = std::get<bridge::Json>((*reply)->body);
  ASSERT_TRUE(answered.is_string()) << answered.dump();
  const stdfs::path chosen = path_from_utf8(answered.get<std::string>());
  EXPECT_TRUE(windows_path(chosen)) << answered.dump();
  EXPECT_EQ(chosen.filename(), "inventory-2026-12-19.csv");
  std::error_code ec;
  EXPECT_TRUE(stdfs::equivalent(chosen.parent_path(), root_, ec)) << answered.dump();

  flipledger::testing::ReplySlot written;
  bridge::Invocation write{"fs.writeText", "writeText", bridge::Bytes{'i', 'd', '\n'}, {}, "main"};
  write.headers["path"] = flipledger::testing::encode_uri_component(answered.get<std::string>());
  write.headers["options"] = "{}";
  ASSERT_TRUE(files.handle(std::move(write), written.respond()));
  const auto write_reply = written.wait();
  ASSERT_TRUE(write_reply);
  EXPECT_TRUE(write_reply->ok) << std::get<bridge::Json>(write_reply->body).dump();
  EXPECT_EQ(store::testing::read_file(suggested), "id\n");
}

}  // namespace
}  // namespace flipledger::platform
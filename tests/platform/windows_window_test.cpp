// The application's window on Win32, as the system shows it: title, content size in logical
// pixels, the minimum the user can drag it to, the program's icon, no menu, and what it tells its
// owner and its web view.

#include <windows.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/app_window.h"
#include "platform/main_loop.h"
#include "platform/wide_text_win.h"
#include "wine.h"

namespace flipledger::platform {
namespace {

// Stands in for the web view the window holds: counts what the window asks of it.
class CountingView final : public WebView {
 public:
  void* widget() override { return nullptr; }
  std::string uri() override { return {}; }
  void run_script(std::string) override {}
  void fit_to_parent() override { ++fits; }
  void take_focus() override { ++focuses; }
  int fits = 0;
  int focuses = 0;
};

// GetClientRect gives physical pixels with the left and top edges at zero, so callers scale the
// expected logical sizes by the window's DPI before they compare.
SIZE client_size(HWND window) {
  RECT area;
  GetClientRect(window, &area);
  return {area.right - area.left, area.bottom - area.top};
}

// The zeroed buffer makes a missing title read as empty; a title of 256 or more characters would
// come back cut to 255.
std::string title_of(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return utf8_text(text);
}

class WindowsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::unmanaged_windows_under_wine();
    // A fatal failure here keeps the test body from running, so no window is opened on a desktop
    // that was not set up.
    ASSERT_TRUE(init_desktop("com.quorvex.flipledger", "Flipledger"));
  }

  WindowOptions options() {
    WindowOptions o;
    o.title = "Flipledger";
    o.width = 1100;
    o.height = 780;
    o.min_width = 700;
    o.min_height = 500;
    // The callback holds the fixture's address. Each test keeps its window in a local variable, so
    // the window is gone before the fixture and its counter are.
    o.on_closed = [this] { ++closed; };
    return o;
  }

  int closed = 0;
};

TEST_F(WindowsWindow, OpensAsDescribedAndKeepsItsContentAtLeastTheMinimum) {
  auto opened = open_window(options());
  ASSERT_TRUE(opened) << opened.error().text;
  auto window = std::move(opened.value());
  // The handle is kept in a variable of its own because native() gives null once the window is
  // closed, and IsWindow still has to be asked about the old handle.
  HWND handle = static_cast<HWND>(window->native());
  ASSERT_NE(handle, nullptr);
  EXPECT_FALSE(IsWindowVisible(handle)) << "hidden until it holds its view";

  auto view = std::make_shared<CountingView>();
  window->show(view);
  EXPECT_TRUE(IsWindowVisible(handle));
  EXPECT_GE(view->fits, 1) << "the view is fitted to the content area when shown";
  EXPECT_EQ(title_of(handle), "Flipledger");
  const UINT dpi = GetDpiForWindow(handle);
  const SIZE content = client_size(handle);
  // Logical sizes are set at 96 DPI: at 144 DPI, 1100 logical pixels become 1100 * 144 / 96 = 1650
  // physical ones.
  EXPECT_EQ(content.cx, MulDiv(1100, static_cast<int>(dpi), 96));
  EXPECT_EQ(content.cy, MulDiv(780, static_cast<int>(dpi), 96));

  const LONG style = GetWindowLongW(handle, GWL_STYLE);
  for (LONG part : {WS_CAPTION, WS_SYSMENU, WS_THICKFRAME, WS_MINIMIZEBOX, WS_MAXIMIZEBOX})
    EXPECT_EQ(style & part, part) << std::hex << part;
  EXPECT_EQ(GetWindowLongW(handle, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  EXPECT_EQ(GetMenu(handle), nullptr);
  EXPECT_NE(GetClassLongPtrW(handle, GCLP_HICON), 0) << "the program's icon group 32512";
  EXPECT_NE(GetClassLongPtrW(handle, GCLP_HICONSM), 0);

  // A drag to less than the minimum stops at the minimum; there is no upper limit.
  const int fits_before = view->fits;
  // 200 by 150 is the outer size, frame included, while the minimum is checked on the content
  // area: at 96 DPI that must stay 700 by 500.
  SetWindowPos(handle, nullptr, 0, 0, 200, 150, SWP_NOMOVE | SWP_NOZORDER);
  const SIZE smallest = client_size(handle);
  EXPECT_EQ(smallest.cx, MulDiv(700, static_cast<int>(dpi), 96));
  EXPECT_EQ(smallest.cy, MulDiv(500, static_cast<int>(dpi), 96));
  EXPECT_GT(view->fits, fits_before) << "every new size reaches the view";
  SetWindowPos(handle, nullptr, 0, 0, 3000, 2000, SWP_NOMOVE | SWP_NOZORDER);
  // Just a lower bound is checked, since the frame takes its share of the 3000 pixels.
  EXPECT_GT(client_size(handle).cx, MulDiv(1100, static_cast<int>(dpi), 96));

  window->close();
  // No message loop runs between close() and this check, so the callback has to come within the
  // call itself.
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(window->native(), nullptr);
  EXPECT_FALSE(IsWindow(handle));
}

TEST_F(WindowsWindow, ADestroyedWindowThatWasNeverShownReportsNothing) {
  auto opened = open_window(options());
  ASSERT_TRUE(opened) << opened.error().text;
  HWND handle = static_cast<HWND>(opened.value()->native());
  // Dropping the owner destroys the window without close(), and on_closed must stay silent on this
  // path.
  opened.value().reset();
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_EQ(closed, 0);
}

TEST_F(WindowsWindow, TheFocusGoesOnToTheView) {
  auto opened = open_window(options());
  ASSERT_TRUE(opened) << opened.error().text;
  auto view = std::make_shared<CountingView>();
  opened.value()->show(view);
  // Showing the window may already have passed the focus on, so the test counts from here and not
  // from zero.
  const int before = view->focuses;
  // The window belongs to this thread, so SendMessageW runs its window procedure directly and the
  // counter can be read as soon as it returns.
  SendMessageW(static_cast<HWND>(opened.value()->native()), WM_SETFOCUS, 0, 0);
  EXPECT_EQ(view->focuses, before + 1);
}

}  // namespace
}  // namespace flipledger::platform

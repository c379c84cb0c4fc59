// The application's window on Win32: a resizable top-level window the system places, sized in
// logical pixels for the monitor it is on, with the program's icon, no menu, and a title bar
// that follows the system's light or dark setting. The web view fills its client area.

#include <windows.h>

#include <dwmapi.h>

#include <utility>

#include "platform/app_window.h"
#include "platform/wide_text_win.h"

namespace flipledger::platform {
namespace {

constexpr wchar_t kWindowClass[] = L"flipledger.window";
// The icon group the program's resources carry.
constexpr int kIconResource = 32512;
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_APPWINDOW;
// The title bar's dark form; older SDK headers lack the name.
constexpr DWORD kUseImmersiveDarkMode = 20;

// Whether the user chose the dark setting for programs; light when the setting is missing.
bool system_prefers_dark() {
  DWORD light = 1;
  DWORD size = sizeof(light);
  const LSTATUS read = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                    L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  return read == ERROR_SUCCESS && light == 0;
}

// The outer size of a window whose client area is `width` × `height` logical pixels at `dpi`.
SIZE outer_size(int width, int height, UINT dpi) {
  RECT rect{0, 0, MulDiv(width, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
            MulDiv(height, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
  AdjustWindowRectExForDpi(&rect, kStyle, FALSE, kExStyle, dpi);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

HICON program_icon(int metric_x, int metric_y) {
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                       GetSystemMetrics(metric_x), GetSystemMetrics(metric_y), LR_DEFAULTCOLOR));
}

class Win32AppWindow final : public AppWindow {
 public:
  explicit Win32AppWindow(const WindowOptions& options)
      : width_(options.width),
        height_(options.height),
        min_width_(options.min_width),
        min_height_(options.min_height),
        on_closed_(options.on_closed) {}

  ~Win32AppWindow() override {
    if (!window_) return;
    shown_ = false;  // a window destroyed by its owner reports nothing
    DestroyWindow(window_);
  }

  Result<void> create(const std::string& title) {
    if (!register_class()) return Error{"the window class cannot be registered"};
    const SIZE initial = outer_size(width_, height_, GetDpiForSystem());
    window_ = CreateWindowExW(kExStyle, kWindowClass, wide_text(title).c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                              initial.cx, initial.cy, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!window_) return Error{"the window cannot be created"};
    // The monitor the system chose may have another scale than the system's.
    const SIZE placed = outer_size(width_, height_, GetDpiForWindow(window_));
    SetWindowPos(window_, nullptr, 0, 0, placed.cx, placed.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    follow_theme();
    return {};
  }

  void show(std::shared_ptr<WebView> view) override {
    view_ = std::move(view);
    shown_ = true;
    // As the program's shortcut asks (normal, minimized or maximized).
    ShowWindow(window_, SW_SHOWDEFAULT);
    view_->fit_to_parent();
    view_->take_focus();
  }

  void close() override {
    // As the close button does; synchronous, so a session that ends waits for it.
    if (window_) SendMessageW(window_, WM_CLOSE, 0, 0);
  }

  void* native() override { return window_; }

 private:
  static bool register_class() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = &Win32AppWindow::window_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hIcon = program_icon(SM_CXICON, SM_CYICON);
    window_class.hIconSm = program_icon(SM_CXSMICON, SM_CYSMICON);
    window_class.lpszClassName = kWindowClass;
    return RegisterClassExW(&window_class) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }

  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32AppWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wparam, lparam);
    return self->handle(window, message, wparam, lparam);
  }

  LRESULT handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
      case WM_GETMINMAXINFO: {
        // The minimum is of the content area, at the window's current scale.
        const SIZE minimum = outer_size(min_width_, min_height_, GetDpiForWindow(window));
        auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
        limits->ptMinTrackSize = {minimum.cx, minimum.cy};
        return 0;
      }
      case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case WM_SIZE:
        if (view_) view_->fit_to_parent();
        return 0;
      case WM_SETFOCUS:
        if (view_) view_->take_focus();
        return 0;
      case WM_SETTINGCHANGE:
        if (lparam && lstrcmpW(reinterpret_cast<const wchar_t*>(lparam), L"ImmersiveColorSet") == 0) follow_theme();
        break;
      case WM_ERASEBKGND: {
        // Until the page is drawn the window shows the theme's own background, not a white flash.
        RECT area;
        GetClientRect(window, &area);
        HBRUSH brush = CreateSolidBrush(dark_ ? RGB(32, 32, 32) : RGB(255, 255, 255));
        FillRect(reinterpret_cast<HDC>(wparam), &area, brush);
        DeleteObject(brush);
        return 1;
      }
      case WM_DESTROY: {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        window_ = nullptr;
        if (shown_ && on_closed_) on_closed_();
        return 0;
      }
      default:
        break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  // The title bar takes the dark form where the system has one; where it has none (older
  // Windows, Wine) the call fails and the bar stays as the system draws it.
  void follow_theme() {
    dark_ = system_prefers_dark();
    const BOOL dark = dark_ ? TRUE : FALSE;
    DwmSetWindowAttribute(window_, kUseImmersiveDarkMode, &dark, sizeof(dark));
    InvalidateRect(window_, nullptr, TRUE);
  }

  int width_, height_, min_width_, min_height_;
  std::function<void()> on_closed_;
  std::shared_ptr<WebView> view_;
  HWND window_ = nullptr;
  bool shown_ = false;
  bool dark_ = false;
};

}  // namespace

Result<std::unique_ptr<AppWindow>> open_window(const WindowOptions& options) {
  auto window = std::make_unique<Win32AppWindow>(options);
  if (auto created = window->create(options.title); !created) return created.error();
  return std::unique_ptr<AppWindow>(std::move(window));
}

}  // namespace flipledger::platform

#include <objbase.h>
#include <shobjidl.h>
#include <windows.h>

#include <atomic>
#include <mutex>
#include <utility>

#include "platform/main_loop.h"
#include "platform/main_task_queue.h"
#include "platform/wide_text_win.h"

namespace flipledger::platform {
namespace {

constexpr UINT kRunTasks = WM_APP + 1;
constexpr wchar_t kDispatchClass[] = L"flipledger.main-thread";

// The queue, and what the loop's own window needs beside it.
struct MainThread {
  MainTaskQueue tasks;
  std::atomic<HWND> dispatcher{nullptr};  // set once the desktop is initialised
  std::mutex termination_mutex;
  std::function<void()> on_termination;
};

MainThread& main_thread() {
  static auto* loop = new MainThread;  // outlives every thread that may still post at exit
  return *loop;
}

// Asks the loop to drain the queue; a message that cannot be posted (no window yet, or a full
// message queue) leaves the next post to ask again.
void wake() {
  MainThread& loop = main_thread();
  HWND dispatcher = loop.dispatcher.load();
  if (!dispatcher || !PostMessageW(dispatcher, kRunTasks, 0, 0)) loop.tasks.wakeup_failed();
}

LRESULT CALLBACK dispatch_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kRunTasks:
      main_thread().tasks.drain();
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // Logging off or shutting down: close the windows as the user would, so the stores are
      // written while the session waits for this answer.
      if (wparam) {
        std::function<void()> handler;
        {
          std::lock_guard lock(main_thread().termination_mutex);
          handler = main_thread().on_termination;
        }
        if (handler) handler();
      }
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

// A hidden top-level window, not a message-only one: only top-level windows hear that the
// session ends.
HWND create_dispatcher() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = dispatch_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kDispatchClass;
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
  return CreateWindowExW(WS_EX_TOOLWINDOW, kDispatchClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                         window_class.hInstance, nullptr);
}

}  // namespace

Result<void> init_desktop(const std::string& program_class, const std::string& display_name) {
  (void)display_name;  // message boxes take their title from each request
  // Sizes are asked for in logical pixels and scaled per monitor; the manifest carries only the
  // common controls, so the awareness is set here, before the first window.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // The taskbar groups the program's windows and its shortcut under the identifier.
  SetCurrentProcessExplicitAppUserModelID(wide_text(program_class).c_str());
  // The web view and the shell's dialogs want a single-threaded apartment on this thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (FAILED(com) && com != RPC_E_CHANGED_MODE) return Error{"cannot initialise COM on the main thread"};
  MainThread& loop = main_thread();
  if (loop.dispatcher.load()) return {};
  HWND dispatcher = create_dispatcher();
  if (!dispatcher) return Error{"cannot create the main thread's message window"};
  loop.dispatcher.store(dispatcher);
  // Tasks posted before now run as soon as the loop does.
  if (loop.tasks.has_tasks()) wake();
  return {};
}

void run_main_loop() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void quit_main_loop() { PostQuitMessage(0); }

void on_termination_request(std::function<void()> handler) {
  std::lock_guard lock(main_thread().termination_mutex);
  main_thread().on_termination = std::move(handler);
}

void post_to_main(std::function<void()> task) {
  if (main_thread().tasks.push(std::move(task))) wake();
}

}  // namespace flipledger::platform

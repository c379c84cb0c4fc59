// The Windows program itself, as a user starts it on a machine without the WebView2 runtime (as
// Wine is): a task dialog says what is missing and where to get it, and the program ends with
// 101 once it is closed, without a crash. And the program file is a graphical one, without a
// console.

#include <windows.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/wide_text_win.h"
#include "wine.h"

namespace {

using flipledger::platform::utf8_text;
using flipledger::platform::wide_text;

constexpr auto kBound = std::chrono::seconds(120);

std::string text_of(HWND window) {
  wchar_t text[4096] = {};
  GetWindowTextW(window, text, 4096);
  return utf8_text(text);
}

std::string class_of(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return utf8_text(name);
}

struct Search {
  DWORD process;
  HWND found = nullptr;
};

// The visible dialog of process `process`, or nullptr.
HWND dialog_of(DWORD process) {
  Search search{process};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner != s->process || !IsWindowVisible(window) || class_of(window) != "#32770") return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::vector<HWND> children_of(HWND window) {
  std::vector<HWND> children;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(data)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  return children;
}

std::string read_pipe(HANDLE pipe) {
  std::string out;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0) out.append(chunk, got);
  return out;
}

// The program started with its output read into `output`. However a test ends, the program is
// ended and its output read before the test's own end.
class StartedProgram {
 public:
  explicit StartedProgram(const std::wstring& path) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end_, &write_end, &inherit, 0)) return;
    SetHandleInformation(read_end_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    std::wstring command = L"\"" + path + L"\"";
    PROCESS_INFORMATION process{};
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
      CloseHandle(process.hThread);
      process_ = process.hProcess;
      id_ = process.dwProcessId;
    }
    CloseHandle(write_end);
    reader_ = std::thread([this] { output_ = read_pipe(read_end_); });
  }

  ~StartedProgram() {
    if (process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 1);
    if (reader_.joinable()) reader_.join();
    if (process_) CloseHandle(process_);
    CloseHandle(read_end_);
  }

  bool started() const { return process_ != nullptr; }
  DWORD id() const { return id_; }
  bool running() const { return WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

  // The exit status, once the program has ended within the bound; its output is then complete.
  std::optional<DWORD> status_within(std::chrono::milliseconds bound) {
    if (WaitForSingleObject(process_, static_cast<DWORD>(bound.count())) != WAIT_OBJECT_0) return std::nullopt;
    DWORD status = 0;
    GetExitCodeProcess(process_, &status);
    if (reader_.joinable()) reader_.join();
    return status;
  }
  const std::string& output() const { return output_; }

 private:
  HANDLE read_end_ = nullptr;
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
  std::thread reader_;
  std::string output_;
};

TEST(WindowsProgram, WithoutTheRuntimeSaysWhatIsMissingAndEndsWith101) {
  // The program's windows, in this test's Wine prefix, close without waiting for a window manager.
  flipledger::testing::unmanaged_windows_under_wine();
  StartedProgram program(wide_text(FLIPLEDGER_PROGRAM));
  ASSERT_TRUE(program.started()) << GetLastError();

  HWND dialog = nullptr;
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (!(dialog = dialog_of(program.id())) && program.running() && std::chrono::steady_clock::now() < deadline)
    Sleep(20);  // polls for the window; the bound is the deadline above
  if (!dialog) {
    const auto status = program.status_within(std::chrono::milliseconds(0));
    FAIL() << "no dialog appeared; the program ended with " << (status ? std::to_string(*status) : "nothing")
           << " and said: " << program.output();
  }
  EXPECT_EQ(text_of(dialog), "Flipledger");
  std::string shown;
  HWND ok = nullptr;
  for (HWND child : children_of(dialog)) {
    shown += text_of(child) + "\n";
    if (class_of(child) == "Button" && text_of(child) == "OK") ok = child;
  }
  EXPECT_NE(shown.find("Flipledger needs the Microsoft Edge WebView2 Runtime"), std::string::npos) << shown;
  EXPECT_NE(shown.find("https://developer.microsoft.com/microsoft-edge/webview2/"), std::string::npos) << shown;
  ASSERT_NE(ok, nullptr) << "one button, OK: " << shown;
  EXPECT_TRUE(program.running()) << "the program waits for the user";
  PostMessageW(ok, BM_CLICK, 0, 0);

  const auto status = program.status_within(kBound);
  ASSERT_TRUE(status) << "the program did not end once its dialog was closed";
  EXPECT_EQ(*status, 101u) << program.output();
  EXPECT_NE(program.output().find("the Microsoft Edge WebView2 Runtime is not installed"), std::string::npos)
      << program.output();
  for (const char* crash : {"Unhandled exception", "Backtrace", "page fault"})
    EXPECT_EQ(program.output().find(crash), std::string::npos) << program.output();
}

TEST(WindowsProgram, IsAGraphicalProgramWithoutAConsole) {
  std::ifstream in(FLIPLEDGER_PROGRAM, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  ASSERT_GT(bytes.size(), sizeof(IMAGE_DOS_HEADER));
  IMAGE_DOS_HEADER dos;
  std::memcpy(&dos, bytes.data(), sizeof dos);
  ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
  ASSERT_GT(bytes.size(), static_cast<std::size_t>(dos.e_lfanew) + sizeof(IMAGE_NT_HEADERS64));
  IMAGE_NT_HEADERS64 nt;
  std::memcpy(&nt, bytes.data() + dos.e_lfanew, sizeof nt);
  ASSERT_EQ(nt.Signature, IMAGE_NT_SIGNATURE);
  EXPECT_EQ(nt.FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
  EXPECT_EQ(nt.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

}  // namespace

#include "os_error.h"

#include <windows.h>

#include <memory>
#include <string_view>

#include "platform/wide_text_win.h"

namespace flipledger {
namespace {

struct LocalFreeing {
  void operator()(wchar_t* text) const { ::LocalFree(text); }
};

// The system's message for `code` as the system writes it, without the line end FormatMessageW
// puts after it: "The system cannot find the file specified."
std::string system_message(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0) return "Unknown error " + std::to_string(code);
  const std::unique_ptr<wchar_t, LocalFreeing> owned(text);
  std::wstring_view message(text, length);
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' '))
    message.remove_suffix(1);
  return platform::utf8_text(message);
}

}  // namespace

std::string os_error_text(int code) {
  return system_message(static_cast<DWORD>(code)) + " (os error " + std::to_string(code) + ")";
}

}  // namespace flipledger

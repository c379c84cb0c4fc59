// Stands in for flipledger.exe in the setup program's tests, with the program's own resources
// at the version it was built for. Each start writes a record to the file that
// FLIPLEDGER_SETUP_RECORD names: the version its own file's version block gives, the path of
// its file and its command line, one per line (UTF-8). The record is written beside its name
// and then moved there, so it appears whole. When FLIPLEDGER_SETUP_HOLD names an event, it
// then runs, holding its file, until that event is set (at most ten minutes), and exits with 0.

#include <windows.h>

#include <string>

#include "platform/wide_text_win.h"

namespace {

std::wstring own_file() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

std::wstring own_version(const std::wstring& file) {
  DWORD ignored = 0;
  std::string block(GetFileVersionInfoSizeW(file.c_str(), &ignored), '\0');
  if (block.empty() || !GetFileVersionInfoW(file.c_str(), 0, static_cast<DWORD>(block.size()), block.data()))
    return L"(no version block)";
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\ProductVersion", &value, &length) || length == 0)
    return L"(no version)";
  return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

bool write_record(const std::wstring& record, const std::string& text) {
  const std::wstring part = record + L".part";
  HANDLE file = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool whole = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                     written == text.size();
  return CloseHandle(file) && whole && MoveFileExW(part.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

int main() {
  using flipledger::platform::utf8_text;
  const wchar_t* record = _wgetenv(L"FLIPLEDGER_SETUP_RECORD");
  if (!record) return 2;
  const std::wstring file = own_file();
  if (!write_record(record, utf8_text(own_version(file)) + "\n" + utf8_text(file) + "\n" +
                                utf8_text(GetCommandLineW())))
    return 3;
  const wchar_t* hold = _wgetenv(L"FLIPLEDGER_SETUP_HOLD");
  if (!hold) return 0;
  HANDLE end = CreateEventW(nullptr, TRUE, FALSE, hold);
  if (!end) return 4;
  const DWORD waited = WaitForSingleObject(end, 10 * 60 * 1000);
  CloseHandle(end);
  return waited == WAIT_OBJECT_0 ? 0 : 5;
}

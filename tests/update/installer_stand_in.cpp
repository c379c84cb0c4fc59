// Stands in for a setup program and for msiexec.exe in the Windows install tests: writes the
// command line it was started with (UTF-8) to the file FLIPLEDGER_STAND_IN_RECORD names, and
// exits with 0. The record is written beside its name and then moved there, so it appears whole.

#include <windows.h>

#include <string>

#include "platform/wide_text_win.h"

int main() {
  const wchar_t* record = _wgetenv(L"FLIPLEDGER_STAND_IN_RECORD");
  if (!record) return 2;
  const std::wstring part = std::wstring(record) + L".part";
  const std::string line = flipledger::platform::utf8_text(GetCommandLineW());
  HANDLE file = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  const bool whole = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
                     written == line.size();
  if (!CloseHandle(file) || !whole) return 4;
  return MoveFileExW(part.c_str(), record, MOVEFILE_REPLACE_EXISTING) ? 0 : 5;
}

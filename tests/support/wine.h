#pragma once
// Whether a Windows test runs under Wine, for the few cases Wine's libraries do not carry out.

#ifdef _WIN32
#include <windows.h>

namespace flipledger::testing {

inline bool running_under_wine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// The tests' virtual displays run no window manager. Wine hands windows with a frame to one
// and, when such a window closes, waits two seconds for it to answer; unmanaged windows close at
// once. Wine reads the setting when the process first shows a window, so this comes before.
inline void unmanaged_windows_under_wine() {
  if (!running_under_wine()) return;
  static const wchar_t no[] = L"N";
  RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\X11 Driver", L"Managed", REG_SZ, no, sizeof no);
}

}  // namespace flipledger::testing
#endif

#pragma once
// Whether a Windows test runs under Wine, for the few cases Wine's libraries do not carry out.

#ifdef _WIN32
#include <windows.h>

namespace flipledger::testing {

inline bool running_under_wine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

}  // namespace flipledger::testing
#endif

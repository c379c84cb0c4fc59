#pragma once
// The system's text for a failure a case meets, on each system: Linux's exact text, which the
// case names, or on Windows the text of that system's own code for the same failure.

#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "os_error.h"

namespace flipledger::store::testing {

#ifdef _WIN32
// Wine's own library exports its version.
inline const bool kUnderWine =
    GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
// Symbolic links.
inline constexpr bool kMakesLinks = false;
inline constexpr const char* kNoLinksReason =
    "no symbolic links to test with: the Windows build's standard library makes none, and Wine 8's "
    "CreateSymbolicLinkW succeeds but leaves no link";
#else
inline constexpr bool kUnderWine = false;
inline constexpr bool kMakesLinks = true;
inline constexpr const char* kNoLinksReason = "";
#endif

#ifdef _WIN32
inline std::string system_text(const char*, int windows_code) { return os_error_text(windows_code); }
#else
inline std::string system_text(const char* linux_text, int) { return linux_text; }
#endif

}  // namespace flipledger::store::testing

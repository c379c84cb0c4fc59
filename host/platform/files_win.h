#pragma once
// What the Windows files of the platform layer share: the UTF-16 path of a call, and the
// retries of a call that finds the file held by another program.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace flipledger::platform {

// The path as a Win32 call takes it: its native UTF-16 text, with the "\\?\" prefix once it is
// too long for the calls without one.
std::wstring win32_path(const std::filesystem::path& path);

// How long a call is tried again while another program (an antivirus, an indexer, a sync tool)
// holds the file: long enough for their usual moment, short enough for a save to answer.
inline constexpr std::chrono::milliseconds kLongestHeldWait{2000};

// True for the codes of a file held by another program: a sharing or lock violation, or access
// denied (a file with its deletion pending, or opened by a scanner without sharing).
bool is_held(DWORD code);

// Runs `call` (which gives 0 or a GetLastError code) until it succeeds, fails otherwise than
// with `held`, or kLongestHeldWait has passed, with short growing pauses between; its last code.
DWORD retry_while_held(const std::function<DWORD()>& call, bool (*held)(DWORD) = is_held);

// A test seam: told the code each time a call is about to be tried again.
void set_retry_observer(std::function<void(DWORD code)> observer);

}  // namespace flipledger::platform

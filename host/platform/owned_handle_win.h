#pragma once
// A Win32 handle closed with its owner. Calls that fail give INVALID_HANDLE_VALUE or null; both
// are held as null.

#include <windows.h>

#include <memory>

namespace flipledger::platform {

struct HandleClosing {
  void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleClosing>;

inline OwnedHandle owned(HANDLE handle) { return OwnedHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle); }

}  // namespace flipledger::platform

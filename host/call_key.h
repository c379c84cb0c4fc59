#pragma once
// The per-launch call key: only a page into which the host injected its scripts knows it, so
// only such a page can call the host. It lives in memory only.

#include <string>

#include "result.h"

namespace flipledger {

inline constexpr std::size_t kCallKeyBytes = 16;

// 16 random bytes, Z85-encoded to 20 characters.
Result<std::string> draw_call_key();

}  // namespace flipledger

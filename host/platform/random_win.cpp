/*
 * Fills a buffer from the system's preferred generator, part by part, and turns a failing NTSTATUS
 * into a Win32 error code.
 */
#include "platform/random.h"

#include <windows.h>

#include <bcrypt.h>
#include <winternl.h>

#include <algorithm>
#include <cstdint>

#include "os_error.h"

namespace flipledger::platform {

Result<void> fill_random(std::span<std::uint8_t> out) {
  // The call takes a 32-bit count; larger requests are drawn in parts.
  constexpr std::size_t kMostAtOnce = 1u << 30;
  for (std::size_t filled = 0; filled < out.size();) {
    // The cap keeps the cast to ULONG exact: 2.5 GiB is drawn as 1, 1 and 0.5 GiB.
    const std::size_t part = std::min(out.size() - filled, kMostAtOnce);
    const NTSTATUS status = ::BCryptGenRandom(nullptr, out.data() + filled, static_cast<ULONG>(part),
                                              BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) return os_error(static_cast<int>(::RtlNtStatusToDosError(status)));
    filled += part;
  }
  return {};
}

}  // namespace flipledger::platform

#pragma once
// Bytes from the operating system's cryptographic random source.

#include <cstdint>
#include <span>

#include "result.h"

namespace flipledger::platform {

// Fills `out` completely, or fails with the system's reason.
Result<void> fill_random(std::span<std::uint8_t> out);

}  // namespace flipledger::platform

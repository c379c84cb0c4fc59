#pragma once
// Z85, the ZeroMQ base-85 text encoding: every 4 bytes, read as a big-endian number, become
// 5 characters, most significant first.

#include <cstdint>
#include <span>
#include <string>

namespace flipledger {

// `bytes.size()` must be a multiple of 4.
std::string z85_encode(std::span<const std::uint8_t> bytes);

}  // namespace flipledger

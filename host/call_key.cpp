/*
 * Draws the call key, returning the random source's error instead of encoding an unfilled buffer.
 */
#include "call_key.h"

#include <array>
#include <cstdint>

#include "platform/random.h"
#include "z85.h"

namespace flipledger {

Result<std::string> draw_call_key() {
  std::array<std::uint8_t, kCallKeyBytes> bytes{};
  if (auto drawn = platform::fill_random(bytes); !drawn) return drawn.error();
  return z85_encode(bytes);
}

}  // namespace flipledger

#pragma once
// The pages compiled into the program, Brotli-compressed. Keys begin with "/" and use "/" as
// the separator. Generated at build time from src/.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace flipledger {

struct EmbeddedPage {
  std::string_view key;                  // "/index.html"
  std::span<const std::uint8_t> brotli;  // the compressed bytes
  std::size_t size;                      // the decompressed size
};

std::span<const EmbeddedPage> embedded_pages();

}  // namespace flipledger

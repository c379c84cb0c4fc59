// Strict base64 decoding of keys and signatures: whatever decodes encodes back to exactly the
// same text, and a refusal carries one of the decoder's texts.

#include <cstdint>
#include <string>

#include "base64.h"
#include "base64_encode.h"
#include "fuzz_check.h"

using flipledger::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = flipledger::fuzz::as_text(data, size);
  const auto decoded = flipledger::update::base64_decode(text);
  if (decoded) {
    const std::string bytes(decoded->begin(), decoded->end());
    check(flipledger::fuzz::base64_encode(bytes) == text, "decoded text encodes back to itself");
    return 0;
  }
  const std::string& error = decoded.error().text;
  check(error.starts_with("Invalid symbol ") || error.starts_with("Invalid input length: ") ||
            error == "Invalid padding" || error.starts_with("Invalid last symbol "),
        "a refusal is one of the decoder's texts");
  return 0;
}

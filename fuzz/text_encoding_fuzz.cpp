// Percent decoding and UTF-8 repair of texts from outside: the repair always yields valid
// UTF-8 and leaves valid text as it is; decoding never grows a text and leaves one without
// escapes as it is.

#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "text_encoding.h"

using flipledger::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = flipledger::fuzz::as_text(data, size);

  const std::string repaired = flipledger::to_valid_utf8(text);
  check(flipledger::is_valid_utf8(repaired), "repaired text is valid UTF-8");
  check(flipledger::to_valid_utf8(repaired) == repaired, "repairing valid text changes nothing");
  if (flipledger::is_valid_utf8(text)) check(repaired == text, "valid text is kept as it is");

  const std::string decoded = flipledger::percent_decode(text);
  check(decoded.size() <= text.size(), "decoding never makes a text longer");
  if (text.find('%') == std::string_view::npos) check(decoded == text, "no escape, no change");
  // The bridge and the page server decode, then repair: the pair always gives valid UTF-8.
  check(flipledger::is_valid_utf8(flipledger::to_valid_utf8(decoded)), "decoded and repaired");
  return 0;
}
